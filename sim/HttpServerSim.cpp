/*
 * Listens on a loopback port and answers HTTP requests through a callback supplied by the test.
 * One thread accepts connections until it is stopped or its lifetime ends, and gives each its own
 * thread, which reads one request, asks the callback, records the request, acts on the reply and
 * closes. A lock guards the callback and the records, and a condition variable announces new
 * records. A pipe wakes threads blocked in poll at a stop, and the destructor joins them before
 * closing the descriptors they watch.
 */
#include "HttpServerSim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <strings.h>

namespace
{
const std::size_t kMaxRequest = 1 << 20;

const char* Reason(int status)
{
    switch (status)
    {
    case 200: return "OK";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// A send may take only part of the bytes, so the loop continues from there. An error ends it
// without a report; MSG_NOSIGNAL turns writing to a departed client into such an error instead of
// a SIGPIPE.
void SendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size())
    {
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return;
        sent += static_cast<std::size_t>(count);
    }
}
} // namespace

std::string CHttpServerSim::PercentDecode(const std::string& text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // An escape needs two hex digits after the "%": for "%41" the test is 2 < 3 and gives "A",
        // while "%4" and "%zz" stay as they stand.
        if (text[i] == '%' && i + 2 < text.size() + 0 && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        {
            decoded.push_back(static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        }
        else if (text[i] == '+')
            decoded.push_back(' ');
        else
            decoded.push_back(text[i]);
    }
    return decoded;
}

std::string SHttpRequestRecord::Path() const
{
    return CHttpServerSim::PercentDecode(target.substr(0, target.find('?')));
}

std::map<std::string, std::string> SHttpRequestRecord::Query() const
{
    std::map<std::string, std::string> values;
    const std::size_t question = target.find('?');
    if (question == std::string::npos)
        return values;
    const std::string query = target.substr(question + 1);
    std::size_t at = 0;
    while (at <= query.size())
    {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos)
            end = query.size();
        // Pairs are cut out before decoding, so an encoded "&" or "=" stays inside its key or
        // value. "a=1&b" gives a the value "1" and b an empty one.
        const std::string pair = query.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        if (!pair.empty())
            values[CHttpServerSim::PercentDecode(pair.substr(0, equals))] =
                equals == std::string::npos ? std::string() : CHttpServerSim::PercentDecode(pair.substr(equals + 1));
        at = end + 1;
    }
    return values;
}

CHttpServerSim::CHttpServerSim(Scenario scenario, unsigned lifetimeMs)
    : mLifetimeMs(lifetimeMs), mScenario(std::move(scenario))
{
    mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (mListen >= 0 && ::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(mListen, 16) == 0 && ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        mPort = ntohs(address.sin_port);
    if (::pipe2(mWake, O_CLOEXEC) != 0)
        mWake[0] = mWake[1] = -1;
    // Started last, since Run uses the socket and the pipe at once. If listening failed, the port
    // stays 0 and the thread runs all the same.
    mThread = std::thread([this] { Run(); });
}

CHttpServerSim::~CHttpServerSim()
{
    Stop();
    // The accepting thread is joined first: it alone adds to mConnections, so afterwards the list
    // can be walked without a lock.
    mThread.join();
    for (std::thread& connection : mConnections)
        connection.join();
    for (int fd : {mListen, mWake[0], mWake[1]})
        if (fd >= 0)
            ::close(fd);
}

std::string CHttpServerSim::Address() const
{
    return "127.0.0.1:" + std::to_string(mPort);
}

void CHttpServerSim::Stop()
{
    // The flag is set before the byte is written, so a woken thread finds it. The byte is never
    // read: the pipe stays readable, and one write wakes every thread polling it, now or later.
    mStop = true;
    if (mWake[1] >= 0)
    {
        const char byte = 0;
        [[maybe_unused]] ssize_t ignored = ::write(mWake[1], &byte, 1);
    }
}

void CHttpServerSim::SetScenario(Scenario scenario)
{
    std::lock_guard<std::mutex> guard(mLock);
    mScenario = std::move(scenario);
}

std::vector<SHttpRequestRecord> CHttpServerSim::Requests() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mRequests;
}

