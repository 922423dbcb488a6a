#pragma once
// Polls the server for the serial data of a time window around the box's
// current time and queues what is new as hex text.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "platform/CTime.h"
#include "platform/ZolvexExport.h"

class CRAPI;
class CSerialDataHistory;

class CSerialDataPoller
{
    ZOLVEX_DECLARE_ALLOC
public:
    // window and period in seconds; polling starts at once.
    CSerialDataPoller(CRAPI* api, CSerialDataHistory* history, int window, int period);
    ~CSerialDataPoller();
    CSerialDataPoller(const CSerialDataPoller&) = delete;
    CSerialDataPoller& operator=(const CSerialDataPoller&) = delete;

    // The next queued bytes, at most limit; 0 when none.
    int ReadData(unsigned char* buffer, int limit);
    // Measures the box's clock against the PC's once more.
    void TimeSync();
    void GetTimeWindow(CTime& start, CTime& stop);
    void AddData(const std::string& hex);
    // Waits up to timeoutMs for queued data; true when some is waiting.
    bool WaitForData(unsigned timeoutMs);
    // Ends every wait for data, now and later.
    void Interrupt();

    // The window of the given width centred on centre.
    static void TimeWindowAround(CTime centre, int window, CTime& start, CTime& stop);

private:
    static void PollThreadFunction(CSerialDataPoller* poller);

    std::atomic<bool> mStop{false};
    std::atomic<bool> mEnded{false};
    std::thread mPollThread;
    CRAPI* mApi;
    CSerialDataHistory* mHistory;
    int mWindow;
    int mPeriod;
    // The PC's time less the box's, in seconds.
    std::atomic<std::int64_t> mClockOffset{0};
    std::mutex mLock;
    std::condition_variable mChanged;
    std::list<std::string> mQueue;
    bool mInterrupted = false;
};
