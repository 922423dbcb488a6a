/*
 * Simulates a fleet server on the loopback interface, with one thread accepting connections and
 * one more thread for each connection. The opening line decides the path: list commands are
 * answered from a configurable plan, anything else must pass as a connect line and then exchanges
 * frames with a vehicle unit simulator. Counters, errors and lists are shared under mLock, and
 * mChanged wakes the waiting calls when a count rises. Stop ends the threads, which poll in short
 * steps so that they notice it.
 */
#include "FleetServerSim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace sim
{
namespace
{
// Upper bound for one poll, and so for how long an idle loop takes to see mStop or its deadline.
const int kPollStepMs = 20;
const std::size_t kMaxFirstLine = 512;
const unsigned kSplitPauseMs = 100;

// Repeats until the kernel has taken all bytes, since send may accept only part. MSG_NOSIGNAL
// turns a closed peer into a false result instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const std::string& bytes)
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

// Keeps empty fields: "a,,b" gives three, and an empty text gives one empty field, so the result
// has at least one element.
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

bool IsDigest(const std::string& text)
{
    // Lower-case hex is refused. The cast matters because isdigit is undefined for negative char
    // values.
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
           });
}
} // namespace

// Builds made-up records with consecutive ids: first 7 and count 2 start with "7,Vehicle
// 7,VIN7,PL-7". The count must not be negative, as it is cast to an unsigned size.
std::vector<std::string> NumberedVehicleRecords(int first, int count)
{
    std::vector<std::string> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int id = first; id < first + count; ++id)
    {
        const std::string n = std::to_string(id);
        records.push_back(n + ",Vehicle " + n + ",VIN" + n + ",PL-" + n);
    }
    return records;
}

std::vector<std::string> NumberedDriverRecords(int first, int count, int vehicleFirst, int vehicleCount)
{
    std::vector<std::string> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int id = first; id < first + count; ++id)
    {
        const std::string n = std::to_string(id);
        // Deals the vehicles out in turn: driver ids 10, 11 and 12 over two vehicles from 1 get 1,
        // 2 and 1. Without vehicles the field is 0.
        const int vehicle = vehicleCount > 0 ? vehicleFirst + (id - first) % vehicleCount : 0;
        records.push_back(n + "," + std::to_string(vehicle) + ",CARD" + n + ",Name " + n + ",Surname " + n);
    }
    return records;
}

FleetServerSim::FleetServerSim(VehicleUnitSim& vehicleUnit, std::string user, std::string digest, int unitId,
                               int deadlineMs)
    : FleetServerSim(FleetScenario{}, &vehicleUnit, std::move(user), std::move(digest), unitId, deadlineMs)
{
}

FleetServerSim::FleetServerSim(FleetScenario lists, VehicleUnitSim* vehicleUnit, std::string user,
                               std::string digest, int unitId, int deadlineMs)
    : FleetServerSim(std::move(lists), std::move(user), std::move(digest), deadlineMs)
{
    // A null unit registers nothing, so the server then answers lists but refuses sessions. The
    // accept thread is already running here, which is why registration goes through the lock.
    if (vehicleUnit)
        AddVehicleUnit(unitId, vehicleUnit);
}

// When a socket call fails the constructor returns without a thread, leaving mListener at -1.
FleetServerSim::FleetServerSim(FleetScenario lists, std::string user, std::string digest, int deadlineMs)
    : mUser(std::move(user)), mDigest(std::move(digest)), mDeadlineMs(deadlineMs), mLists(std::move(lists))
{
    mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mListener < 0)
        return;
    // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
    int yes = 1;
    ::setsockopt(mListener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(mLists.port));
    socklen_t length = sizeof address;
    // With port 0 the system picks a free port, and getsockname writes the real one back into
    // address.
    if (::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(mListener, 16) != 0 ||
        ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(mListener);
        mListener = -1;
        return;
    }
    mPort = ntohs(address.sin_port);
    // Started last, because Run uses mListener without a lock.
    mThread = std::thread(&FleetServerSim::Run, this);
}

FleetServerSim::~FleetServerSim()
{
    Stop();
}

// The accept thread is joined first so that no connection thread can be added after the swap. The
// listener is closed only when nothing polls it any more. A second call finds nothing left to join
// or close.
void FleetServerSim::Stop()
{
    mStop = true;
    if (mThread.joinable())
        mThread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> guard(mThreadsLock);
        connections.swap(mConnections);
    }
    for (std::thread& connection : connections)
        connection.join();
    if (mListener >= 0)
    {
        ::close(mListener);
        mListener = -1;
    }
}

