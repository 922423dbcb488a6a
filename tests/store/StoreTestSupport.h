#pragma once
// Shared set-up of the store tests: a private data folder, no last user, and
// raw access to a database file beside the store under test.
#include <sys/stat.h>

#include <string>

#include "model/CAppSettings.h"
#include "store/CSQLiteDatabase.h"
#include "model/DataFolder.h"
#include "platform/Files.h"
#include "TempFolder.h"

inline unsigned FileMode(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// Every row of a query as "a=1,b=x" texts joined by ";".
inline std::string QueryText(CSQLiteDatabase& database, const std::string& statement)
{
    std::string text;
    auto collect = [](void* user, ColumnValueList& row) {
        auto& out = *static_cast<std::string*>(user);
        if (!out.empty())
            out += ";";
        std::string line;
        for (const auto& [name, value] : row)
            line += (line.empty() ? "" : ",") + name + "=" + value;
        out += line;
        return true;
    };
    database.Query(statement, collect, &text);
    return text;
}

class StoreFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CreateOneFolder(GetDataFolder()));
        CAppSettings reset;
        reset.SetZolvexUsername("");
        DeleteFilePath(LastUserFile());
    }
    std::string LastUserFile() const { return GetDataFolder() + "/lastuser.txt"; }
    std::string DatabaseFile() const { return mTemp.Path() + "/TachoDB_test"; }

    TempFolder mTemp;
    ScopedEnv mXdg{"XDG_DATA_HOME", mTemp.Path().c_str()};
};
