#include "displaycheck.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace
{
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Opens and closes a connection to the X server through the library that
// Qt's own X11 platform uses. True when it cannot be asked (Qt will tell).
bool DisplayOpens(const std::string& display)
{
    void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return true;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    auto connect = reinterpret_cast<Connect>(::dlsym(library, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(::dlsym(library, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "xcb_disconnect"));
    bool opens = true;
    if (connect && hasError && disconnect)
    {
        // A connection object comes back also on failure, and is freed alike.
        void* connection = connect(display.c_str(), nullptr);
        opens = connection && hasError(connection) == 0;
        if (connection)
            disconnect(connection);
    }
    ::dlclose(library);
    return opens;
}
} // namespace

std::string MissingDisplay()
{
    // Another platform chosen (offscreen, Wayland, ...) is Qt's to check.
    const std::string platform = Environment("QT_QPA_PLATFORM");
    if (!platform.empty() && platform.compare(0, 3, "xcb") != 0)
        return "";
    const std::string display = Environment("DISPLAY");
    if (display.empty())
    {
        if (platform.empty() && !Environment("WAYLAND_DISPLAY").empty())
            return "";
        return "ZolvexDesk: no display to show the window on (DISPLAY is not set)";
    }
    if (!DisplayOpens(display))
        return "ZolvexDesk: cannot open the display " + display + " (DISPLAY) to show the window on";
    return "";
}
