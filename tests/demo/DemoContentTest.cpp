// The demonstration fleet's vehicle units serve data that the decoder reads
// block for block, as the download file holds it: 0x76, the TRTP and the
// step's data, one group per step and per day.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>

#include <set>

#include "frame/CardBlock.h"
#include "card/CardActivityDailyRecord.h"
#include "card/CardDriverActivity.h"
#include "DemoContent.h"
#include "file/ESMFile.h"
#include "report/HtmlReporter.h"
#include "card/Identification.h"
#include "vu/VuActivities.h"
#include "vu/VuCardDownload.h"
#include "vu/VuDetailedSpeedData.h"
#include "vu/VuEventsFaults.h"
#include "vu/VuOverview.h"
#include "vu/VuTechnical.h"

namespace
{
// Wednesday 12 June 2024, 10:00 UTC.
const long long kNow = 1718186400;

// The length is passed along, because the data is binary and may hold zero bytes, at which a
// conversion from a plain C string would stop.
QByteArray Q(const sim::Bytes& bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// Writes a day as the scenario's dayData wants it, so 3 June 2024 becomes 20240603. The form with
// dashes is refused, as a later test shows.
std::string DateText(const QDate& day)
{
    return day.toString("yyyyMMdd").toStdString();
}

// Gives the block as a T, or null if it is of another type, so callers check the pointer before
// they use it. The file keeps owning the block and must outlive the pointer.
template <class T>
const T* As(const ESMFile& file, int index)
{
    return dynamic_cast<const T*>(file.blocks.at(index).data());
}

// googletest makes a new fixture object for each test, so each one works on a fleet of its own.
class DemoContent : public ::testing::Test
{
protected:
    // The fleet must be declared before mVehicle, which is bound to its first element. Adding to
    // the vehicles in a test could leave that reference dangling.
    demo::DemoFleet mFleet = demo::StandardFleet();
    const demo::DemoVehicle& mVehicle = mFleet.vehicles.front();
};
} // namespace

TEST_F(DemoContent, TheFleetHasServingFailingAndSilentUnitsAndACrewForEachServingOne)
{
    // A multiset keeps equal values, so count gives the number of vehicles with a behaviour.
    std::multiset<demo::UnitBehaviour> behaviours;
    for (const demo::DemoVehicle& vehicle : mFleet.vehicles)
        behaviours.insert(vehicle.behaviour);
    EXPECT_GE(behaviours.count(demo::UnitBehaviour::Serves), 2u);
    EXPECT_EQ(behaviours.count(demo::UnitBehaviour::FailsAuthentication), 1u);
    EXPECT_EQ(behaviours.count(demo::UnitBehaviour::NeverAnswers), 1u);
    for (const demo::DemoDriver& driver : mFleet.drivers)
        EXPECT_EQ(driver.cardNumber.size(), 16u) << driver.surname;
}

TEST_F(DemoContent, AVehicleUnitDownloadDecodesIntoOneBlockPerStepWithNothingLeftOver)
{
    sim::VuScenario scenario = demo::VehicleUnitScenario(mFleet, mVehicle, kNow);
    // dayData is a callable that can be unset, so it is checked before the loop calls it.
    ASSERT_TRUE(scenario.dayData);
    // A week: five working days and a weekend.
    const QDate monday(2024, 6, 3);
    // Index 0 is Monday and index 4 Friday; 5 and 6 are the weekend. The checks further down rely
    // on this.
    std::vector<sim::Bytes> days;
    for (int i = 0; i < 7; ++i)
        days.push_back(scenario.dayData(DateText(monday.addDays(i))));

    // Each step has its TRTP and its data. The order here fixes the block indexes used below: the
    // overview at 0, the seven days at 1 to 7, then events, speed and technical data at 8, 9 and
    // 10.
    std::vector<std::pair<int, sim::Bytes>> steps{{1, scenario.overview}};
    for (const sim::Bytes& day : days)
        steps.push_back({2, day});
    steps.push_back({3, scenario.events});
    steps.push_back({4, scenario.speed});
    steps.push_back({5, scenario.technical});
    QByteArray content;
    for (const auto& [trtp, data] : steps)
        content += Q(sim::VehicleUnitSim::FileGroup(trtp, data));

    const ESMFile file(content);
    ASSERT_EQ(file.blocks.size(), qsizetype(steps.size()));
    // A block covers its data and the two bytes 0x76 and TRTP that FileGroup puts in front. A
    // decoder that measured its block wrongly would fail here and also upset the blocks after it.
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(file.blocks[qsizetype(i)]->size(), int(steps[i].second.size()) + 2) << "step " << i;

    const VuOverview* overview = As<VuOverview>(file, 0);
    ASSERT_NE(overview, nullptr);
    EXPECT_EQ(overview->vehicleIdentificationNumber.toStdString(), mVehicle.vin);
    // The registration number in the block can carry padding, which has to go before it is
    // compared with the plate.
    EXPECT_EQ(overview->vehicleRegistrationIdentification.vehicleRegistrationNumber.trimmed().toStdString(),
              mVehicle.plate);
    EXPECT_EQ(overview->currentDateTime.dateTime.toSecsSinceEpoch(), kNow);
    EXPECT_EQ(overview->vuCompanyLocksRecords.numberOfBlocks(), 1);
    // The title is made of the plate and the day of the overview's current time, which is kNow.
    EXPECT_EQ(file.suggestTitle().toStdString(), mVehicle.plate + " Wed Jun 12 2024");

    // Starting at -1 lets the first day pass with any reading from 0 up. After that each midnight
    // value must be greater than the one before, over the weekend as well.
    int lastOdometer = -1;
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(i);
        const VuActivities* day = As<VuActivities>(file, 1 + i);
        ASSERT_NE(day, nullptr);
        EXPECT_EQ(day->timeReal.dateTime.date(), monday.addDays(i));
        EXPECT_GT(day->odometerValueMidnight, lastOdometer);
        lastOdometer = day->odometerValueMidnight;
        const bool working = i < 5;
        // The vehicle has a driver and a co-driver: both cards on working days.
        EXPECT_EQ(day->vuCardIWRecords.numberOfBlocks(), working ? 2 : 0);
        EXPECT_EQ(day->vuPlaceDailyWorkPeriodRecords.numberOfBlocks(), working ? 2 : 0);
        // A day without cards is not empty: it still has 2 activity changes.
        EXPECT_EQ(day->activityChangeInfos.numberOfBlocks(), working ? 14 : 2);
        // Only index 4, the Friday, has specific conditions.
        EXPECT_EQ(day->specificConditionRecords.numberOfBlocks(), i == 4 ? 2 : 0); // the Friday ferry
    }
    const VuEventsFaults* events = As<VuEventsFaults>(file, 8);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->vuFaultRecords.numberOfBlocks(), 1);
    EXPECT_EQ(events->vuEventRecords.numberOfBlocks(), 2);
    EXPECT_EQ(events->vuOverspeedingEventRecords.numberOfBlocks(), 1);
    EXPECT_EQ(events->vuTimeAdjustmentRecords.numberOfBlocks(), 1);
    const VuDetailedSpeedData* speed = As<VuDetailedSpeedData>(file, 9);
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->vuDetailedSpeedBlocks.numberOfBlocks(), 90);
    const VuTechnical* technical = As<VuTechnical>(file, 10);
    ASSERT_NE(technical, nullptr);
    EXPECT_EQ(technical->vuCalibrationRecords.numberOfBlocks(), 2);

    // The template is found through an environment variable. If that is not set, qgetenv gives an
    // empty text and the path starts at /decoder, so the test has to be run with it.
    HtmlReporter report(QString(qgetenv("ZOLVEX_SOURCE_DIR")) + "/decoder/report/template.html");
    report << file;
    const QByteArray page = report.renderReport();
    EXPECT_TRUE(page.contains("Activities on Mon Jun 3 2024"));
    EXPECT_TRUE(page.contains("Mustermann"));
    EXPECT_TRUE(page.contains("<svg"));
}

