/*
 * Plays a smart card over a TCP connection to the reader driver on the loopback address. The
 * constructor starts a thread in Run(), which keeps connecting and hands each connection to
 * Serve(); Serve() cuts the byte stream into messages and gets command answers from Answer().
 * Callers and the card's thread share the script, the command list, the ATR count and the
 * connected flag, all guarded by mLock, while the stop flag is atomic. Destruction asks the thread
 * to stop and joins it, so the members outlive their last use.
 */
#include "VirtualCard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

std::string ToHex(const unsigned char* bytes, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
    {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// Takes either case; an odd last digit is dropped, and empty text gives no bytes because i + 1 <
// size() fails at once.
std::string FromHex(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
} // namespace

const char* const CVirtualCard::kT0Atr = "3B021450";
const char* const CVirtualCard::kT1Atr = "3B800181";

CVirtualCard::CVirtualCard(int port, SVirtualCardScript script, unsigned lifetimeMs)
    : mPort(port), mLifetimeMs(lifetimeMs), mScript(std::move(script))
{
    std::map<std::string, std::string> table;
    // ToHex() writes upper-case digits, so the keys must be upper case too or Answer() would not
    // find them; map keys cannot be changed in place, hence the new table.
    for (const auto& [command, response] : mScript.responses)
        table[Upper(command)] = Upper(response);
    mScript.responses = table;
    // Started last, once the table has its final form, because the thread may read the script at
    // once.
    mThread = std::thread([this] { Run(); });
}

CVirtualCard::~CVirtualCard()
{
    Stop();
    if (mThread.joinable())
        mThread.join();
}

void CVirtualCard::Stop()
{
    mStop = true;
}

bool CVirtualCard::WaitConnected(unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return mConnected; });
}

std::vector<std::string> CVirtualCard::Commands() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mCommands;
}

int CVirtualCard::AtrRequests() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mAtrRequests;
}

void CVirtualCard::SetResponse(const std::string& commandHex, const std::string& responseHex)
{
    std::lock_guard<std::mutex> guard(mLock);
    mScript.responses[Upper(commandHex)] = Upper(responseHex);
}

// Takes mLock itself, so the caller must not hold it; the command is recorded whether or not the
// table knows it.
std::string CVirtualCard::Answer(const std::string& commandHex)
{
    std::lock_guard<std::mutex> guard(mLock);
    mCommands.push_back(commandHex);
    auto found = mScript.responses.find(commandHex);
    return found != mScript.responses.end() ? found->second : mScript.defaultResponse;
}

void CVirtualCard::Run()
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(mLifetimeMs);
    // The driver may not listen yet: try again until it does.
    while (!mStop && Clock::now() < deadline)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(mPort));
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        {
            {
                std::lock_guard<std::mutex> guard(mLock);
                mConnected = true;
            }
            mChanged.notify_all();
            // A lost connection leads to another attempt after 20 ms; mConnected stays true
            // meanwhile and falls only after the loop has ended.
            const bool stopped = !Serve(fd);
            ::close(fd);
            if (stopped)
                break;
        }
        else if (fd >= 0)
            ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::lock_guard<std::mutex> guard(mLock);
    mConnected = false;
}

// Serves one connection; false when the card was stopped or its time is up.
bool CVirtualCard::Serve(int fd)
{
    // Counted afresh for each connection, so the thread can run longer than mLifetimeMs in total.
    const auto deadline = Clock::now() + std::chrono::milliseconds(mLifetimeMs);
    std::string pending;
    while (!mStop && Clock::now() < deadline)
    {
        pollfd ready{fd, POLLIN, 0};
        // The 50 ms limit lets the loop notice Stop() and the deadline on a quiet connection.
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        unsigned char buffer[4096];
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return true;
        pending.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(count));
        while (pending.size() >= 2)
        {
            // TCP keeps no message borders, so a message may arrive in pieces: after 00 05,
            // pending must hold seven bytes before it is taken. The casts prevent sign extension
            // of bytes above 7F where char is signed.
            const std::size_t length =
                (static_cast<unsigned char>(pending[0]) << 8) | static_cast<unsigned char>(pending[1]);
            if (pending.size() < 2 + length)
                break;
            const std::string body = pending.substr(2, length);
            pending.erase(0, 2 + length);
            std::string answer;
            if (body.size() == 1)
            {
                // 0 power off, 1 power on, 2 reset: no answer; 4: the ATR.
                if (body[0] != 4)
                    continue;
                std::lock_guard<std::mutex> guard(mLock);
                ++mAtrRequests;
                answer = FromHex(mScript.atrHex);
            }
            else
                answer = FromHex(Answer(ToHex(reinterpret_cast<const unsigned char*>(body.data()), body.size())));
            std::string message;
            message += static_cast<char>((answer.size() >> 8) & 0xFF);
            message += static_cast<char>(answer.size() & 0xFF);
            message += answer;
            // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a short
            // send also counts as a lost connection.
            if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size()))
                return true;
        }
    }
    return false;
}
