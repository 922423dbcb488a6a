/*
 * Resolves the user's data and state folders from the environment, with the password database as
 * the last source for the home folder.
 */
#include "platform/AppData.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace
{
// $variable when it is an absolute path, else the home folder with below.
std::string XdgFolder(const char* variable, const char* below)
{
    const char* xdg = std::getenv(variable);
    if (xdg && *xdg == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    std::string base = home && *home == '/' ? home : "";
    if (base.empty())
    {
        // The strings of the entry lie in buffer, so the path has to be copied into base before
        // this block ends.
        struct passwd entry {};
        struct passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir && *found->pw_dir == '/')
            base = found->pw_dir;
    }
    if (base.empty())
        return std::string();
    // HOME=/home/a without XDG_DATA_HOME gives /home/a/.local/share.
    return base + below;
}
} // namespace

std::string GetCommonAppDataFolder()
{
    return XdgFolder("XDG_DATA_HOME", "/.local/share");
}

std::string GetCommonStateFolder()
{
    return XdgFolder("XDG_STATE_HOME", "/.local/state");
}