// The scenario makes a day when asked for it and is not bound to a stored range. The dates tried
// are the end of a year, a leap day and a day years after kNow. A text that is not a date in the
// expected form gives empty data instead of a made-up day.
TEST_F(DemoContent, DaysAreMadeForAnyDateAndRefusedForNoDate)
{
    sim::VuScenario scenario = demo::VehicleUnitScenario(mFleet, mVehicle, kNow);
    for (const QDate& day : {QDate(2019, 12, 31), QDate(2024, 2, 29), QDate(2030, 1, 1)})
    {
        const ESMFile file(Q(sim::VehicleUnitSim::FileGroup(2, scenario.dayData(DateText(day)))));
        ASSERT_EQ(file.blocks.size(), 1);
        const VuActivities* block = As<VuActivities>(file, 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->timeReal.dateTime.date(), day);
    }
    EXPECT_TRUE(scenario.dayData("2024-06-03").empty());
}

TEST_F(DemoContent, ADriverCardDecodesIntoEveryCardFile)
{
    const demo::DemoDriver& driver = mFleet.drivers.front();
    const sim::Bytes card = demo::DriverCardData(mFleet, driver, kNow);
    // The card is the same each time it is made for the same driver and moment, so the bytes can
    // be compared. The first vehicle carries the first driver in slot 1.
    EXPECT_EQ(demo::VehicleUnitScenario(mFleet, mVehicle, kNow).cardSlot1, card);

    const ESMFile file(Q(card));
    std::vector<int> ids;
    // Besides adding up the sizes, this is the offset at which the current block starts, so it may
    // only grow at the end of the loop.
    int size = 0;
    for (const auto& block : file.blocks)
    {
        const CardBlock* cardBlock = dynamic_cast<const CardBlock*>(block.data());
        ASSERT_NE(cardBlock, nullptr);
        // The first two bytes of a card file are its tag, high byte first: 0x05 and 0x20 give
        // 0x0520. Without the quint8 a byte such as 0xC1 could turn negative and spoil the result.
        ids.push_back((quint8(file.data[size]) << 8) | quint8(file.data[size + 1]));
        // The cast above succeeds for a plain CardBlock too. The name tells whether the tag was
        // given a class of its own, and a failure prints the tag in hexadecimal.
        EXPECT_EQ(cardBlock->className() == "CardBlock", false) << std::hex << ids.back();
        size += block->size();
    }
    EXPECT_EQ(size, int(card.size()));
    // The order counts as well as the set: these are the 16 files in the sequence in which the
    // card data holds them.
    EXPECT_EQ(ids, (std::vector<int>{0x0002, 0x0005, 0x0501, 0x0520, 0x0521, 0x0502, 0x0503, 0x0504, 0x0505, 0x0506,
                                     0x0507, 0x0508, 0x050E, 0x0522, 0xC100, 0xC108}));

    const Identification* identification = nullptr;
    const CardDriverActivity* activity = nullptr;
    for (const auto& block : file.blocks)
    {
        // Each pointer keeps the first block of its type, and later ones do not replace it.
        identification = identification ? identification : dynamic_cast<const Identification*>(block.data());
        activity = activity ? activity : dynamic_cast<const CardDriverActivity*>(block.data());
    }
    ASSERT_NE(identification, nullptr);
    EXPECT_EQ(identification->cardHolderName.surname.trimmed().toStdString(), driver.surname);
    EXPECT_EQ(identification->cardNumber.toStdString(), driver.cardNumber);
    ASSERT_NE(activity, nullptr);
    // 28 days with today included: 16 from 16 to 31 May and 12 from 1 to 12 June, the span that
    // the title names as well.
    ASSERT_EQ(activity->cardActivityDailyRecords.numberOfBlocks(), 28);
    // Up to now: today's day holds what was done until 10:00, a shift begun that morning.
    const auto& today = activity->cardActivityDailyRecords.records.last();
    EXPECT_EQ(today.activityRecordDate.dateTime.date(), QDate(2024, 6, 12));
    ASSERT_GE(today.activityChangeInfos.records.size(), 2);
    // Changes are counted in minutes since midnight, and kNow is 10:00, which is 10 * 60 = 600. A
    // later change would lie in the future.
    for (const ActivityChangeInfo& change : today.activityChangeInfos.records)
        EXPECT_LE(change.minute, 600);
    // Index 26 is the day before today, Tuesday 11 June, which is over and has its full 7 changes.
    EXPECT_EQ(activity->cardActivityDailyRecords.records.at(26).activityChangeInfos.records.size(), 7);
    EXPECT_EQ(file.suggestTitle().toStdString(), "Mustermann, Erika Thu May 16 2024 to Wed Jun 12 2024");
}

