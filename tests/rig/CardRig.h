#pragma once
// A private pcscd with the virtual company card in its first reader: the rig
// of the tests that run whole downloads on the real card path.
#include <memory>
#include <string>
#include <vector>

#include "PcscdRig.h"
#include "VehicleUnitSim.h"
#include "VirtualCard.h"

namespace sim
{
// The authentication the unit relays, and the card that answers it.
std::vector<VuApdu> RelayApdus();
SVirtualCardScript RelayCardScript();

class CardRig
{
public:
    // Starts the daemon and the card; Started tells whether both came up.
    explicit CardRig(unsigned cardLifetimeMs);
    CardRig(const CardRig&) = delete;
    CardRig& operator=(const CardRig&) = delete;

    bool Started() const { return mStarted; }
    const std::string& Error() const { return mError; }
    CVirtualCard& Card() { return *mCard; }

private:
    CPcscdRig mRig;
    std::unique_ptr<CVirtualCard> mCard;
    bool mStarted = false;
    std::string mError;
};
} // namespace sim
