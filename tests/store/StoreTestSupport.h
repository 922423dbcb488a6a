/*
 * Gives the store tests a temporary folder with XDG_DATA_HOME pointed at it, so the data folder is
 * created there. StoreFolderTest builds that environment before a test body runs; the test then
 * opens a store on DatabaseFile() and checks the outcome through free functions that turn rows,
 * bytes, file modes and folder entries into plain comparable values.
 */
#pragma once
// Shared set-up of the store tests: a private data folder, no last user, and
// raw access to a database file beside the store under test.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/CAppSettings.h"
#include "store/CSQLiteDatabase.h"
#include "store/CTachoDatabaseListener.h"
#include "model/DataFolder.h"
#include "platform/Files.h"
#include "TempFolder.h"

inline unsigned FileMode(const std::string& path)
{
    // Zero stands for a failed stat, so a missing file simply fails a mode check.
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
    // The result is ignored: after a failed statement the text holds just the rows collected until
    // then, so an empty text alone does not prove an empty table.
    database.Query(statement, collect, &text);
    return text;
}

class RecordingStoreListener : public CTachoDatabaseListener
{
public:
    void OnDatabaseUnreadable(std::string text) override { boxes.push_back(text); }
    void OnDatabaseMessage(std::string text) override { messages.push_back(text); }
    std::vector<std::string> boxes;
    std::vector<std::string> messages;
};

inline std::string Bytes(const std::string& path)
{
    std::string content;
    ReadWholeFile(path, content);
    return content;
}

// The damaged files kept beside the store.
inline std::vector<std::string> KeptAside(const std::string& path)
{
    std::vector<std::string> kept;
    const std::filesystem::path file(path);
    for (const std::string& name : ListFolder(file.parent_path().string(), file.filename().string() + ".damaged-*"))
        if (name.find("-journal") == std::string::npos)
            kept.push_back(file.parent_path().string() + "/" + name);
    return kept;
}

class StoreFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CreateOneFolder(GetDataFolder()));
        CAppSettings reset;
        // Setting a user name can write the last-user file, so the delete has to come after it.
        reset.SetZolvexUsername("");
        DeleteFilePath(LastUserFile());
    }
    std::string LastUserFile() const { return GetDataFolder() + "/lastuser.txt"; }
    std::string DatabaseFile() const { return mTemp.Path() + "/TachoDB_test"; }

    TempFolder mTemp;
    // Declared after mTemp because its initializer uses that folder's path; members are built in
    // this order and destroyed in reverse.
    ScopedEnv mXdg{"XDG_DATA_HOME", mTemp.Path().c_str()};
};
