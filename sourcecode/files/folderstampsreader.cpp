/*
 * Reads download folders one after another on a single worker thread and hands each result to a
 * callback. Request queues the work, Run takes it out in order, and Stop, which the destructor
 * calls, ends both; one mutex guards the queue and the stop flag.
 */
#include "folderstampsreader.h"

#include "agecolours.h"
#include "platform/Threads.h"

FolderStampsReader::FolderStampsReader(std::function<void(const Result&)> deliverResult)
    : deliver(std::move(deliverResult))
{
}

FolderStampsReader::~FolderStampsReader()
{
    Stop();
}

void FolderStampsReader::Request(bool vehicle, int id, const std::string& folder)
{
    std::lock_guard<std::mutex> guard(lock);
    if (stopping)
        return;
    // Only asks still queued are compared, so a folder that changes while Run reads it can be
    // asked for again.
    for (const Ask& ask : waiting)
        if (ask.vehicle == vehicle && ask.id == id && ask.folder == folder)
            return;
    waiting.push_back(Ask{vehicle, id, folder});
    // Started on the first request: a window that shows no rows needs no thread.
    if (!thread.joinable())
        thread = StartThread(&FolderStampsReader::Run, this);
    wake.notify_one();
}

void FolderStampsReader::Stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        waiting.clear();
    }
    wake.notify_all();
    // Joined with the lock free: Run must take it to see the flag and return.
    if (thread.joinable())
        thread.join();
}

void FolderStampsReader::Run()
{
    for (;;)
    {
        Ask ask;
        {
            std::unique_lock<std::mutex> guard(lock);
            wake.wait(guard, [this] { return stopping || !waiting.empty(); });
            if (stopping)
                return;
            ask = std::move(waiting.front());
            waiting.pop_front();
        }
        // The lock is free from here on, so Request never waits for the disk or for deliver.
        Result result;
        result.vehicle = ask.vehicle;
        result.id = ask.id;
        result.folder = ask.folder;
        result.stamps = ReadFolderStamps(ask.folder);
        result.ageColour = result.stamps.hasNewestEnd
            ? FolderAgeColour(result.stamps, ask.folder, CTime::GetCurrentTime(), !ask.vehicle)
            : NoFileColour();
        deliver(result);
    }
}
