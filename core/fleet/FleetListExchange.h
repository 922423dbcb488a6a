#pragma once
// The fleet server's list protocol: the two requests, reading one answer off
// its connection, and turning an answer into records. An answer is records
// between "~" pairs, closed by the record "ETX".
#include <atomic>
#include <list>
#include <string>

#include "fleet/FleetListRecords.h"
#include "platform/ZolvexExport.h"

class CTCPSocket;

// Every duration of the list exchange, in one place so tests can shorten them.
struct ZOLVEX_API SFleetListTimings
{
    // Pause between making the connections and the first request.
    unsigned startPauseMs = 1000;
    // An answer that has not ended after this many polls has timed out.
    int answerPolls = 30;
    unsigned pollPauseMs = 500;
    // Step in which the front's destructor waits for the exchange to end.
    unsigned stopWaitStepMs = 1000;
    // The connection test: pause between its reads, and after its connect line.
    unsigned testPollMs = 500;
    unsigned testConnectPauseMs = 5000;
};

ZOLVEX_API SFleetListTimings GetFleetListTimings();
ZOLVEX_API void SetFleetListTimings(const SFleetListTimings& timings);

extern const char* const kListCommand;
extern const char* const kListDriversCommand;

// "~user,digest,COMMAND~"
std::string BuildListRequest(const std::string& user, const std::string& digest, const char* command);
// The same with the digest masked, for the log.
std::string MaskedListRequest(const std::string& user, const char* command);

enum class EListAnswerEnd
{
    Complete,
    TimedOut,
    Stopped,
    // The connection broke (refused, reset): nothing more can come.
    Failed,
    // The server closed the connection before the answer was complete.
    Closed,
    // The server answered with its error record in place of the list.
    ServerError,
};

// Polls the connection until the answer holds "~ETX~" or the server's error
// record, the connection breaks or is closed, the polls' time runs out or stop
// is set. Each poll takes everything the socket holds, so the number of
// polls bounds the time of an answer, not its size. Every chunk is traced
// after tracePrefix; wakeFd (or -1) cuts a pause short.
EListAnswerEnd ReadListAnswer(CTCPSocket& connection, std::string& answer, const std::atomic<bool>& stop, int wakeFd,
    const char* tracePrefix);

// The text of the server's error record ("~ERROR,text~") when the answer
// starts with one, made fit for the log; empty otherwise.
std::string ListServerError(const std::string& answer);
// Whether the answer starts with a whole error record.
bool IsListServerError(const std::string& answer);

// Sleeps up to ms; returns early once wakeFd (when not -1) is readable.
void PauseUntilWoken(int wakeFd, unsigned ms);

// The records before "ETX". An answer in which any record does not parse
// (empty, too few fields, an id that is not a number) is damaged: it yields
// no record, and damaged, when given, is set.
std::list<SVehicleDescription> ParseVehicleList(const std::string& answer, bool* damaged = nullptr);
// Five fields; a sixth field "2" marks a co-driver.
std::list<SDriverDescription> ParseDriverList(const std::string& answer, bool* damaged = nullptr);
