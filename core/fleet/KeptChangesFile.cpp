/*
 * Writes a list of kept changes to a text file and reads them back, one file per store. After a
 * heading line and a line naming the store, each record is one line of tab-separated name=value
 * fields. Saving runs FieldsOf and Escape and puts the finished text in place with a rename.
 * Loading splits the lines, undoes the escapes into an SRecord and lets WriteOf and RuleOf build
 * the objects again. The field names in FieldsOf and those WriteOf asks for must stay the same: a
 * name asked for but absent fails the whole load.
 */
#include "fleet/KeptChangesFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "base/StringHelpers.h"
#include "model/CDriver.h"
#include "model/CVehicle.h"
#include "model/DataFolder.h"
#include "platform/Files.h"

namespace
{
// Compared as a whole line on loading, so a file with any other heading, even one that differs
// only in the final number, is refused.
const char* const kHeading = "Zolvex Tacho kept changes 1";

// Tabs, line ends and backslashes of a value as escapes: one record a line.
std::string Escape(const std::string& text)
{
    std::string out;
    // An equals sign needs no escape: the reader splits a field at its first one and no field name
    // holds one, so "Name=a=b" gives back "a=b".
    for (char c : text)
        switch (c)
        {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    return out;
}

// Undoes Escape. False for a backslash at the very end or before an unknown letter; out then holds
// only the part read so far.
bool Unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '\\')
        {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i])
        {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

std::string Number(long long value)
{
    return std::to_string(value);
}

bool ReadNumber(const std::string& text, long long& value)
{
    // The longest long long, -9223372036854775808, has 20 characters; longer text cannot be one
    // that Number wrote.
    if (text.empty() || text.size() > 20)
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for one of this number.
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

using Fields = std::vector<std::pair<std::string, std::string>>;

void AddRules(Fields& fields, const CSchedulable& object)
{
    for (const CPlanning* rule : object.GetPlannings())
    {
        if (!rule)
            continue;
        // Only weekly and monthly rules have a day; others write 0, which RuleOf reads but does
        // not use for a daily rule.
        int day = 0;
        if (auto week = dynamic_cast<const CPlanningWeek*>(rule))
            day = week->GetDay();
        else if (auto month = dynamic_cast<const CPlanningMonth*>(rule))
            day = month->GetDay();
        // Six numbers, then the download type. A weekly rule with id 7 on day 3 at 08:30:00 gives
        // its type number followed by ";7;3;8;30;0;" and the download type. The free text stands
        // last, so a semicolon within it does no harm.
        fields.emplace_back("rule", Number(rule->GetPlanningType()) + ";" + Number(rule->GetID()) + ";" + Number(day) +
                                        ";" + Number(rule->GetStartHour()) + ";" + Number(rule->GetStartMinute()) +
                                        ";" + Number(rule->GetStartSecond()) + ";" + rule->GetDownloadType());
    }
}

// Returns no fields for a write with neither settings nor an object, or with an object that is
// neither vehicle nor driver; SaveKeptChanges then writes no line for it.
Fields FieldsOf(const SKeptWrite& write, const std::string* storedDigest)
{
    Fields fields = {{"key", write.key}, {"user", write.user}, {"listed", Number(write.listedFields)}};
    if (const CAppSettings* settings = write.settings.get())
    {
        fields.insert(fields.begin(), {"kind", "settings"});
        // PasswordTyped is 1 when the settings hold a password that differs from storedDigest, or
        // hold one while storedDigest is null. Only this flag reaches the file.
        fields.insert(fields.end(), {{"Username", settings->GetZolvexUsername()},
                                        // A secret is kept in no file of its own.
                                        {"PasswordTyped",
                                            Number(!settings->GetZolvexPassword().empty() &&
                                                   (!storedDigest ||
                                                       *storedDigest != settings->GetZolvexPassword()))},
                                        {"Server", settings->GetZolvexServer()},
                                        {"ServerPort", settings->GetZolvexServerPort()},
                                        {"LastExportPath", settings->GetLastExportPath()},
                                        {"LastCompanyCard", settings->GetLastCompanyCard()},
                                        {"AutoExportPath", settings->GetAutoExportPath()},
                                        {"AutoExportTrigger", settings->GetAutoExportTrigger()},
                                        {"AutoExportLastTime", settings->GetAutoExportLastTime()},
                                        {"ExportTimeLimit", Number(settings->GetExportTimeLimit())},
                                        {"ExportTimeLimitDays", Number(settings->GetExportTimeLimitDays())},
                                        {"ExportFileDateFirst", Number(settings->GetExportFileDateFirst())}});
        return fields;
    }
    const CSchedulable* object = write.object.get();
    if (!object)
        return {};
    fields.insert(fields.end(), {{"ID", Number(object->GetID())},
                                    {"InstallationDate", Number(object->GetInstallationDate().GetTime())},
                                    {"AutoDownload", Number(object->GetAutoDownload())},
                                    {"AutoExport", Number(object->GetAutoExport())}});
    if (auto vehicle = dynamic_cast<const CVehicle*>(object))
    {
        fields.insert(fields.begin(), {"kind", "vehicle"});
        fields.insert(fields.end(), {{"Name", vehicle->GetName()},
                                        {"VIN", vehicle->GetVIN()},
                                        {"LicensePlate", vehicle->GetLicensePlate()},
                                        {"TachoKind", Number(vehicle->GetTachoKind())},
                                        {"TachoInited", Number(vehicle->GetTachoInited())},
                                        {"LastAuthentication",
                                            Number(vehicle->GetLastSuccessfullAuthentication().GetTime())}});
    }
    else if (auto driver = dynamic_cast<const CDriver*>(object))
    {
        fields.insert(fields.begin(), {"kind", "driver"});
        fields.insert(fields.end(), {{"Name", driver->GetName()},
                                        {"Surname", driver->GetSurname()},
                                        {"CardID", driver->GetCardID()},
                                        {"CurrentVehicleID", driver->GetCurrentVehicleID()},
                                        {"IsDriver", Number(driver->GetIsDriver())}});
    }
    else
        return {};
    AddRules(fields, *object);
    return fields;
}

// One record's fields by name; the rules in their order.
struct SRecord
{
    // A name that stands twice in one line keeps its last value.
    std::map<std::string, std::string> values;
    std::vector<std::string> rules;
    // Turns false at the first missing field or bad number and stays so, which lets WriteOf read
    // many fields and test once.
    bool ok = true;

    const std::string& Text(const char* name)
    {
        static const std::string none;
        auto found = values.find(name);
        if (found == values.end())
        {
            ok = false;
            return none;
        }
        return found->second;
    }
    // A missing field counts as a bad number too, since its empty text does not parse. The result
    // means something only while ok is true.
    long long Value(const char* name)
    {
        long long value = 0;
        if (!ReadNumber(Text(name), value))
            ok = false;
        return value;
    }
    bool Flag(const char* name) { return Value(name) != 0; }
};

// Builds a new rule that the caller takes over, or returns null when one of the six numbers is
// missing or malformed or the type is unknown.
CPlanning* RuleOf(const std::string& text)
{
    long long parts[6] = {};
    std::size_t at = 0;
    for (long long& part : parts)
    {
        const std::size_t semicolon = text.find(';', at);
        // Each number must be closed by a semicolon, the sixth too, even when the download type
        // after it is empty.
        if (semicolon == std::string::npos || !ReadNumber(text.substr(at, semicolon - at), part))
            return nullptr;
        at = semicolon + 1;
    }
    const int id = static_cast<int>(parts[1]), day = static_cast<int>(parts[2]), hour = static_cast<int>(parts[3]),
              minute = static_cast<int>(parts[4]), second = static_cast<int>(parts[5]);
    CPlanning* rule = nullptr;
    switch (parts[0])
    {
    case PLANNING_DAY: rule = new CPlanningDay(id, hour, minute, second); break;
    case PLANNING_WEEK: rule = new CPlanningWeek(id, day, hour, minute, second); break;
    case PLANNING_MONTH: rule = new CPlanningMonth(id, day, hour, minute, second); break;
    default: return nullptr;
    }
    // Here at stands just behind the sixth semicolon, so the whole rest is the download type.
    rule->SetDownloadType(text.substr(at));
    return rule;
}

// Rebuilds one write from its record. On false, write may be partly filled and must be dropped, as
// LoadKeptChanges does.
bool WriteOf(SRecord& record, SKeptWrite& write, bool& passwordTyped)
{
    const std::string kind = record.Text("kind");
    write.key = record.Text("key");
    write.user = record.Text("user");
    write.listedFields = static_cast<unsigned>(record.Value("listed"));
    if (kind == "settings")
    {
        // The name is set last: it makes the user the last known one.
        auto settings = std::make_unique<CAppSettings>();
        // Gathered over the whole file: once one record has set it, later records leave it set.
        passwordTyped = passwordTyped || record.Flag("PasswordTyped");
        // No password is put into these settings, because the file holds only whether one was
        // typed.
        write.storedPassword = true;
        settings->SetZolvexServer(record.Text("Server"));
        settings->SetZolvexServerPort(record.Text("ServerPort"));
        settings->SetLastExportPath(record.Text("LastExportPath"));
        settings->SetLastCompanyCard(record.Text("LastCompanyCard"));
        settings->SetAutoExportPath(record.Text("AutoExportPath"));
        settings->SetAutoExportTrigger(record.Text("AutoExportTrigger"));
        settings->SetAutoExportLastTime(record.Text("AutoExportLastTime"));
        settings->SetExportTimeLimit(record.Flag("ExportTimeLimit"));
        settings->SetExportTimeLimitDays(static_cast<int>(record.Value("ExportTimeLimitDays")));
        settings->SetExportFileDateFirst(record.Flag("ExportFileDateFirst"));
        const std::string user = record.Text("Username");
        // Tested before the name is set, so a damaged record cannot change the last known user.
        if (!record.ok || user != write.user)
            return false;
        settings->SetZolvexUsername(user);
        write.settings = std::move(settings);
        return true;
    }
    const int id = static_cast<int>(record.Value("ID"));
    const CTime installed(record.Value("InstallationDate"));
    const bool autoDownload = record.Flag("AutoDownload"), autoExport = record.Flag("AutoExport");
    std::unique_ptr<CSchedulable> object;
    if (kind == "vehicle")
        object = std::make_unique<CVehicle>(id, record.Text("Name"), record.Text("VIN"), record.Text("LicensePlate"),
            installed, autoDownload, autoExport, static_cast<ETachoKind>(record.Value("TachoKind")),
            record.Flag("TachoInited"), CTime(record.Value("LastAuthentication")));
    else if (kind == "driver")
        object = std::make_unique<CDriver>(id, record.Text("Name"), record.Text("Surname"), record.Text("CardID"),
            record.Text("CurrentVehicleID"), record.Flag("IsDriver"), installed, autoDownload, autoExport);
    else
        return false;
    for (const std::string& text : record.rules)
    {
        CPlanning* rule = RuleOf(text);
        if (!rule)
            return false;
        object->AddPlanning(rule);
    }
    write.object = std::move(object);
    // Missing fields came back as empty text or zero and the object was built regardless; this
    // result is what refuses it.
    return record.ok;
}
} // namespace

std::string KeptChangesPath(const std::string& storePath)
{
    // One file per store, whichever data folder it lies in.
    std::uint64_t hash = 14695981039346656037ULL;
    // FNV-1a, wrapping at 64 bits: the same path gives the same name in every run. Should two
    // paths share a hash, the store line in the file still tells them apart on loading.
    for (unsigned char c : storePath)
        hash = (hash ^ c) * 1099511628211ULL;
    char name[40];
    std::snprintf(name, sizeof name, "KeptChanges-%016llx", static_cast<unsigned long long>(hash));
    return JoinPath(GetStateFolder(), name);
}

// Replaces the whole file with the given writes. An empty list leaves just the two opening lines,
// which load as no writes. why is set only on failure.
bool SaveKeptChanges(const std::string& path, const std::string& storePath, const std::vector<SKeptWrite>& writes,
    const std::string* storedDigest, std::string& why)
{
    std::string text = std::string(kHeading) + "\n" + "store\t" + Escape(storePath) + "\n";
    for (const SKeptWrite& write : writes)
    {
        std::string line;
        for (const auto& [name, value] : FieldsOf(write, storedDigest))
            line += (line.empty() ? "" : "\t") + name + "=" + Escape(value);
        if (!line.empty())
            text += line + "\n";
    }
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    // Beside the target, thus on the same file system, so that the rename swaps the files in one
    // step and a failed save leaves the former file whole.
    const std::string temporary = path + ".new";
    bool ok = CreateDirectoryRecursively(folder);
    int fd = ok ? ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    // The data must be on disk before the rename; otherwise a power cut could leave the new name
    // on an incomplete file.
    ok = fd >= 0 && WriteAllToDescriptor(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    // Taken now because close may change errno. Zero means all went well so far, and a later
    // failure of close or rename is then read from errno itself.
    const int error = ok ? 0 : (errno ? errno : EIO);
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok)
    {
        why = std::strerror(error ? error : errno);
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

// A missing file is a success with no writes. passwordTyped is set only after a file was read to
// its end, so the caller must give it a starting value.
bool LoadKeptChanges(const std::string& path, const std::string& storePath, std::vector<SKeptWrite>& writes,
    std::string& why, bool* passwordTyped)
{
    writes.clear();
    bool typed = false;
    if (!PathExists(path))
        return true;
    std::string text;
    if (!ReadWholeFile(path, text))
    {
        why = std::strerror(errno);
        return false;
    }
    std::vector<std::string> lines;
    for (std::string::size_type start = 0, end; start < text.size(); start = end + 1)
    {
        end = text.find('\n', start);
        // Every saved line ends in a line feed, so text after the last one means the file was cut
        // short, even if that piece looks like a whole record.
        if (end == std::string::npos)
        {
            why = "it ends in the middle of a line";
            return false;
        }
        lines.push_back(text.substr(start, end - start));
    }
    std::string store;
    if (lines.size() < 2 || lines[0] != kHeading || lines[1].rfind("store\t", 0) != 0 ||
        !Unescape(lines[1].substr(6), store))
    {
        why = "it is not a file of kept changes";
        return false;
    }
    if (store != storePath)
    {
        why = "it was kept for the database " + store;
        return false;
    }
    for (std::size_t i = 2; i < lines.size(); ++i)
    {
        SRecord record;
        // The test is <= so that an empty field after a last tab, or an empty line, is still
        // looked at; having no equals sign, it makes the record fail.
        for (std::string::size_type start = 0, end; start <= lines[i].size(); start = end + 1)
        {
            end = lines[i].find('\t', start);
            if (end == std::string::npos)
                end = lines[i].size();
            const std::string field = lines[i].substr(start, end - start);
            const std::string::size_type equals = field.find('=');
            std::string value;
            // Unescaping comes after the splitting, so a tab or line end inside a value cannot be
            // taken for a separator.
            if (equals == std::string::npos || !Unescape(field.substr(equals + 1), value))
                record.ok = false;
            else if (field.compare(0, equals, "rule") == 0)
                record.rules.push_back(value);
            else
                record.values[field.substr(0, equals)] = value;
        }
        SKeptWrite write;
        if (!record.ok || !WriteOf(record, write, typed))
        {
            // All or nothing: one unreadable line also drops the records read before it.
            writes.clear();
            why = "line " + std::to_string(i + 1) + " cannot be read";
            return false;
        }
        writes.push_back(std::move(write));
    }
    if (passwordTyped)
        *passwordTyped = typed;
    return true;
}
