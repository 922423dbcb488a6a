#pragma once
// A virtual smart card for the vpcd reader driver: it connects to the
// driver's port on 127.0.0.1 and answers its messages (2-byte big-endian
// length, then the body: one control byte, or a command APDU). Its answers
// come from a table of command APDU -> response APDU, in upper-case hex.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SVirtualCardScript
{
    std::string atrHex;
    std::map<std::string, std::string> responses;
    // The answer to any command the table does not hold: "instruction not supported".
    std::string defaultResponse = "6D00";
};

class CVirtualCard
{
public:
    // A card speaking T=0 only: 3B 02 14 50.
    static const char* const kT0Atr;
    // A card offering T=1 only: 3B 80 01 81.
    static const char* const kT1Atr;

    CVirtualCard(int port, SVirtualCardScript script, unsigned lifetimeMs = 30000);
    ~CVirtualCard();
    CVirtualCard(const CVirtualCard&) = delete;
    CVirtualCard& operator=(const CVirtualCard&) = delete;

    bool WaitConnected(unsigned timeoutMs);
    // The command APDUs received, in order, as upper-case hex.
    std::vector<std::string> Commands() const;
    // How often the reader asked for the ATR.
    int AtrRequests() const;
    void SetResponse(const std::string& commandHex, const std::string& responseHex);
    void Stop();

private:
    void Run();
    bool Serve(int fd);
    std::string Answer(const std::string& commandHex);

    int mPort;
    unsigned mLifetimeMs;
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    SVirtualCardScript mScript;
    std::vector<std::string> mCommands;
    int mAtrRequests = 0;
    bool mConnected = false;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};
