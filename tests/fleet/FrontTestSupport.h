/*
 * Turns the callbacks of a running front into plain lines of text that a test can wait for, count
 * and compare. A test passes a RecordingListener to the front, calls Configure, and then blocks in
 * one of the waits, which the callbacks wake from whatever thread they arrive on. One mutex and
 * one condition variable serve both of the listener's lists, the events and the exchange notices.
 * The two timing guards change settings shared by the whole process and put the earlier ones back
 * when their scope ends.
 */
#pragma once
// Fixtures for the library front's tests: a listener that records every
// event with its thread, settings that point the front at the simulated
// fleet server, shortened list timings and waits on the debug output.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fleet/CFleetInterface.h"
#include "fleet/CFleetInterfaceListener.h"
#include "fleet/FleetListExchange.h"
#include "fleet/FleetTimings.h"
#include "model/CAppSettings.h"
#include "platform/DebugOutput.h"
#include "platform/Threads.h"

namespace fleettest
{
const char* const kUser = "fleetuser";
// The digest of "password".
const char* const kDigest = "5F4DCC3B5AA765D61D8327DEB882CF99";

// One recorded callback. The waits and Texts look at the text alone; the thread is there for tests
// that ask where a callback ran.
struct Event
{
    std::string text;
    std::thread::id thread;
};

class RecordingListener : public CFleetInterfaceListener
{
public:
    void OnListTimeoutReached() override { Add("list timeout"); }
    void OnListDriversTimeoutReached() override { Add("drivers timeout"); }
    // The name is part of the line, so vehicle 7 called Van gives "added V7 Van", and WaitFor
    // needs that whole line. Texts("added V7 ") finds it whatever the name is.
    void OnVehicleEntryAdded(CVehicle* v) override { Add("added V" + Id(v->GetID()) + " " + v->GetName()); }
    void OnDriverEntryAdded(CDriver* d) override { Add("added D" + Id(d->GetID()) + " " + d->GetName()); }
    void OnVehicleEntryChanged(CVehicle* v) override { Add("changed V" + Id(v->GetID()) + " " + v->GetName()); }
    void OnDriverEntryChanged(CDriver* d) override { Add("changed D" + Id(d->GetID()) + " " + d->GetName()); }
    void OnVehicleNextDownloadTime(int id, CTime) override { Add("next V" + Id(id)); }
    void OnDriverNextDownloadTime(int id, CTime) override { Add("next D" + Id(id)); }
    void OnVehicleDownloadStatus(int id, CDownloadJob* job) override
    {
        // The status goes in as its number, so an expected line must be built from the number as
        // well.
        Add("status V" + Id(id) + " " + Id(job->GetStatus()));
    }
    void OnDriverDownloadStatus(int id, CDownloadJob* job) override
    {
        Add("status D" + Id(id) + " " + Id(job->GetStatus()));
    }
    void OnAuthenticationStatusUpdate(int id, Download_Type type, std::string text) override
    {
        // Kind and id stand together without a space: type DOWNLOAD_VEHICLE, id 7 and text "hello"
        // give "auth text V7 hello".
        Add("auth text " + Kind(type) + Id(id) + " " + text);
    }
    void OnAuthenticationSucceeded(int id, Download_Type type) override { Add("auth ok " + Kind(type) + Id(id)); }
    void OnAuthenticationFailed(int id, Download_Type type) override { Add("auth failed " + Kind(type) + Id(id)); }
    void OnRemoteDownloadAccessGranted(int id, Download_Type type) override { Add("granted " + Kind(type) + Id(id)); }
    void OnRemoteDownloadStarted(int id, Download_Type type) override { Add("started " + Kind(type) + Id(id)); }
    void OnRemoteDownloadCompleted(int id, Download_Type type) override { Add("completed " + Kind(type) + Id(id)); }
    void OnRemoteDownloadFailed(int id, Download_Type type) override { Add("failed " + Kind(type) + Id(id)); }
    void OnDatabaseMessage(std::string text) override { Add("database " + text); }
    // Kept apart, so the other events compare as they did.
    void OnListExchangeNotice(std::string text) override
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            mNotices.push_back(text);
        }
        // Notified after the inner block has released the mutex, so a woken waiter can take it at
        // once.
        mChanged.notify_all();
    }
    std::vector<std::string> Notices() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mNotices;
    }
    bool WaitForNotice(const std::string& text, int timeoutMs) const
    {
        std::unique_lock<std::mutex> guard(mLock);
        // The predicate is tested before the first sleep, so a notice recorded before the call
        // returns true immediately. It runs with mLock held, which makes reading the list from it
        // sound.
        return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            for (const std::string& notice : mNotices)
                if (notice == text)
                    return true;
            return false;
        });
    }
    // Waits until that many events carry the text.
    bool WaitForCount(const std::string& text, std::size_t count, int timeoutMs) const
    {
        std::unique_lock<std::mutex> guard(mLock);
        return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            std::size_t seen = 0;
            // The comparison adds 1 or 0. Events recorded before the call count too, and more
            // matches than asked for also end the wait.
            for (const Event& event : mEvents)
                seen += event.text == text;
            return seen >= count;
        });
    }

    std::vector<Event> Events() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mEvents;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        // Events() returns a copy made under the lock, and the loop keeps that copy alive.
        // Callbacks may therefore add events meanwhile without disturbing the loop.
        for (const Event& event : Events())
            texts.push_back(event.text);
        return texts;
    }
    // Texts that start with the prefix, in order.
    std::vector<std::string> Texts(const std::string& prefix) const
    {
        std::vector<std::string> texts;
        // A text shorter than the prefix is compared as far as it goes and does not match. An
        // empty prefix matches every event.
        for (const Event& event : Events())
            if (event.text.compare(0, prefix.size(), prefix) == 0)
                texts.push_back(event.text);
        return texts;
    }
    bool WaitFor(const std::string& text, int timeoutMs) const
    {
        std::unique_lock<std::mutex> guard(mLock);
        return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            for (const Event& event : mEvents)
                if (event.text == text)
                    return true;
            return false;
        });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Only the events go; the notices stay, so WaitForNotice can still succeed on one from
        // before the call.
        mEvents.clear();
    }

