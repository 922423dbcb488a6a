/*
 * Builds the demonstration fleet and the bytes its simulated vehicle units and cards hand out.
 * VehicleUnitScenario ties the parts together: it sets the unit's behaviour, builds the overview,
 * events, speed, technical data and driver cards at once, and leaves a generator that builds a day
 * of activities when its date is asked for. The builders keep no running state; shifts and
 * odometers are computed from the date, so a unit's activities and its drivers' cards describe the
 * same shifts. The company card's script and the units' expected exchange come from one list, so
 * both sides match.
 */
#include "DemoContent.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>

#include "VuByteBuilder.h"

namespace demo
{
using namespace fixture;

namespace
{
const int kDay = 86400;
const int kNation = 0x0D;
const char kCompanyCard[] = "C000000000042001";
const char kCompany[] = "Zolvex Demo Transport";
// Odometers count from this day on.
const qint64 kFirstDay = QDate(2020, 1, 1).toJulianDay();
const int kKmPerDay = 250;

// The size is passed along because the data contains zero bytes, at which a terminated string
// would end.
sim::Bytes Plain(const QByteArray& bytes)
{
    return sim::Bytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A vehicle-unit block as the unit sends it: the data and its signature,
// without the 0x76 and TREP that the file puts in front.
sim::Bytes StepData(const QByteArray& block)
{
    // A block shorter than two bytes gives an empty result, since mid() past the end returns an
    // empty array.
    return Plain(block.mid(2));
}

// Seconds since 1970 of a minute within a UTC day. DayOf is the inverse for the date, so both must
// stay on UTC or days would shift. Minute 375 is 22500 s after midnight, that is 06:15.
quint32 At(const QDate& day, int minute)
{
    return quint32(QDateTime(day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch()) + quint32(minute) * 60u;
}

QDate DayOf(long long time)
{
    return QDateTime::fromSecsSinceEpoch(time, Qt::UTC).date();
}

QByteArray Registration(const DemoVehicle& vehicle)
{
    return vehicleRegistration(kNation, QString::fromStdString(vehicle.plate));
}

QByteArray Card(const DemoDriver& driver)
{
    return fullCardNumber(0x01, kNation, QString::fromStdString(driver.cardNumber));
}

QByteArray Holder(const DemoDriver& driver)
{
    return name(QString::fromStdString(driver.surname), QString::fromStdString(driver.firstNames));
}

// Filler for a slot without a card. Its 18 bytes equal a full card number: type, nation and the 16
// characters.
QByteArray NoCard()
{
    return ByteBuilder().fill(18, 0xFF);
}

// Computed from the date alone, so separate builders get the same reading for the same day without
// sharing a counter. Vehicle 101 reads 80000 + 101 * 12345 = 1326845 on the first day and 250 more
// on the next; earlier days are held at the first day's reading.
int Odometer(const DemoVehicle& vehicle, const QDate& day)
{
    return 80000 + vehicle.id * 12345 + int(std::max<qint64>(0, day.toJulianDay() - kFirstDay)) * kKmPerDay;
}

// The first driver with this vehicle and role, or null when the seat is empty. The pointer leads
// into the fleet passed in, so it must not outlive that fleet or a change to its driver list.
const DemoDriver* Crew(const DemoFleet& fleet, const DemoVehicle& vehicle, bool coDriver)
{
    for (const DemoDriver& driver : fleet.drivers)
        if (driver.vehicleId == vehicle.id && driver.coDriver == coDriver)
            return &driver;
    return nullptr;
}

const DemoVehicle* VehicleOf(const DemoFleet& fleet, const DemoDriver& driver)
{
    for (const DemoVehicle& vehicle : fleet.vehicles)
        if (vehicle.id == driver.vehicleId)
            return &vehicle;
    return nullptr;
}

// One working day: a shift that starts between 06:00 and 06:45, 4 h 15 of
// driving, a 45-minute break, more driving and some work at the end.
struct Shift
{
    bool working = false;
    int begin = 0;
    int end = 0;
};

// Depends on nothing but the date, which is what keeps the activities, the speed blocks and the
// driver cards in step. The Julian day modulo 4 picks the start: a remainder of 1 gives 360 + 15 =
// 375, or 06:15, and an end at 940, or 15:40.
Shift ShiftOn(const QDate& day)
{
    Shift shift;
    shift.working = day.dayOfWeek() <= 5;
    shift.begin = 360 + int(day.toJulianDay() % 4) * 15;
    // The sum of the parts that DriverWords lays out: 25 work, 255 driving, 45 break, 200 driving
    // and 40 work make 565 minutes. Change both together.
    shift.end = shift.begin + 565;
    return shift;
}

// One word for each change of activity, in rising order of minutes; an activity lasts until the
// next word. The third argument is 1 while no card is in the slot, so the day starts and ends that
// way, and a day off is a single such word at minute 0. The fourth is the activity: 0 break, 1
// available, 2 work, 3 driving.
std::vector<int> DriverWords(const Shift& shift, int slot, bool crew)
{
    const int c = crew ? 1 : 0;
    if (!shift.working)
        return {activityWord(slot, 0, 1, 0, 0)};
    const int b = shift.begin;
    return {activityWord(slot, c, 1, 0, 0),       activityWord(slot, c, 0, 2, b),
            activityWord(slot, c, 0, 3, b + 25),  activityWord(slot, c, 0, 0, b + 280),
            activityWord(slot, c, 0, 3, b + 325), activityWord(slot, c, 0, 2, b + 525),
            activityWord(slot, c, 1, 0, shift.end)};
}

// The co-driver is available while the driver drives.
std::vector<int> CoDriverWords(const Shift& shift, int slot)
{
    if (!shift.working)
        return {activityWord(slot, 0, 1, 0, 0)};
    const int b = shift.begin;
    return {activityWord(slot, 1, 1, 0, 0),       activityWord(slot, 1, 0, 2, b),
            activityWord(slot, 1, 0, 1, b + 25),  activityWord(slot, 1, 0, 0, b + 280),
            activityWord(slot, 1, 0, 1, b + 325), activityWord(slot, 1, 0, 2, b + 525),
            activityWord(slot, 1, 1, 0, shift.end)};
}

// Takes the first list by value and appends to that copy, so the caller's lists stay as they are.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Packs the last four decimal digits into four bits each: 28 becomes 0x28, since 8 goes to the
// lowest place and 2 to the next. Higher digits are dropped.
int Bcd(int value)
{
    int bcd = 0;
    for (int shift = 0; shift < 16; shift += 4, value /= 10)
        bcd |= (value % 10) << shift;
    return bcd;
}
} // namespace

// The drivers point to their vehicle by id, so the ids must match. Between them the vehicles cover
// the seat cases too: 101 has a crew of two, 102 and 103 a single driver, and 104 nobody, which
// leaves both of its card slots empty.
DemoFleet StandardFleet()
{
    DemoFleet fleet;
    fleet.vehicles = {
        {101, "Actros 1", "WDB9634031L100101", "ZX-101-A", UnitBehaviour::Serves},
        {102, "Actros 2", "WDB9634031L100102", "ZX-102-B", UnitBehaviour::Serves},
        {103, "FH 16", "YV2RT40A5KA100103", "ZX-103-C", UnitBehaviour::FailsAuthentication},
        {104, "TGX Reefer", "WMA06XZZ7KM100104", "ZX-104-D", UnitBehaviour::NeverAnswers},
    };
    fleet.drivers = {
        {11, 101, "DF00000000001100", "Erika", "Mustermann", false},
        {12, 101, "DF00000000001200", "Jonas", "Becker", true},
        {13, 102, "DF00000000001300", "Lena", "Vogel", false},
        {14, 103, "DF00000000001400", "Piet", "de Vries", false},
    };
    return fleet;
}

// What the vehicle units ask the company card, in order, and its answers:
// select the tachograph application, read the head of a file, a challenge.
static const std::vector<sim::VuApdu>& Exchange()
{
    // Commands and answers are hex text. An answer carries as many bytes as its command asks for,
    // then the status 9000: the read ends in 10, so 16 bytes, and the challenge in 08, so 8 bytes.
    // The select asks for none.
    static const std::vector<sim::VuApdu> exchange{{"00A4020C020501", "9000"},
                                                   {"00B0000010", "0D434F4D50414E5930303030303432019000"},
                                                   {"0084000008", "5A17C3E2910B44D69000"}};
    return exchange;
}

SVirtualCardScript CompanyCardScript()
{
    SVirtualCardScript script;
    script.atrHex = CVirtualCard::kT0Atr;
    for (const sim::VuApdu& apdu : Exchange())
        script.responses[apdu.command] = apdu.expectedAnswer;
    return script;
}

std::vector<sim::VuApdu> CompanyCardApdus()
{
    return Exchange();
}

// All times hang on `now`, so the overview stays plausible whenever the simulation runs. The
// periods depend on each other: the downloadable period goes back 365 days and the company lock
// 400, so the lock covers the whole of it.
sim::Bytes OverviewData(const DemoVehicle& vehicle, long long now)
{
    const QByteArray company = fullCardNumber(0x04, kNation, kCompanyCard);
    VuOverviewData o;
    o.vin = QString::fromStdString(vehicle.vin);
    o.registration = Registration(vehicle);
    o.current = quint32(now);
    o.downloadableBegin = quint32(now - 365LL * kDay);
    o.downloadableEnd = quint32(now - 60);
    o.slotsStatus = 0x01;
    o.downloading = quint32(now - 28LL * kDay);
    o.card = company;
    o.company = kCompany;
    o.locks = {companyLock(quint32(now - 400LL * kDay), 0xFFFFFFFF, kCompany, "Hafenweg 12, Bremen", company)};
    o.controls = {vuControl(0x20, quint32(now - 40LL * kDay), fullCardNumber(0x03, kNation, "CTRL000000000007"),
                            0, 0)};
    return StepData(vuOverview(o));
}

// Returns empty data for a date that does not parse. Otherwise the result follows from the fleet
// and the date alone, so asking for a day twice gives the same bytes.
sim::Bytes DayActivitiesData(const DemoFleet& fleet, const DemoVehicle& vehicle, const std::string& localDate)
{
    const QDate day = QDate::fromString(QString::fromStdString(localDate), "yyyyMMdd");
    if (!day.isValid())
        return sim::Bytes();
    const Shift shift = ShiftOn(day);
    const DemoDriver* driver = Crew(fleet, vehicle, false);
    const DemoDriver* coDriver = Crew(fleet, vehicle, true);
    const int odometer = Odometer(vehicle, day);
    const int driven = shift.working ? 2 * kKmPerDay : 0;

    std::vector<QByteArray> cards;
    std::vector<QByteArray> places;
    // Both slots need an entry for every day, the driver's first and the co-driver's after it. A
    // day off or an empty seat gets one word at minute 0 saying that no card is in the slot.
    std::vector<int> words = shift.working && driver ? DriverWords(shift, 0, coDriver != nullptr)
                                                     : std::vector<int>{activityWord(0, 0, 1, 0, 0)};
    words = words + (shift.working && coDriver ? CoDriverWords(shift, 1) : std::vector<int>{activityWord(1, 0, 1, 0, 0)});
    if (shift.working)
    {
        const QByteArray previous = vehicleRegistration(kNation, "ZX-100-Z");
        // Minute 1000 is 16:40 of the day before, which is earlier than any shift start, so the
        // previous vehicle's withdrawal precedes this insertion.
        const quint32 previousOut = At(day.addDays(-1), 1000);
        for (const DemoDriver* member : {driver, coDriver})
        {
            if (!member)
                continue;
            // Insertion and withdrawal fall on the shift's begin and end, the same minutes at
            // which the activity words switch between no card and card. The readings differ by the
            // distance driven.
            cards.push_back(cardIWRecord(Holder(*member), Card(*member), At(day, shift.begin), member->coDriver ? 1 : 0,
                                         At(day, shift.end), odometer + 3, odometer + 3 + driven, previous,
                                         previousOut));
        }
        if (driver)
        {
            places.push_back(vuPlace(Card(*driver), placeRecord(At(day, shift.begin), 0x00, kNation, 0x00, odometer + 3)));
            places.push_back(
                vuPlace(Card(*driver), placeRecord(At(day, shift.end), 0x01, kNation, 0x00, odometer + 3 + driven)));
        }
    }
    // A ferry crossing on Fridays.
    std::vector<QByteArray> conditions;
    // The crossing lies within the break, which runs from begin + 280 to begin + 325. For a shift
    // from 06:00 it lasts from 10:50 to 11:20.
    if (shift.working && day.dayOfWeek() == 5)
        conditions = {specificConditionRecord(At(day, shift.begin + 290), 0x03),
                      specificConditionRecord(At(day, shift.begin + 320), 0x04)};
    return StepData(vuActivities(At(day, 0), odometer, cards, words, places, conditions));
}

// Incidents sit at fixed minutes of whole UTC days counted back from `now`, so two calls on the
// same day give the same times. A vehicle without a driver gets the empty-card filler in place of
// a card number.
sim::Bytes EventsFaultsData(const DemoFleet& fleet, const DemoVehicle& vehicle, long long now)
{
    const DemoDriver* driver = Crew(fleet, vehicle, false);
    const QByteArray card = driver ? Card(*driver) : NoCard();
    const QByteArray none = NoCard();
    const QDate today = DayOf(now);
    const QDate threeDaysAgo = today.addDays(-3);
    const QDate lastWeek = today.addDays(-8);
    const QByteArray workshop = fullCardNumber(0x02, kNation, "W000000000000042");
    return StepData(vuEventsFaults(
        {vuFault(0x35, 0x00, At(lastWeek, 610), At(lastWeek, 614), cardSlots(card, none, card, none))},
        {vuEvent(0x08, 0x00, At(threeDaysAgo, 130), At(threeDaysAgo, 190), cardSlots(none, none, none, none), 1),
         vuEvent(0x05, 0x00, At(lastWeek, 400), At(lastWeek, 401), cardSlots(card, none, card, none), 0)},
        At(today.addDays(-30), 600), At(threeDaysAgo, 500), 2,
        {vuOverspeeding(0x07, 0x01, At(threeDaysAgo, 500), At(threeDaysAgo, 502), 94, 91, card, 1)},
        {vuTimeAdjustment(At(today.addDays(-60), 720), At(today.addDays(-60), 721), "Werkstatt Nord",
                          "Werkstattweg 1, Hamburg", workshop)}));
}

sim::Bytes DetailedSpeedData(long long now)
{
    // The last driving before now: yesterday's first stint, one block a minute.
    const QDate day = DayOf(now).addDays(-1);
    // The 25 minutes of work come first in a shift, so this is the minute at which DriverWords
    // switches to driving. The 90 blocks fit into that stint of 255 minutes.
    const int begin = ShiftOn(day).begin + 25;
    std::vector<QByteArray> blocks;
    for (int minute = 0; minute < 90; ++minute)
        blocks.push_back(speedBlock(At(day, begin + minute), [minute](int second) {
            // Pulling away: 2 km/h more each second, reaching 80 at second 40 and staying there.
            if (minute == 0)
                return std::min(80, second * 2);
            // The remainder keeps the speed between 78 and 86 and changes it every ten seconds.
            // Minute 5, second 30 gives (35 + 3) % 9 = 2, so 80.
            return 78 + (minute * 7 + second / 10) % 9;
        }));
    return StepData(vuDetailedSpeed(blocks));
}

// Unlike the other blocks, this one has fixed calibration times and does not depend on `now`. The
// workshop card number is the one EventsFaultsData uses for its time adjustment.
sim::Bytes TechnicalData(const DemoVehicle& vehicle)
{
    const QByteArray workshop = fullCardNumber(0x02, kNation, "W000000000000042");
    const QString vin = QString::fromStdString(vehicle.vin);
    const QByteArray registration = Registration(vehicle);
    return StepData(vuTechnical(
        {vuCalibration(0x02, "Werkstatt Nord", workshop, vin, registration, 8000, 8000, 25600, "315/80 R22.5", 90, 0,
                       12, fixture::utc(2019, 4, 2, 9), fixture::utc(2019, 4, 2, 9), fixture::utc(2021, 4, 2)),
         vuCalibration(0x03, "Werkstatt Nord", workshop, vin, registration, 8012, 8012, 25610, "315/80 R22.5", 90,
                       250000, 250012, fixture::utc(2023, 3, 30, 9), fixture::utc(2023, 3, 30, 9),
                       fixture::utc(2025, 3, 30))}));
}

sim::Bytes DriverCardData(const DemoFleet& fleet, const DemoDriver& driver, long long now)
{
    // Stands in for a driver whose vehicle is not in the fleet, so the code below can use a
    // reference without a null check. It is static, so the reference stays valid.
    static const DemoVehicle kNoVehicle{0, "", "", "", UnitBehaviour::Serves};
    const DemoVehicle* found = VehicleOf(fleet, driver);
    const DemoVehicle& vehicle = found ? *found : kNoVehicle;
    const QByteArray registration = Registration(vehicle);
    const QDate today = DayOf(now);
    const int slot = driver.coDriver ? 1 : 0;
    // Looks for the other seat: the co-driver for a driver, the driver for a co-driver.
    const bool crew = Crew(fleet, vehicle, !driver.coDriver) != nullptr;
    const int bufferSize = 1400;

    // Four weeks of activities up to now, oldest first: today's day holds
    // what was done until now, as the card in the slot has it.
    const int minuteNow = int((now - (long long)At(today, 0)) / 60);
    std::vector<QByteArray> days;
    int previousLength = 0;
    for (int back = 27; back >= 0; --back)
    {
        const QDate day = today.addDays(-back);
        const Shift shift = ShiftOn(day);
        std::vector<int> words = shift.working
                                     ? (driver.coDriver ? CoDriverWords(shift, slot) : DriverWords(shift, slot, crew))
                                     : std::vector<int>{activityWord(slot, 0, 1, 0, 0)};
        int distance = shift.working ? 2 * kKmPerDay : 0;
        if (back == 0)
        {
            // The low 11 bits of a word are its minute. The first word, at minute 0, is left out
            // of the search so that the day always keeps a starting state. With a shift from 360
            // and the time at 700, the words at 360, 385, 640 and 685 stay and those at 885 and
            // 925 go.
            words.erase(std::remove_if(words.begin() + 1, words.end(),
                                       [minuteNow](int word) { return (word & 0x7FF) > minuteNow; }),
                        words.end());
            // Spreads the day's distance evenly over the shift, break included. At minute 700 of a
            // shift from 360, 340 of 565 minutes have passed: 500 * 340 / 565 gives 300 km. The
            // clamp yields 0 before the shift and the full distance after it.
            const int driving = std::clamp(minuteNow - shift.begin, 0, shift.end - shift.begin);
            distance = shift.working ? distance * driving / (shift.end - shift.begin) : 0;
        }
        // Each record carries the length of the one before it, so the days must be built oldest
        // first; the first gets 0. The day counter runs from 1 to 28 in BCD.
        QByteArray record = dailyRecord(previousLength, At(day, 0), Bcd(28 - back), distance, words);
        previousLength = int(record.size());
        days.push_back(record);
    }
    // Starts from yesterday, so the shift it finds is over whatever the time is now. On a Monday
    // it steps back over Sunday and Saturday to Friday.
    const QDate lastWorkday = [&] {
        QDate day = today.addDays(-1);
        while (!ShiftOn(day).working)
            day = day.addDays(-1);
        return day;
    }();
    const Shift last = ShiftOn(lastWorkday);

    ByteBuilder events;
    events.raw(eventRecord(0x05, At(today.addDays(-8), 400), At(today.addDays(-8), 401), registration));
    events.raw(eventRecord(0x06, At(today.addDays(-15), 370), At(today.addDays(-15), 372), registration));
    events.fill(24 * 4, 0x00);
    ByteBuilder vehicles;
    vehicles.u16(0x0001);
    vehicles.raw(vehicleRecord(Odometer(vehicle, today.addDays(-60)), Odometer(vehicle, today), At(today.addDays(-60), 360),
                               At(lastWorkday, last.end), registration, 0x0042));
    // The earlier vehicle was left 61 days ago, before the current one was taken over 60 days ago,
    // so the two periods of use do not overlap.
    vehicles.raw(vehicleRecord(41200, 41650, At(today.addDays(-62), 380), At(today.addDays(-61), 900),
                               vehicleRegistration(kNation, "ZX-100-Z"), 0x0041));
    ByteBuilder places;
    places.u8(1);
    // Begin and end of the last finished shift, with the 3 km offset that DayActivitiesData adds
    // too, so card and unit show the same readings for that day.
    places.raw(placeRecord(At(lastWorkday, last.begin), 0x00, kNation, 0x00, Odometer(vehicle, lastWorkday) + 3));
    places.raw(placeRecord(At(lastWorkday, last.end), 0x01, kNation, 0x00,
                           Odometer(vehicle, lastWorkday) + 3 + 2 * kKmPerDay));
    places.fill(10 * 2, 0x00);
    ByteBuilder conditions;
    conditions.raw(specificConditionRecord(At(today.addDays(-5), 600), 0x03));
    conditions.raw(specificConditionRecord(At(today.addDays(-5), 630), 0x04));
    conditions.fill(5 * 2, 0x00);

    const QString number = QString::fromStdString(driver.cardNumber);
    ByteBuilder file;
    // Adding the driver's id gives each card its own serial number: driver 11 gets 0x00B0000B.
    file.raw(cardBlock(0x0002, iccIdentification(0x3C, extendedSerialNumber(0x00B00000u + quint32(driver.id), 0x05,
                                                                             0x22, 0x01, 0xA1))));
    file.raw(cardBlock(0x0005, chipIdentification()));
    // The buffer size stated here must equal the one given to cyclicActivity below, hence the
    // shared constant.
    file.raw(cardBlock(0x0501, applicationIdentification(0x01, 0x0100, bufferSize, 84, 112), true));
    // Issued 700 days ago and valid for another 1100, so the card is in date whenever the
    // simulation runs.
    file.raw(cardBlock(0x0520,
                       identification(kNation, number, "KBA Flensburg", quint32(now - 700LL * kDay),
                                      quint32(now - 700LL * kDay), quint32(now + 1100LL * kDay), Holder(driver),
                                      QByteArray("\x19\x82\x06\x15", 4), "en"),
                       true));
    file.raw(cardBlock(0x0521, drivingLicense("Stadt Bremen", kNation, "HB" + number.right(9)), true));
    file.raw(cardBlock(0x0502, events, true));
    file.raw(cardBlock(0x0503, ByteBuilder().fill(72, 0x00), true));
    file.raw(cardBlock(0x0504, cyclicActivity(bufferSize, 0, days), true));
    file.raw(cardBlock(0x0505, vehicles, true));
    file.raw(cardBlock(0x0506, places, true));
    file.raw(cardBlock(0x0507, currentUse(At(lastWorkday, last.begin), registration), true));
    file.raw(cardBlock(0x0508,
                       controlActivity(0x20, At(today.addDays(-40), 600), fullCardNumber(0x03, kNation, "CTRL000000000007"),
                                       registration, 0, 0),
                       true));
    // The same 28 days as the last download in OverviewData.
    file.raw(cardBlock(0x050E, ByteBuilder().u32(quint32(now - 28LL * kDay)), true));
    file.raw(cardBlock(0x0522, conditions, true));
    file.raw(cardBlock(0xC100, certificate(0x00, certificateAuthority(kNation, "D", 1, 0xFFFF, 1))));
    file.raw(cardBlock(0xC108, certificate(0x7E, certificateAuthority(0xFD, "EC", 1, 0xFFFF, 1))));
    return Plain(file);
}

// The data is built for every behaviour, also for a unit that refuses or stays silent; the
// behaviour just sets flags beside it. A slot without a driver is left at its default.
sim::VuScenario VehicleUnitScenario(const DemoFleet& fleet, const DemoVehicle& vehicle, long long now)
{
    sim::VuScenario scenario;
    // Taken from the same constant as the ATR in CompanyCardScript, so the unit expects the card
    // that the script presents.
    scenario.expectedAtr = sim::FromHex(CVirtualCard::kT0Atr);
    scenario.apdus = CompanyCardApdus();
    switch (vehicle.behaviour)
    {
    case UnitBehaviour::Serves:
        break;
    case UnitBehaviour::FailsAuthentication:
        scenario.outcome = sim::VuAuthOutcome::AuthenticationError;
        break;
    case UnitBehaviour::NeverAnswers:
        scenario.unreachable = true;
        break;
    }
    scenario.overview = OverviewData(vehicle, now);
    scenario.events = EventsFaultsData(fleet, vehicle, now);
    scenario.speed = DetailedSpeedData(now);
    scenario.technical = TechnicalData(vehicle);
    if (const DemoDriver* driver = Crew(fleet, vehicle, false))
        scenario.cardSlot1 = DriverCardData(fleet, *driver, now);
    if (const DemoDriver* coDriver = Crew(fleet, vehicle, true))
        scenario.cardSlot2 = DriverCardData(fleet, *coDriver, now);
    // Days are made when they are asked for; the fleet is copied into the generator.
    scenario.dayData = [fleet, vehicle](const std::string& localDate) {
        return DayActivitiesData(fleet, vehicle, localDate);
    };
    return scenario;
}
} // namespace demo
