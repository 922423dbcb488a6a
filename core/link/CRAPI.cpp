/*
 * Builds percent-encoded request paths from the stored unit, port and credentials and sends them
 * over one HTTP connection owned by the object. The setters must run before the requests that use
 * their values, since each path is put together at call time. Failures don't surface as errors:
 * reads come back as an empty string and the activity query falls back to a time chosen by its
 * caller. The XML answer to that query is parsed by a static function that needs no connection.
 */
#include "link/CRAPI.h"

#include <cctype>

#include "base/CLogger.h"
#include "link/ChannelSupport.h"
#include "link/LinkLog.h"
#include "link/LinkTimings.h"
#include "link/XmlDocuments.h"
#include "platform/DebugOutput.h"
#include "platform/StringFormat.h"

ZOLVEX_DEFINE_ALLOC(CRAPI)

namespace
{
const int kHttpPort = 80;
// No answer of this interface comes near this; a larger one is refused.
const std::size_t kMaxAnswer = 4 * 1024 * 1024;

// The number of count decimal digits at position at, or -1.
int Digits(const std::string& text, std::size_t at, std::size_t count)
{
    // Worked through for "2013": 2, 20, 201, 2013. The caller must make sure that at + count lies
    // within the text, as no bound is checked here.
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i)
    {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}
} // namespace

CRAPI::CRAPI(const char* server)
{
    CHttpClient* connection = new CHttpClient(server ? server : "", kHttpPort);
    // An unusable connection is dropped at once, so mConnection is either usable or null, and the
    // request methods need only test for null.
    if (connection->IsUsable())
        mConnection = connection;
    else
        delete connection;
}

CRAPI::~CRAPI()
{
    delete mConnection;
}

void CRAPI::SetUnit(std::string unit)
{
    mUnit = std::move(unit);
}

void CRAPI::SetUserID(std::string userId)
{
    mUserId = std::move(userId);
}

void CRAPI::SetPassword(std::string password)
{
    mPassword = std::move(password);
}

void CRAPI::SetComport(std::string comport)
{
    mComport = std::move(comport);
}

void CRAPI::CancelRequests()
{
    if (mConnection)
        mConnection->Cancel();
}

std::string CRAPI::TimeToString(CTime& time)
{
    struct tm fields{};
    // The C library counts years from 1900 and months from 0, so May 2013 is held as 113 and 4 and
    // needs both corrections to print as 2013-05.
    time.GetLocalTm(fields);
    return StringFormat("%04d-%02d-%02dT%02d:%02d:%02d", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                        fields.tm_hour, fields.tm_min, fields.tm_sec);
}

std::string CRAPI::HttpGet(const std::string& path)
{
    std::string body;
    if (mConnection)
        mConnection->Get(path, body, GetLinkTimings().httpRequestTimeoutMs, kMaxAnswer);
    return body;
}

void CRAPI::HttpPost(const std::string& path)
{
    std::string body;
    if (!mConnection)
        return;
    mConnection->Post(path, body, GetLinkTimings().httpRequestTimeoutMs, kMaxAnswer);
    DebugOutput("Response:\n\n");
    if (!body.empty())
        DebugOutput(body);
}

int CRAPI::SendSerialData(char* data, int length)
{
    // Null data counts as length 0, whatever length was passed.
    const std::string hex = HexText(reinterpret_cast<const unsigned char*>(data), data ? length : 0);
    const std::string path = "/apiv2/units/" + PercentEncode(mUnit) + "/serial-data?port=" + PercentEncode(mComport) +
                             "&data=" + PercentEncode(hex) + "&user=" + PercentEncode(mUserId) + "&password=";
    // The path stops at "password=" here, so the log line doesn't contain the password; it is
    // appended only for the request itself.
    Log("RAPI: Posting serial data to server: " + path);
    HttpPost(path + PercentEncode(mPassword));
    return 0;
}

std::string CRAPI::ReadSerialData(CTime start, CTime stop)
{
    const std::string path = "/apiv2/units/" + PercentEncode(mUnit) + "/serial-data?start=" +
                             PercentEncode(TimeToString(start)) + "&stop=" + PercentEncode(TimeToString(stop)) +
                             "&user=" + PercentEncode(mUserId) + "&password=" + PercentEncode(mPassword);
    const std::string body = HttpGet(path);
    Log("Serial answer from server: " + body);
    return body;
}

CTime CRAPI::GetDeviceLastActivity()
{
    const std::string path = "/apiv2/units-last-status?user=" + PercentEncode(mUserId) +
                             "&password=" + PercentEncode(mPassword) + "&ids=" + PercentEncode(mUnit);
    const std::string body = HttpGet(path);
    Log("Activity answer from server: " + body);
    return ParseLastActivity(body, CTime::GetCurrentTime());
}

CTime CRAPI::ParseLastActivity(const std::string& answer, CTime fallback)
{
    xmlDoc* document = ParseUntrustedXml(answer);
    if (!document)
        return fallback;
    std::string value;
    xmlNode* unit = FirstElementChild(xmlDocGetRootElement(document));
    for (xmlNode* child = FirstElementChild(unit); child; child = NextElementSibling(child))
        if (NameIs(child->name, "last-activity"))
        {
            // Copied into a string of its own, because the document is freed before the value is
            // examined. The first matching element wins.
            value = NodeText(child);
            break;
        }
    xmlFreeDoc(document);
    // 2013-05-31T15:51:32, perhaps followed by the offset from UTC, which is ignored.
    if (value.size() <= 18)
        return fallback;
    // In 2013-05-31T15:51:32 the fields start at 0, 5, 8, 11, 14 and 17 and the last digit is at
    // 18, hence the need for at least 19 characters. The separators between them are not checked.
    const int year = Digits(value, 0, 4);
    const int month = Digits(value, 5, 2);
    const int day = Digits(value, 8, 2);
    const int hour = Digits(value, 11, 2);
    const int minute = Digits(value, 14, 2);
    const int second = Digits(value, 17, 2);
    // Digits gives -1 for a field that isn't numeric, and each lower bound catches it. Second 60
    // is let through for a leap second.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60)
        return fallback;
    return CTime(year, month, day, hour, minute, second);
}

bool CRAPI::GetPerson(std::string id, std::string&, std::string&, std::string&, std::string&, std::string&)
{
    const std::string path =
        "/persons/" + PercentEncode(id) + "?user=" + PercentEncode(mUserId) + "&password=" + PercentEncode(mPassword);
    Log("RAPI: Get person with id " + id);
    HttpGet(path);
    return false;
}

bool CRAPI::AddPerson(std::string, std::string, std::string, std::string, std::string)
{
    return false;
}

bool CRAPI::UpdatePerson(std::string, std::string, std::string, std::string, std::string)
{
    return false;
}
