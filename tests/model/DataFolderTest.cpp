#include <gtest/gtest.h>

#include "model/DataFolder.h"
#include "platform/Files.h"
#include "TempFolder.h"

TEST(DataFolder, BelowAppDataWithoutCreatingIt)
{
    TempFolder temp;
    ScopedEnv xdg("XDG_DATA_HOME", temp.Path().c_str());
    EXPECT_EQ(GetDataFolder(), temp.Path() + "/ZolvexTacho");
    EXPECT_FALSE(PathExists(GetDataFolder()));
}

TEST(DataFolder, FallbackWhenNoHomeIsKnown)
{
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "relative-is-not-a-home");
    // The password database still names a home for root, so only check the shape.
    std::string folder = GetDataFolder();
    EXPECT_TRUE(folder == "/var/lib/ZolvexTacho" || folder.ends_with("/.local/share/ZolvexTacho")) << folder;
}