TEST_F(DemoContent, ADownloadedDriverCardReadsAsTheCardWithEveryFileShown)
{
    // The download file puts 0x76 0x06 before the card's files: the decoder
    // reads the head, then every card file as in a card file of its own.
    const sim::Bytes card = demo::DriverCardData(mFleet, mFleet.drivers.front(), kNow);
    const ESMFile file(Q(sim::VehicleUnitSim::FileGroup(6, card)));
    const ESMFile plain(Q(card));
    ASSERT_EQ(file.blocks.size(), plain.blocks.size() + 1);
    EXPECT_NE(dynamic_cast<const VuCardDownload*>(file.blocks[0].data()), nullptr);
    // The head is a block of only its two bytes. The card's files are not nested in it but follow
    // as blocks of their own.
    EXPECT_EQ(file.blocks[0]->size(), 2);
    // The head shifts the card's blocks by one, so block i of the plain card is block i + 1 here.
    for (qsizetype i = 0; i < plain.blocks.size(); ++i)
        EXPECT_EQ(file.blocks[i + 1]->className(), plain.blocks[i]->className()) << i;
    // The head adds nothing to the title, which still comes from the card.
    EXPECT_EQ(file.suggestTitle(), plain.suggestTitle());

    HtmlReporter report(QString(qgetenv("ZOLVEX_SOURCE_DIR")) + "/decoder/report/template.html");
    report << file;
    const QByteArray page = report.renderReport();
    // A heading is expected for each kind of card data, so a block that was decoded but not shown
    // would be noticed.
    for (const char* section : {"Card identification and card holder identification", "Driving License Info",
                                "Events Data", "Faults Data", "Vehicles Used", "Places", "Driver Activity Data",
                                "Activities on Wed Jun 12 2024", "<svg"})
        EXPECT_TRUE(page.contains(section)) << section;

    // Both slots in one download: two heads, each followed by its card.
    const sim::Bytes coDriver = demo::DriverCardData(mFleet, mFleet.drivers.at(1), kNow);
    const ESMFile crew(Q(sim::VehicleUnitSim::FileGroup(6, card)) + Q(sim::VehicleUnitSim::FileGroup(6, coDriver)));
    // One card gives a head and 16 files, 17 blocks, so the crew gives 34 and the second head is
    // at index 17.
    ASSERT_EQ(crew.blocks.size(), 2 * file.blocks.size());
    EXPECT_NE(dynamic_cast<const VuCardDownload*>(crew.blocks[file.blocks.size()].data()), nullptr);
    // The sizes must add up to the whole data, which shows that no bytes were left over at the end
    // of either card.
    int covered = 0;
    for (const auto& block : crew.blocks)
        covered += block->size();
    EXPECT_EQ(covered, crew.data.size());
}

