#pragma once
// Shared set-up of the fleet tests: a private data folder with no last user,
// a schedule listener that writes down what it hears, and list records.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fleet/CScheduleListener.h"
#include "fleet/FleetTimings.h"
#include "fleet/FleetListRecords.h"
#include "model/CAppSettings.h"
#include "model/CDriver.h"
#include "model/CVehicle.h"
#include "model/DataFolder.h"
#include "platform/Files.h"
#include "store/CSQLiteDatabase.h"
#include "TempFolder.h"

class FleetFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CreateOneFolder(GetDataFolder()));
        CAppSettings reset;
        reset.SetZolvexUsername("");
        DeleteFilePath(GetDataFolder() + "/lastuser.txt");
    }

    TempFolder mTemp;
    ScopedEnv mXdg{"XDG_DATA_HOME", mTemp.Path().c_str()};
    ScopedEnv mXdgState{"XDG_STATE_HOME", (mTemp.Path() + "/state").c_str()};
};

// "added V_3", "changed D_5": every entry event in order.
class EntryEventLog : public CScheduleListener
{
public:
    void OnEntryAdded(CScheduleEntry* entry) override { Add("added " + entry->GetKey()); }
    void OnEntryChanged(CScheduleEntry* entry) override { Add("changed " + entry->GetKey()); }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(mLock);
        std::vector<std::string> events;
        events.swap(mEvents);
        return events;
    }

private:
    void Add(std::string text)
    {
        std::lock_guard<std::mutex> guard(mLock);
        mEvents.push_back(std::move(text));
    }
    std::mutex mLock;
    std::vector<std::string> mEvents;
};

inline SVehicleDescription VehicleRecord(std::string id, std::string name, std::string vin = "",
    std::string plate = "")
{
    return SVehicleDescription{std::move(id), std::move(name), std::move(vin), std::move(plate)};
}

inline SDriverDescription DriverRecord(std::string id, std::string vehicle, std::string card, std::string name,
    std::string surname, bool isDriver = true)
{
    SDriverDescription record;
    record.ID = std::move(id);
    record.CurrentVehicleID = std::move(vehicle);
    record.CardID = std::move(card);
    record.Name = std::move(name);
    record.Surname = std::move(surname);
    record.IsDriver = isDriver;
    return record;
}

// Another connection's exclusive transaction on the file: no other reads or writes it.
struct HeldFile
{
    // how: "BEGIN IMMEDIATE" holds it as a writer, whom others may still read.
    explicit HeldFile(const std::string& path, const char* how = "BEGIN EXCLUSIVE") : other(path)
    {
        held = other.Query(how, {}, nullptr, nullptr);
    }
    void Release()
    {
        if (held)
            other.Query("COMMIT", {}, nullptr, nullptr);
        held = false;
    }
    ~HeldFile() { Release(); }
    CSQLiteDatabase other;
    bool held = false;
};

// True once done, looked at every 10 ms for up to ms.
inline bool WaitFor(const std::function<bool()>& done, int ms = 10000)
{
    for (int step = 0; step < ms / 10 && !done(); ++step)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// Kept writes tried again soon (after retryMs), each try waiting little for
// another program's lock, and for finishMs at the end.
class ShortKeptWrites
{
public:
    explicit ShortKeptWrites(unsigned retryMs = 20, unsigned finishMs = 2000) : mSaved(GetFleetTimings())
    {
        SFleetTimings timings = mSaved;
        timings.keptWriteRetryMs = retryMs;
        timings.keptWriteLockWaitMs = 20;
        timings.keptWriteFinishMs = finishMs;
        SetFleetTimings(timings);
    }
    ~ShortKeptWrites() { SetFleetTimings(mSaved); }
    ShortKeptWrites(const ShortKeptWrites&) = delete;
    ShortKeptWrites& operator=(const ShortKeptWrites&) = delete;

private:
    SFleetTimings mSaved;
};
