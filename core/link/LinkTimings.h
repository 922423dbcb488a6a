#pragma once
// Every duration the vehicle link waits for, in one place, so tests can
// shorten them. Each wait reads the values when it starts.
#include <atomic>

#include "platform/ZolvexExport.h"

struct ZOLVEX_API SLinkTimings
{
    // Seconds a protocol waits for the vehicle unit's answer.
    int protocolTimeoutS = 120;
    // Longest one company-card authentication may take in all, from its
    // start to the download's grant, however often the unit answers.
    unsigned authenticationLimitMs = 180000;
    // One tick of a protocol timer; its timeouts count in these (1 s each).
    unsigned timeoutTickMs = 1000;
    // Upper bounds of the channel threads' waits for bytes and messages.
    unsigned receivePollMs = 500;
    unsigned processingPollMs = 500;
    // Pause between connecting and sending the session's connect line.
    unsigned connectPauseMs = 1000;
    // Step in which destructors wait for their threads to end.
    unsigned stopWaitStepMs = 200;
    // Pause after every send attempt, and the longest wait for room to send.
    unsigned sendRetryPauseMs = 50;
    unsigned sendWaitMs = 500;
    // Upper bound of the HTTP channel's wait between looks at received data.
    unsigned remoteReceivePollMs = 1000;
    // Longest time one request to the telematics server's HTTP interface may take.
    unsigned httpRequestTimeoutMs = 30000;
    // Longest wait for room to write one byte on a serial port.
    unsigned serialByteWriteMs = 1000;
};

ZOLVEX_API SLinkTimings GetLinkTimings();
ZOLVEX_API void SetLinkTimings(const SLinkTimings& timings);

// The download manager's running flag as the protocol timers watch it: the
// manager owns one and hands its address down; clearing it makes every timer
// call back each tick so running sessions end.
using CRunningFlag = std::atomic<bool>;
