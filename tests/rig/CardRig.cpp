/*
 * Turns the command and answer pairs of RelayApdus into the script of a virtual card, then starts
 * the daemon and after it the card.
 */
#include "CardRig.h"

namespace sim
{
std::vector<VuApdu> RelayApdus()
{
    return {{"00A4020C020002", "9000"}, {"00B0000004", "0A0B0C0D9000"}, {"0084000008", "11223344556677889000"}};
}

SVirtualCardScript RelayCardScript()
{
    SVirtualCardScript script;
    script.atrHex = CVirtualCard::kT0Atr;
    for (const VuApdu& apdu : RelayApdus())
        script.responses[apdu.command] = apdu.expectedAnswer;
    return script;
}

CardRig::CardRig(unsigned cardLifetimeMs)
{
    mStarted = mRig.Start(mError);
    if (!mStarted)
        return;
    // The card needs the daemon's port, so it is made only after Start succeeded. After a failed
    // Start there is no card, and Card must not be called.
    mCard = std::make_unique<CVirtualCard>(mRig.Port(), RelayCardScript(), cardLifetimeMs);
    mStarted = mRig.WaitForCard(0, true, 10000);
    if (!mStarted)
        mError = "the virtual card was not seen: " + mRig.DaemonLog();
}
} // namespace sim