bool CHttpServerSim::WaitForRequests(std::size_t count, unsigned timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mRequests.size() >= count; });
}

// True when fd has bytes; false at the deadline or when the server stops.
bool CHttpServerSim::WaitReadable(int fd, int timeoutMs) const
{
    pollfd watched[2] = {{fd, POLLIN, 0}, {mWake[0], POLLIN, 0}};
    const int ready = ::poll(watched, 2, timeoutMs);
    return ready > 0 && !mStop && (watched[0].revents & (POLLIN | POLLHUP | POLLERR));
}

void CHttpServerSim::Run()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mLifetimeMs);
    while (!mStop && std::chrono::steady_clock::now() < deadline)
    {
        if (!WaitReadable(mListen, 50))
            continue;
        const int client = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            mConnections.emplace_back([this, client] { Serve(client); });
    }
    mStop = true;
    // Needed when the lifetime runs out: the byte frees connection threads still waiting for
    // request bytes.
    Stop();
}

void CHttpServerSim::Serve(int client)
{
    std::string received;
    std::size_t headerEnd = std::string::npos;
    std::size_t contentLength = 0;
    for (;;)
    {
        if (headerEnd == std::string::npos)
        {
            headerEnd = received.find("\r\n\r\n");
            if (headerEnd != std::string::npos)
            {
                const std::string head = received.substr(0, headerEnd);
                std::size_t at = 0;
                while ((at = head.find("\r\n", at)) != std::string::npos)
                {
                    at += 2;
                    if (::strncasecmp(head.c_str() + at, "Content-Length:", 15) == 0)
                        contentLength = std::strtoul(head.c_str() + at + 15, nullptr, 10);
                }
            }
        }
        // Complete once the blank line and the announced body are in: with headerEnd 60 and a
        // length of 10, that takes 74 bytes. Without a Content-Length the request ends at the
        // blank line.
        if (headerEnd != std::string::npos && received.size() >= headerEnd + 4 + contentLength)
            break;
        // The 5000 ms apply to each further piece, not to the whole request. A request given up
        // here is never recorded.
        if (received.size() > kMaxRequest || !WaitReadable(client, 5000))
        {
            ::close(client);
            return;
        }
        char buffer[4096];
        const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
        if (count <= 0)
        {
            ::close(client);
            return;
        }
        received.append(buffer, static_cast<std::size_t>(count));
    }
    SHttpRequestRecord request;
    const std::size_t lineEnd = received.find("\r\n");
    const std::string line = received.substr(0, lineEnd);
    const std::size_t space = line.find(' ');
    const std::size_t second = line.find(' ', space + 1);
    request.method = line.substr(0, space);
    request.target = line.substr(space + 1, second == std::string::npos ? std::string::npos : second - space - 1);
    request.body = received.substr(headerEnd + 4, contentLength);
    Scenario scenario;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Copied so that the callback runs without the lock and may itself call Requests or
        // SetScenario without a deadlock.
        scenario = mScenario;
    }
    SHttpReply reply = scenario ? scenario(request) : SHttpReply{SHttpReply::EAction::Answer, 404, ""};
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Recorded after the callback but before the first reply byte, so a test that has its
        // answer also finds the request in Requests.
        mRequests.push_back(request);
    }
    mChanged.notify_all();
    const std::string head = "HTTP/1.0 " + std::to_string(reply.status) + " " + Reason(reply.status) +
                             "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(reply.body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    switch (reply.action)
    {
    case SHttpReply::EAction::Answer:
        SendAll(client, head + reply.body);
        break;
    case SHttpReply::EAction::Truncate:
        SendAll(client, head + reply.body.substr(0, reply.body.size() / 2));
        break;
    case SHttpReply::EAction::Hang:
        // Each turn waits up to 50 ms; the loop ends when the client closes or sends more, or when
        // the server stops.
        while (!mStop && !WaitReadable(client, 50))
        {
        }
        break;
    case SHttpReply::EAction::Close:
        break;
    }
    ::close(client);
}
