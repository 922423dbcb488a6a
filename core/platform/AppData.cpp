#include "platform/AppData.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

std::string GetCommonAppDataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    std::string base = home && *home == '/' ? home : "";
    if (base.empty())
    {
        struct passwd entry {};
        struct passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir && *found->pw_dir == '/')
            base = found->pw_dir;
    }
    if (base.empty())
        return std::string();
    return base + "/.local/share";
}
