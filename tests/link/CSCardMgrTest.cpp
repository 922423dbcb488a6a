/*
 * Runs CSCardMgr against a scripted PC/SC service, so no reader or card is needed. FakePcsc holds
 * the results, reader list, ATR and response a test wants, and Table() wraps them in the function
 * table that TestCardMgr passes to its base. The lambdas read those fields at call time, so a test
 * changes the service between two calls by assigning a field. Calls other than ListReaders and
 * Status also go into a journal, which tests compare to check order and arguments. Opening goes by
 * index into the listed readers, so listing comes first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "link/CSCardMgr.h"
#include "platform/DebugOutput.h"

namespace
{
// A PC/SC service with one card that speaks the given protocols.
struct FakePcsc
{
    // The names contain embedded NULs, so the length is given: 8 letters and a NUL, twice, make 18
    // bytes. ListReaders adds the NUL that closes the list.
    std::string readers = std::string("Reader A\0Reader B\0", 18);
    LONG establishResult = SCARD_S_SUCCESS;
    LONG listResult = SCARD_S_SUCCESS;
    // Results that Connect returns first, in order, before it models the card.
    std::deque<LONG> connectResults;
    // A bit mask, which Negotiate intersects with the preference of the caller.
    DWORD cardProtocols = SCARD_PROTOCOL_T0;
    LONG reconnectResult = SCARD_S_SUCCESS;
    std::vector<unsigned char> atr = {0x3B, 0x02, 0x14, 0x50};
    LONG statusResult = SCARD_S_SUCCESS;
    std::vector<unsigned char> response = {0x90, 0x00};
    LONG transmitResult = SCARD_S_SUCCESS;
    // While this points to a true flag, Transmit does not return, which keeps a card operation in
    // progress. Null means no hold. The test owns the flag and must keep it alive until the call
    // has ended.
    std::atomic<bool>* holdTransmit = nullptr;

    // Guards only the journal. The other fields have no lock, so tests set them before they start
    // a thread.
    std::mutex lock;
    std::vector<std::string> calls;
    // The buffer size offered to each ListReaders call, noted even when the call then fails.
    std::vector<DWORD> listLengths;
    std::vector<unsigned char> lastCommand;
    DWORD lastHeaderProtocol = 0;
    // Each successful establish takes the next number, so "ctx 100" and "ctx 101" in the journal
    // tell an old context from its replacement. It starts above 0 because Connect refuses context
    // 0.
    SCARDCONTEXT nextContext = 100;

    void Call(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
    }
    // The protocol a connect with these preferences ends up with, or 0 on a mismatch.
    DWORD Negotiate(DWORD preferred) const
    {
        // T=0 wins when both sides allow both. A preference of 2 (T=1) on a card with mask 1 (T=0)
        // shares no bit and gives 0; a preference of 3 on the same card gives T=0.
        if (preferred & cardProtocols & SCARD_PROTOCOL_T0)
            return SCARD_PROTOCOL_T0;
        if (preferred & cardProtocols & SCARD_PROTOCOL_T1)
            return SCARD_PROTOCOL_T1;
        return 0;
    }

    // The lambdas capture this, so the fake must stay at its address and outlive every copy of the
    // table.
    SPcscFunctions Table()
    {
        SPcscFunctions table;
        table.EstablishContext = [this](DWORD, LPSCARDCONTEXT context) {
            Call("establish");
            // A failed establish neither writes the context nor uses up a number, so the next
            // success after an outage still gets the following number.
            if (establishResult == SCARD_S_SUCCESS)
                *context = nextContext++;
            return establishResult;
        };
        table.ReleaseContext = [this](SCARDCONTEXT context) {
            Call("release " + std::to_string(context));
            return SCARD_S_SUCCESS;
        };
        table.ListReaders = [this](SCARDCONTEXT, LPSTR buffer, LPDWORD length) -> LONG {
            listLengths.push_back(*length);
            if (listResult != SCARD_S_SUCCESS)
                return listResult;
            // One byte more than the names is needed for the closing NUL: 18 bytes of names need a
            // buffer of 19.
            if (readers.size() + 1 > *length)
                return SCARD_E_INSUFFICIENT_BUFFER;
            std::memcpy(buffer, readers.data(), readers.size());
            buffer[readers.size()] = '\0';
            *length = static_cast<DWORD>(readers.size() + 1);
            return SCARD_S_SUCCESS;
        };
        table.Connect = [this](SCARDCONTEXT context, LPCSTR reader, DWORD, DWORD preferred, LPSCARDHANDLE card,
                               LPDWORD active) -> LONG {
            // Written before any check, so refused attempts show up in the journal too.
            Call("connect " + std::string(reader) + " " + std::to_string(preferred) + " ctx " + std::to_string(context));
            if (context == 0)
                return SCARD_E_INVALID_HANDLE; // as pcsc-lite answers a context it never gave out
            // Each attempt that gets this far uses up one scripted result. A scripted success, or
            // an empty queue, falls through to the protocol check, so one queued error makes the
            // first attempt fail and leaves the second to the card model.
            if (!connectResults.empty())
            {
                const LONG result = connectResults.front();
                connectResults.pop_front();
                if (result != SCARD_S_SUCCESS)
                    return result;
            }
            const DWORD protocol = Negotiate(preferred);
            if (!protocol)
                return SCARD_E_PROTO_MISMATCH;
            *card = 7;
            *active = protocol;
            return SCARD_S_SUCCESS;
        };
        table.Reconnect = [this](SCARDHANDLE, DWORD, DWORD preferred, DWORD initialization, LPDWORD active) -> LONG {
            Call("reconnect " + std::to_string(preferred) + " " + std::to_string(initialization));
            if (reconnectResult != SCARD_S_SUCCESS)
                return reconnectResult;
            const DWORD protocol = Negotiate(preferred);
            if (!protocol)
                return SCARD_E_PROTO_MISMATCH;
            *active = protocol;
            return SCARD_S_SUCCESS;
        };
        table.Disconnect = [this](SCARDHANDLE, DWORD disposition) {
            Call("disconnect " + std::to_string(disposition));
            return SCARD_S_SUCCESS;
        };
        // Fills in only the ATR and its length. It leaves no journal entry, so after a card reset
        // the last entry is still the reconnect.
        table.Status = [this](SCARDHANDLE, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE bytes, LPDWORD length) -> LONG {
            if (statusResult != SCARD_S_SUCCESS)
                return statusResult;
            // The length comes in as the capacity of the buffer and goes out as the number of
            // bytes written.
            if (atr.size() > *length)
                return SCARD_E_INSUFFICIENT_BUFFER;
            std::memcpy(bytes, atr.data(), atr.size());
            *length = static_cast<DWORD>(atr.size());
            return SCARD_S_SUCCESS;
        };
        table.Transmit = [this](SCARDHANDLE, const SCARD_IO_REQUEST* header, LPCBYTE command, DWORD commandLength,
                                LPBYTE received, LPDWORD receivedLength) -> LONG {
            Call("transmit");
            // The journal entry is already made and its lock released, so a test can see
            // "transmit" while this call is still waiting.
            while (holdTransmit && *holdTransmit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lastHeaderProtocol = header->dwProtocol;
            lastCommand.assign(command, command + commandLength);
            if (transmitResult != SCARD_S_SUCCESS)
                return transmitResult;
            // A response longer than the offered capacity is refused, not cut short.
            if (response.size() > *receivedLength)
                return SCARD_E_INSUFFICIENT_BUFFER;
            std::memcpy(received, response.data(), response.size());
            *receivedLength = static_cast<DWORD>(response.size());
            return SCARD_S_SUCCESS;
        };
        return table;
    }
};

// Gives the base the fake's table in place of a real service. The using declarations make the
// listed members public here, so that tests can read them.
class TestCardMgr : public CSCardMgr
{
public:
    explicit TestCardMgr(FakePcsc& fake) : CSCardMgr(fake.Table()) {}
    using CSCardMgr::mActiveProtocol;
    using CSCardMgr::mLastResult;
    using CSCardMgr::mReaderIndex;
};

// Returns copies, so a result stays valid when a later listing changes the manager's list.
std::vector<std::string> Names(const CSCardMgr& manager)
{
    std::vector<std::string> names;
    for (const SReaderName& entry : manager.mReaderList)
        names.emplace_back(entry.name);
    return names;
}

// Eight lower-case digits with leading zeros, as in the connect error text. With the NUL that
// takes 9 of the 16 characters.
std::string Hex(unsigned code)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", code);
    return text;
}

// The member order matters: the manager is built from mFake's table, and because members are
// destroyed in reverse, the table's target still exists while the manager is torn down. The log
// capture comes first so that it covers both.
class CSCardMgrTest : public ::testing::Test
{
protected:
    CDebugCapture mLog;
    FakePcsc mFake;
    TestCardMgr mManager{mFake};
};
} // namespace

// The argument decides whether a failed listing may open a message box: 1 allows it, 0 keeps it
// quiet.
TEST_F(CSCardMgrTest, ListingFillsTheListAndAFailedOneKeepsIt)
{
    EXPECT_STREQ(mManager.mErrorText, "No error.");
    ASSERT_EQ(mManager.SCardGetPcscList(1), 1);
    EXPECT_EQ(Names(mManager), (std::vector<std::string>{"Reader A", "Reader B"}));

    // One more reader plugged in: the whole buffer is offered again.
    mFake.readers = std::string("Reader A\0Reader B\0Reader C\0", 27);
    ASSERT_EQ(mManager.SCardGetPcscList(1), 1);
    EXPECT_EQ(Names(mManager).size(), 3u);
    // The first listing reports 19 bytes back through the length. Were that value carried over,
    // the second call would offer 19 for a list that now needs 28 and would fail.
    EXPECT_EQ(mFake.listLengths, (std::vector<DWORD>{1024, 1024}));

    std::vector<std::string> boxes;
    // The hook refers to the local vector, so the previous hook must be put back before the test
    // returns.
    auto previous = SetMessageBoxHook([&](const std::string& text) { boxes.push_back(text); });
    mFake.listResult = SCARD_E_NO_READERS_AVAILABLE;
    EXPECT_EQ(mManager.SCardGetPcscList(0), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(mManager.SCardGetPcscList(1), 0);
    EXPECT_STREQ(mManager.mErrorText, "No SCard reader available. (8010002e)");
    EXPECT_EQ(boxes, std::vector<std::string>{"No SCard reader available. (8010002e)"});
    EXPECT_EQ(Names(mManager).size(), 3u);

    // No service: no message box, the list stays.
    mFake.establishResult = SCARD_E_NO_SERVICE;
    EXPECT_EQ(mManager.SCardGetPcscList(1), 0);
    // listResult still holds the no-readers error, so this text shows that the listing stopped at
    // the context and did not go on to ask for readers.
    EXPECT_STREQ(mManager.mErrorText, "Function SCardEstablishContext returned 0x8010001D error code.");
    EXPECT_EQ(mManager.mLastResult, SCARD_E_NO_SERVICE);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Names(mManager).size(), 3u);
    SetMessageBoxHook(previous);
}

// The hook plays the open box and starts a re-open on a second thread. If the manager held its
// card lock while showing the box, that thread could not finish until the hook returned. Whether
// the re-open succeeds is of no interest, only that it comes back.
TEST_F(CSCardMgrTest, TheMessageBoxOpensOutsideTheCardLock)
{
    // An authentication on another thread must not wait while the box is open.
    mFake.listResult = SCARD_E_NO_READERS_AVAILABLE;
    std::atomic<bool> reopened{false};
    bool reopenedWhileOpen = false;
    std::thread authentication;
    auto previous = SetMessageBoxHook([&](const std::string&) {
        authentication = std::thread([&] {
            mManager.SCardReOpen();
            reopened = true;
        });
        // Waits at most 100 times 10 ms, about a second, so a held lock gives a failed expectation
        // and not a hang.
        for (int i = 0; i < 100 && !reopened; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Taken while the box is still open. After the join below, the flag would be true in
        // either case.
        reopenedWhileOpen = reopened;
    });
    EXPECT_EQ(mManager.SCardGetPcscList(1), 0);
    SetMessageBoxHook(previous);
    ASSERT_TRUE(authentication.joinable());
    authentication.join();
    EXPECT_TRUE(reopenedWhileOpen);
}

TEST_F(CSCardMgrTest, OverlongReaderNamesAreSkipped)
{
    // Both sides of the limit: 260 characters are dropped, 259 are kept whole. With their NULs and
    // the closing one, the names take 261 + 260 + 1 = 522 bytes, so the 1024-byte list buffer is
    // not what decides.
    mFake.readers = std::string(260, 'x') + std::string(1, '\0') + std::string(259, 'y') + std::string(1, '\0');
    ASSERT_EQ(mManager.SCardGetPcscList(0), 1);
    ASSERT_EQ(Names(mManager).size(), 1u);
    EXPECT_EQ(Names(mManager)[0], std::string(259, 'y'));
}

TEST_F(CSCardMgrTest, OpenChecksTheIndexAndRemembersIt)
{
    EXPECT_EQ(mManager.SCardReOpen(), 0); // nothing listed yet
    EXPECT_STREQ(mManager.mErrorText, "Index out of bound.");
    ASSERT_EQ(mManager.SCardGetPcscList(0), 1);
    // With two readers, 2 is the first index past the end and -1 lies below the start. A refused
    // index must not replace the remembered one.
    for (int index : {2, -1})
    {
        // Cleared on each pass, since the text of an earlier failure would otherwise satisfy the
        // check.
        std::strcpy(mManager.mErrorText, "");
        EXPECT_EQ(mManager.SCardOpen(index), 0) << index;
        EXPECT_STREQ(mManager.mErrorText, "Index out of bound.");
        EXPECT_EQ(mManager.mReaderIndex, 0);
    }
    ASSERT_EQ(mManager.SCardOpen(1), 1);
    EXPECT_EQ(mManager.mReaderIndex, 1);
    EXPECT_EQ(mManager.mActiveProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T0));
    // Index 1 is the second name. The 1 after it is the preference for T=0, which applies when
    // none was set, and 100 is the first context.
    EXPECT_EQ(mFake.calls.back(), "connect Reader B 1 ctx 100");
    EXPECT_TRUE(mLog.Contains("CSCardMgr::SCardOpen - 1\n"));
    EXPECT_TRUE(mLog.Contains("Open SCARD: PROOCOL T0"));

    // Closing ejects once; a second close has nothing to disconnect.
    mFake.calls.clear();
    EXPECT_EQ(mManager.SCardClose(), 1);
    EXPECT_EQ(mManager.SCardClose(), 1);
    EXPECT_EQ(mFake.calls, std::vector<std::string>{"disconnect " + std::to_string(SCARD_EJECT_CARD)});
}

// The card speaks only T=0 while T=1 is preferred. The first connect offers 2 against the card's 1
// and is refused; the second offers both, 3, and ends up with T=0.
TEST_F(CSCardMgrTest, ProtocolMismatchConnectsAgainWithBoth)
{
    mFake.cardProtocols = SCARD_PROTOCOL_T0;
    ASSERT_EQ(mManager.SCardGetPcscList(0), 1);
    mManager.SetTransmissionProtocol(CSCardMgr::T_1);
    mManager.SetTransmissionProtocol(CSCardMgr::T_DEFAULT); // no preference: unchanged
    EXPECT_EQ(mManager.GetWinTransmissionProtocol(), SCARD_PROTOCOL_T1);
    ASSERT_EQ(mManager.SCardOpen(0), 1);
    EXPECT_TRUE(mLog.Contains("***** CSCardMgr::SCardOpen - Protocol mismatch --> opening with T=0 | T=1 *****\n"));
    EXPECT_EQ(mManager.mActiveProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T0));
    // The last result belongs to the second attempt, so the mismatch that was overcome leaves no
    // trace.
    EXPECT_EQ(mManager.mLastResult, SCARD_S_SUCCESS);
}

// A stopped service makes the context useless, so it must be released and made again before the
// second connect. The journal checks that order and that the new connect carries 101.
TEST_F(CSCardMgrTest, StoppedServiceGetsANewContextAndAnotherTry)
{
    ASSERT_EQ(mManager.SCardGetPcscList(0), 1);
    mFake.calls.clear();
    mFake.connectResults = {SCARD_E_SERVICE_STOPPED};
    ASSERT_EQ(mManager.SCardOpen(0), 1);
    EXPECT_EQ(mFake.calls, (std::vector<std::string>{"connect Reader A 1 ctx 100", "release 100", "establish",
                                                      "connect Reader A 1 ctx 101"}));
    EXPECT_TRUE(mLog.Contains("CSCardMgr::SCardOpen - 7\n"));

    // Both attempts meet a stopped service. A third would find the queue empty and succeed, so the
    // 0 shows that there is only one retry.
    mFake.connectResults = {SCARD_E_SERVICE_STOPPED, SCARD_E_SERVICE_STOPPED};
    EXPECT_EQ(mManager.SCardOpen(0), 0);
    EXPECT_STREQ(mManager.mErrorText, "Cannot connect to this reader(Err: 0x8010001e)\n");

    // A missing card is no service failure. A retry would succeed here as well, so the 0 shows
    // that none is made.
    mFake.connectResults = {SCARD_E_NO_SMARTCARD};
    EXPECT_EQ(mManager.SCardOpen(0), 0);
    EXPECT_STREQ(mManager.mErrorText, ("Cannot connect to this reader(Err: 0x" + Hex(SCARD_E_NO_SMARTCARD) + ")\n").c_str());
    EXPECT_EQ(mManager.GetErrorText(), mManager.mErrorText);
}

TEST_F(CSCardMgrTest, AContextLostWhileTheServiceWasDownIsMadeAgainAtTheNextOpen)
{
    ASSERT_EQ(mManager.SCardGetPcscList(0), 1);
    ASSERT_EQ(mManager.SCardOpen(0), 1);

    // The service goes away: the attempt fails and no context is left.
    mFake.establishResult = SCARD_E_NO_SERVICE;
    mFake.connectResults = {SCARD_E_NO_SERVICE};
    EXPECT_EQ(mManager.SCardReOpen(), 0);

    // Back again: the next open makes a context and connects with it.
    mFake.establishResult = SCARD_S_SUCCESS;
    mFake.calls.clear();
    ASSERT_EQ(mManager.SCardReOpen(), 1) << mManager.mErrorText;
    // The failed establish used no number, so the new context is 101. A connect that reused the
    // old one would read 100 here.
    EXPECT_EQ(mFake.calls.back(), "connect Reader A 1 ctx 101");
    EXPECT_EQ(mManager.SCardReOpen(), 1);

    // A context the restarted service no longer knows is replaced as well.
    mFake.calls.clear();
    mFake.connectResults = {SCARD_E_INVALID_HANDLE};
    ASSERT_EQ(mManager.SCardReOpen(), 1) << mManager.mErrorText;
    // The open card is let go first, then the known context is tried. Only when that is refused is
    // 101 released and 102 made, and the connect is repeated without another disconnect.
    EXPECT_EQ(mFake.calls, (std::vector<std::string>{"disconnect " + std::to_string(SCARD_EJECT_CARD),
                                                      "connect Reader A 1 ctx 101", "release 101", "establish",
                                                      "connect Reader A 1 ctx 102"}));
}

TEST_F(CSCardMgrTest, ResetGivesTheAtrAsHexAndTakesTheReportedProtocol)
{
    mFake.cardProtocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
    ASSERT_EQ(mManager.SCardGetPcscList(0), 1);
    ASSERT_EQ(mManager.SCardOpen(0), 1);
    EXPECT_EQ(mManager.mActiveProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T0));

    char atr[CSCardMgr::ATR_TEXT_SIZE] = {};
    mFake.atr.assign(19, 0xAB);
    // Changing the preference does not touch the open connection; the reset carries it to the
    // card. The reconnect then asks for 2, and the active protocol moves from T=0 to T=1.
    mManager.SetTransmissionProtocol(CSCardMgr::T_1);
    ASSERT_EQ(mManager.SCardReset(atr), 1);
    std::string expected;
    for (int i = 0; i < 19; ++i)
        expected += "AB";
    EXPECT_EQ(std::string(atr), expected);
    EXPECT_EQ(mFake.calls.back(), "reconnect 2 " + std::to_string(SCARD_UNPOWER_CARD));
    EXPECT_EQ(mManager.mActiveProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T1));

    // The longest ATR there is fills the 67-byte buffer exactly.
    mFake.atr.assign(33, 0x3B);
    ASSERT_EQ(mManager.SCardReset(atr), 1);
    // 33 bytes give 66 digits, and the NUL takes the last of the 67 characters.
    EXPECT_EQ(std::strlen(atr), 66u);

    // Failures leave the caller's buffer alone.
    std::strcpy(atr, "untouched");
    mFake.statusResult = SCARD_E_READER_UNAVAILABLE;
    EXPECT_EQ(mManager.SCardReset(atr), 0);
    // Restored so that the second failure comes from the reconnect. The first came later in the
    // reset, when the ATR was read.
    mFake.statusResult = SCARD_S_SUCCESS;
    mFake.reconnectResult = SCARD_W_REMOVED_CARD;
    EXPECT_EQ(mManager.SCardReset(atr), 0);
    EXPECT_STREQ(atr, "untouched");
    EXPECT_TRUE(mLog.Contains("CSCardMgr::SCardReset - 2\n"));
}

// The card speaks only T=1 and the preference stays at T=0, so the open and the reset each meet
// the mismatch and go on with both protocols.
TEST_F(CSCardMgrTest, ResetRetriesAMismatchAndNeedsTheRememberedReader)
{
    mFake.cardProtocols = SCARD_PROTOCOL_T1;
    ASSERT_EQ(mManager.SCardGetPcscList(0), 1);
    ASSERT_EQ(mManager.SCardOpen(1), 1);
    char atr[CSCardMgr::ATR_TEXT_SIZE] = {};
    ASSERT_EQ(mManager.SCardReset(atr), 1);
    EXPECT_TRUE(mLog.Contains("***** CSCardMgr::SCardReset - Protocol mismatch --> resetting with T=0 | T=1 *****\n"));
    EXPECT_EQ(mManager.mActiveProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T1));
    // Each byte becomes two upper-case digits, so 02 keeps its leading zero.
    EXPECT_STREQ(atr, "3B021450");

    // The remembered reader went away from the list.
    mFake.readers = std::string("Reader A\0", 9);
    ASSERT_EQ(mManager.SCardGetPcscList(0), 1);
    // Index 1 is still remembered, but the list now holds one name, so the reset refuses although
    // the card was opened before.
    EXPECT_EQ(mManager.SCardReset(atr), 0);
}

TEST_F(CSCardMgrTest, TransmitSplitsTheStatusWordAndReopensForAnotherProtocol)
{
    mFake.cardProtocols = SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1;
    ASSERT_EQ(mManager.SCardGetPcscList(0), 1);
    ASSERT_EQ(mManager.SCardOpen(0), 1);
    char response[1024] = {};
    unsigned int statusWord = 0;
    // Upper and lower case are mixed on purpose; the 14 digits must become 7 bytes.
    char apdu[] = "00a4020C020002";

    mFake.response = {0x01, 0x02, 0x03, 0x90, 0x00};
    ASSERT_EQ(mManager.SCardTransmit(apdu, response, &statusWord), 1);
    EXPECT_STREQ(response, "010203");
    // The last two bytes, 90 and 00, form 0x9000 = 36864, high byte first. The three before them
    // become the response text.
    EXPECT_EQ(statusWord, 36864u);
    EXPECT_EQ(mFake.lastCommand, (std::vector<unsigned char>{0x00, 0xA4, 0x02, 0x0C, 0x02, 0x00, 0x02}));
    EXPECT_EQ(mFake.lastHeaderProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T0));
    // This variant leaves the status word in the response text as well.
    ASSERT_EQ(mManager.SCardTransmit_Constru(apdu, response, &statusWord), 1);
    EXPECT_STREQ(response, "0102039000");

    // Wanting T=1 on a card connected with T=0: re-open first, then send with T=1.
    mFake.calls.clear();
    mManager.SetTransmissionProtocol(CSCardMgr::T_1);
    mFake.response = {0x6A, 0x82};
    ASSERT_EQ(mManager.SCardTransmit(apdu, response, &statusWord), 1);
    // A response of just the status word must empty the text, which still held the previous
    // answer.
    EXPECT_STREQ(response, "");
    EXPECT_EQ(statusWord, 0x6A82u);
    EXPECT_EQ(mFake.calls, (std::vector<std::string>{"disconnect " + std::to_string(SCARD_EJECT_CARD),
                                                      "connect Reader A 2 ctx 100", "transmit"}));
    EXPECT_EQ(mFake.lastHeaderProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T1));

    // The biggest short response still fits the caller's buffer.
    mFake.response.assign(258, 0x11);
    ASSERT_EQ(mManager.SCardTransmit(apdu, response, &statusWord), 1);
    EXPECT_EQ(std::strlen(response), 512u);
    mFake.response.assign(259, 0x11);
    EXPECT_EQ(mManager.SCardTransmit(apdu, response, &statusWord), 0);

    // A single byte cannot hold a status word, so the call fails although the card answered.
    mFake.response = {0x90};
    EXPECT_EQ(mManager.SCardTransmit(apdu, response, &statusWord), 0);
    mFake.transmitResult = SCARD_E_NOT_TRANSACTED;
    EXPECT_EQ(mManager.SCardTransmit(apdu, response, &statusWord), 0);
    EXPECT_STREQ(mManager.mErrorText, "SCardTransmit.Error(0x80100016): 00a4020C020002");
}

// One thread is parked inside a transmit while another closes the card and opens a different
// reader. The second must wait, or the card would be taken away in the middle of a command.
TEST_F(CSCardMgrTest, OneCardOperationAtATime)
{
    ASSERT_EQ(mManager.SCardGetPcscList(0), 1);
    ASSERT_EQ(mManager.SCardOpen(0), 1);
    std::atomic<bool> hold{true};
    mFake.holdTransmit = &hold;
    std::thread authentication([&] {
        char apdu[] = "0084000008";
        char response[1024];
        unsigned int statusWord = 0;
        mManager.SCardTransmit(apdu, response, &statusWord);
    });
    // Waits until the transmit has reached the fake, so the manager is inside a card operation
    // before the second thread starts. The lock is dropped on each pass to let the journal entry
    // in.
    while (true)
    {
        std::lock_guard<std::mutex> guard(mFake.lock);
        if (!mFake.calls.empty() && mFake.calls.back() == "transmit")
            break;
    }
    std::atomic<bool> chosen{false};
    std::thread gui([&] {
        mManager.SCardClose();
        mManager.SCardOpen(1);
        chosen = true;
    });
    // Gives the second thread time to get through if nothing stops it. A slow machine cannot fail
    // this check, because a late thread leaves the flag false too.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(chosen);
    // Must come before the joins, since the first thread spins until the flag drops and the second
    // waits for the first.
    hold = false;
    authentication.join();
    gui.join();
    EXPECT_TRUE(chosen);
}

TEST(CSCardMgrSingleton, CreatedOnceUnderConcurrentFirstCalls)
{
    std::vector<CSCardMgr*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread writes its own element and the vector keeps its size, so no lock is needed. The
    // set then reduces the eight pointers to the distinct ones.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = CSCardMgr::GetInstance(); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<CSCardMgr*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_STREQ(seen[0]->mErrorText, "No error.");
}
