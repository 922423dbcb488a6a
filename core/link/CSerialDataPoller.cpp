/*
 * Feeds a reader with bytes fetched from the server by a background thread. Each round asks for a
 * time window, lets the history strip what was seen before and queues the rest as hex, which
 * ReadData turns into bytes. One mutex guards the queue and the interrupt flag, and one condition
 * variable wakes both the readers and the pausing poll thread. The API and history objects are
 * borrowed and must outlive the poller.
 */
#include "link/CSerialDataPoller.h"

#include <chrono>
#include <vector>

#include "base/StringHelpers.h"
#include "link/CRAPI.h"
#include "link/CSerialDataHistory.h"
#include "platform/Threads.h"

ZOLVEX_DEFINE_ALLOC(CSerialDataPoller)

CSerialDataPoller::CSerialDataPoller(CRAPI* api, CSerialDataHistory* history, int window, int period)
    : mApi(api), mHistory(history), mWindow(window), mPeriod(period)
{
    // Started in the body, when the members declared after the thread object are set up too.
    mPollThread = StartThread(PollThreadFunction, this);
}

CSerialDataPoller::~CSerialDataPoller()
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Set under the lock, so the poll thread cannot miss the notification between testing
        // mStop and going to sleep.
        mStop = true;
        mInterrupted = true;
    }
    mChanged.notify_all();
    // A request in progress is not cut short; the join lasts until it returns.
    mPollThread.join();
}

void CSerialDataPoller::TimeWindowAround(CTime centre, int window, CTime& start, CTime& stop)
{
    // Whole seconds: a window of 61 gives half = 30 and so a width of 60; zero or less gives start
    // equal to stop.
    const CTimeSpan half(window > 0 ? window / 2 : 0);
    start = centre - half;
    stop = centre + half;
}

void CSerialDataPoller::GetTimeWindow(CTime& start, CTime& stop)
{
    // If the PC shows 12:00:30 and the offset is 30, a window of 60 runs from 11:59:30 to
    // 12:00:30.
    TimeWindowAround(CTime::GetCurrentTime() - CTimeSpan(mClockOffset), mWindow, start, stop);
}

void CSerialDataPoller::TimeSync()
{
    if (mApi)
        mClockOffset = (CTime::GetCurrentTime() - mApi->GetDeviceLastActivity()).GetTimeSpan();
}

void CSerialDataPoller::AddData(const std::string& hex)
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        mQueue.push_back(hex);
    }
    mChanged.notify_all();
}

bool CSerialDataPoller::WaitForData(unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(mLock);
    // After Interrupt this returns at once, still with true while data is queued, so a reader can
    // drain the rest.
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return !mQueue.empty() || mInterrupted; }) &&
           !mQueue.empty();
}

void CSerialDataPoller::Interrupt()
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        mInterrupted = true;
    }
    mChanged.notify_all();
}

int CSerialDataPoller::ReadData(unsigned char* buffer, int limit)
{
    std::lock_guard<std::mutex> guard(mLock);
    if (mQueue.empty() || !buffer || limit <= 0)
        return 0;
    std::string hex = std::move(mQueue.front());
    mQueue.pop_front();
    if (hex.empty())
        return 0;
    const std::size_t most = static_cast<std::size_t>(limit) * 2;
    if (hex.size() > most)
    {
        // The remainder returns to the front to keep the byte order: with limit 4, 0102030405
        // yields four bytes and leaves 05 for the next call.
        mQueue.push_front(hex.substr(most));
        hex.resize(most);
    }
    HexToBytes(buffer, hex.c_str(), static_cast<int>(hex.size()));
    return static_cast<int>(hex.size() / 2);
}

void CSerialDataPoller::PollThreadFunction(CSerialDataPoller* poller)
{
    // A period below a second would ask the server without a pause.
    const auto period = std::chrono::seconds(poller->mPeriod > 0 ? poller->mPeriod : 1);
    while (!poller->mStop)
    {
        CTime start;
        CTime stop;
        poller->GetTimeWindow(start, stop);
        const std::string document = poller->mApi ? poller->mApi->ReadSerialData(start, stop) : std::string();
        const std::string data = poller->mHistory ? poller->mHistory->GetNewData(document) : std::string();
        if (!data.empty())
            poller->AddData(data);
        std::unique_lock<std::mutex> lock(poller->mLock);
        // Other notifications do not satisfy the predicate, so only stopping shortens the pause.
        poller->mChanged.wait_for(lock, period, [poller] { return poller->mStop.load(); });
    }
    poller->mEnded = true;
}