void FleetServerSim::SetLists(FleetScenario lists)
{
    std::lock_guard<std::mutex> guard(mLock);
    // Affects list requests that arrive later; one being answered works on its own copy. The
    // listening port stays as bound.
    mLists = std::move(lists);
}

void FleetServerSim::AddVehicleUnit(int unitId, VehicleUnitSim* vehicleUnit)
{
    std::lock_guard<std::mutex> guard(mLock);
    // The pointer is not owned and must outlive the sessions that use it. The mutex is shared, so
    // a running session keeps its own alive even if this id is registered again.
    mUnits[unitId] = Unit{vehicleUnit, std::make_shared<std::mutex>()};
}

void FleetServerSim::Run()
{
    // One deadline for the whole accept loop, counted from its start; connections are not accepted
    // after it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mDeadlineMs);
    while (!mStop && std::chrono::steady_clock::now() < deadline)
    {
        pollfd waiting{mListener, POLLIN, 0};
        if (::poll(&waiting, 1, kPollStepMs) <= 0)
            continue;
        int connection = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Taken before the thread starts, so thread start-up does not delay the first recorded
        // time.
        const auto acceptedAt = std::chrono::steady_clock::now();
        // TCP_NODELAY sends small writes at once, so the pieces made by SendPlan are not held back
        // to be merged.
        int yes = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        {
            std::lock_guard<std::mutex> guard(mLock);
            ++mConnectionCount;
        }
        mChanged.notify_all();
        // A separate lock guards the thread list, which Stop swaps out before joining.
        std::lock_guard<std::mutex> guard(mThreadsLock);
        mConnections.emplace_back(&FleetServerSim::Connection, this, connection, acceptedAt);
    }
}

// Collects the opening line up to its second "~", hands the connection to the list or session
// code, then closes it and records its end.
void FleetServerSim::Connection(int connection, std::chrono::steady_clock::time_point acceptedAt)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mDeadlineMs);
    // The first line is unframed text: "~user,digest,command[,unit]~".
    std::string line;
    char buffer[4096];
    bool listConnection = false;
    Times times{acceptedAt};
    while (!mStop && std::chrono::steady_clock::now() < deadline)
    {
        pollfd waiting{connection, POLLIN, 0};
        if (::poll(&waiting, 1, kPollStepMs) <= 0)
            continue;
        ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        times.push_back(std::chrono::steady_clock::now());
        std::size_t used = 0;
        bool done = false;
        while (used < static_cast<std::size_t>(got) && !done)
        {
            // Stops at the closing "~" so that bytes received behind it stay in the buffer for the
            // session. The size test keeps the opening "~" from counting as the closing one.
            line.push_back(buffer[used++]);
            done = line.size() > 1 && line.back() == '~';
        }
        if (line[0] != '~' || line.size() > kMaxFirstLine)
        {
            // Error takes mLock itself, so it has to run before the guard below is created.
            Error("connection does not start with a line between \"~\"");
            std::lock_guard<std::mutex> guard(mLock);
            ++mRefused;
            break;
        }
        if (!done)
            continue;
        // Strips both "~": "~u,D,LIST~" becomes the fields u, D and LIST.
        std::vector<std::string> fields = Split(line.substr(1, line.size() - 2), ',');
        const std::string command = fields.size() >= 3 ? fields[2] : "";
        if (command == "LIST" || command == "LIST_DRIVERS")
        {
            listConnection = true;
            {
                std::lock_guard<std::mutex> guard(mLock);
                ++mListConnections;
                mListRequests.push_back(command);
                mListLines.push_back(line);
            }
            ServeList(connection, fields, deadline);
            {
                std::lock_guard<std::mutex> guard(mLock);
                ++mListEnded;
            }
            mChanged.notify_all();
        }
        else
            ServeSession(connection, line, buffer + used, static_cast<std::size_t>(got) - used, deadline, times);
        break;
    }
    ::close(connection);
    // Refused connections and those closed before a full line count as ended sessions too, and
    // their times are kept.
    if (!listConnection)
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            ++mEnded;
            mSessionTimes.insert(mSessionTimes.end(), times.begin(), times.end());
        }
        mChanged.notify_all();
    }
}

