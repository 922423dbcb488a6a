// A store damaged in one part, on real files made by the store itself: the
// new store is filled from the kept file with everything that still reads,
// and the kept file stays as it was. A store another connection holds is
// left alone until a retry finds it free.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DamagedPages.h"
#include "StoreTestSupport.h"
#include "platform/DebugOutput.h"
#include "store/CTachoDatabase.h"

namespace
{
constexpr int kVehicles = 40;
constexpr int kDrivers = 30;
constexpr int kRulesPerVehicle = 30;
constexpr int kJobs = 3000;

// What an office has: its settings, vehicles of which half download by
// themselves, drivers, rules and a long download history.
void FillOffice(const std::string& path)
{
    CTachoDatabase store(path);
    CTachoDatabase::CTransaction transaction(&store);
    CAppSettings settings;
    settings.SetZolvexUsername("office");
    settings.SetZolvexMD5Password("0123456789ABCDEF0123456789ABCDEF");
    settings.SetZolvexServer("fleet.example");
    settings.SetZolvexServerPort("4711");
    settings.SetLastCompanyCard("Test PCD 00 01");
    settings.SetAutoExportPath("/srv/export/Büro");
    settings.SetAutoExportTrigger("00000110");
    ASSERT_TRUE(store.SaveSettings(&settings));
    for (int id = 1; id <= kVehicles; ++id)
    {
        CVehicle vehicle(id, "vehicle " + std::to_string(id), "VIN" + std::to_string(id), "PL-" + std::to_string(id),
            CTime(2024, 1, 1, 0, 0, 0), id % 2 == 0, id % 3 == 0, TACHO_VDO, true, CTime(2024, 2, 1, 0, 0, 0));
        for (int rule = 0; rule < kRulesPerVehicle; ++rule)
            vehicle.AddPlanning(new CPlanningWeek(-1, rule % 7 + 1, rule, 15, 0));
        ASSERT_TRUE(store.SaveVehicle(&vehicle));
    }
    for (int id = 1; id <= kDrivers; ++id)
    {
        CDriver driver(id, "name " + std::to_string(id), "surname", "CARD" + std::to_string(id), "", true,
            CTime(2024, 1, 1, 0, 0, 0), id % 2 == 1, id % 5 == 0);
        ASSERT_TRUE(store.SaveDriver(&driver));
    }
    for (int n = 0; n < kJobs; ++n)
    {
        CDownloadJob job;
        job.SetObjectType(DOWNLOAD_VEHICLE);
        job.SetObjectID(n % kVehicles + 1);
        job.SetStatus(STATUS_DOWNLOAD_COMPLETED);
        job.SetTrigger("AUTO");
        job.SetDownloadDescription("job " + std::to_string(n));
        ASSERT_TRUE(store.SaveDownload(&job));
    }
    ASSERT_TRUE(transaction.Commit());
}

unsigned PageSize(const std::string& path)
{
    return damaged_pages::PageSize(Bytes(path));
}

unsigned RootPage(const std::string& path, const std::string& table)
{
    CSQLiteDatabase raw(path);
    const std::string root = QueryText(raw, "SELECT rootpage FROM sqlite_master WHERE name='" + table + "'");
    return static_cast<unsigned>(std::stoul(root.substr(root.find('=') + 1)));
}

// One leaf page of the table overwritten.
void OverwriteLeafOf(const std::string& path, const std::string& table)
{
    std::string bytes = Bytes(path);
    const unsigned leaf = damaged_pages::MiddleLeaf(bytes, RootPage(path, table));
    ASSERT_GT(leaf, 1u);
    damaged_pages::Overwrite(bytes, leaf);
    ASSERT_TRUE(WriteWholeFile(path, bytes));
}

int CountOf(CSQLiteDatabase& store, const char* table)
{
    int count = -1;
    store.Count(table, count, {"", ""});
    return count;
}

class StoreRecoveryTest : public StoreFolderTest
{
protected:
    CDebugCapture mQuiet;
};
} // namespace

