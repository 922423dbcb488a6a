/*
 * Runs an IPv4 TCP socket in one of three roles: a client, a listening server, or a connection
 * that a server accepted. InitializeClient or InitializeServer must succeed first and fixes role
 * and address; then Connect or StartListenForClients opens the descriptor, and GetWaitingClient
 * wraps an accepted connection in a new object. Sending waits for room in poll with a time limit,
 * while receiving returns at once and leaves the waiting to WaitForData. Descriptors are atomics
 * that go back to -1 on closing, and mError keeps the first failure of a connection.
 */
#include "link/CTCPSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/CLogger.h"
#include "base/CStringTokenizer.h"
#include "platform/DebugOutput.h"
#include "link/LinkLog.h"
#include "link/LinkTimings.h"
#include "platform/StringFormat.h"
#include "platform/Threads.h"
#include "platform/WakeEvent.h"

ZOLVEX_DEFINE_ALLOC(CTCPSocket)

CTCPSocket::CTCPSocket() = default;

CTCPSocket::CTCPSocket(int acceptedSocket)
{
    // The socket arrives connected, so the object starts out initialised as a client. mAccepted
    // then bars it from connecting anew or acting as a server, while mClient lets the destructor
    // close it.
    mSocket = acceptedSocket;
    mAccepted = true;
    mClient = true;
    mConnected = true;
    mInitialized = true;
}

CTCPSocket::~CTCPSocket()
{
    mStarted = false;
    if (mClient)
        Disconnect();
    if (mServer)
        StopListenForClients();
}

void CTCPSocket::CloseSocket(std::atomic<int>& socket)
{
    // The exchange hands the number to one caller only. A second close gets -1 and does nothing,
    // where closing the same number twice could hit a descriptor opened since.
    const int fd = socket.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

void CTCPSocket::ClearUninitialised()
{
    mServer = false;
    mClient = false;
    mAddress.clear();
    mPort.clear();
}

bool CTCPSocket::IsServerAddressAnIP(std::string text)
{
    CStringTokenizer parts(text, '.', "");
    for (int index = 0; index < parts.GetTokenCount(); ++index)
    {
        const std::string part = parts.GetToken(index);
        if (part.empty() || part.size() > 3)
            return false;
        for (char c : part)
            if (c < '0' || c > '9')
                return false;
    }
    return parts.GetTokenCount() == 4;
}

bool CTCPSocket::IsServerInitialized()
{
    return (mServer || mClient) && mInitialized;
}

std::string CTCPSocket::HostnameToIP(std::string name)
{
    std::string result;
    if (mStarted)
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        // Blocks until the resolver answers. Only IPv4 results are asked for, and a failed lookup
        // leaves the result empty, which makes the initialisation fail.
        if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found)
        {
            if (found->ai_family == AF_INET)
                result = ConvertIPToString(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr);
            ::freeaddrinfo(found);
        }
    }
    Log("DNS request " + name + " result: " + result);
    return result;
}

std::string CTCPSocket::IPToHostname(std::string)
{
    return std::string();
}

std::string CTCPSocket::ConvertIPToString(in_addr address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address, text, sizeof text))
        return std::string();
    return text;
}

in_addr CTCPSocket::ConvertStringToIP(std::string text)
{
    in_addr address{};
    address.s_addr = ::inet_addr(text.c_str());
    return address;
}

bool CTCPSocket::InitializeClient(std::string host, int port)
{
    bool result = false;
    // Works once: on an object already initialised the call returns false and leaves the existing
    // role and address untouched.
    if (mStarted && !mInitialized && !mAccepted && !host.empty() && port > 0)
    {
        mServer = false;
        mClient = true;
        mPort = std::to_string(port);
        mAddress = IsServerAddressAnIP(host) ? host : HostnameToIP(host);
        mInitialized = !mAddress.empty() && !mPort.empty() && mClient && !mServer;
        result = mInitialized;
    }
    if (!mInitialized)
        ClearUninitialised();
    return result;
}

bool CTCPSocket::Connect()
{
    // A second connect replaces the first socket, connected or still pending.
    if (mConnected || mSocket >= 0)
        Disconnect();
    return InternalConnect();
}

bool CTCPSocket::InternalConnect()
{
    if (!mInitialized || !mClient || mConnected || mAccepted)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return false;
    // Made non-blocking before connect, so that an unreachable host cannot hold up the caller.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, mAddress.c_str(), &address.sin_addr) != 1)
    {
        ::close(fd);
        return false;
    }
    Log("String to address succeeded");
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(mPort.c_str())));
    mSocket = fd;
    // NoteError writes only over 0, so without this reset an error of the previous connection
    // would hide those of the new one.
    mError = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        if (errno != EINPROGRESS && errno != EINTR)
            NoteError(errno);
        // Usually EINPROGRESS: the connection is still being established.
        Log(StringFormat("Connect failed, error %d", errno));
        // True says that an attempt was made, not that the peer answered: mConnected is still
        // false here, and an immediate refusal is found in mError.
        return true;
    }
    mConnected = true;
    return true;
}

bool CTCPSocket::Disconnect()
{
    // The address and role are kept, so Connect can be called again afterwards.
    if (mInitialized && mClient)
    {
        const int fd = mSocket;
        // Shutdown comes before close because it wakes a thread polling this descriptor; close
        // alone would leave that thread waiting for its timeout.
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        CloseSocket(mSocket);
        mConnected = false;
    }
    return false;
}

