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

using Connect = void* (*)(const char*, int*);
using HasError = int (*)(void*);
using Disconnect = void (*)(void*);
} // namespace

DisplayCheck::DisplayCheck()
{
    // Another platform chosen (offscreen, Wayland, ...) is Qt's to check.
    const std::string platform = Environment("QT_QPA_PLATFORM");
    if (!platform.empty() && platform.compare(0, 3, "xcb") != 0)
        return;
    const std::string display = Environment("DISPLAY");
    if (display.empty())
    {
        if (!platform.empty() || Environment("WAYLAND_DISPLAY").empty())
            missing = "ZolvexDesk: no display to show the window on (DISPLAY is not set)";
        return;
    }
    // Through the library that Qt's own X11 platform uses; when it cannot be
    // asked, Qt will tell.
    library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return;
    auto connect = reinterpret_cast<Connect>(::dlsym(library, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(::dlsym(library, "xcb_connection_has_error"));
    if (!connect || !hasError || !::dlsym(library, "xcb_disconnect"))
        return;
    // A connection object comes back also on failure, and is freed alike.
    connection = connect(display.c_str(), nullptr);
    if (!connection || hasError(connection) != 0)
    {
        missing = "ZolvexDesk: cannot open the display " + display + " (DISPLAY) to show the window on";
        Release();
    }
}

DisplayCheck::~DisplayCheck()
{
    Release();
}

void DisplayCheck::Release()
{
    if (connection)
        reinterpret_cast<Disconnect>(::dlsym(library, "xcb_disconnect"))(connection);
    connection = nullptr;
    if (library)
        ::dlclose(library);
    library = nullptr;
}
