/*
 * Listens on a free loopback port and serves one vehicle session at a time on a single background
 * thread. Run accepts a connection and hands it to Serve, which first collects the unframed
 * connect line, has CheckConnectLine judge it, and then passes each decoded payload to the vehicle
 * unit and sends the framed answers back. When Serve returns, for whatever reason, Run closes the
 * connection, tells the unit, and counts the session as ended. The counters, the error texts and
 * the last connect line are shared with the test's thread under mLock, while mStop is atomic and
 * is looked at between short polls.
 */
#include "FleetServerSim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>

namespace sim
{
namespace
{
// The longest one poll blocks, and so roughly how late an idle thread notices mStop or its
// deadline.
const int kPollStepMs = 20;
const std::size_t kMaxConnectLine = 512;

// A send may take only part of the bytes, so the loop goes on from the count already sent. With
// MSG_NOSIGNAL a peer that has gone gives an error and false here, where SIGPIPE would otherwise
// end the whole test process.
bool SendAll(int fd, const Bytes& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        ssize_t now = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (now < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        sent += static_cast<std::size_t>(now);
    }
    return true;
}

// Starts with one empty field, so n separators give n + 1 fields and empty ones are kept: "a,,b"
// gives three, an empty text gives one.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> fields(1);
    for (char c : text)
    {
        if (c == separator)
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    return fields;
}
} // namespace

FleetServerSim::FleetServerSim(VehicleUnitSim& vehicleUnit, std::string user, std::string digest, int unitId,
                               int deadlineMs)
    : mVehicleUnit(vehicleUnit), mUser(std::move(user)), mDigest(std::move(digest)), mUnitId(unitId),
      mDeadlineMs(deadlineMs)
{
    // Each failure below leaves mPort at 0 and starts no thread; Port() is how a test sees it.
    mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mListener < 0)
        return;
    int yes = 1;
    ::setsockopt(mListener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one, which getsockname reads back below.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(mListener, 4) != 0 ||
        ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(mListener);
        mListener = -1;
        return;
    }
    mPort = ntohs(address.sin_port);
    mThread = std::thread(&FleetServerSim::Run, this);
}

FleetServerSim::~FleetServerSim()
{
    Stop();
}

// The thread is joined before the listener is closed, because Run still polls that descriptor. A
// second call, such as the destructor's after an explicit Stop, finds nothing to join and no
// listener to close.
void FleetServerSim::Stop()
{
    mStop = true;
    if (mThread.joinable())
        mThread.join();
    if (mListener >= 0)
    {
        ::close(mListener);
        mListener = -1;
    }
}

void FleetServerSim::Run()
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mDeadlineMs);
    while (!mStop && std::chrono::steady_clock::now() < deadline)
    {
        pollfd waiting{mListener, POLLIN, 0};
        if (::poll(&waiting, 1, kPollStepMs) <= 0)
            continue;
        int connection = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Small answers leave at once and do not wait for earlier data to be acknowledged.
        int yes = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        Serve(connection);
        ::close(connection);
        // The unit is told before mEnded rises, so a test that WaitForSessionsEnded lets go finds
        // the unit already disconnected. Refused and dropped sessions count as ended too.
        mVehicleUnit.OnDisconnected();
        {
            std::lock_guard<std::mutex> guard(mLock);
            ++mEnded;
        }
        mChanged.notify_all();
    }
}

void FleetServerSim::Serve(int connection)
{
    // The session gets a full mDeadlineMs of its own, counted from here and not from the server's
    // start.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mDeadlineMs);
    std::string line;
    bool lineDone = false;
    FrameDecoder decoder;
    char buffer[4096];
    while (!mStop && std::chrono::steady_clock::now() < deadline)
    {
        pollfd waiting{connection, POLLIN, 0};
        if (::poll(&waiting, 1, kPollStepMs) <= 0)
            continue;
        ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            return; // the library closed the session
        std::size_t used = 0;
        if (!lineDone)
        {
            // The connect line comes first, unframed: "~user,digest,connect,unit~".
            while (used < static_cast<std::size_t>(got) && !lineDone)
            {
                line.push_back(buffer[used++]);
                // The size test keeps the opening '~' from being taken for the closing one.
                lineDone = line.size() > 1 && line.back() == '~';
            }
            // Tested before completeness, so a peer that sends no closing '~' is refused once it
            // passes the limit.
            if (line[0] != '~' || line.size() > kMaxConnectLine)
            {
                // Error takes mLock itself and the mutex is not recursive, so the call has to come
                // before the guard below.
                Error("session does not start with a connect line");
                std::lock_guard<std::mutex> guard(mLock);
                ++mRefused;
                return;
            }
            if (!lineDone)
                continue;
            if (!CheckConnectLine(line))
                return;
        }
        // Frames may arrive in the same read as the connect line; only the bytes behind it go to
        // the decoder. On later reads used is 0 and the whole buffer goes in.
        decoder.Feed(buffer + used, static_cast<std::size_t>(got) - used);
        Bytes payload;
        while (decoder.Next(payload))
        {
            bool drop = false;
            std::vector<Bytes> answers = mVehicleUnit.OnPayload(payload, drop);
            // On a drop the answers are thrown away and both directions are shut.
            if (drop)
            {
                ::shutdown(connection, SHUT_RDWR);
                return;
            }
            Bytes wire;
            for (const Bytes& answer : answers)
                wire += EncodeFrame(answer);
            if (!wire.empty() && !SendAll(connection, wire))
                return;
        }
    }
}

bool FleetServerSim::CheckConnectLine(const std::string& line)
{
    {
        // Stored before the checks, so a test can also look at a line that was refused.
        std::lock_guard<std::mutex> guard(mLock);
        mConnectLine = line;
    }
    std::vector<std::string> fields = Split(line.substr(1, line.size() - 2), ',');
    bool digestForm = fields.size() == 4 && fields[1].size() == 32;
    if (digestForm)
        for (char c : fields[1])
            digestForm = digestForm && (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));
    // The first rule broken gives the text. A lower-case digest is therefore reported for its
    // form, not as a wrong digest, and fields[3] is read only once four fields are certain.
    std::string problem;
    if (fields.size() != 4 || fields[2] != "connect")
        problem = "malformed connect line";
    else if (!digestForm)
        problem = "password digest is not 32 upper-case hex characters";
    else if (fields[0] != mUser || fields[1] != mDigest)
        problem = "unknown user or wrong digest";
    else if (fields[3] != std::to_string(mUnitId))
        problem = "wrong unit id " + fields[3];
    std::lock_guard<std::mutex> guard(mLock);
    if (!problem.empty())
    {
        mErrors.push_back(problem);
        ++mRefused;
        return false;
    }
    ++mAccepted;
    return true;
}

void FleetServerSim::Error(const std::string& text)
{
    std::lock_guard<std::mutex> guard(mLock);
    mErrors.push_back(text);
}

std::string FleetServerSim::ConnectLine() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mConnectLine;
}

int FleetServerSim::AcceptedSessions() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mAccepted;
}

int FleetServerSim::RefusedSessions() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mRefused;
}

std::vector<std::string> FleetServerSim::Errors() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mErrors;
}

bool FleetServerSim::WaitForSessionsEnded(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(mLock);
    // The count runs from the server's start, so sessions that ended before the call satisfy it at
    // once. False means the time ran out first.
    return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return mEnded >= count; });
}
} // namespace sim
