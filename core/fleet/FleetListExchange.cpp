#include "fleet/FleetListExchange.h"

#include <poll.h>

#include <vector>

#include "base/CStringTokenizer.h"
#include "base/GuardedValue.h"
#include "link/CTCPSocket.h"
#include "platform/DebugOutput.h"
#include "platform/Threads.h"

const char* const kListCommand = "LIST";
const char* const kListDriversCommand = "LIST_DRIVERS";

namespace
{
// Far above any fleet (10,000 vehicles are about 600 KB); a peer that sends
// more is not a fleet server. It also bounds an exchange's memory and trace.
const std::size_t kMaxAnswerBytes = 16u << 20;
const std::size_t kReadChunk = 64u << 10;
const char* const kEnd = "~ETX~";
const char* const kErrorRecord = "ERROR";
// A server's error text longer than this is cut for the log.
const std::size_t kMaxErrorText = 200;

// The first record of the answer, when it is complete.
bool FirstRecord(const std::string& answer, std::string& record)
{
    const std::string::size_type open = answer.find('~');
    if (open == std::string::npos)
        return false;
    const std::string::size_type close = answer.find('~', open + 1);
    if (close == std::string::npos)
        return false;
    record = answer.substr(open + 1, close - open - 1);
    return true;
}

CGuardedValue<SFleetListTimings>& ListTimings()
{
    static CGuardedValue<SFleetListTimings> timings;
    return timings;
}

// A record's id: decimal digits that make an int.
bool IsNumber(const std::string& text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// fill returns false for a record that does not parse; then the whole
// answer is damaged and yields no record at all.
template <typename Record, typename Fill>
std::list<Record> ParseRecords(const std::string& answer, bool* damaged, Fill fill)
{
    if (damaged)
        *damaged = false;
    std::list<Record> records;
    std::string::size_type position = 0;
    for (;;)
    {
        const std::string::size_type open = answer.find('~', position);
        if (open == std::string::npos)
            break;
        const std::string::size_type close = answer.find('~', open + 1);
        if (close == std::string::npos)
            break;
        const std::string text = answer.substr(open + 1, close - open - 1);
        if (text == "ETX")
            break;
        std::vector<std::string> fields;
        CStringTokenizer tokens(text, ',', "");
        while (tokens.HasMoreTokens())
            fields.push_back(tokens.NextToken());
        Record record;
        if (text.empty() || !fill(record, fields) || !IsNumber(fields[0]))
        {
            if (damaged)
                *damaged = true;
            return {};
        }
        records.push_back(std::move(record));
        // Whatever stands between this closing "~" and the next one is skipped.
        position = close + 1;
    }
    return records;
}
} // namespace

SFleetListTimings GetFleetListTimings()
{
    return ListTimings().Get();
}

void SetFleetListTimings(const SFleetListTimings& timings)
{
    ListTimings().Set(timings);
}

void PauseUntilWoken(int wakeFd, unsigned ms)
{
    if (wakeFd < 0)
    {
        SleepMs(ms);
        return;
    }
    pollfd wake{wakeFd, POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(ms));
}

bool IsListServerError(const std::string& answer)
{
    std::string record;
    if (!FirstRecord(answer, record) || record.compare(0, 5, kErrorRecord) != 0)
        return false;
    return record.size() == 5 || record[5] == ',';
}

std::string ListServerError(const std::string& answer)
{
    std::string record;
    if (!IsListServerError(answer) || !FirstRecord(answer, record))
        return {};
    std::string text = record.size() > 6 ? record.substr(6) : std::string();
    if (text.size() > kMaxErrorText)
        text = text.substr(0, kMaxErrorText) + "...";
    // The server's bytes go into the log as one line of plain characters.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return text;
}

std::string BuildListRequest(const std::string& user, const std::string& digest, const char* command)
{
    return "~" + user + "," + digest + "," + command + "~";
}

std::string MaskedListRequest(const std::string& user, const char* command)
{
    return "~" + user + ",********," + command + "~";
}

EListAnswerEnd ReadListAnswer(CTCPSocket& connection, std::string& answer, const std::atomic<bool>& stop, int wakeFd,
    const char* tracePrefix)
{
    const SFleetListTimings timings = GetFleetListTimings();
    // The polls bound the answer's time: bytes arriving early are read at
    // once but do not use up the polls.
    const std::uint64_t deadline =
        GetTickCountMs() + static_cast<std::uint64_t>(timings.answerPolls > 0 ? timings.answerPolls : 0) *
                               timings.pollPauseMs;
    std::vector<unsigned char> buffer(kReadChunk);
    for (;;)
    {
        if (stop)
            return EListAnswerEnd::Stopped;
        // Everything the socket holds is taken before the next pause.
        for (;;)
        {
            const int count = connection.RecieveData(buffer.data(), static_cast<unsigned>(buffer.size()));
            if (count <= 0)
            {
                // A refused or reset connection never answers: no use polling on.
                if (connection.GetError() != 0)
                    return EListAnswerEnd::Failed;
                // Nor does one the server closed.
                if (count == 0)
                    return EListAnswerEnd::Closed;
                break;
            }
            // Every byte is data, a zero byte too: it ends nothing.
            const std::string text(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(count));
            DebugOutput(std::string(tracePrefix) + text + "\n");
            if (answer.size() + text.size() > kMaxAnswerBytes)
            {
                DebugOutput("List answer too long, dropped\n");
                answer.clear();
                return EListAnswerEnd::TimedOut;
            }
            // "~ETX~" may straddle two chunks.
            const std::size_t from = answer.size() >= 4 ? answer.size() - 4 : 0;
            answer += text;
            if (answer.find(kEnd, from) != std::string::npos)
                return IsListServerError(answer) ? EListAnswerEnd::ServerError : EListAnswerEnd::Complete;
            if (IsListServerError(answer))
                return EListAnswerEnd::ServerError;
        }
        const std::uint64_t now = GetTickCountMs();
        if (now >= deadline)
            return EListAnswerEnd::TimedOut;
        const std::uint64_t left = deadline - now;
        const unsigned pause = static_cast<unsigned>(left < timings.pollPauseMs ? left : timings.pollPauseMs);
        connection.WaitForData(pause, wakeFd);
    }
}

std::list<SVehicleDescription> ParseVehicleList(const std::string& answer, bool* damaged)
{
    return ParseRecords<SVehicleDescription>(answer, damaged,
        [](SVehicleDescription& vehicle, const std::vector<std::string>& fields) {
            if (fields.size() < 4)
                return false;
            vehicle.ID = fields[0];
            vehicle.Name = fields[1];
            vehicle.VIN = fields[2];
            vehicle.LicensePlate = fields[3];
            return true;
        });
}

std::list<SDriverDescription> ParseDriverList(const std::string& answer, bool* damaged)
{
    return ParseRecords<SDriverDescription>(answer, damaged,
        [](SDriverDescription& driver, const std::vector<std::string>& fields) {
            if (fields.size() < 5)
                return false;
            driver.ID = fields[0];
            driver.CurrentVehicleID = fields[1];
            driver.CardID = fields[2];
            driver.Name = fields[3];
            driver.Surname = fields[4];
            driver.IsDriver = fields.size() < 6 || fields[5] != "2";
            return true;
        });
}
