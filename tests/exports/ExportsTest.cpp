// Links only the shared library: everything used here must be exported.
#include <gtest/gtest.h>

#include <string>

#include "base/CCRCnew.h"
#include "base/CLogger.h"
#include "messages/CMessage.h"
#include "messages/CRemoteDownloadDataConfiguration.h"
#include "base/CStringTokenizer.h"
#include "platform/DebugOutput.h"
#include "messages/RemoteTachoAuthenticationMessages.h"
#include "messages/RemoteTachoTransferMessages.h"

TEST(Exports, CoreServices)
{
    const std::string text = "123456789";
    EXPECT_EQ(CCRCnew::GetInstance()->Compute_crc(reinterpret_cast<const unsigned char*>(text.data()), text.size()),
              0x916Fu);
    CCRCnew::Destroy();

    // Has to exist before the Log call, whose output it is to catch. The expected text shows that
    // the logger puts a line break on both sides of the message.
    CDebugCapture capture;
    CLogger::GetInstance()->Log("exported");
    EXPECT_TRUE(capture.Contains("\nexported\n"));

    CStringTokenizer* tokens = new CStringTokenizer("a|b", '|', "");
    // One separator in "a|b" makes two tokens, "a" and "b".
    EXPECT_EQ(tokens->GetTokenCount(), 2);
    delete tokens;
}

TEST(Exports, ConfigurationAndMessages)
{
    // Three of the messages below share this object by pointer. It is deleted once, after all of
    // them, so none of them may delete it.
    CRemoteDownloadDataConfiguration* configuration = new CRemoteDownloadDataConfiguration("1|0|1|0|1|0|0");
    EXPECT_TRUE(configuration->GetOverview());

    // One message of each kind to send, built only through exported constructors and handled below
    // through the base class.
    CMessage* messages[] = {
        new CRemoteDownloadDataRequest(configuration), new CRemoteCompanyCardReady("\x3B", 1),
        new CCompanyCardToVUData(nullptr, 0),          new CCloseRemoteAuthentication(),
        new CResendPendingOnTacho(),                   new CRequestUpload(),
        new CTransferDataOverview(1),                  new CTransferDataDay(1, configuration),
        new CTransferDataPeriod(1, configuration),     new CTransferDataEvents(1),
        new CTransferDataSpeed(1),                     new CTransferDataTechnical(1),
        new CTransferDataCard(1, 1),
    };
    for (CMessage* message : messages)
    {
        // GetBinaryData hands back a new array through this reference, and the caller frees it
        // with delete[]. Starting from null keeps that delete valid if nothing was allocated.
        unsigned char* data = nullptr;
        int count = 0;
        message->GetBinaryData(data, count);
        // Even a message built from a null pointer and length 0 must give at least four bytes. The
        // type is printed to tell which message of the loop failed.
        EXPECT_GE(count, 4) << message->GetType();
        delete[] data;
        delete message;
    }
    delete configuration;

    // The same eight bytes are offered to each of the fifteen reply classes, and just one may
    // recognise them.
    unsigned char granted[] = {0x24, 0x53, 0x2C, 0x71, 0x01, 0x01, 0x80, 0x08};
    CMessage* replies[] = {
        new CVUReady(), new CVUtoCompanyCardData(), new CRemoteAuthenticationSucceeded(),
        new CRemoteDownloadAccessGranted(), new CRemoteAuthenticationClosed(), new CAPDUError(),
        new CAuthenticationError(), new CTooManyAuthenticationErrors(), new CNegativeAuthenticationResponseVUtoRC(),
        new CRequestPendingOnTacho(), new CRequestUploadResponse(), new CTransferDataResponse(),
        new CNegativeDownloadResponseVUtoRC(), new CNegativeTransferDataResponseVUtoRC(),
        new CNegativeTransferExitResponseVUtoRC(),
    };
    int accepted = 0;
    for (CMessage* reply : replies)
    {
        // Feed tells whether the reply took the bytes as its own, and each yes adds 1.
        accepted += reply->Feed(granted, sizeof(granted)) ? 1 : 0;
        delete reply;
    }
    // A sum of 0 would mean that no class knows the reply, 2 or more that the classes do not tell
    // replies apart. The sum does not show which class accepted.
    EXPECT_EQ(accepted, 1);
}
