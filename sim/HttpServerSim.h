#pragma once
// A small HTTP server on 127.0.0.1 (port chosen by the system) standing in
// for the telematics server: records every request and answers each from the
// test's scenario, or hangs, or closes or cuts the answer short. It stops by
// itself at its deadline.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SHttpRequestRecord
{
    std::string method;
    // The request target as received: path and query, still encoded.
    std::string target;
    std::string body;

    // The path, decoded.
    std::string Path() const;
    // The query's values, decoded; a key given twice keeps the last.
    std::map<std::string, std::string> Query() const;
};

struct SHttpReply
{
    enum class EAction
    {
        Answer,
        // Reads the request and never answers.
        Hang,
        // Closes the connection without a word.
        Close,
        // Announces the whole body, sends half of it and closes.
        Truncate,
    };
    EAction action = EAction::Answer;
    int status = 200;
    std::string body;
};

class CHttpServerSim
{
public:
    using Scenario = std::function<SHttpReply(const SHttpRequestRecord& request)>;

    explicit CHttpServerSim(Scenario scenario, unsigned lifetimeMs = 30000);
    ~CHttpServerSim();
    CHttpServerSim(const CHttpServerSim&) = delete;
    CHttpServerSim& operator=(const CHttpServerSim&) = delete;

    int Port() const { return mPort; }
    // "127.0.0.1:port", as the channel's server text.
    std::string Address() const;
    std::vector<SHttpRequestRecord> Requests() const;
    bool WaitForRequests(std::size_t count, unsigned timeoutMs) const;
    void SetScenario(Scenario scenario);
    void Stop();

    static std::string PercentDecode(const std::string& text);

private:
    void Run();
    void Serve(int client);
    bool WaitReadable(int fd, int timeoutMs) const;

    int mListen = -1;
    int mPort = 0;
    int mWake[2] = {-1, -1};
    unsigned mLifetimeMs;
    std::thread mThread;
    std::vector<std::thread> mConnections;
    mutable std::mutex mLock;
    mutable std::condition_variable mChanged;
    Scenario mScenario;
    std::vector<SHttpRequestRecord> mRequests;
    std::atomic<bool> mStop{false};
};
