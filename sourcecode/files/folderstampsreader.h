#pragma once
// The file columns' looks at the download folders, on a thread of their own,
// so the window never waits on the file system: it gets the stamps and the
// colour and only writes cells.
#include <QColor>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "downloadfiles.h"

class FolderStampsReader
{
public:
    struct Result
    {
        bool vehicle = true;
        int id = 0;
        std::string folder;
        FolderStamps stamps;
        // The newest file's colour by its age; a file ahead of the clock gives the one before it.
        QColor ageColour;
    };
    // deliver runs on the reader's thread, in the order of the requests.
    explicit FolderStampsReader(std::function<void(const Result&)> deliver);
    ~FolderStampsReader();
    FolderStampsReader(const FolderStampsReader&) = delete;
    FolderStampsReader& operator=(const FolderStampsReader&) = delete;

    // From any thread; returns at once. A folder already waiting to be read
    // for the same row is read once.
    void Request(bool vehicle, int id, const std::string& folder);
    // Waits for the read under way; what is still waiting is dropped.
    void Stop();

private:
    struct Ask
    {
        bool vehicle;
        int id;
        std::string folder;
    };
    void Run();

    std::function<void(const Result&)> deliver;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Ask> waiting;
    bool stopping = false;
    std::thread thread;
};