void FleetServerSim::ServeList(int connection, const std::vector<std::string>& fields,
                               std::chrono::steady_clock::time_point deadline)
{
    ListAnswerPlan plan;
    {
        // Copies the plan so that the lock is not held during sending and pauses.
        std::lock_guard<std::mutex> guard(mLock);
        plan = fields[2] == "LIST" ? mLists.vehicles : mLists.drivers;
    }
    // A list request has exactly three fields. A failed check is recorded as an error and sends no
    // answer, but the connection is still held open.
    bool known = fields.size() == 3 && IsDigest(fields[1]) && fields[0] == mUser && fields[1] == mDigest;
    if (!known)
        Error("list request with an unknown user or a wrong digest");
    else if (!SendPlan(connection, plan))
        return;
    // Held open until the library closes it, as the server does.
    char buffer[256];
    while (!mStop && std::chrono::steady_clock::now() < deadline)
    {
        pollfd waiting{connection, POLLIN, 0};
        if (::poll(&waiting, 1, kPollStepMs) <= 0)
            continue;
        // Further bytes are read and dropped; this loop only waits for the close.
        if (::recv(connection, buffer, sizeof buffer, 0) <= 0)
            return;
    }
}

// Turns a plan into a series of writes, and returns false when the connection should be closed at
// once.
bool FleetServerSim::SendPlan(int connection, const ListAnswerPlan& plan)
{
    // Sends nothing, yet returns true so that the caller holds the connection open.
    if (plan.silent)
        return true;
    std::string body;
    std::string end = "~ETX~" + plan.afterEnd;
    if (!plan.raw.empty())
    {
        body = plan.raw;
        end.clear();
    }
    else
    {
        std::size_t count = plan.records.size();
        // A limit of 0 sends no records, and one above the record count sends them all. In both
        // cases the end mark is left out.
        if (plan.closeAfterRecords >= 0 && static_cast<std::size_t>(plan.closeAfterRecords) < count)
            count = static_cast<std::size_t>(plan.closeAfterRecords);
        for (std::size_t i = 0; i < count; ++i)
            body += "~" + plan.records[i] + "~" + plan.junk;
        if (plan.withholdEnd || plan.closeAfterRecords >= 0)
            end.clear();
    }
    std::vector<std::string> writes;
    if (plan.splitEnd && !end.empty())
    {
        // Cuts "~ETX~" into "~ET", which joins the body, and "X~", which gets a write of its own.
        body += end.substr(0, 3);
        end = end.substr(3);
    }
    // The extra 1 keeps the step above zero for an empty body. With chunkBytes 4, a 10-byte body
    // gives writes of 4, 4 and 2.
    const std::size_t chunk = plan.chunkBytes ? plan.chunkBytes : body.size() + 1;
    for (std::size_t at = 0; at < body.size(); at += chunk)
        writes.push_back(body.substr(at, chunk));
    if (!end.empty())
    {
        if (plan.splitEnd || writes.empty())
            writes.push_back(end);
        else
            writes.back() += end;
    }
    // A split end mark gets at least 100 ms between writes, so its halves are likely to be
    // received separately.
    const unsigned pause = plan.splitEnd ? std::max(plan.pauseMs, kSplitPauseMs) : plan.pauseMs;
    for (std::size_t i = 0; i < writes.size(); ++i)
    {
        if (i > 0 && pause && !Pause(pause))
            return false;
        if (!SendAll(connection, writes[i]))
            return false;
    }
    if (plan.closeAfterRecords >= 0)
    {
        ::shutdown(connection, SHUT_RDWR);
        return false;
    }
    return true;
}

// Sleeps in steps of at most 20 ms so that Stop is not held up, and returns false if stopped. A
// pause can overrun by about one step.
bool FleetServerSim::Pause(unsigned ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!mStop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<unsigned>(ms, kPollStepMs)));
    return !mStop;
}

