#include "model/DataFolder.h"

#include "platform/AppData.h"

std::string GetDataFolder()
{
    std::string common = GetCommonAppDataFolder();
    if (common.empty())
        return "/var/lib/ZolvexTacho";
    return common + "/ZolvexTacho";
}
