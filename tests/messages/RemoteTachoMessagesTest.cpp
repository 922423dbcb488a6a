/*
 * Checks the binary messages of the remote tachograph exchange in both directions. Requests are
 * built, turned into bytes by Payload and compared with the expected frame; replies are given
 * bytes through FeedBytes and then asked for their type, data or error text. The tests also pin
 * down who owns the arrays that getters return, that copies share no data with their source, and
 * that the message classes tried allocate through their own operators, not the global ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GlobalAllocationLog.h"
#include "messages/CRemoteDownloadDataConfiguration.h"
#include "messages/RemoteTachoAuthenticationMessages.h"
#include "messages/RemoteTachoTransferMessages.h"

namespace
{
using Bytes = std::vector<unsigned char>;

Bytes Payload(CMessage& message)
{
    unsigned char* data = nullptr;
    int count = 0;
    message.GetBinaryData(data, count);
    Bytes bytes(data, data + count);
    delete[] data;
    return bytes;
}

Bytes Join(Bytes head, const Bytes& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Takes the bytes by value because Feed wants a non-const pointer. The buffer dies on return, so
// whatever a message keeps for its getters must be its own copy.
bool FeedBytes(CMessage& message, Bytes bytes)
{
    return message.Feed(bytes.data(), static_cast<int>(bytes.size()));
}

// The first seven bytes of the authentication requests; a code byte follows at index 7 and then
// the data. In POSITIVE, index 3 is 0x71, which is 0x31 + 0x40. The upload and transfer replies
// below show the same step, from 0x35 to 0x75 and from 0x36 to 0x76.
const Bytes AUTH_HEAD = {0x24, 0x54, 0x2C, 0x31, 0x01, 0x01, 0x80};
const Bytes POSITIVE = {0x24, 0x53, 0x2C, 0x71, 0x01, 0x01, 0x80};
} // namespace

TEST(RemoteTachoMessages, RequestPayloads)
{
    // The zero in the middle checks that the length argument decides how much is sent: a C string
    // would end after 0x3B.
    const char atr[] = {'\x3B', '\x00', '\xFF'};
    // The six fields set to 1 give six entries in the request below; the second field, 0, gives
    // none.
    CRemoteDownloadDataConfiguration everything("1|0|1|1|1|1|1");
    CRemoteDownloadDataConfiguration firstDay;
    firstDay.AddDay(1609459200); // 2021-01-01 00:00:00 UTC
    // A second day, 86400 seconds later, must not appear: the day request carries just the first
    // one, 0x5FEE6600.
    firstDay.AddDay(1609545600);
    CRemoteDownloadDataConfiguration period("0|20240101083000_20240103171500|0|0|0|0|0");
    // This is 11:00 UTC on 2024-01-01, or 0x65929B30. The period text starts at 08:30, so the
    // payload shows which of the two was used.
    period.SetCurrentDay(0, 1704106800);
    CRemoteDownloadDataConfiguration none;

    struct Case
    {
        std::unique_ptr<CMessage> message;
        Bytes payload;
        const char* type;
    };
    // A plain array, since unique_ptr cannot be copied out of the initializer list a vector would
    // need. The transfer counter travels as 16 bits, low byte first: 300 is 0x012C and gives 0x2C
    // 0x01, and 65536 + 7 wraps to 7. Day values go the other way, high byte first.
    Case cases[] = {
        {std::make_unique<CRemoteCompanyCardReady>(atr, 3), Join(AUTH_HEAD, {0x01, 0x3B, 0x00, 0xFF}), "RemComCardReady"},
        {std::make_unique<CCompanyCardToVUData>(nullptr, 0), Join(AUTH_HEAD, {0x03}), "CcToVuData"},
        {std::make_unique<CCompanyCardToVUData>(atr, 2), Join(AUTH_HEAD, {0x03, 0x3B, 0x00}), "CcToVuData"},
        {std::make_unique<CRemoteDownloadDataRequest>(nullptr), Join(AUTH_HEAD, {0x07}), "RemoteDownDataReq"},
        {std::make_unique<CRemoteDownloadDataRequest>(&everything),
         Join(AUTH_HEAD, {0x07, 0x01, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x01, 0x01, 0x06, 0x01, 0x02}),
         "RemoteDownDataReq"},
        {std::make_unique<CCloseRemoteAuthentication>(), Join(AUTH_HEAD, {0x09}), "CloseRemAuth"},
        {std::make_unique<CResendPendingOnTacho>(), {0x24, 0x52, 0x2C, 0x31}, "ResendPendingOnTacho"},
        {std::make_unique<CRequestUpload>(),
         {0x24, 0x54, 0x2C, 0x35, 0x00, 0x44, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
         "Request-Upload"},
        {std::make_unique<CTransferDataOverview>(1), {0x24, 0x54, 0x2C, 0x36, 0x01, 0x00, 0x01}, "TransferData-Overview"},
        {std::make_unique<CTransferDataEvents>(300), {0x24, 0x54, 0x2C, 0x36, 0x2C, 0x01, 0x03}, "TransferData-Events"},
        {std::make_unique<CTransferDataSpeed>(65536 + 7), {0x24, 0x54, 0x2C, 0x36, 0x07, 0x00, 0x04}, "TransferData-Speed"},
        {std::make_unique<CTransferDataTechnical>(3), {0x24, 0x54, 0x2C, 0x36, 0x03, 0x00, 0x05}, "TransferData-Technical"},
        {std::make_unique<CTransferDataCard>(2, 2), {0x24, 0x54, 0x2C, 0x36, 0x02, 0x00, 0x06, 0x02}, "TransferData-Card"},
        {std::make_unique<CTransferDataDay>(4, &firstDay),
         {0x24, 0x54, 0x2C, 0x36, 0x04, 0x00, 0x02, 0x5F, 0xEE, 0x66, 0x00},
         "TransferData-Day"},
        {std::make_unique<CTransferDataDay>(4, &none), {0x24, 0x54, 0x2C, 0x36, 0x04, 0x00, 0x02}, "TransferData-Day"},
        {std::make_unique<CTransferDataDay>(4, nullptr), {0x24, 0x54, 0x2C, 0x36, 0x04, 0x00, 0x02}, "TransferData-Day"},
        // The period request carries the walk's current day, not the period's start.
        {std::make_unique<CTransferDataPeriod>(5, &period),
         {0x24, 0x54, 0x2C, 0x36, 0x05, 0x00, 0x02, 0x65, 0x92, 0x9B, 0x30},
         "TransferData-Period"},
        {std::make_unique<CTransferDataPeriod>(5, &firstDay), {0x24, 0x54, 0x2C, 0x36, 0x05, 0x00, 0x02},
         "TransferData-Period"},
    };
    for (Case& c : cases)
    {
        EXPECT_EQ(Payload(*c.message), c.payload) << c.type;
        EXPECT_EQ(c.message->GetType(), c.type);
        // CVUReady accepts these bytes, so the requests refuse them because requests take no
        // input, not because the frame is malformed.
        unsigned char any[] = {0x24, 0x53, 0x2C, 0x71, 0x01, 0x01, 0x80, 0x02};
        EXPECT_FALSE(c.message->Feed(any, sizeof(any))) << c.type;
    }
}

TEST(RemoteTachoMessages, LongCardResponseIsCutAtTheBuffer)
{
    std::string response(250, '\x5A');
    CCompanyCardToVUData message(response.data(), static_cast<int>(response.size()));
    Bytes payload = Payload(message);
    // Eight header bytes and 247 of the 250 data bytes make 255; the last three are dropped
    // without an error.
    ASSERT_EQ(payload.size(), 255u);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 8), Join(AUTH_HEAD, {0x03}));
    EXPECT_EQ(payload.back(), 0x5A);
}

TEST(RemoteTachoMessages, PositiveAuthenticationReplies)
{
    struct Case
    {
        std::unique_ptr<CMessage> message;
        unsigned char code;
        const char* type;
    };
    Case cases[] = {
        {std::make_unique<CVUReady>(), 0x02, "VuReady"},
        {std::make_unique<CVUtoCompanyCardData>(), 0x04, "VuToComCardDdata"},
        {std::make_unique<CRemoteAuthenticationSucceeded>(), 0x06, "RemAuthSuc"},
        {std::make_unique<CRemoteDownloadAccessGranted>(), 0x08, "RemDownAccessGranted"},
        {std::make_unique<CRemoteAuthenticationClosed>(), 0x0A, "RemAuthClosed"},
        {std::make_unique<CAPDUError>(), 0x0C, "ApduErr"},
        {std::make_unique<CAuthenticationError>(), 0x0E, "AuthErr"},
        {std::make_unique<CTooManyAuthenticationErrors>(), 0x10, "TooManyAuthErrors"},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.message->GetType(), c.type);
        EXPECT_TRUE(FeedBytes(*c.message, Join(POSITIVE, {c.code})));
        EXPECT_TRUE(FeedBytes(*c.message, Join(POSITIVE, {c.code, 0x99, 0x98})));
        // code + 2 is the code of the next row, so neighbouring replies cannot be mistaken for
        // each other; for the last row it is 0x12, which no row uses.
        EXPECT_FALSE(FeedBytes(*c.message, Join(POSITIVE, {static_cast<unsigned char>(c.code + 2)})));
        EXPECT_FALSE(FeedBytes(*c.message, POSITIVE)); // code byte missing
        EXPECT_FALSE(c.message->Feed(nullptr, 0));
        Bytes negative = Join(POSITIVE, {c.code});
        // Index 3 tells a positive reply, 0x71, from a negative one, 0x7F; a matching code byte
        // alone is not enough.
        negative[3] = 0x7F;
        EXPECT_FALSE(FeedBytes(*c.message, negative));
    }
    CVUReady ready;
    EXPECT_EQ(ready.GetPrefix(), std::string("\x24\x53\x2C\x71\x01\x01\x80", 7));
}

TEST(RemoteTachoMessages, VuToCompanyCardDataKeepsTheApdu)
{
    CVUtoCompanyCardData message;
    ASSERT_TRUE(FeedBytes(message, Join(POSITIVE, {0x04, 0x00, 0xA4, 0x02, 0x0C})));
    ASSERT_EQ(message.GetDataLength(), 4);
    // The caller owns this array and must delete[] it, even when it is empty: with length 0 the
    // pointer is still not null. CTransferDataResponse differs on both points.
    unsigned char* apdu = message.GetData();
    EXPECT_EQ(Bytes(apdu, apdu + 4), (Bytes{0x00, 0xA4, 0x02, 0x0C}));
    delete[] apdu;

    CVUtoCompanyCardData copy(message);
    // Feeding the original again after the copy shows that the two share no data: the copy keeps
    // its four bytes while the original drops to none.
    ASSERT_TRUE(FeedBytes(message, Join(POSITIVE, {0x04})));
    EXPECT_EQ(message.GetDataLength(), 0);
    unsigned char* empty = message.GetData();
    EXPECT_NE(empty, nullptr);
    delete[] empty;

    EXPECT_EQ(copy.GetDataLength(), 4);
    unsigned char* copied = copy.GetData();
    EXPECT_EQ(copied[1], 0xA4);
    delete[] copied;
}

TEST(RemoteTachoMessages, UploadAndPendingReplies)
{
    CRequestUploadResponse upload;
    EXPECT_EQ(upload.GetType(), "RequestUploadResponse");
    EXPECT_TRUE(FeedBytes(upload, {0x24, 0x53, 0x2C, 0x75, 0x10, 0xFF}));
    EXPECT_TRUE(FeedBytes(upload, {0x24, 0x53, 0x2C, 0x75, 0x10, 0xFF, 0x01}));
    // The four leading bytes are not enough: 0x00 where 0x10 stood is refused.
    EXPECT_FALSE(FeedBytes(upload, {0x24, 0x53, 0x2C, 0x75, 0x00, 0xFF}));
    EXPECT_FALSE(FeedBytes(upload, {0x24, 0x53, 0x2C, 0x75, 0x10})); // short data is no grant
    EXPECT_FALSE(FeedBytes(upload, {0x24}));

    CRequestPendingOnTacho pending;
    EXPECT_EQ(pending.GetType(), "RequestPendingOnTacho");
    EXPECT_TRUE(FeedBytes(pending, {0x24, 0x50}));
    EXPECT_TRUE(FeedBytes(pending, {0x24, 0x50, 0x31, 0x00}));
    EXPECT_FALSE(FeedBytes(pending, {0x24}));
    EXPECT_FALSE(FeedBytes(pending, {0x24, 0x52, 0x2C, 0x31}));
}

TEST(RemoteTachoMessages, TransferDataResponse)
{
    Bytes head = {0x24, 0x53, 0x2C, 0x76, 0x05, 0x00, 0x02};
    CTransferDataResponse block;
    EXPECT_EQ(block.GetType(), "TransferDataResponse");
    Bytes big = Join(head, Bytes(200, 0x11));
    // A distinct last byte shows that the content, not just the length, is kept to the end.
    big.back() = 0x22;
    ASSERT_TRUE(FeedBytes(block, big));
    EXPECT_EQ(block.GetCounter(), 5);
    EXPECT_EQ(block.GetTRTP(), 2);
    ASSERT_EQ(block.GetDataLength(), 200);
    // This pointer stays owned by the block, so it is not freed here, and an empty block returns
    // null.
    EXPECT_EQ(block.GetData()[199], 0x22);

    // Blocks are not bound by the 255-byte message buffer.
    CTransferDataResponse huge;
    ASSERT_TRUE(FeedBytes(huge, Join({0x24, 0x53, 0x2C, 0x76, 0x2C, 0x01, 0x05}, Bytes(1000, 0x33))));
    EXPECT_EQ(huge.GetCounter(), 300);
    EXPECT_EQ(huge.GetDataLength(), 1000);

    CTransferDataResponse copy(block);
    ASSERT_TRUE(FeedBytes(block, head));
    EXPECT_EQ(block.GetDataLength(), 0);
    EXPECT_EQ(block.GetData(), nullptr);
    EXPECT_EQ(copy.GetDataLength(), 200);
    EXPECT_EQ(copy.GetData()[199], 0x22);

    CTransferDataResponse refused;
    // Six bytes end just before index 6, where GetTRTP's value sits, so the block is refused. The
    // counter stays 0 although its two bytes were present.
    EXPECT_FALSE(FeedBytes(refused, {0x24, 0x53, 0x2C, 0x76, 0x05, 0x00}));
    EXPECT_FALSE(FeedBytes(refused, {0x24, 0x53, 0x2C, 0x75, 0x05, 0x00, 0x02}));
    EXPECT_EQ(refused.GetCounter(), 0);
}

TEST(RemoteTachoMessages, NegativeRepliesAndTheirTexts)
{
    CNegativeAuthenticationResponseVUtoRC auth;
    CNegativeDownloadResponseVUtoRC download;
    CNegativeTransferDataResponseVUtoRC transfer;
    CNegativeTransferExitResponseVUtoRC exitReply;
    EXPECT_EQ(auth.GetType(), "NegAuthRespVuToRc");
    EXPECT_EQ(download.GetType(), "NegDownloadRespVuToRc");
    EXPECT_EQ(transfer.GetType(), "NegTransferDataRespVuToRc");
    EXPECT_EQ(exitReply.GetType(), "NegTransferExitRespVuToRc");
    EXPECT_EQ(auth.GetResponseCode(), 0);

    // Generic because the four replies are different types. Index 4 must be the service byte that
    // the reply class expects and index 5 is the code; a refusal gives "refused", which no table
    // row contains.
    auto textOf = [](auto& reply, unsigned char service, unsigned char code) {
        Bytes bytes = {0x24, 0x53, 0x2C, 0x7F, service, code};
        return FeedBytes(reply, bytes) ? reply.GetErrorText() : std::string("refused");
    };
    // Codes without a text are printed in decimal: 0x71 is 113.
    const std::string unknown71 = "unknown error (113)";
    const std::string unknown12 = "unknown error (18)";
    const std::string unknown24 = "unknown error (36)";
    struct Case
    {
        unsigned char code;
        std::string auth, download, transfer, exit;
    } cases[] = {
        {0x00, "none", "none", "none", "none"},
        {0x10, "general reject", "general reject", "general reject", "general reject"},
        {0x11, "service not supported", "service not supported", "service not supported", "service not supported"},
        {0x12, "subfunction not supported", unknown12, unknown12, unknown12},
        {0x13, "incorrect message length or invalid format", "incorrect message length or invalid format",
         "incorrect message length or invalid format", "incorrect message length or invalid format"},
        {0x21, "busy repeat request", "busy repeat request", "busy repeat request", "busy repeat request"},
        {0x22, "conditions not correct", "conditions not correct", "conditions not correct", "conditions not correct"},
        {0x24, "request sequence error", unknown24, unknown24, "request sequence error"},
        {0x31, "request out of range", "request out of range", "request out of range", "request out of range"},
        {0x71, unknown71, unknown71, "transfer data suspended", unknown71},
        {0x78, "request correctly received, response pending", "request correctly received, response pending",
         "request correctly received, response pending", "request correctly received, response pending"},
        {0x7F, "service not supported in active session", "service not supported in active session",
         "service not supported in active session", "service not supported in active session"},
        {0x85, "unknown error (133)", "unknown error (133)", "unknown error (133)", "unknown error (133)"},
        {0x01, "unknown error (1)", "unknown error (1)", "unknown error (1)", "unknown error (1)"},
    };
    // Each code goes through all four replies because their known codes differ: 0x12 has a text in
    // auth alone, 0x24 in auth and exitReply, and 0x71 in transfer alone.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_EQ(textOf(auth, 0x31, c.code), c.auth);
        EXPECT_EQ(auth.GetResponseCode(), c.code);
        EXPECT_EQ(textOf(download, 0x35, c.code), c.download);
        EXPECT_EQ(textOf(transfer, 0x36, c.code), c.transfer);
        EXPECT_EQ(textOf(exitReply, 0x37, c.code), c.exit);
    }

    // Wrong service, missing code byte, or a positive reply are refused.
    EXPECT_EQ(textOf(download, 0x36, 0x22), "refused");
    EXPECT_FALSE(FeedBytes(auth, {0x24, 0x53, 0x2C, 0x7F, 0x31}));
    EXPECT_FALSE(FeedBytes(auth, Join(POSITIVE, {0x02})));
    EXPECT_FALSE(auth.Feed(nullptr, 0));
}

TEST(RemoteTachoMessages, OwnAllocationThroughBasePointers)
{
    // Must be alive before the first new below, or the objects would be absent from the log for
    // the wrong reason.
    ScopedGlobalAllocationLog global;
    std::vector<CMessage*> messages = {new CVUReady(), new CVUtoCompanyCardData(), new CTransferDataResponse(),
                                       new CNegativeTransferDataResponseVUtoRC(), new CTransferDataCard(1, 1)};
    // Absence from the log means that new went through the class's own operator. The vector's
    // storage uses the global one, which does not matter here.
    for (CMessage* message : messages)
        EXPECT_FALSE(global.Allocated(message)) << message->GetType();

    ASSERT_TRUE(FeedBytes(*messages[1], Join(POSITIVE, {0x04, 0x01})));
    auto* card = dynamic_cast<CVUtoCompanyCardData*>(messages[1]);
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->GetDataLength(), 1);
    unsigned char* apdu = card->GetData();
    EXPECT_EQ(apdu[0], 0x01);
    delete[] apdu;
    ASSERT_TRUE(FeedBytes(*messages[2], {0x24, 0x53, 0x2C, 0x76, 0x01, 0x00, 0x01, 0x42}));
    auto* block = dynamic_cast<CTransferDataResponse*>(messages[2]);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetCounter(), 1);
    EXPECT_EQ(block->GetTRTP(), 1);
    ASSERT_EQ(block->GetDataLength(), 1);
    EXPECT_EQ(block->GetData()[0], 0x42);

    for (CMessage* message : messages)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(message);
        // Deleting through CMessage* has to reach the derived destructor and the class's own
        // operator delete, which takes a virtual destructor in the base.
        delete message;
        EXPECT_FALSE(global.Released(address));
    }
    // Without this check, a pointer could be absent just because more than 4096 events overflowed
    // the log.
    EXPECT_TRUE(global.Complete());
}
