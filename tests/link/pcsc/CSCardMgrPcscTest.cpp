/*
 * Tests CSCardMgr against a real PC/SC daemon with virtual cards in its readers. The suite starts
 * one daemon and two cards once and shares them, while most tests make their own manager, list the
 * readers, open one by index, reset the card and exchange commands. The tests that remove a card
 * or stop the daemon put everything back and wait until the cards are seen, because later tests
 * rely on the shared state. The daemon has to run before a card is made, and a card must be seen
 * before it is opened.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "link/CSCardMgr.h"
#include "platform/DebugOutput.h"
#include "PcscdRig.h"
#include "VirtualCard.h"

namespace
{
// A manager of its own per test, on the real PC/SC stack.
class RealCardMgr : public CSCardMgr
{
public:
    using CSCardMgr::mActiveProtocol;
};

SVirtualCardScript Script(const char* atr)
{
    SVirtualCardScript script;
    script.atrHex = atr;
    // Each pair is a command and its full answer, with the two status bytes last: 00B0000004 asks
    // for 4 bytes and gets 0A0B0C0D followed by 9000. The first command has a status and no data.
    script.responses = {{"00A4020C020002", "9000"}, {"00B0000004", "0A0B0C0D9000"}, {"0084000008", "11223344556677889000"}};
    return script;
}

// One private daemon with a T=0 card in the first reader and a T=1 card in
// the second, for the whole suite.
class PcscStack : public ::testing::Test
{
protected:
    // A failure here is kept in sStarted and sError instead of being asserted, and SetUp reports
    // it for each test with the reason.
    static void SetUpTestSuite()
    {
        sRig = new CPcscdRig();
        std::string error;
        sStarted = sRig->Start(error);
        sError = error;
        // No cards are made without a daemon. Their pointers stay null, which the deletes in the
        // teardown accept.
        if (!sStarted)
            return;
        sT0Card = new CVirtualCard(sRig->Port(), Script(CVirtualCard::kT0Atr), 120000);
        sT1Card = new CVirtualCard(sRig->Port() + 1, Script(CVirtualCard::kT1Atr), 120000);
        // Waits up to 10 seconds for each card, since a card that has been created is not yet one
        // the daemon has noticed.
        sStarted = sRig->WaitForCard(0, true, 10000) && sRig->WaitForCard(1, true, 10000);
        if (!sStarted)
            sError = "the virtual cards were not seen: " + sRig->DaemonLog();
    }
    static void TearDownTestSuite()
    {
        // The cards go before the rig, because they use its ports.
        delete sT0Card;
        delete sT1Card;
        delete sRig;
        sT0Card = sT1Card = nullptr;
        sRig = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the rig and
    // the cards without checking them.
    void SetUp() override { ASSERT_TRUE(sStarted) << sError; }

    // Gives the test a new manager that already knows its readers. The check is not fatal because
    // the fatal form needs a function returning void.
    static std::unique_ptr<RealCardMgr> Listed()
    {
        auto manager = std::make_unique<RealCardMgr>();
        EXPECT_EQ(manager->SCardGetPcscList(1), 1) << manager->mErrorText;
        return manager;
    }

    CDebugCapture mLog;
    static CPcscdRig* sRig;
    static CVirtualCard* sT0Card;
    static CVirtualCard* sT1Card;
    static bool sStarted;
    static std::string sError;
};
CPcscdRig* PcscStack::sRig = nullptr;
CVirtualCard* PcscStack::sT0Card = nullptr;
CVirtualCard* PcscStack::sT1Card = nullptr;
bool PcscStack::sStarted = false;
std::string PcscStack::sError;
} // namespace

TEST_F(PcscStack, ProgramPathListsOpensAndResets)
{
    // As the program does at start-up, on the singleton.
    CSCardMgr* manager = CSCardMgr::GetInstance();
    ASSERT_EQ(manager->SCardGetPcscList(1), 1) << manager->mErrorText;
    std::vector<std::string> names;
    for (const SReaderName& entry : manager->mReaderList)
        names.emplace_back(entry.name);
    // The order counts as well as the names, since the position in this list is the index that
    // SCardOpen takes.
    EXPECT_EQ(names, (std::vector<std::string>{CPcscdRig::ReaderName(0), CPcscdRig::ReaderName(1)}));
    ASSERT_EQ(manager->SCardOpen(0), 1) << manager->mErrorText;
    char atr[CSCardMgr::ATR_TEXT_SIZE] = {};
    ASSERT_EQ(manager->SCardReset(atr), 1);
    EXPECT_STREQ(atr, CVirtualCard::kT0Atr);
    EXPECT_EQ(manager->SCardClose(), 1);
}

TEST_F(PcscStack, SecondDaemonIsRefusedWhileOneAnswers)
{
    // The suite's own daemon is running at this point, so the start must fail with a reason and
    // leave no second process behind.
    CPcscdRig second;
    std::string error;
    EXPECT_FALSE(second.Start(error));
    EXPECT_NE(error.find("another pcscd already answers"), std::string::npos) << error;
    EXPECT_FALSE(second.Running());
}

TEST_F(PcscStack, T0CardTransmitsWithTheStatusWordApart)
{
    auto manager = Listed();
    ASSERT_EQ(manager->SCardOpen(0), 1) << manager->mErrorText;
    EXPECT_EQ(manager->mActiveProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T0));
    char atr[CSCardMgr::ATR_TEXT_SIZE] = {};
    ASSERT_EQ(manager->SCardReset(atr), 1);
    EXPECT_STREQ(atr, "3B021450");

    char response[1024] = {};
    unsigned int statusWord = 0;
    char select[] = "00A4020C020002";
    ASSERT_EQ(manager->SCardTransmit(select, response, &statusWord), 1) << manager->mErrorText;
    // The answer was 9000 alone. The status word is split off, which leaves an empty text here
    // rather than "9000".
    EXPECT_STREQ(response, "");
    EXPECT_EQ(statusWord, 0x9000u);
    // Written in lower case on purpose: the list of commands below shows that the card received it
    // in upper case.
    char read[] = "00b0000004";
    ASSERT_EQ(manager->SCardTransmit(read, response, &statusWord), 1) << manager->mErrorText;
    EXPECT_STREQ(response, "0A0B0C0D");
    EXPECT_EQ(statusWord, 36864u);
    char unknown[] = "00CA000000";
    // The script has no answer for this command. The exchange itself still succeeds with 1, and
    // the refusal is seen in the status word, so callers must check both.
    ASSERT_EQ(manager->SCardTransmit(unknown, response, &statusWord), 1);
    EXPECT_EQ(statusWord, 0x6D00u);
    const std::vector<std::string> commands = sT0Card->Commands();
    // The card is shared by the suite and may hold commands from earlier tests, so the last three
    // are compared. The size is checked first because end() - 3 needs that many entries.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(commands.end() - 3, commands.end()),
              (std::vector<std::string>{"00A4020C020002", "00B0000004", "00CA000000"}));

    // Wanting T=1 from a T=0 card: the mismatch retry keeps it usable.
    manager->SetTransmissionProtocol(CSCardMgr::T_1);
    ASSERT_EQ(manager->SCardTransmit(read, response, &statusWord), 1) << manager->mErrorText;
    EXPECT_STREQ(response, "0A0B0C0D");
    EXPECT_TRUE(mLog.Contains("Protocol mismatch --> opening with T=0 | T=1"));
    // The retry offers both protocols, and the card settles on the one it has, whatever the
    // manager was told to prefer.
    EXPECT_EQ(manager->mActiveProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T0));
    manager->SCardClose();
}

TEST_F(PcscStack, T1CardAfterResetAndWithItsOwnProtocol)
{
    auto manager = Listed();
    // Set before the open, so that the connection is made with T=1 from the start.
    manager->SetTransmissionProtocol(CSCardMgr::T_1);
    ASSERT_EQ(manager->SCardOpen(1), 1) << manager->mErrorText;
    EXPECT_EQ(manager->mActiveProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T1));
    char atr[CSCardMgr::ATR_TEXT_SIZE] = {};
    ASSERT_EQ(manager->SCardReset(atr), 1);
    EXPECT_STREQ(atr, CVirtualCard::kT1Atr);
    // Checked again because a reset must not drop the connection back to another protocol.
    EXPECT_EQ(manager->mActiveProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T1));

    char response[1024] = {};
    unsigned int statusWord = 0;
    char challenge[] = "0084000008";
    ASSERT_EQ(manager->SCardTransmit(challenge, response, &statusWord), 1) << manager->mErrorText;
    EXPECT_STREQ(response, "1122334455667788");
    EXPECT_EQ(statusWord, 0x9000u);
    manager->SCardClose();

    // With no preference (T=0 wanted) the card still opens, as T=1.
    auto plain = Listed();
    ASSERT_EQ(plain->SCardOpen(1), 1) << plain->mErrorText;
    EXPECT_EQ(plain->mActiveProtocol, static_cast<DWORD>(SCARD_PROTOCOL_T1));
    ASSERT_EQ(plain->SCardTransmit(challenge, response, &statusWord), 1) << plain->mErrorText;
    EXPECT_EQ(statusWord, 0x9000u);
    plain->SCardClose();
}

TEST_F(PcscStack, RemovedCardFailsTheResetAndTheIndexStaysChecked)
{
    auto manager = Listed();
    // Two readers give the valid indexes 0 and 1, so 2 is the first one refused.
    EXPECT_EQ(manager->SCardOpen(2), 0);
    EXPECT_STREQ(manager->mErrorText, "Index out of bound.");
    ASSERT_EQ(manager->SCardOpen(0), 1);
    // The card leaves the reader; a new one comes back for the later tests.
    sT0Card->Stop();
    delete sT0Card;
    ASSERT_TRUE(sRig->WaitForCard(0, false, 10000));
    char atr[CSCardMgr::ATR_TEXT_SIZE] = {};
    EXPECT_EQ(manager->SCardReset(atr), 0);
    EXPECT_EQ(manager->SCardReOpen(), 0);
    // Tests that the text starts with this phrase: rfind with position 0 can match just at the
    // start. The error code after it is left open.
    EXPECT_EQ(std::string(manager->mErrorText).rfind("Cannot connect to this reader(Err: 0x", 0), 0u);
    sT0Card = new CVirtualCard(sRig->Port(), Script(CVirtualCard::kT0Atr), 120000);
    ASSERT_TRUE(sRig->WaitForCard(0, true, 10000));
    // The reopen takes no index, so the manager goes back to reader 0, and the failures before do
    // not prevent it.
    EXPECT_EQ(manager->SCardReOpen(), 1) << manager->mErrorText;
    manager->SCardClose();
}

TEST_F(PcscStack, RestartedDaemonIsReachedThroughANewContext)
{
    auto manager = Listed();
    // The service goes away and comes back with the same readers.
    delete sT0Card;
    delete sT1Card;
    // Cleared at once, so that a failed check before the new cards are made leaves the teardown no
    // stale pointers to delete.
    sT0Card = sT1Card = nullptr;
    sRig->Stop();
    std::string error;
    ASSERT_TRUE(sRig->Start(error)) << error;
    sT0Card = new CVirtualCard(sRig->Port(), Script(CVirtualCard::kT0Atr), 120000);
    sT1Card = new CVirtualCard(sRig->Port() + 1, Script(CVirtualCard::kT1Atr), 120000);
    ASSERT_TRUE(sRig->WaitForCard(0, true, 10000));
    ASSERT_TRUE(sRig->WaitForCard(1, true, 10000));

    // The manager listed its readers through the daemon that has since been stopped. It is not
    // listed again here, so the open itself has to get over the dead context.
    ASSERT_EQ(manager->SCardOpen(0), 1) << manager->mErrorText;
    EXPECT_TRUE(mLog.Contains("CSCardMgr::SCardOpen - 3\n"));
    char atr[CSCardMgr::ATR_TEXT_SIZE] = {};
    ASSERT_EQ(manager->SCardReset(atr), 1);
    EXPECT_STREQ(atr, CVirtualCard::kT0Atr);
    manager->SCardClose();
}

TEST_F(PcscStack, AnOpenWhileTheDaemonIsDownDoesNotSpoilTheOnesAfterItsReturn)
{
    auto manager = Listed();
    ASSERT_EQ(manager->SCardOpen(0), 1) << manager->mErrorText;
    delete sT0Card;
    delete sT1Card;
    sT0Card = sT1Card = nullptr;
    sRig->Stop();
    // The failed attempt is the point of this test: it happens while no daemon can answer, and
    // must leave nothing behind that breaks later attempts.
    EXPECT_EQ(manager->SCardReOpen(), 0);

    std::string error;
    ASSERT_TRUE(sRig->Start(error)) << error;
    sT0Card = new CVirtualCard(sRig->Port(), Script(CVirtualCard::kT0Atr), 120000);
    sT1Card = new CVirtualCard(sRig->Port() + 1, Script(CVirtualCard::kT1Atr), 120000);
    ASSERT_TRUE(sRig->WaitForCard(0, true, 10000));
    ASSERT_TRUE(sRig->WaitForCard(1, true, 10000));

    // Every open after the return works, as an authentication does it.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        // Done twice, because the first reopen may have to renew the context and the second then
        // has to work with what the first one left.
        ASSERT_EQ(manager->SCardReOpen(), 1) << attempt << ": " << manager->mErrorText;
        char atr[CSCardMgr::ATR_TEXT_SIZE] = {};
        ASSERT_EQ(manager->SCardReset(atr), 1) << attempt;
        EXPECT_STREQ(atr, CVirtualCard::kT0Atr);
    }
    manager->SCardClose();
}
