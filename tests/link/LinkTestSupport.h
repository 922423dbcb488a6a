/*
 * Drives a protocol in one process by replacing both of its ends: sent messages become payload
 * strings in a list, and card commands are answered from a lookup table. A test fills a Script,
 * builds the card manager on it, registers the protocol with the channel and passes parsed
 * messages to Deliver. The PC/SC lambdas refer to the caller's Script, which must therefore
 * outlive the card manager. Sent payloads and listener events are each guarded by a mutex, since
 * other threads may add to them; the Script has no lock.
 */
#pragma once
// Fixtures for the protocol tests: a channel that records what is sent, a
// card manager over a scripted PC/SC table, listeners that record events,
// and builders for received messages.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "link/CCommunicator.h"
#include "messages/CMessage.h"
#include "link/CSCardMgr.h"
#include "link/LinkTimings.h"
#include "messages/RemoteTachoTransferMessages.h"

namespace linktest
{
// The buffer from GetBinaryData belongs to the caller and is freed here after copying. The copy
// goes by count, so zero bytes inside the payload survive, and a negative count gives an empty
// string.
inline std::string PayloadOf(CMessage* message)
{
    unsigned char* bytes = nullptr;
    int count = 0;
    message->GetBinaryData(bytes, count);
    std::string payload(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(count > 0 ? count : 0));
    delete[] bytes;
    return payload;
}

// A received message of class T parsed from the payload; null when refused.
template <typename T>
T* Received(const std::string& payload)
{
    T* message = new T();
    // Feed takes a mutable pointer, so it works on a private copy and the caller's string stays
    // unchanged.
    std::string copy = payload;
    if (!message->Feed(reinterpret_cast<unsigned char*>(copy.data()), static_cast<int>(copy.size())))
    {
        delete message;
        return nullptr;
    }
    return message;
}

// The counter goes in low byte first and is cut to 16 bits: 258 (0x0102) becomes 02 01.
inline std::string BlockPayload(int counter, int trtp, const std::string& data)
{
    std::string payload("$S,v", 4);
    payload.push_back(static_cast<char>(counter & 0xFF));
    payload.push_back(static_cast<char>((counter >> 8) & 0xFF));
    payload.push_back(static_cast<char>(trtp));
    return payload + data;
}

inline CTransferDataResponse* Block(int counter, int trtp, const std::string& data)
{
    return Received<CTransferDataResponse>(BlockPayload(counter, trtp, data));
}

// Builds the string byte by byte, so a 0x00 in the list is kept; a string made from a plain
// literal would end there.
inline std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

// Shortens the protocol timeout for one scope: ticks of tickMs, timeout in ticks.
class ScopedTimings
{
public:
    // Starts from the current timings so that the other settings keep their values. With (5, 4)
    // the timeout is four ticks of 5 ms, about 20 ms.
    ScopedTimings(unsigned tickMs, int timeoutTicks) : mOld(GetLinkTimings())
    {
        SLinkTimings timings = mOld;
        timings.timeoutTickMs = tickMs;
        timings.protocolTimeoutS = timeoutTicks;
        SetLinkTimings(timings);
    }
    explicit ScopedTimings(const SLinkTimings& timings) : mOld(GetLinkTimings()) { SetLinkTimings(timings); }
    // Puts back the whole saved set, so nested scopes have to end in reverse order.
    ~ScopedTimings() { SetLinkTimings(mOld); }

private:
    SLinkTimings mOld;
};

// Events recorded by a listener from any thread, with a wait for one of them.
class EventLog
{
public:
    void Add(const std::string& event)
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            mEvents.push_back(event);
        }
        // Signalled after the lock is released, so a woken waiter can take it at once. All waiters
        // are woken because each may be looking for a different event.
        mChanged.notify_all();
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mEvents;
    }
    int Count(const std::string& event) const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return static_cast<int>(std::count(mEvents.begin(), mEvents.end(), event));
    }
    // The log is searched before blocking, so an event added before the call also counts, unless
    // Clear removed it. Returns false when the time runs out.
    bool WaitFor(const std::string& event, int timeoutMs)
    {
        std::unique_lock<std::mutex> guard(mLock);
        return mChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            return std::find(mEvents.begin(), mEvents.end(), event) != mEvents.end();
        });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(mLock);
        mEvents.clear();
    }

private:
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::string> mEvents;
};

// Records the payload of every message sent; delivers messages to its listeners.
class RecordingChannel : public CCommunicator
{
public:
    RecordingChannel() { SetCommunicationProtocol(FRAME_PROTOCOL); }
    // Stores the payload rather than the pointer, and leaves the message to the sender, who may
    // delete it after the call. A null message is not counted.
    void Send_Message(CMessage* message) override
    {
        if (!message)
            return;
        std::lock_guard<std::mutex> guard(mSentLock);
        mSent.push_back(PayloadOf(message));
    }
    CMessage* Receive_Message() override { return nullptr; }

