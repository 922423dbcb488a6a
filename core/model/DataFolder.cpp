/*
 * Appends the program's folder name to the platform's base folders, and falls back to other paths
 * when no base is known.
 */
#include "model/DataFolder.h"

#include "platform/AppData.h"

std::string GetDataFolder()
{
    std::string common = GetCommonAppDataFolder();
    if (common.empty())
        return "/var/lib/ZolvexTacho";
    return common + "/ZolvexTacho";
}

std::string GetStateFolder()
{
    std::string common = GetCommonStateFolder();
    if (common.empty())
        return GetDataFolder() + "/State";
    return common + "/ZolvexTacho";
}