TEST_F(StoreRecoveryTest, WhatStillReadsComesBackAndTheBoxSaysWhatWasLost)
{
    struct Case
    {
        const char* name;
        void (*damage)(const std::string& path);
        // Tables read back in part (the rest in full).
        bool rulesInPart;
        bool historyInPart;
    } cases[] = {
        {"history leaf", [](const std::string& path) { OverwriteLeafOf(path, "Download"); }, false,
            true},
        {"rules leaf", [](const std::string& path) { OverwriteLeafOf(path, "Planning"); }, true,
            false},
        {"truncated",
            [](const std::string& path) {
                std::filesystem::resize_file(path, std::filesystem::file_size(path) - 8 * PageSize(path));
            },
            false, true},
    };
    // A folder name the kept file's URI must escape.
    const std::string folder = mTemp.Path() + "/Büro #1?%";
    ASSERT_TRUE(CreateOneFolder(folder));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/TachoDB_" + std::string(c.name).substr(0, 5);
        FillOffice(path);
        c.damage(path);
        const std::string damaged = Bytes(path);

        const auto started = std::chrono::steady_clock::now();
        CTachoDatabase store(path);
        const auto took = std::chrono::steady_clock::now() - started;
        RecordingStoreListener listener;
        store.SetListener(&listener);
        EXPECT_LT(took, std::chrono::seconds(20)) << "the recovery took too long";

        const std::vector<std::string> kept = KeptAside(path);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(Bytes(kept.front()), damaged) << "the kept file was changed";
        ASSERT_EQ(listener.boxes.size(), 1u);
        const std::string& box = listener.boxes.front();
        EXPECT_EQ(box.find("The database " + path + " cannot be read: "), 0u) << box;
        EXPECT_NE(box.find("kept as " + kept.front()), std::string::npos) << box;
        EXPECT_NE(box.find(std::string("Read back in full: settings, vehicles, drivers and ") +
                           (c.rulesInPart ? "download history." : "download rules.")),
            std::string::npos)
            << box;
        EXPECT_NE(box.find(std::string("Read back in part, the rest is lost: ") +
                           (c.rulesInPart ? "download rules." : "download history.")),
            std::string::npos)
            << box;
        EXPECT_EQ(box.find("Lost, as nothing"), std::string::npos) << box;

        // The settings whole: no sign-in, the same server, reader and export.
        std::unique_ptr<CAppSettings> settings(store.LoadSettings());
        EXPECT_EQ(settings->GetZolvexUsername(), "office");
        EXPECT_EQ(settings->GetZolvexPassword(), "0123456789ABCDEF0123456789ABCDEF");
        EXPECT_EQ(settings->GetZolvexServer(), "fleet.example");
        EXPECT_EQ(settings->GetZolvexServerPort(), "4711");
        EXPECT_EQ(settings->GetLastCompanyCard(), "Test PCD 00 01");
        EXPECT_EQ(settings->GetAutoExportPath(), "/srv/export/Büro");
        EXPECT_EQ(settings->GetAutoExportTrigger(), "00000110");

        // Every vehicle and driver with its own ticks.
        std::unique_ptr<std::list<CVehicle*>> vehicles(store.LoadAllVehicles());
        EXPECT_EQ(vehicles->size(), static_cast<std::size_t>(kVehicles));
        int ticked = 0;
        for (CVehicle* vehicle : *vehicles)
        {
            EXPECT_EQ(vehicle->GetAutoDownload(), vehicle->GetID() % 2 == 0) << vehicle->GetID();
            EXPECT_EQ(vehicle->GetAutoExport(), vehicle->GetID() % 3 == 0) << vehicle->GetID();
            ticked += vehicle->GetAutoDownload() ? 1 : 0;
            delete vehicle;
        }
        EXPECT_EQ(ticked, kVehicles / 2);
        std::unique_ptr<std::list<CDriver*>> drivers(store.LoadAllDrivers());
        EXPECT_EQ(drivers->size(), static_cast<std::size_t>(kDrivers));
        for (CDriver* driver : *drivers)
        {
            EXPECT_EQ(driver->GetAutoDownload(), driver->GetID() % 2 == 1) << driver->GetID();
            EXPECT_EQ(driver->GetAutoExport(), driver->GetID() % 5 == 0) << driver->GetID();
            delete driver;
        }

        // The damaged table loses no more than a page or so of its rows.
        const int rules = CountOf(store, "Planning");
        const int jobs = CountOf(store, "Download");
        if (c.rulesInPart)
        {
            EXPECT_LT(rules, kVehicles * kRulesPerVehicle);
            EXPECT_GT(rules, kVehicles * kRulesPerVehicle * 2 / 3);
        }
        else
        {
            EXPECT_EQ(rules, kVehicles * kRulesPerVehicle);
        }
        if (c.historyInPart)
        {
            EXPECT_LT(jobs, kJobs);
            EXPECT_GT(jobs, kJobs * 2 / 3);
        }
        else
        {
            EXPECT_EQ(jobs, kJobs);
        }
        std::unique_ptr<CVehicle> first(store.LoadVehicle(1));
        ASSERT_TRUE(first);
        if (!c.rulesInPart)
        {
            EXPECT_EQ(first->GetPlannings().size(), static_cast<std::size_t>(kRulesPerVehicle));
        }

        // The new store is sound and takes writes.
        EXPECT_EQ(QueryText(store, "PRAGMA quick_check"), "quick_check=ok");
        CVehicle added(kVehicles + 1, "added", "", "", CTime(2024, 1, 1, 0, 0, 0), true, true, TACHO_VDO, false,
            CTime(2024, 1, 1, 0, 0, 0));
        EXPECT_TRUE(store.SaveVehicle(&added));
        EXPECT_TRUE(listener.messages.empty());
    }
}