TEST_F(DemoContent, EachUnitBehavesAsItsVehicleSays)
{
    for (const demo::DemoVehicle& vehicle : mFleet.vehicles)
    {
        SCOPED_TRACE(vehicle.name);
        const sim::VuScenario scenario = demo::VehicleUnitScenario(mFleet, vehicle, kNow);
        // Comparing two truth values checks both directions: the failing unit has this outcome,
        // and the others must not have it.
        EXPECT_EQ(scenario.outcome == sim::VuAuthOutcome::AuthenticationError,
                  vehicle.behaviour == demo::UnitBehaviour::FailsAuthentication);
        EXPECT_EQ(scenario.unreachable, vehicle.behaviour == demo::UnitBehaviour::NeverAnswers);
        // The unit's list of APDUs and the company card's script of responses have to be equally
        // long, one response for each APDU.
        EXPECT_EQ(scenario.apdus.size(), demo::CompanyCardScript().responses.size());
    }
    // The last vehicle is taken as the silent one, and the next line makes sure that it is.
    sim::VuScenario silent = demo::VehicleUnitScenario(mFleet, mFleet.vehicles.back(), kNow);
    ASSERT_EQ(mFleet.vehicles.back().behaviour, demo::UnitBehaviour::NeverAnswers);
    sim::VehicleUnitSim unit(silent);
    // Starts as true so that the check below proves that OnPayload sets it to false. Silence here
    // means an empty answer, not a dropped connection.
    bool drop = true;
    EXPECT_TRUE(unit.OnPayload(sim::Bytes("$T,1\x01\x01\x80\x09", 8), drop).empty());
    EXPECT_FALSE(drop);
    // The request is still recorded, under a name that tells it was left unanswered.
    EXPECT_EQ(unit.Requests(), std::vector<std::string>{"unanswered"});
}
