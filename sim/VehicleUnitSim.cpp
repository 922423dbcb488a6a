/*
 * Plays the vehicle unit's side of a download: each request payload yields the payloads to send
 * back, as the scenario dictates. OnPayload takes the lock and Answer picks a handler by the
 * leading bytes; authentication, transfers and resend notices then share the session state under
 * that lock. Requests and protocol errors are logged for a test to read from another thread, and
 * an observer hears of events as they happen. OnDisconnected resets the authentication and any
 * held answer, while the logs, the counts and the silent state carry on.
 */
#include "VehicleUnitSim.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace sim
{
namespace
{
const Bytes kRequestHead("$T,1\x01\x01\x80", 7);
const Bytes kPositiveHead("$S,q\x01\x01\x80", 7);

Bytes Positive(unsigned char code)
{
    return kPositiveHead + static_cast<char>(code);
}

Bytes Negative(unsigned char service, unsigned char code)
{
    return Bytes("$S,\x7F", 4) + static_cast<char>(service) + static_cast<char>(code);
}

bool StartsWith(const Bytes& text, const Bytes& head)
{
    return text.size() >= head.size() && text.compare(0, head.size(), head) == 0;
}
} // namespace

VehicleUnitSim::VehicleUnitSim(VuScenario scenario) : mScenario(std::move(scenario))
{
    // With 0 every block would be empty and none would count as shorter than a full one, so no
    // data answer would ever end a step.
    if (mScenario.blockSize == 0)
        mScenario.blockSize = 251;
}

// An empty result means the unit stays quiet. dropConnection is set anew on every call.
std::vector<Bytes> VehicleUnitSim::OnPayload(const Bytes& payload, bool& dropConnection)
{
    bool apduOut = false;
    std::vector<Bytes> answers;
    {
        std::lock_guard<std::mutex> guard(mLock);
        answers = Answer(payload, dropConnection, apduOut);
    }
    // Outside the lock: the test may look at the unit meanwhile.
    if (apduOut && mScenario.apduPauseMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(mScenario.apduPauseMs));
    return answers;
}

std::vector<Bytes> VehicleUnitSim::Answer(const Bytes& payload, bool& dropConnection, bool& apduOut)
{
    dropConnection = false;
    if (mScenario.unreachable)
    {
        Record("unanswered");
        return {};
    }
    // The size test guarantees the code byte at index 7. With exactly eight bytes, substr(8) is
    // valid and gives empty data.
    if (StartsWith(payload, kRequestHead) && payload.size() >= 8)
        return OnAuthentication(static_cast<unsigned char>(payload[7]), payload.substr(8), apduOut);
    if (StartsWith(payload, "$T,5"))
    {
        Record("upload");
        return mSilent ? std::vector<Bytes>{} : std::vector<Bytes>{Bytes("$S,u\x10\xFF", 6)};
    }
    if (StartsWith(payload, "$T,6"))
        return OnTransfer(payload, dropConnection);
    if (payload == "$R,1")
    {
        Record("resend");
        if (mHeldAnswer.empty())
        {
            Error("resend notice without a pending request");
            return {};
        }
        // Each resend notice uses up one pending reply before the held answer is let go.
        if (mPendingLeft > 0)
        {
            --mPendingLeft;
            return {Bytes("$P")};
        }
        std::vector<Bytes> answer;
        // The swap empties mHeldAnswer, so one more notice after this is logged as an error.
        answer.swap(mHeldAnswer);
        return answer;
    }
    Record("unknown");
    Error("unexpected payload " + ToHex(payload));
    return {};
}

void VehicleUnitSim::OnDisconnected()
{
    std::lock_guard<std::mutex> guard(mLock);
    Tell({"disconnected"});
    // mApduIndex is -2 outside an authentication, -1 when one is open but no command has been
    // sent, and otherwise the index of the command whose answer is awaited. The held answer is
    // dropped below so that it cannot reach the next connection.
    mApduIndex = -2;
    mAuthenticationOpen = false;
    mHeldAnswer.clear();
    mPendingLeft = 0;
}

std::vector<Bytes> VehicleUnitSim::OnAuthentication(unsigned char code, const Bytes& data, bool& apduOut)
{
    switch (code)
    {
    case 0x09:
        Record("close");
        mApduIndex = -2;
        mAuthenticationOpen = false;
        return {Positive(0x0A)};
    case 0x01:
        Record("atr");
        // Counted before the ATR is checked, so refused attempts are included.
        ++mAttempts;
        mAtr = data;
        // An empty expectedAtr accepts any ATR.
        if (!mScenario.expectedAtr.empty() && data != mScenario.expectedAtr)
        {
            Error("ATR " + ToHex(data) + " differs from " + ToHex(mScenario.expectedAtr));
            return {Positive(0x0E)};
        }
        mApduIndex = -1;
        mAuthenticationOpen = true;
        return {Positive(0x02)};
    case 0x03:
        Record("card");
        if (!mAuthenticationOpen)
        {
            Error("card data outside an authentication");
            return {Positive(0x0E)};
        }
        // The first card message only asks for the first command. Data in it is logged as an
        // error, but the exchange goes on.
        if (mApduIndex == -1)
        {
            if (!data.empty())
                Error("first card message carries data");
        }
        else
        {
            // The index is in range here: running past the last command closes the authentication,
            // and closed ones were turned away above.
            const VuApdu& asked = mScenario.apdus[static_cast<std::size_t>(mApduIndex)];
            // Both sides pass through ToHex, so the letter case of the expected answer does not
            // matter. An empty one accepts any answer.
            if (!asked.expectedAnswer.empty() && ToHex(data) != ToHex(FromHex(asked.expectedAnswer)))
            {
                Error("answer " + ToHex(data) + " to " + asked.command + " differs from " + asked.expectedAnswer);
                mAuthenticationOpen = false;
                return {Positive(0x0E)};
            }
        }
        ++mApduIndex;
        // Two commands take three card messages: the first fetches command 0, the second answers
        // it and fetches command 1, the third answers that and gets the result. With no commands
        // the first message gets the result at once.
        if (static_cast<std::size_t>(mApduIndex) < mScenario.apdus.size())
        {
            apduOut = true;
            return {Positive(0x04) + FromHex(mScenario.apdus[static_cast<std::size_t>(mApduIndex)].command)};
        }
        return AuthenticationResult();
    case 0x07:
        Record("download-request");
        mDownloadRequest = data;
        return mSilent ? std::vector<Bytes>{} : std::vector<Bytes>{Positive(0x08)};
    default:
        Record("unknown");
        Error("unknown authentication request code");
        return {};
    }
}

std::vector<Bytes> VehicleUnitSim::AuthenticationResult()
{
    mAuthenticationOpen = false;
    // Goes to the observer only and is not added to the request log. It is told for the silent
    // outcome too, where nothing is sent.
    if (mScenario.outcome != VuAuthOutcome::Success)
        Tell({"refused"});
    switch (mScenario.outcome)
    {
    case VuAuthOutcome::Success:
        return {Positive(0x06)};
    case VuAuthOutcome::AuthenticationError:
        return {Positive(0x0E)};
    case VuAuthOutcome::ApduError:
        return {Positive(0x0C)};
    case VuAuthOutcome::TooManyErrors:
        return {Positive(0x10)};
    case VuAuthOutcome::NegativeResponse:
        return {Negative(0x31, mScenario.negativeCode)};
    case VuAuthOutcome::Silent:
        break;
    }
    return {};
}

std::vector<Bytes> VehicleUnitSim::OnTransfer(const Bytes& payload, bool& dropConnection)
{
    if (payload.size() < 7)
    {
        Record("unknown");
        Error("short transfer request");
        return {};
    }
    // The counter is low byte first: 01 02 is 1 + 256 * 2 = 513.
    int counter = static_cast<unsigned char>(payload[4]) + 256 * static_cast<unsigned char>(payload[5]);
    int trtp = static_cast<unsigned char>(payload[6]);
    const std::string text = "transfer:" + std::to_string(trtp) + ":" + std::to_string(counter);
    mRequests.push_back(text);
    // The last value is the slot byte, taken only from a card request (TRTP 6) that carries one;
    // otherwise it is 0.
    VuEvent event{text, trtp, counter, trtp == 6 && payload.size() > 7 ? static_cast<unsigned char>(payload[7]) : 0};
    // Numbers the transfers from 0 across connections, including those left unanswered; too short
    // requests are not counted. silentFrom, dropAt, repeatAt and pendingBefore all refer to this
    // number.
    int index = mTransferIndex++;
    // Silence lasts from here on, and also covers upload and download requests. It wins over
    // dropAt: a silent unit keeps the connection open.
    if (mScenario.silentFrom >= 0 && index >= mScenario.silentFrom)
        mSilent = true;
    if (mSilent || index == mScenario.dropAt)
    {
        Tell(event);
        dropConnection = !mSilent;
        return {};
    }
    std::vector<Bytes> answer{TransferAnswer(counter, trtp, payload.substr(7))};
    // The head: "$S,v", the counter and the TRTP; a refusal has none.
    const Bytes& sent = answer.front();
    // A block below full size is the last. With 251-byte blocks, 502 bytes of data take two full
    // answers and a third with an empty block that ends the step. The head is tested first because
    // a refusal has only six bytes, and size() - 7 would wrap around.
    event.endsStep = !StartsWith(sent, "$S,v") || sent.size() - 7 < mScenario.blockSize;
    Tell(event);
    if (mScenario.repeatAt.count(index))
        answer.push_back(answer.front());
    // A count of 3 gives "$P" now, "$P" for the next two resend notices and the real answer for
    // the third. A repeated answer is held together with its copy.
    auto pending = mScenario.pendingBefore.find(index);
    if (pending != mScenario.pendingBefore.end() && pending->second > 0)
    {
        mHeldAnswer = answer;
        mPendingLeft = pending->second - 1;
        return {Bytes("$P")};
    }
    return answer;
}

Bytes VehicleUnitSim::TransferAnswer(int counter, int trtp, const Bytes& params)
{
    const Bytes* data = nullptr;
    switch (trtp)
    {
    case 1:
        data = &mScenario.overview;
        break;
    case 2: {
        if (params.size() < 4)
        {
            Error("activities request without a day");
            return Negative(0x36, 0x13);
        }
        // The day is a four-byte time, high byte first, turned into a local date that serves as
        // the key into days.
        long long day = 0;
        for (int i = 0; i < 4; ++i)
            day = day * 256 + static_cast<unsigned char>(params[static_cast<std::size_t>(i)]);
        const std::string date = LocalDate(day);
        auto found = mScenario.days.find(date);
        // Generated data is stored, so later blocks of the same day are cut from the same bytes.
        // An empty result is not stored and leads to the refusal below.
        if (found == mScenario.days.end() && mScenario.dayData)
        {
            Bytes made = mScenario.dayData(date);
            if (!made.empty())
                found = mScenario.days.emplace(date, std::move(made)).first;
        }
        if (found == mScenario.days.end())
            return Negative(0x36, 0x31);
        data = &found->second;
        break;
    }
    case 3:
        data = &mScenario.events;
        break;
    case 4:
        data = &mScenario.speed;
        break;
    case 5:
        data = &mScenario.technical;
        break;
    case 6:
        if (params.empty() || (params[0] != 1 && params[0] != 2))
        {
            Error("card request without a slot");
            return Negative(0x36, 0x13);
        }
        data = params[0] == 1 ? &mScenario.cardSlot1 : &mScenario.cardSlot2;
        break;
    default:
        Error("unknown TRTP " + std::to_string(trtp));
        return Negative(0x36, 0x31);
    }
    // Counters 0 and 1 both mean the first block; counter 3 with 251-byte blocks starts at 502. An
    // offset at or past the end gives an empty block, not an error.
    std::size_t offset = static_cast<std::size_t>(counter > 0 ? counter - 1 : 0) * mScenario.blockSize;
    Bytes block = offset < data->size() ? data->substr(offset, mScenario.blockSize) : Bytes();
    Bytes answer("$S,v", 4);
    answer.push_back(static_cast<char>(counter & 0xFF));
    answer.push_back(static_cast<char>((counter >> 8) & 0xFF));
    answer.push_back(static_cast<char>(trtp));
    return answer + block;
}

void VehicleUnitSim::Record(const std::string& text)
{
    mRequests.push_back(text);
    Tell({text});
}

// Runs with mLock held, so an observer that calls a locking method such as Requests would
// deadlock.
void VehicleUnitSim::Tell(const VuEvent& event)
{
    if (mObserver)
        mObserver(event);
}

void VehicleUnitSim::SetObserver(VuObserver observer)
{
    std::lock_guard<std::mutex> guard(mLock);
    mObserver = std::move(observer);
}

void VehicleUnitSim::Error(const std::string& text)
{
    mErrors.push_back(text);
}

// This and the getters below return copies made under the lock, so a test may call them while the
// unit is answering.
std::vector<std::string> VehicleUnitSim::Requests() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mRequests;
}

std::vector<std::string> VehicleUnitSim::Errors() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mErrors;
}

Bytes VehicleUnitSim::DownloadRequestData() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mDownloadRequest;
}

Bytes VehicleUnitSim::ReceivedAtr() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mAtr;
}

int VehicleUnitSim::AuthenticationAttempts() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mAttempts;
}

int VehicleUnitSim::TransferRequests() const
{
    std::lock_guard<std::mutex> guard(mLock);
    return mTransferIndex;
}

// Prefixes the data with 0x76 and the TRTP. Empty data gives an empty result, not a bare prefix.
Bytes VehicleUnitSim::FileGroup(int trtp, const Bytes& data)
{
    if (data.empty())
        return Bytes();
    Bytes group(1, '\x76');
    group.push_back(static_cast<char>(trtp));
    return group + data;
}

// Uses the time zone of the process, so the keys in days must be local dates in the form YYYYMMDD.
std::string VehicleUnitSim::LocalDate(long long timeValue)
{
    std::time_t when = static_cast<std::time_t>(timeValue);
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}
} // namespace sim
