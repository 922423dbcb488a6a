// Feeds arbitrary bytes to the store as its database file. Whatever comes
// in, a damaged file is kept aside unchanged, and the new store is sound and
// holds no vehicle that damage left incomplete.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/DamagedPages.h"
#include "platform/DebugOutput.h"
#include "platform/Files.h"
#include "store/CTachoDatabase.h"

namespace
{
// Says which check failed, as the fuzzer's report of the abort does not.
void Check(bool condition, int line = __builtin_LINE())
{
    if (condition)
        return;
    std::fprintf(stderr, "storesalvage.cpp:%d: check failed\n", line);
    std::abort();
}

std::string Folder()
{
    static const std::string folder = [] {
        // In memory where there is such a folder: each run syncs the store.
        const std::filesystem::path memory = "/dev/shm";
        std::error_code error;
        const std::filesystem::path base =
            std::filesystem::is_directory(memory, error) ? memory : std::filesystem::temp_directory_path();
        std::string pattern = (base / "zolvex-fuzz-XXXXXX").string();
        Check(::mkdtemp(pattern.data()) != nullptr);
        return pattern;
    }();
    static const bool removedAtExit = std::atexit([] { std::filesystem::remove_all(Folder()); }) == 0;
    (void)removedAtExit;
    return folder;
}

bool Collect(void* user, ColumnValueList& row)
{
    std::string line;
    for (const auto& [name, value] : row)
        line += value + "|";
    static_cast<std::vector<std::string>*>(user)->push_back(line);
    return true;
}

std::vector<std::string> Rows(CSQLiteDatabase& file, const std::string& statement,
                              const std::vector<std::string>& values = {})
{
    std::vector<std::string> rows;
    file.Query(statement, values, Collect, &rows);
    return rows;
}

void Clear()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), error))
        std::filesystem::remove(entry.path(), error);
}

