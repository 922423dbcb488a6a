/*
 * Turns the event stream of the simulated vehicle units into short readable lines for a sink.
 * Watch hooks the report into each unit of the server; from then on OnEvent keeps a small state
 * per vehicle under a lock, and EndStep writes the sum of a transfer step once it is over. A
 * disconnect closes the open step and clears the state, so the next session is reported afresh.
 */
#include "DemoFleetReport.h"

#include "DemoFleetServer.h"

namespace demo
{
namespace
{
// Activities (2) and card downloads (6) are missing here because EndStep words them itself.
const char* StepName(int trtp)
{
    switch (trtp)
    {
    case 1:
        return "the overview";
    case 3:
        return "events and faults";
    case 4:
        return "detailed speed";
    case 5:
        return "technical data";
    default:
        return "unknown data";
    }
}
} // namespace

FleetReport::FleetReport(DemoFleet fleet, Sink sink) : mFleet(std::move(fleet)), mSink(std::move(sink)) {}

// The observers hold a pointer to this report, so it must outlive the units' last event; that is
// why it has to be created before the server. A vehicle without a unit is passed over.
void FleetReport::Watch(DemoFleetServer& server)
{
    for (const DemoVehicle& vehicle : mFleet.vehicles)
        if (sim::VehicleUnitSim* unit = server.Unit(vehicle.id))
            unit->SetObserver([this, id = vehicle.id](const sim::VuEvent& event) { OnEvent(id, event); });
}

// Slot 2 is the co-driver's; any other number is taken as the driver's. For vehicle 101, slot 2
// finds driver 12.
std::string FleetReport::CardHolder(const DemoVehicle& vehicle, int slot) const
{
    for (const DemoDriver& driver : mFleet.drivers)
        if (driver.vehicleId == vehicle.id && driver.coDriver == (slot == 2))
            return "the card of driver " + std::to_string(driver.id) + " (" + driver.firstNames + " " + driver.surname +
                   ")";
    return "an empty card slot";
}

// Says nothing when no step is open, which trtp 0 marks, so it may be called at any time. The
// counters are cleared in either case.
void FleetReport::EndStep(const DemoVehicle& vehicle, Unit& unit)
{
    const std::string blocks = std::to_string(unit.blocks) + (unit.blocks == 1 ? " block" : " blocks");
    if (unit.trtp == 2)
        mSink(vehicle, "sent activities of " + std::to_string(unit.days) + (unit.days == 1 ? " day" : " days") +
                           " in " + blocks);
    else if (unit.trtp == 6)
        mSink(vehicle, "sent " + CardHolder(vehicle, unit.slot) + " in " + blocks);
    else if (unit.trtp)
        mSink(vehicle, std::string("sent ") + StepName(unit.trtp) + " in " + blocks);
    unit.trtp = unit.slot = unit.blocks = unit.days = 0;
}

void FleetReport::OnEvent(int vehicleId, const sim::VuEvent& event)
{
    const DemoVehicle* vehicle = nullptr;
    for (const DemoVehicle& candidate : mFleet.vehicles)
        if (candidate.id == vehicleId)
            vehicle = &candidate;
    if (!vehicle)
        return;
    // Held while the sink runs too, which keeps lines and state in order across units. A sink that
    // led back into OnEvent would deadlock.
    std::lock_guard<std::mutex> hold(mLock);
    Unit& unit = mUnits[vehicleId];
    const std::string& what = event.what;
    if (what == "atr")
    {
        // The library tries a second time within the session when the
        // first one fails: one attempt, one line.
        if (!unit.started)
            mSink(*vehicle, vehicle->behaviour == UnitBehaviour::FailsAuthentication
                                ? "company-card authentication started (this unit refuses the card)"
                                : "company-card authentication started");
        unit.started = true;
    }
    else if (what == "refused")
    {
        if (!unit.refused)
            mSink(*vehicle, "refused the company card");
        unit.refused = true;
    }
    else if (what == "unanswered")
    {
        if (!unit.silent)
        {
            mSink(*vehicle, "asked for the company-card authentication, but this unit never answers");
            // A steady clock, so that setting the system time cannot distort the wait reported at
            // the end.
            unit.silentSince = std::chrono::steady_clock::now();
        }
        unit.silent = true;
    }
    else if (what == "download-request")
        mSink(*vehicle, "company card accepted, download requested");
    else if (what.rfind("transfer:", 0) == 0)
    {
        // A new kind of data or another slot ends the step before it. On the first block the open
        // step is 0, so EndStep stays silent.
        if (event.trtp != unit.trtp || event.slot != unit.slot)
            EndStep(*vehicle, unit);
        unit.trtp = event.trtp;
        unit.slot = event.slot;
        ++unit.blocks;
        // Block counter 1 marks the start of a day. Three days of 1, 2 and 1 blocks count as 3
        // days in 4 blocks.
        unit.days += event.trtp == 2 && event.counter == 1;
        // Activities come day by day: their step ends with the next step.
        if (event.endsStep && event.trtp != 2)
            EndStep(*vehicle, unit);
    }
    else if (what == "disconnected")
    {
        // Also closes a run of activities that no other step followed.
        EndStep(*vehicle, unit);
        if (unit.silent)
        {
            const auto waited =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - unit.silentSince);
            mSink(*vehicle, "the session ended after " + std::to_string(waited.count()) +
                                " s without an answer: this unit never answered");
        }
        unit = Unit();
    }
}
} // namespace demo
