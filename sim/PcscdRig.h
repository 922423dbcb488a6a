#pragma once
// A private pcscd for tests: its own reader folder naming the vpcd driver on
// a free port pair, so two readers "Test PCD 00 00" (port) and
// "Test PCD 00 01" (port + 1) wait for virtual cards. The daemon always
// answers on the one system socket, so the rig refuses to start while
// another daemon answers there, and stops its own by process id.
#include <sys/types.h>

#include <string>

class CPcscdRig
{
public:
    static const char* const kSystemSocket;

    CPcscdRig() = default;
    ~CPcscdRig();
    CPcscdRig(const CPcscdRig&) = delete;
    CPcscdRig& operator=(const CPcscdRig&) = delete;

    // Starts the daemon and waits until it lists both readers.
    bool Start(std::string& error, unsigned timeoutMs = 10000);
    void Stop();
    bool Running() const { return mPid > 0; }
    pid_t Pid() const { return mPid; }

    int Port() const { return mPort; }
    static std::string ReaderName(int index);
    // Waits until the reader reports a card present (or absent).
    bool WaitForCard(int index, bool present, unsigned timeoutMs);
    static bool WaitForCardIn(const std::string& readerName, bool present, unsigned timeoutMs);
    // Whether some pcscd answers on the system socket.
    static bool SystemDaemonAnswers();
    // What the daemon wrote so far.
    std::string DaemonLog() const;

private:
    pid_t mPid = -1;
    int mPort = 0;
    std::string mFolder;
};
