#pragma once
// A TCP socket: the non-blocking client half every session and list
// exchange uses, and a small server half.
#include <netinet/in.h>

#include <atomic>
#include <string>

#include "platform/ZolvexExport.h"

class ZOLVEX_API CTCPSocket
{
    ZOLVEX_DECLARE_ALLOC
public:
    CTCPSocket();
    // Wraps a connection accepted by a server.
    explicit CTCPSocket(int acceptedSocket);
    virtual ~CTCPSocket();
    CTCPSocket(const CTCPSocket&) = delete;
    CTCPSocket& operator=(const CTCPSocket&) = delete;

    // Client half. host: a dotted IPv4 address or a host name.
    bool InitializeClient(std::string host, int port);
    // Starts connecting without blocking; true also while the connection is
    // still being established.
    bool Connect();
    // Sends every byte (or fails): the count, or -1.
    int SendData(unsigned char* data, unsigned int length);
    // One non-blocking read: the count, 0 when the peer has closed, -1 when
    // nothing is waiting, on error, or when the socket is not ready.
    int RecieveData(unsigned char* buffer, unsigned int size);
    // Waits up to timeoutMs until bytes (or a close) can be read or wakeFd,
    // when not -1, becomes readable; true when something is ready.
    bool WaitForData(unsigned timeoutMs, int wakeFd = -1);
    bool Disconnect();
    // The error number that first broke this connection (refused, reset, ...),
    // 0 while none; a new connect starts again from 0.
    int GetError() const { return mError; }

    bool IsServerAddressAnIP(std::string text);
    bool IsServerInitialized();

    // Server half.
    bool InitializeServer(std::string address, int port, int backlog);
    bool StartListenForClients();
    // Waits for the next connection; the caller owns the result (null on failure).
    CTCPSocket* GetWaitingClient();
    void StopListenForClients();

protected:
    bool InternalConnect();
    std::string HostnameToIP(std::string name);
    std::string IPToHostname(std::string address);
    std::string ConvertIPToString(in_addr address);
    in_addr ConvertStringToIP(std::string text);

private:
    void ClearUninitialised();
    static void CloseSocket(std::atomic<int>& socket);

    bool mStarted = true;
    std::atomic<int> mListenSocket{-1};
    std::atomic<int> mSocket{-1};
    bool mServer = false;
    bool mClient = false;
    std::string mAddress;
    std::string mPort;
    int mBacklog = 0;
    bool mInitialized = false;
    bool mAccepted = false;
    std::atomic<bool> mListening{false};
    bool mConnected = false;
    std::atomic<int> mError{0};
    void NoteError(int error);
};