void FleetServerSim::ServeSession(int connection, const std::string& line, const char* rest, std::size_t restSize,
                                  std::chrono::steady_clock::time_point deadline, Times& times)
{
    Unit unit;
    if (!CheckConnectLine(line, unit))
        return;
    // Held until the session ends, so sessions on the same unit run one after another. One that
    // waits here is already counted as accepted, and its deadline keeps running.
    std::lock_guard<std::mutex> session(*unit.sessionLock);
    FrameDecoder decoder;
    // Frames may have arrived together with the connect line, so those bytes are decoded first.
    decoder.Feed(rest, restSize);
    char buffer[4096];
    bool open = true;
    while (open)
    {
        Bytes payload;
        // Handles the complete frames in the decoder before reading more from the socket.
        while (open && decoder.Next(payload))
        {
            bool drop = false;
            std::vector<Bytes> answers = unit.vehicleUnit->OnPayload(payload, drop);
            // A drop discards the answers to this payload and cuts the connection.
            if (drop)
            {
                ::shutdown(connection, SHUT_RDWR);
                open = false;
                break;
            }
            // The answers to one payload are joined and sent together, in order.
            Bytes wire;
            for (const Bytes& answer : answers)
                wire += EncodeFrame(answer);
            if (!wire.empty() && !SendAll(connection, wire))
                open = false;
        }
        while (open)
        {
            if (mStop || std::chrono::steady_clock::now() >= deadline)
            {
                open = false;
                break;
            }
            pollfd waiting{connection, POLLIN, 0};
            if (::poll(&waiting, 1, kPollStepMs) <= 0)
                continue;
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                open = false; // the library closed the session
            else
            {
                times.push_back(std::chrono::steady_clock::now());
                decoder.Feed(buffer, static_cast<std::size_t>(got));
            }
            // Leaves the loop after one read, so the new bytes are decoded before the next wait.
            break;
        }
    }
    // Reached however an accepted session ends, and still under the session lock, so the next
    // session starts after this call.
    unit.vehicleUnit->OnDisconnected();
}

// Stores the line even when it is refused, then checks form, digest format, credentials and unit
// id in that order, reporting the first problem.
bool FleetServerSim::CheckConnectLine(const std::string& line, Unit& unit)
{
    {
        std::lock_guard<std::mutex> guard(mLock);
        mConnectLine = line;
    }
    std::vector<std::string> fields = Split(line.substr(1, line.size() - 2), ',');
    std::string problem;
    if (fields.size() != 4 || fields[2] != "connect")
        problem = "malformed connect line";
    else if (!IsDigest(fields[1]))
        problem = "password digest is not 32 upper-case hex characters";
    else if (fields[0] != mUser || fields[1] != mDigest)
        problem = "unknown user or wrong digest";
    std::lock_guard<std::mutex> guard(mLock);
    if (problem.empty())
    {
        auto found = mUnits.find(std::atoi(fields[3].c_str()));
        // atoi alone would read "07" or "7x" as 7; comparing with the number's own text refuses
        // both.
        if (found == mUnits.end() || std::to_string(found->first) != fields[3])
            problem = "wrong unit id " + fields[3];
        else
            unit = found->second;
    }
    if (!problem.empty())
    {
        // Written directly instead of through Error, because mLock is already held here.
        mErrors.push_back(problem);
        ++mRefused;
        return false;
    }
    ++mAccepted;
    return true;
}

int FleetServerSim::Connections() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mConnectionCount;
}

// The count covers list and session connections since construction. Returns at once if it is
// already reached, and false if the timeout passes first.
bool FleetServerSim::WaitForConnections(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(mLock);
    return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return mConnectionCount >= count; });
}

std::vector<std::chrono::steady_clock::time_point> FleetServerSim::SessionTimes() const
{
    std::lock_guard<std::mutex> guard(mLock);
    // Times are added when a connection ends, one connection after another, so overlapping
    // sessions may leave them out of order.
    return mSessionTimes;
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
    // Covers bad opening lines and bad connect lines. A list request with wrong credentials shows
    // up in Errors but not here.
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
    // Refused connections count as well. The count rises after the socket is closed, so a finished
    // session has already reported its disconnect.
    return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return mEnded >= count; });
}

std::vector<std::string> FleetServerSim::ListRequests() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mListRequests;
}

std::vector<std::string> FleetServerSim::ListRequestLines() const
{
    std::lock_guard<std::mutex> guard(mLock);
    // Entry i belongs to entry i of ListRequests, as both are added under one lock.
    return mListLines;
}

int FleetServerSim::ListConnections() const
{
    std::lock_guard<std::mutex> guard(mLock);
    // Counted when the command is recognised, before the credentials are checked.
    return mListConnections;
}

bool FleetServerSim::WaitForListConnectionsEnded(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> guard(mLock);
    return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return mListEnded >= count; });
}
} // namespace sim