    // Hands a received message to the listeners and deletes it.
    void Deliver(CMessage* message)
    {
        // Listeners must not keep the pointer: the message is gone as soon as they have all been
        // told.
        NotifyListeners(message);
        delete message;
    }
    std::vector<std::string> Sent() const
    {
        std::lock_guard<std::mutex> guard(mSentLock);
        return mSent;
    }
    // An empty result can mean that nothing was sent or that the last payload was empty; Count
    // tells the two apart.
    std::string Last() const
    {
        std::lock_guard<std::mutex> guard(mSentLock);
        return mSent.empty() ? std::string() : mSent.back();
    }
    std::size_t Count() const
    {
        std::lock_guard<std::mutex> guard(mSentLock);
        return mSent.size();
    }

private:
    mutable std::mutex mSentLock;
    std::vector<std::string> mSent;
};

// A card manager over a scripted PC/SC table: one reader, a card with the
// given ATR, answers by command APDU (hex, data followed by SW1 SW2).
class FakeCardManager : public CSCardMgr
{
public:
    struct Script
    {
        std::vector<unsigned char> atr{0x3B, 0x02, 0x14, 0x50};
        // Keys must be upper-case hex without spaces, because Transmit looks up exactly the text
        // it builds from the command bytes.
        std::map<std::string, std::string> answers;
        bool resetFails = false;
        bool transmitFails = false;
        std::vector<std::string> commands;
        // Runs parallel to commands, one entry for each transmit, with 0 when the call had no
        // header.
        std::vector<DWORD> transmitProtocols;
    };

    static SPcscFunctions Table(Script& script);

    // The base class is built before mScript exists, so the static Table gets the parameter
    // instead. The readers are listed before reader 0 is opened.
    explicit FakeCardManager(Script& script) : CSCardMgr(Table(script)), mScript(script)
    {
        SCardGetPcscList(0);
        SCardOpen(0);
    }
    ~FakeCardManager() override {}

private:
    Script& mScript;
};

inline SPcscFunctions FakeCardManager::Table(Script& script)
{
    SPcscFunctions table;
    table.EstablishContext = [](DWORD, LPSCARDCONTEXT context) {
        *context = 1;
        return LONG(SCARD_S_SUCCESS);
    };
    table.ReleaseContext = [](SCARDCONTEXT) { return LONG(SCARD_S_SUCCESS); };
    table.ListReaders = [](SCARDCONTEXT, LPSTR readers, LPDWORD length) {
        // The written \0 and the literal's own terminator give the double zero that ends a PC/SC
        // reader list: 13 characters + 2 = 15 bytes. A call without a buffer only learns that
        // size.
        static const char names[] = "Fake Reader 0\0";
        if (readers)
            std::copy(names, names + sizeof names, readers);
        *length = sizeof names;
        return LONG(SCARD_S_SUCCESS);
    };
    // T=1 becomes active only when it is requested alone; a request for both protocols gets T=0.
    table.Connect = [](SCARDCONTEXT, LPCSTR, DWORD, DWORD preferred, LPSCARDHANDLE card, LPDWORD active) {
        *card = 7;
        *active = (preferred & SCARD_PROTOCOL_T1) && !(preferred & SCARD_PROTOCOL_T0) ? SCARD_PROTOCOL_T1
                                                                                      : SCARD_PROTOCOL_T0;
        return LONG(SCARD_S_SUCCESS);
    };
    table.Reconnect = [&script](SCARDHANDLE, DWORD, DWORD, DWORD, LPDWORD active) {
        *active = SCARD_PROTOCOL_T0;
        return LONG(script.resetFails ? SCARD_W_REMOVED_CARD : SCARD_S_SUCCESS);
    };
    table.Disconnect = [](SCARDHANDLE, DWORD) { return LONG(SCARD_S_SUCCESS); };
    table.Status = [&script](SCARDHANDLE, LPSTR, LPDWORD, LPDWORD state, LPDWORD protocol, LPBYTE atr,
                             LPDWORD atrLength) {
        *state = SCARD_POWERED;
        *protocol = SCARD_PROTOCOL_T0;
        std::copy(script.atr.begin(), script.atr.end(), atr);
        *atrLength = static_cast<DWORD>(script.atr.size());
        return LONG(SCARD_S_SUCCESS);
    };
    table.Transmit = [&script](SCARDHANDLE, const SCARD_IO_REQUEST* header, LPCBYTE send, DWORD sendLength,
                               LPBYTE receive, LPDWORD receiveLength) {
        static const char digits[] = "0123456789ABCDEF";
        std::string hex;
        for (DWORD i = 0; i < sendLength; ++i)
        {
            hex.push_back(digits[send[i] >> 4]);
            hex.push_back(digits[send[i] & 15]);
        }
        // Recorded before the failure flag is checked, so a failed transmit still shows up in
        // commands.
        script.commands.push_back(hex);
        script.transmitProtocols.push_back(header ? header->dwProtocol : 0);
        if (script.transmitFails)
            return LONG(SCARD_E_NOT_TRANSACTED);
        // A command without a scripted answer gets 6D00, the status word for an unsupported
        // instruction.
        auto found = script.answers.find(hex);
        std::string answer = found != script.answers.end() ? found->second : "6D00";
        DWORD count = 0;
        // Two digits make one byte, so A1B2C3D49000 yields six. Copying stops at the capacity the
        // caller passed in.
        for (std::size_t i = 0; i + 1 < answer.size() && count < *receiveLength; i += 2)
            receive[count++] = static_cast<BYTE>(std::stoi(answer.substr(i, 2), nullptr, 16));
        *receiveLength = count;
        return LONG(SCARD_S_SUCCESS);
    };
    return table;
}
} // namespace linktest
