// The vehicle link's exported classes, used through the shared library only.
#include <gtest/gtest.h>

#include <string>

#include "link/CSCardMgr.h"
#include "link/CTCPSocket.h"
#include "link/CTCPSocketCommunicator.h"
#include "platform/DebugOutput.h"
#include "link/LinkTimings.h"

TEST(Exports, CardManagerAsTheProgramUsesIt)
{
    CDebugCapture quiet;
    CSCardMgr* manager = CSCardMgr::GetInstance();
    ASSERT_EQ(manager, CSCardMgr::GetInstance());
    EXPECT_STREQ(manager->mErrorText, "No error.");
    EXPECT_EQ(manager->SCardOpen(static_cast<int>(manager->mReaderList.size())), 0);
    EXPECT_STREQ(manager->mErrorText, "Index out of bound.");
    EXPECT_EQ(manager->SCardClose(), 1);
    manager->SetTransmissionProtocol(CSCardMgr::T_1);
    EXPECT_EQ(manager->GetWinTransmissionProtocol(), SCARD_PROTOCOL_T1);
    manager->SetTransmissionProtocol(CSCardMgr::T_0);
}

TEST(Exports, SocketAndChannel)
{
    CDebugCapture quiet;
    CTCPSocket* socket = new CTCPSocket();
    EXPECT_TRUE(socket->IsServerAddressAnIP("10.1.2.3"));
    EXPECT_FALSE(socket->InitializeClient("", 1));
    delete socket;

    SLinkTimings timings = GetLinkTimings();
    EXPECT_EQ(timings.protocolTimeoutS, 120);
    CCommunicator* channel =
        new CTCPSocketCommunicator("no-such-host.invalid", 9876, "user", "digest", 1, CCommunicator::FRAME_PROTOCOL);
    EXPECT_EQ(channel->GetCommunicationProtocol(), CCommunicator::FRAME_PROTOCOL);
    EXPECT_EQ(channel->Receive_Message(), nullptr);
    delete channel;
}