// A small store with pages of 512 bytes, so that its tables have trees of
// interior pages, whole and with leaves overwritten.
void WriteSeeds(const char* folder)
{
    const std::string path = Folder() + "/seed";
    {
        CSQLiteDatabase raw(path);
        raw.Query("PRAGMA page_size=512", nullptr, nullptr);
        raw.Query("VACUUM", nullptr, nullptr);
    }
    {
        CTachoDatabase store(path);
        CTachoDatabase::CTransaction transaction(&store);
        for (int id = 1; id <= 60; ++id)
        {
            CVehicle vehicle(id, "vehicle " + std::to_string(id), "VIN" + std::to_string(id), "PL", CTime(2024, 1, 1, 0, 0, 0),
                             id % 2 == 0, true, TACHO_VDO, true, CTime(2024, 2, 1, 0, 0, 0));
            vehicle.AddPlanning(new CPlanningDay(-1, id % 24, 0, 0));
            store.SaveVehicle(&vehicle);
        }
        for (int n = 0; n < 200; ++n)
        {
            CDownloadJob job;
            job.SetObjectType(DOWNLOAD_VEHICLE);
            job.SetObjectID(n % 60 + 1);
            job.SetTrigger("AUTO");
            job.SetDownloadDescription("job " + std::to_string(n));
            store.SaveDownload(&job);
        }
        transaction.Commit();
    }
    std::string whole;
    Check(ReadWholeFile(path, whole));
    std::vector<std::string> seeds{whole};
    for (const char* table : {"Vehicle", "Download"})
    {
        CSQLiteDatabase raw(path);
        const std::vector<std::string> root =
            Rows(raw, "SELECT rootpage FROM sqlite_master WHERE name=?", {table});
        if (root.empty())
            continue;
        const std::vector<unsigned> leaves =
            damaged_pages::Leaves(whole, static_cast<unsigned>(std::stoul(root.front())));
        if (leaves.size() < 4)
            continue;
        std::string first = whole, two = whole;
        damaged_pages::Overwrite(first, leaves.front());
        damaged_pages::Overwrite(two, leaves.front());
        damaged_pages::Overwrite(two, leaves[leaves.size() / 2]);
        seeds.push_back(first);
        seeds.push_back(two);
    }
    // The schema's page past the file's header, and a table's root.
    {
        std::string schema = whole;
        for (std::size_t i = 100; i < damaged_pages::PageSize(whole); ++i)
            schema[i] = static_cast<char>(0xE7 ^ (i * 31));
        seeds.push_back(schema);
        CSQLiteDatabase raw(path);
        const std::vector<std::string> root = Rows(raw, "SELECT rootpage FROM sqlite_master WHERE name='Download'");
        if (!root.empty())
        {
            std::string rootless = whole;
            damaged_pages::Overwrite(rootless, static_cast<unsigned>(std::stoul(root.front())));
            seeds.push_back(rootless);
        }
    }
    for (std::size_t i = 0; i < seeds.size(); ++i)
    {
        std::ofstream out(std::string(folder) + "/seed-" + std::to_string(i), std::ios::binary);
        out << seeds[i];
    }
    Clear();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ZOLVEX_WRITE_SEEDS"))
        WriteSeeds(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CDebugCapture quiet;
    Clear();
    const std::string path = Folder() + "/TachoDB_fuzz";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Check(WriteWholeFile(path, bytes));
    {
        CTachoDatabase store(path);
        std::vector<std::string> kept;
        for (const std::string& name : ListFolder(Folder(), "TachoDB_fuzz.damaged-*"))
            if (name.find("-journal") == std::string::npos)
                kept.push_back(Folder() + "/" + name);
        Check(kept.size() <= 1);
        // A file that was kept aside is replaced by a sound one; one the
        // library refuses for another cause stays as it is.
        if (store.IsOpen() && !kept.empty())
        {
            Check(Rows(store, "PRAGMA quick_check") == std::vector<std::string>{"ok|"});
            std::string keptBytes;
            Check(ReadWholeFile(kept.front(), keptBytes) && keptBytes == bytes);
            // No record that damage left incomplete: each value is
            // missing (a column the kept file lacks) or of its kind.
            const char* const incomplete =
                "SELECT count(*) FROM main.Vehicle WHERE typeof(ID)!='integer'"
                " OR typeof(Name) NOT IN ('null','text') OR instr(Name,char(0))>0"
                " OR typeof(AutoDownload) NOT IN ('null','text') OR AutoDownload=''"
                " OR ltrim(AutoDownload,'-') GLOB '*[^0-9]*' OR length(ltrim(AutoDownload,'-'))+1<length(AutoDownload)"
                " OR typeof(InstallationDate) NOT IN ('null','text')"
                " OR (InstallationDate!='' AND (length(InstallationDate)!=14 OR InstallationDate GLOB '*[^0-9]*'))";
            Check(Rows(store, incomplete) == std::vector<std::string>{"0|"});
            // No rule with a time or day the store does not write.
            const char* const outOfRange =
                "SELECT count(*) FROM main.Planning WHERE ObjectID<1 OR ObjectType NOT IN (0,1)"
                " OR Hour NOT BETWEEN 0 AND 23 OR Minute NOT BETWEEN 0 AND 59 OR Second NOT BETWEEN 0 AND 59"
                " OR NOT ((PlanningType=0 AND Day=0) OR (PlanningType=1 AND Day BETWEEN 1 AND 7)"
                " OR (PlanningType=2 AND Day BETWEEN 1 AND 31))";
            Check(Rows(store, outOfRange) == std::vector<std::string>{"0|"});
        }
    }
    // The next start finds a sound store: nothing more is kept aside.
    if (!ListFolder(Folder(), "TachoDB_fuzz.damaged-*").empty())
    {
        const std::size_t kept = ListFolder(Folder(), "TachoDB_fuzz.damaged-*").size();
        CTachoDatabase again(path);
        Check(ListFolder(Folder(), "TachoDB_fuzz.damaged-*").size() == kept);
    }
    Clear();
    return 0;
}
