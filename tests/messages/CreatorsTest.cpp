/*
 * Checks that the factory's creator methods give the same messages as constructing the classes
 * directly. A table pairs each creator call with a direct construction, and one loop compares
 * dynamic class, type text and payload bytes. Because both sides of a pair share the message
 * class, the table cannot reveal a wrong byte inside that class; the second test therefore
 * compares the card request with literal bytes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>

#include "messages/CMessageFactory.h"
#include "messages/CRemoteDownloadDataConfiguration.h"
#include "messages/RemoteTachoAuthenticationMessages.h"
#include "messages/RemoteTachoTransferMessages.h"

namespace
{
// GetBinaryData hands over an array that the caller must release with delete[]. Copying it into a
// vector allows comparison by value, and the null and zero starting values give an empty vector if
// nothing is filled in.
std::vector<unsigned char> PayloadBytesOf(CMessage& message)
{
    unsigned char* data = nullptr;
    int count = 0;
    message.GetBinaryData(data, count);
    std::vector<unsigned char> bytes(data, data + count);
    delete[] data;
    return bytes;
}

// Both members are functions rather than finished messages, so each call builds a new object. The
// name is used to identify the case in a failure.
struct CreatorCase
{
    const char* name;
    std::function<CMessage*()> create;
    std::function<CMessage*()> direct;
};
} // namespace

TEST(Creators, EachCreatorMakesItsClassWithItsPayload)
{
    CMessageFactory* f = CMessageFactory::GetInstance();
    // Parsed once and shared by both sides of a pair. Its activity field is 1, which stores the
    // current time, so two separate parses could differ by a second. The lambdas hold it by
    // reference, so it must outlive the table.
    CRemoteDownloadDataConfiguration configuration("1|1|1|0|1|0|0");
    // The length is passed separately, so the trailing zero counts as data: length 3 includes it,
    // length 2 stops before it.
    char atr[] = {0x3B, 0x7E, 0x00};

// The creator text serves both as the case name and as the call on f. Commas inside the
// parentheses of a call do not split the macro's arguments, so calls with several values pass
// through whole.
#define CASE(creator, made) {#creator, [&] { return f->creator; }, [&]() -> CMessage* { return new made; }}
    // Arguments within a call mostly differ, so a swapped pair shows wherever the payload carries
    // them. The two card creators take one number, and the direct side supplies the slot: 1 for
    // the driver, 2 for the co-driver.
    const std::vector<CreatorCase> cases = {
        CASE(CreateCheckCom(), CCheckCom),
        CASE(CreateFMSConfig(), CFMSConfig),
        CASE(CreateGetVersion(), CGetVersion),
        CASE(CreateGetExtendedVersion(), CGetExtendedVersion),
        CASE(CreateResetSV(), CResetSV),
        CASE(CreateSetFMS(1, 2, 3, 4, 6, 7, 8, 12), CSetFMS(1, 2, 3, 4, 6, 7, 8, 12)),
        CASE(CreateSetFMSTriggers(1, 2, 3, 4, 6, 7, 8, 12), CSetFMSTriggers(1, 2, 3, 4, 6, 7, 8, 12)),
        CASE(CreateRequestFMS1Message(), CRequestFMS1Message),
        CASE(CreateRequestFMS2Message(), CRequestFMS2Message),
        CASE(CreateRequestFMS3Message(), CRequestFMS3Message),
        CASE(CreateRequestFMS4Message(), CRequestFMS4Message),
        CASE(CreateRequestFMS6Message(), CRequestFMS6Message),
        CASE(CreateRequestFMS7Message(), CRequestFMS7Message),
        CASE(CreateRequestFMS8Message(), CRequestFMS8Message),
        CASE(CreateRequestFMS12Message(), CRequestFMS12Message),
        CASE(CreateRequestTrailerID(), CRequestTrailerID),
        CASE(CreateRequestCalibration(), CRequestCalibration),
        CASE(CreateRequestDiagnostics(), CRequestDiagnostics),
        CASE(CreateRequestGreenZone(), CRequestGreenZone),
        CASE(CreateSetCalibration(5, -3), CSetCalibration(5, -3)),
        CASE(CreateSetGreenZone(1, 2), CSetGreenZone(1, 2)),
        CASE(CreateRequestTFU(), CRequestTFU),
        CASE(CreateRequestThresholds(), CRequestThresholds),
        CASE(CreateSetThresholds(1, 2, 3, 4, 5, 6), CSetThresholds(1, 2, 3, 4, 5, 6)),
        CASE(CreateResetFMS4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14),
            CResetFMS4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14)),
        CASE(CreateSetOdometer(7), CSetOdometer(7)),
        CASE(CreateSetTachoKind(TACHO_ACTIA), CSetTachoKind(TACHO_ACTIA)),
        CASE(CreateSetFuel(8), CSetFuel(8)),
        CASE(CreateSetEngineHours(9), CSetEngineHours(9)),
        CASE(CreateTFUConfig(CTFUConfig::TFU_ON), CTFUConfig(CTFUConfig::TFU_ON)),
        CASE(CreateOdometerAll(), COdometerAll),
        CASE(CreateResendPendingOnTacho(), CResendPendingOnTacho),
        CASE(CreateRemoteCompanyCardReady(atr, 3), CRemoteCompanyCardReady(atr, 3)),
        CASE(CreateCompanyCardToVUData(atr, 2), CCompanyCardToVUData(atr, 2)),
        CASE(CreateCompanyCardToVUData(nullptr, 0), CCompanyCardToVUData(nullptr, 0)),
        CASE(CreateRemoteDownloadDataRequest(&configuration), CRemoteDownloadDataRequest(&configuration)),
        CASE(CreateRemoteDownloadDataRequest(nullptr), CRemoteDownloadDataRequest(nullptr)),
        CASE(CreateCloseRemoteAuthentication(), CCloseRemoteAuthentication),
        CASE(CreateRequestUpload(), CRequestUpload),
        CASE(CreateTransferDataOverview(300), CTransferDataOverview(300)),
        CASE(CreateTransferDataDay(2, &configuration), CTransferDataDay(2, &configuration)),
        CASE(CreateTransferDataPeriod(3, &configuration), CTransferDataPeriod(3, &configuration)),
        CASE(CreateTransferDataEvents(4), CTransferDataEvents(4)),
        CASE(CreateTransferDataSpeed(5), CTransferDataSpeed(5)),
        CASE(CreateTransferDataTechnical(6), CTransferDataTechnical(6)),
        CASE(CreateTransferDataCardDriverSlot(7), CTransferDataCard(7, 1)),
        CASE(CreateTransferDataCardCoDriverSlot(8), CTransferDataCard(8, 2)),
    };
#undef CASE

    for (const CreatorCase& c : cases)
    {
        std::unique_ptr<CMessage> first(c.create());
        // Both results are alive at the same time, so different addresses prove that the creator
        // made two objects; a reused allocation cannot blur this.
        std::unique_ptr<CMessage> second(c.create());
        std::unique_ptr<CMessage> expected(c.direct());
        // Must stop the test on null, since the following lines dereference first.
        ASSERT_NE(first, nullptr) << c.name;
        EXPECT_NE(first.get(), second.get()) << c.name;
        EXPECT_EQ(typeid(*first), typeid(*expected)) << c.name;
        EXPECT_EQ(first->GetType(), expected->GetType()) << c.name;
        EXPECT_EQ(PayloadBytesOf(*first), PayloadBytesOf(*expected)) << c.name;
    }
}

TEST(Creators, CardCreatorsDifferOnlyInTheSlot)
{
    CMessageFactory* f = CMessageFactory::GetInstance();
    std::unique_ptr<CMessage> driver(f->CreateTransferDataCardDriverSlot(2));
    std::unique_ptr<CMessage> coDriver(f->CreateTransferDataCardCoDriverSlot(2));
    EXPECT_EQ(PayloadBytesOf(*coDriver), (std::vector<unsigned char>{0x24, 0x54, 0x2C, 0x36, 0x02, 0x00, 0x06, 0x02}));
    std::vector<unsigned char> expected = PayloadBytesOf(*coDriver);
    // The slot is the last byte: 0x02 for the co-driver becomes 0x01 for the driver, and the rest
    // must match.
    expected.back() = 0x01;
    EXPECT_EQ(PayloadBytesOf(*driver), expected);
}
