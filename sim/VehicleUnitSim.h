#pragma once
// A simulated vehicle unit behind the fleet server: it plays the company-card
// authentication and serves the transfer requests from scenario data.
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "SimFraming.h"

namespace sim
{
// One command APDU for the card (hex) and the answer the card must give
// (hex, data followed by SW1 SW2); an empty answer accepts any.
struct VuApdu
{
    std::string command;
    std::string expectedAnswer;
};

enum class VuAuthOutcome
{
    Success,
    AuthenticationError,
    ApduError,
    TooManyErrors,
    NegativeResponse,
    Silent,
};

struct VuScenario
{
    // Authentication.
    Bytes expectedAtr; // empty: any ATR is accepted
    std::vector<VuApdu> apdus;
    VuAuthOutcome outcome = VuAuthOutcome::Success;
    // Pause before each command APDU goes out to the card.
    unsigned apduPauseMs = 0;
    unsigned char negativeCode = 0x22;

    // Data, each served in blocks of at most blockSize bytes.
    Bytes overview, events, speed, technical;
    Bytes cardSlot1, cardSlot2;
    // Activities by local date ("%Y%m%d"); a day that is missing is refused with 31.
    std::map<std::string, Bytes> days;
    // Makes the activities of a day that 'days' lacks; an empty result refuses it.
    std::function<Bytes(const std::string& localDate)> dayData;
    std::size_t blockSize = 251;

    // Faults, keyed by the 0-based index of the transfer request received.
    std::map<int, int> pendingBefore; // "$P" notices sent before the answer
    std::set<int> repeatAt;           // the answer goes out twice
    int silentFrom = -1;              // nothing is answered from this request on
    int dropAt = -1;                  // the connection is dropped instead of answering
    bool unreachable = false;         // nothing at all is ever answered
};

// What happens at a unit, as it happens: each request as Requests() lists
// it, "refused" when an authentication ends without success, and
// "disconnected" when a session ends. For a transfer: the TRTP, the block
// counter, the card slot asked for (0 for none) and whether the answer ended
// the step (for activities: the day), as a block shorter than a full one does.
struct VuEvent
{
    std::string what;
    int trtp = 0;
    int counter = 0;
    int slot = 0;
    bool endsStep = false;
};
// Called on the session's thread while the unit is locked: it must not call the unit.
using VuObserver = std::function<void(const VuEvent& event)>;

class VehicleUnitSim
{
public:
    explicit VehicleUnitSim(VuScenario scenario);

    // Handles one payload from the library and returns the payloads to send
    // back; sets dropConnection when the connection is to be cut.
    std::vector<Bytes> OnPayload(const Bytes& payload, bool& dropConnection);
    // Called when the connection is gone; the authentication starts afresh.
    void OnDisconnected();
    // Set before the unit is served.
    void SetObserver(VuObserver observer);

    // What arrived, as short texts: "close", "atr", "card", "download-request",
    // "upload", "transfer:<trtp>:<counter>", "resend", "unknown", "unanswered".
    std::vector<std::string> Requests() const;
    std::vector<std::string> Errors() const;
    Bytes DownloadRequestData() const;
    Bytes ReceivedAtr() const;
    int AuthenticationAttempts() const;
    int TransferRequests() const;

    // The bytes a download file holds for one step or day: 0x76, the TRTP and
    // the data; nothing for empty data.
    static Bytes FileGroup(int trtp, const Bytes& data);
    static std::string LocalDate(long long timeValue);

private:
    std::vector<Bytes> Answer(const Bytes& payload, bool& dropConnection, bool& apduOut);
    std::vector<Bytes> OnAuthentication(unsigned char code, const Bytes& data, bool& apduOut);
    std::vector<Bytes> OnTransfer(const Bytes& payload, bool& dropConnection);
    std::vector<Bytes> AuthenticationResult();
    Bytes TransferAnswer(int counter, int trtp, const Bytes& params);
    void Record(const std::string& text);
    void Tell(const VuEvent& event);
    void Error(const std::string& text);

    VuScenario mScenario;
    mutable std::mutex mLock;
    std::vector<std::string> mRequests;
    std::vector<std::string> mErrors;
    Bytes mDownloadRequest;
    Bytes mAtr;
    int mAttempts = 0;
    // Authentication progress: -2 closed, -1 VU ready, >= 0 the APDU being answered.
    int mApduIndex = -2;
    bool mAuthenticationOpen = false;
    int mTransferIndex = 0;
    bool mSilent = false;
    int mPendingLeft = 0;
    std::vector<Bytes> mHeldAnswer;
    VuObserver mObserver;
};
} // namespace sim