protected:
    virtual void Add(const std::string& text)
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            // Runs on the thread that made the callback, so get_id() gives that thread and not the
            // test's.
            mEvents.push_back({text, std::this_thread::get_id()});
        }
        mChanged.notify_all();
    }
    static std::string Id(int id) { return std::to_string(id); }
    // Every type other than DOWNLOAD_VEHICLE is written as "D".
    static std::string Kind(Download_Type type) { return type == DOWNLOAD_VEHICLE ? "V" : "D"; }

private:
    // Mutable because the const methods lock and wait as well.
    mutable std::mutex mLock;
    mutable std::condition_variable mChanged;
    std::vector<Event> mEvents;
    std::vector<std::string> mNotices;
};

// Points the front at a fleet server on 127.0.0.1 (port 0: no host at all).
inline void Configure(CFleetInterface& fleet, int port, const std::string& user = kUser)
{
    CAppSettings* settings = new CAppSettings();
    settings->SetZolvexUsername(user);
    settings->SetZolvexMD5Password(kDigest);
    settings->SetZolvexServer(port ? "127.0.0.1" : "");
    settings->SetZolvexServerPort(std::to_string(port));
    // The settings object still belongs to this function and is freed straight after the call.
    fleet.SetAppSettings(settings);
    delete settings;
}

class ScopedListTimings
{
public:
    // The member is filled before the body runs, so it holds the timings from before the change.
    // Nested guards end in reverse order, and each puts back what it found.
    explicit ScopedListTimings(SFleetListTimings timings) : mPrevious(GetFleetListTimings())
    {
        SetFleetListTimings(timings);
    }
    ~ScopedListTimings() { SetFleetListTimings(mPrevious); }
    ScopedListTimings(const ScopedListTimings&) = delete;
    ScopedListTimings& operator=(const ScopedListTimings&) = delete;

    // With the defaults the polls and their pause multiply to 20 x 50 = 1000 ms. A test of a
    // missing answer can pass fewer polls to end sooner.
    static SFleetListTimings Fast(int polls = 20, unsigned pollMs = 50)
    {
        SFleetListTimings timings;
        timings.startPauseMs = 20;
        timings.answerPolls = polls;
        timings.pollPauseMs = pollMs;
        timings.stopWaitStepMs = 50;
        return timings;
    }

private:
    SFleetListTimings mPrevious;
};

// The download manager's and the downloads' pauses, shortened.
class ScopedFleetTimings
{
public:
    // The default for listRetryMs comes from a freshly made SFleetTimings and not from the timings
    // in force, so inside another guard it resets that one value.
    explicit ScopedFleetTimings(unsigned listWaitStepMs = 20, unsigned listRetryMs = SFleetTimings().listRetryMs)
        : mPrevious(GetFleetTimings())
    {
        // Starts from the timings in force, so fields not set below keep their present values.
        SFleetTimings timings = mPrevious;
        timings.listRetryMs = listRetryMs;
        timings.operationPollMs = 50;
        timings.listWaitStepMs = listWaitStepMs;
        timings.tachoWaitStepMs = 20;
        timings.downloadPollMs = 50;
        timings.stopWaitStepMs = 20;
        SetFleetTimings(timings);
    }
    ~ScopedFleetTimings() { SetFleetTimings(mPrevious); }
    ScopedFleetTimings(const ScopedFleetTimings&) = delete;
    ScopedFleetTimings& operator=(const ScopedFleetTimings&) = delete;

private:
    SFleetTimings mPrevious;
};

inline bool WaitForTrace(const CDebugCapture& capture, const std::string& text, int timeoutMs)
{
    const std::uint64_t end = GetTickCountMs() + static_cast<std::uint64_t>(timeoutMs);
    while (!capture.Contains(text))
    {
        // The text is looked for before the clock, so a timeout of 0 still gets one look.
        if (GetTickCountMs() >= end)
            return false;
        SleepMs(10);
    }
    return true;
}

// The line break is part of the text, so a search for it matches only where the traced line ends
// there.
const char* const kExchangeEnded = " End of reading list-response (mIsWaitingForListeners = false\n";
} // namespace fleettest