int CTCPSocket::SendData(unsigned char* data, unsigned int length)
{
    const int fd = mSocket;
    if (!mInitialized || fd < 0)
        return -1;
    // The count is returned as an int, so longer data could not be reported. Null data is accepted
    // with length 0 and gives 0.
    if ((!data && length) || length > static_cast<unsigned int>(INT_MAX))
        return -1;
    const SLinkTimings timings = GetLinkTimings();
    unsigned int sent = 0;
    int result = -1;
    // Later attempts go on where the previous one stopped, so no byte goes twice.
    for (int attempt = 0; attempt < 3 && result == -1; ++attempt)
    {
        int error = 0;
        while (sent < length)
        {
            // MSG_NOSIGNAL turns a send to a closed connection into an EPIPE error; otherwise
            // SIGPIPE would by default end the process.
            const ssize_t count = ::send(fd, data + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count > 0)
            {
                // The kernel may take only part: if 600 of 1000 bytes went out, the next send
                // starts at byte 600, in this attempt or a later one.
                sent += static_cast<unsigned int>(count);
                continue;
            }
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            {
                pollfd ready{fd, POLLOUT, 0};
                // An error or hang-up also makes poll return above 0, and the next send then
                // reports the actual cause.
                if (::poll(&ready, 1, static_cast<int>(timings.sendWaitMs)) > 0)
                    continue;
                // No room in time ends this attempt, but is not noted in mError, since a slow peer
                // is no broken connection.
                error = EAGAIN;
                break;
            }
            // A send that takes none of the remaining bytes without an error counts as an I/O
            // error, so the loop cannot spin on it.
            error = count < 0 ? errno : EIO;
            NoteError(error);
            break;
        }
        if (sent == length)
            result = static_cast<int>(length);
        else
            DebugOutput(StringFormat("SOCKET ERROR in SendData: %d\n", error));
        SleepMs(timings.sendRetryPauseMs);
    }
    // A result of -1 can follow a partial send: some bytes may have gone out, so repeating the
    // whole buffer would send those twice.
    return result;
}

int CTCPSocket::RecieveData(unsigned char* buffer, unsigned int size)
{
    const int fd = mSocket;
    // A size of 0 is refused because recv would answer it with 0, which here means that the peer
    // has closed.
    if (!mInitialized || fd < 0 || !buffer || size == 0)
        return -1;
    if (size > static_cast<unsigned int>(INT_MAX))
        size = static_cast<unsigned int>(INT_MAX);
    const ssize_t count = ::recv(fd, buffer, size, MSG_DONTWAIT);
    if (count > 0)
        return static_cast<int>(count);
    if (count == 0)
        return 0;
    // Nothing waiting and a real failure both return -1; only the failure leaves a code in mError.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        NoteError(errno);
    return -1;
}

void CTCPSocket::NoteError(int error)
{
    // The first error is the cause; those after it (a broken pipe) follow from it.
    int none = 0;
    // Replaces 0 only: after ECONNRESET, a later EPIPE leaves ECONNRESET in place, whichever
    // thread reports it.
    mError.compare_exchange_strong(none, error);
}

bool CTCPSocket::WaitForData(unsigned timeoutMs, int wakeFd)
{
    return WaitForReadable(mSocket, wakeFd, timeoutMs);
}

bool CTCPSocket::InitializeServer(std::string address, int port, int backlog)
{
    bool result = false;
    // As for a client, the setup happens once; a failed one is cleared again and may be retried.
    if (mStarted && !mInitialized && !mAccepted)
    {
        mServer = true;
        mClient = false;
        mPort = std::to_string(port);
        mBacklog = backlog;
        mAddress = IsServerAddressAnIP(address) ? address : HostnameToIP(address);
        mInitialized = !mAddress.empty() && !mPort.empty() && mServer && !mClient;
        result = mInitialized;
        if (!mInitialized)
        {
            ClearUninitialised();
            mBacklog = 0;
        }
    }
    return result;
}

bool CTCPSocket::StartListenForClients()
{
    if (!mInitialized || !mServer || mListening || mAccepted)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The address is already numeric by now, so these flags keep getaddrinfo from asking DNS
    // again.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* local = nullptr;
    // Bound to the address the server was given, not to every interface.
    if (::getaddrinfo(mAddress.c_str(), mPort.c_str(), &hints, &local) != 0 || !local)
        return false;
    const int fd = ::socket(local->ai_family, local->ai_socktype | SOCK_CLOEXEC, local->ai_protocol);
    bool ok = fd >= 0;
    if (ok)
    {
        // Lets a restarted server bind its port while old connections still linger in TIME_WAIT;
        // it must be set before bind.
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ok = ::bind(fd, local->ai_addr, local->ai_addrlen) == 0 && ::listen(fd, mBacklog) == 0;
    }
    ::freeaddrinfo(local);
    if (!ok)
    {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // The descriptor is stored before the flag, so that GetWaitingClient finds it once it sees
    // mListening.
    mListenSocket = fd;
    mListening = true;
    return true;
}

CTCPSocket* CTCPSocket::GetWaitingClient()
{
    if (!mInitialized || !mServer || !mListening || mAccepted)
        return nullptr;
    const int listenFd = mListenSocket;
    if (listenFd < 0)
        return nullptr;
    int fd;
    // Blocks until a client arrives. A signal only restarts the wait, whereas the shutdown in
    // StopListenForClients makes accept fail and the caller gets null.
    do
        fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return nullptr;
    // The caller owns the new object, whose destructor closes the connection.
    return new CTCPSocket(fd);
}

void CTCPSocket::StopListenForClients()
{
    if (!mInitialized || !mServer || !mListening || mAccepted)
        return;
    const int fd = mListenSocket;
    // Wakes a thread that is waiting in accept.
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
    // The object stays initialised, so StartListenForClients can open a new listening socket on
    // the same address.
    CloseSocket(mListenSocket);
    mListening = false;
}