TEST_F(StoreRecoveryTest, AFileWithoutAnyReadableTableSaysAllIsLost)
{
    const std::string path = DatabaseFile();
    FillOffice(path);
    // The schema page whole, every table page after it gone.
    std::string bytes = Bytes(path);
    for (std::size_t i = PageSize(path); i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(0xA5 ^ i);
    ASSERT_TRUE(WriteWholeFile(path, bytes));

    CTachoDatabase store(path);
    RecordingStoreListener listener;
    store.SetListener(&listener);
    ASSERT_EQ(listener.boxes.size(), 1u);
    EXPECT_NE(listener.boxes.front().find("a new, empty database has been made: nothing of the settings, vehicles, "
                                          "drivers, download rules and download history could be read back"),
        std::string::npos)
        << listener.boxes.front();
    EXPECT_EQ(CountOf(store, "Vehicle"), 0);
    std::unique_ptr<CAppSettings> settings(store.LoadSettings());
    EXPECT_EQ(settings->GetZolvexUsername(), "");
}

class StoreHoldTest : public StoreRecoveryTest, public ::testing::WithParamInterface<const char*>
{
};

// An exclusive hold, and a writer's hold, which lets others read but not write.
INSTANTIATE_TEST_SUITE_P(Holds, StoreHoldTest,
    ::testing::Values("BEGIN EXCLUSIVE", "BEGIN IMMEDIATE; UPDATE Settings SET Username=Username"));

TEST_P(StoreHoldTest, AStoreHeldByAnotherConnectionIsLeftAloneUntilARetryFindsItFree)
{
    const std::string path = DatabaseFile();
    FillOffice(path);
    const std::string before = Bytes(path);

    auto holder = std::make_unique<CSQLiteDatabase>(path);
    const std::string hold = GetParam();
    for (size_t start = 0; start < hold.size();)
    {
        const size_t end = std::min(hold.find("; ", start), hold.size());
        ASSERT_TRUE(holder->Query(hold.substr(start, end - start), nullptr, nullptr));
        start = end + 2;
    }
    const auto started = std::chrono::steady_clock::now();
    CTachoDatabase store(path);
    RecordingStoreListener listener;
    store.SetListener(&listener);
    // At once, not after each statement has waited out the lock in turn.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(store.IsBusy());
    EXPECT_FALSE(store.Retry());
    EXPECT_TRUE(listener.boxes.empty());
    EXPECT_TRUE(KeptAside(path).empty());
    EXPECT_EQ(Bytes(path), before);
    // Nothing is written into it meanwhile.
    CAppSettings other;
    other.SetZolvexUsername("office");
    EXPECT_FALSE(store.SaveSettings(&other));

    ASSERT_TRUE(holder->Query("COMMIT", nullptr, nullptr));
    holder.reset();
    EXPECT_TRUE(store.Retry());
    EXPECT_FALSE(store.IsBusy());
    std::unique_ptr<CAppSettings> settings(store.LoadSettings());
    EXPECT_EQ(settings->GetZolvexServer(), "fleet.example");
    EXPECT_EQ(CountOf(store, "Download"), kJobs);
    EXPECT_TRUE(listener.boxes.empty());
    EXPECT_TRUE(listener.messages.empty());
}
