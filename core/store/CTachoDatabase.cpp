/*
 * Keeps vehicles, drivers, download rules, download jobs and settings in one SQLite file and turns
 * rows into model objects and back. Opening checks the file first: a damaged one is moved aside
 * and its readable rows are salvaged into a new schema, while one that is busy or cannot be opened
 * stays closed until ReadyToWrite tries again. Rows travel as lists of column name and text, laid
 * out by the column tables below, which also guide the salvage. A save runs in a CWriteScope,
 * whose outermost level reports the result to NoteWrite and so to the listener. Transactions are
 * counted and nest as savepoints, under one lock that the same thread takes repeatedly.
 */
#include "store/CTachoDatabase.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

#include "model/DataFolder.h"
#include "platform/DebugOutput.h"
#include "platform/Files.h"
#include "platform/StringFormat.h"
#include "base/StringHelpers.h"
#include "store/CStoreSalvage.h"

ZOLVEX_DEFINE_ALLOC(CTachoDatabase)

namespace
{
const char* const VEHICLE_TABLE = "Vehicle";
const char* const DRIVER_TABLE = "Driver";
const char* const PLANNING_TABLE = "Planning";
const char* const DOWNLOAD_TABLE = "Download";
const char* const SETTINGS_TABLE = "Settings";

// The values bound to the two marks go in this order, the object's id and then its type, as
// LoadPlannings and LoadDownloads pass them.
const char* const OBJECT_CONDITION = "ObjectID=? AND ObjectType=?";
// The timestamps are texts of fixed width with the year first, so text order is time order. The
// empty text of a time without a local form sorts last here.
const char* const OBJECT_CONDITION_NEWEST_FIRST = "ObjectID=? AND ObjectType=? ORDER BY ModifiedTimestamp DESC";

// What each column holds, so that a salvage can tell a record that still
// reads whole from one that damage left incomplete.
using EKind = CStoreSalvage::EKind;
using SStoredColumn = CStoreSalvage::SStoredColumn;

// Ids are positive ints; flags "0" or "1".
constexpr std::int64_t kLastID = 2147483647;
// Serves two ends: InitRow takes the names as the columns to select, and the salvage takes the
// kinds and ranges. A column added in CreateSchema but not here would reach neither the loaded
// objects nor the salvage.
const SStoredColumn VEHICLE_COLUMNS[] = {{"ID", EKind::Key, 1, kLastID},
                                         {"Name", EKind::Text},
                                         {"VIN", EKind::Text},
                                         {"LicensePlate", EKind::Text},
                                         {"InstallationDate", EKind::Time},
                                         {"AutoDownload", EKind::Decimal, 0, 1},
                                         {"LastAuthentication", EKind::Time},
                                         {"TachoKind", EKind::Decimal, TACHO_AUTO_DETECT, TACHO_ACTIA},
                                         {"TachoInited", EKind::Decimal, 0, 1},
                                         {"AutoExport", EKind::Decimal, 0, 1}};
// The kinds follow the column types of CreateSchema: IsDriver is an INTEGER column and so Integer,
// while the two Auto flags are digits in TEXT columns and so Decimal.
const SStoredColumn DRIVER_COLUMNS[] = {{"ID", EKind::Key, 1, kLastID},
                                        {"Name", EKind::Text},
                                        {"Surname", EKind::Text},
                                        {"CardID", EKind::Text},
                                        {"CurrentVehicleID", EKind::VehicleIDText},
                                        {"IsDriver", EKind::Integer, 0, 1},
                                        {"InstallationDate", EKind::Time},
                                        {"AutoDownload", EKind::Decimal, 0, 1},
                                        {"AutoExport", EKind::Decimal, 0, 1}};
// Day starts at 0 because SavePlannings stores 0 for a daily rule, which has no day of its own; 31
// is the last day a monthly rule can name.
const SStoredColumn PLANNING_COLUMNS[] = {{"ID", EKind::Key, 1, kLastID},
                                          {"ObjectType", EKind::Integer, DOWNLOAD_VEHICLE, DOWNLOAD_DRIVER},
                                          {"ObjectID", EKind::OwnerID, 1, kLastID},
                                          {"PlanningType", EKind::Integer, PLANNING_DAY, PLANNING_MONTH},
                                          {"Day", EKind::RuleDay, 0, 31},
                                          {"Hour", EKind::Integer, 0, 23},
                                          {"Minute", EKind::Integer, 0, 59},
                                          {"Second", EKind::Integer, 0, 59},
                                          {"DownloadType", EKind::TextOrInteger}};
// A status outside STATUS_NONE to STATUS_FAILED counts as damage in a salvage, so a new status
// beyond that range needs the bound moved with it.
const SStoredColumn DOWNLOAD_COLUMNS[] = {{"ID", EKind::Key, 1, kLastID},
                                          {"ObjectType", EKind::Integer, DOWNLOAD_VEHICLE, DOWNLOAD_DRIVER},
                                          {"ObjectID", EKind::OwnerID, 1, kLastID},
                                          {"Status", EKind::Integer, STATUS_NONE, STATUS_FAILED},
                                          {"NrRetries", EKind::Integer, 0, kLastID},
                                          {"StartTimestamp", EKind::Time},
                                          {"ModifiedTimestamp", EKind::Time},
                                          {"Trigger", EKind::Text},
                                          {"DownloadDescription", EKind::Text}};
// AutoExportPath comes before AutoExportTrigger here, unlike in the table.
const SStoredColumn SETTINGS_COLUMNS[] = {{"ID", EKind::Key, 1, kLastID},
                                          {"Username", EKind::Text},
                                          {"Password", EKind::Text},
                                          {"Server", EKind::Text},
                                          {"ServerPort", EKind::Text},
                                          {"LastExportPath", EKind::Text},
                                          {"LastCompanyCard", EKind::Text},
                                          {"AutoExportPath", EKind::Text},
                                          {"AutoExportTrigger", EKind::Text},
                                          {"AutoExportLastTime", EKind::Text},
                                          {"ExportTimeLimit", EKind::IntegerOrNone, 0, 1},
                                          {"ExportTimeLimitDays", EKind::IntegerOrNone},
                                          {"ExportFileDateFirst", EKind::IntegerOrNone, 0, 1}};

// Appends each column name with an empty value, so the row has to start empty. The names tell a
// select what to read and the values are filled by it. N comes from the array itself, so no count
// has to be kept in step.
template <size_t N>
void InitRow(ColumnValueList& row, const SStoredColumn (&columns)[N])
{
    for (const SStoredColumn& column : columns)
        row.emplace_back(column.name, "");
}

// Compares names exactly, in a walk from the front. A column that is not in the row gives the same
// empty text as one that is there and empty, so a misspelt name shows up only as a missing value.
std::string Value(const ColumnValueList& row, const char* column)
{
    for (const auto& [name, value] : row)
        if (name == column)
            return value;
    return "";
}

int IntValue(const ColumnValueList& row, const char* column)
{
    return StringToInt(Value(row, column));
}

// Any number but 0 is true: a stored "2" reads as true here, whereas DriverFromRow tests IsDriver
// against 1.
bool BoolValue(const ColumnValueList& row, const char* column)
{
    return IntValue(row, column) != 0;
}

// An empty text, which TimeToDBString gives for a time without a local form, comes back as
// CTime(0).
CTime TimeValue(const ColumnValueList& row, const char* column)
{
    return DBStringToTime(Value(row, column));
}

// The same text serves both column types: SQLite turns "1" into the integer 1 when it goes into an
// INTEGER column and keeps it as text in a TEXT one.
const char* BoolText(bool value)
{
    return value ? "1" : "0";
}

// Ids are unique only within a kind: vehicle 5 and driver 5 may both have rules and downloads, and
// this text keeps their rows apart.
std::string ObjectTypeText(const CSchedulable& object)
{
    return object.IsVehicle() ? "0" : "1";
}

// The caller owns the new object. The download rules are rows of their own and are not read here:
// LoadVehicle adds them afterwards, LoadAllVehicles does not.
CVehicle* VehicleFromRow(const ColumnValueList& row)
{
    return new CVehicle(IntValue(row, "ID"), Value(row, "Name"), Value(row, "VIN"), Value(row, "LicensePlate"),
        TimeValue(row, "InstallationDate"), BoolValue(row, "AutoDownload"), BoolValue(row, "AutoExport"),
        static_cast<ETachoKind>(IntValue(row, "TachoKind")), BoolValue(row, "TachoInited"),
        TimeValue(row, "LastAuthentication"));
}

CDriver* DriverFromRow(const ColumnValueList& row)
{
    // Only exactly 1 is a driver; anything else is a co-driver.
    return new CDriver(IntValue(row, "ID"), Value(row, "Name"), Value(row, "Surname"), Value(row, "CardID"),
        Value(row, "CurrentVehicleID"), IntValue(row, "IsDriver") == 1, TimeValue(row, "InstallationDate"),
        BoolValue(row, "AutoDownload"), BoolValue(row, "AutoExport"));
}

// The columns after ID, in statement order.
ColumnValueList VehicleValues(const CVehicle& vehicle)
{
    // The ID is left out so that one list serves both statements: an update names the id in its
    // condition, and for an insert WithID puts it in front.
    return {
        {"Name", vehicle.GetName()},
        {"VIN", vehicle.GetVIN()},
        {"LicensePlate", vehicle.GetLicensePlate()},
        {"InstallationDate", TimeToDBString(vehicle.GetInstallationDate())},
        {"AutoDownload", BoolText(vehicle.GetAutoDownload())},
        {"LastAuthentication", TimeToDBString(vehicle.GetLastSuccessfullAuthentication())},
        {"TachoKind", IntToString(vehicle.GetTachoKind())},
        {"TachoInited", BoolText(vehicle.GetTachoInited())},
        {"AutoExport", BoolText(vehicle.GetAutoExport())},
    };
}

ColumnValueList DriverValues(const CDriver& driver)
{
    return {
        {"Name", driver.GetName()},
        {"Surname", driver.GetSurname()},
        {"CardID", driver.GetCardID()},
        {"CurrentVehicleID", driver.GetCurrentVehicleID()},
        {"IsDriver", BoolText(driver.GetIsDriver())},
        {"InstallationDate", TimeToDBString(driver.GetInstallationDate())},
        {"AutoDownload", BoolText(driver.GetAutoDownload())},
        {"AutoExport", BoolText(driver.GetAutoExport())},
    };
}

// Without an ID even for an insert: SQLite then numbers the row itself, and SaveDownload reads
// that number back into the job.
ColumnValueList DownloadValues(const CDownloadJob& job)
{
    return {
        {"ObjectType", IntToString(job.GetObjectType())},
        {"ObjectID", IntToString(job.GetObjectID())},
        {"Status", IntToString(job.GetStatus())},
        {"NrRetries", IntToString(job.GetNrRetries())},
        {"StartTimestamp", TimeToDBString(job.GetStartTimestamp())},
        {"ModifiedTimestamp", TimeToDBString(job.GetModifiedTimestamp())},
        {"Trigger", job.GetTrigger()},
        {"DownloadDescription", job.GetDownloadDescription()},
    };
}

// Besides being written, this list is how SaveSettings finds out whether anything changed: it
// compares two of them. A setting left out here would neither be stored nor count as a change.
ColumnValueList SettingsValues(const CAppSettings& settings)
{
    return {
        {"Username", settings.GetZolvexUsername()},
        {"Password", settings.GetZolvexPassword()},
        {"Server", settings.GetZolvexServer()},
        {"ServerPort", settings.GetZolvexServerPort()},
        {"LastExportPath", settings.GetLastExportPath()},
        {"LastCompanyCard", settings.GetLastCompanyCard()},
        {"AutoExportPath", settings.GetAutoExportPath()},
        {"AutoExportTrigger", settings.GetAutoExportTrigger()},
        {"AutoExportLastTime", settings.GetAutoExportLastTime()},
        {"ExportTimeLimit", BoolText(settings.GetExportTimeLimit())},
        {"ExportTimeLimitDays", IntToString(settings.GetExportTimeLimitDays())},
        {"ExportFileDateFirst", BoolText(settings.GetExportFileDateFirst())},
    };
}

// Vehicles and drivers bring their own id, so their row is inserted under it instead of under a
// number chosen by SQLite.
ColumnValueList WithID(int id, ColumnValueList values)
{
    values.insert(values.begin(), {"ID", IntToString(id)});
    return values;
}

// Another program holds the file.
bool IsBusyCode(int code)
{
    // SQLite's extended codes carry the primary code in their low byte: 261, a form of busy,
    // masked with 0xFF gives 5, which is the busy code itself.
    return (code & 0xFF) == CSQLiteDatabase::RESULT_BUSY || (code & 0xFF) == CSQLiteDatabase::RESULT_LOCKED;
}

// Compared as well as shown: WriteTroubleLocked and TellTrouble recognise this trouble by its
// text, so other code has to use the constant and not a copy of the words.
const char* const kInUse = "it is in use by another program";
} // namespace

// Gives local time as 14 digits, the form that DBStringToTime takes apart again, or an empty text
// when the time has no local form.
std::string TimeToDBString(CTime time)
{
    struct tm fields {};
    if (!time.GetLocalTm(fields))
        return "";
    // The C library counts years from 1900 and months from 0: tm_year 124, tm_mon 2 and tm_mday 5
    // at 07:08:09 give "20240305070809". The leading zeros keep each part at its place.
    return StringFormat("%04d%02d%02d%02d%02d%02d", fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
        fields.tm_hour, fields.tm_min, fields.tm_sec);
}

CTime DBStringToTime(std::string text)
{
    // Only the length is tested. A text of 13 or 15 characters gives CTime(0), and so does an
    // empty one.
    if (text.size() != 14)
        return CTime(0);
    // Cuts the text at fixed places: of "20240305070809", field(0, 4) is 2024, field(4, 2) is 3
    // and field(12, 2) is 9.
    auto field = [&](size_t start, size_t length) { return StringToInt(text.substr(start, length)); };
    return CTime(field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), field(12, 2), -1);
}

// One hold of the store lock.
class CTachoDatabase::CHold
{
public:
    // Holds nest on one thread: SaveObject's transaction already has the lock when WriteObject
    // takes another. The lock therefore has to let its owner in again.
    explicit CHold(CTachoDatabase& store) : mStore(store) { mStore.Lock(); }
    ~CHold() { mStore.Unlock(); }
    CHold(const CHold&) = delete;
    CHold& operator=(const CHold&) = delete;

private:
    CTachoDatabase& mStore;
};

// One write of the store from its start to its outcome, under the lock;
// writes made inside another count as part of it.
class CTachoDatabase::CWriteScope
{
public:
    explicit CWriteScope(CTachoDatabase& store) : mStore(store), mHold(store)
    {
        // Only the outermost scope sets the mark. An inner one that did so would wipe the first
        // failure of the write, the very one that WriteFailureCode looks for.
        if (mStore.mWriteDepth++ == 0)
            mStore.MarkErrors();
        mChangesBefore = mStore.ChangeCount();
    }
    // The body runs before mHold is destroyed, so the depth is lowered while the lock is still
    // held.
    ~CWriteScope() { --mStore.mWriteDepth; }
    CWriteScope(const CWriteScope&) = delete;
    CWriteScope& operator=(const CWriteScope&) = delete;
    // Hands ok back so that a return statement can wrap it. It has to be called while the scope
    // lives; a scope left without it reports nothing, as when CommitTransaction finds no
    // transaction open.
    bool Outcome(bool ok)
    {
        // In SaveVehicle the scopes of SavePlannings, DeletePlannings and CommitTransaction are at
        // depth 2 or more and stay silent; the one report comes after the commit, at depth 1.
        if (mStore.mWriteDepth == 1)
            mStore.NoteWrite(ok, mStore.ChangeCount() != mChangesBefore);
        return ok;
    }

private:
    CTachoDatabase& mStore;
    // Stands after mStore and before the constructor's body in the order of initialisation, so the
    // depth, the mark and the change count are touched only under the lock.
    CHold mHold;
    long long mChangesBefore = 0;
};

CTachoDatabase::CTachoDatabase(std::string path, std::string libraryName)
    : CSQLiteDatabase(std::move(path), std::move(libraryName))
{
    // No listener can be set yet, so whatever this tells waits in mUntold until SetListener hands
    // it over.
    OpenChecked();
}

bool CTachoDatabase::IsBusy()
{
    CHold hold(*this);
    return mBusy;
}

// True when a later try may open the file. A damaged file that could not be moved aside sets
// neither flag and gives false. The reason is filled in only for a file that cannot be opened; for
// a busy one it is emptied.
bool CTachoDatabase::MayOpenLater(std::string* why)
{
    CHold hold(*this);
    if (why)
        *why = mUnopened ? mUnopenedCause : std::string();
    return mBusy || mUnopened;
}

// Without reopen, a store that is busy or unopened is merely reported as not ready. With it, the
// whole opening check runs again, which reads the file's pages and may wait for another program's
// lock.
bool CTachoDatabase::ReadyToWrite(bool reopen)
{
    CHold hold(*this);
    if (mBusy || mUnopened)
    {
        if (!reopen)
            return false;
        // The result of Reopen is not looked at: OpenChecked meets a failed open itself and sets
        // both flags anew, and the return reads those.
        Reopen();
        OpenChecked();
        return !mBusy && !mUnopened && IsOpen();
    }
    // A connection made while the file was read-only stays so after its
    // mode is set right: a new one can write.
    if (mReopenForWrites && mTransactionDepth == 0)
    {
        // Done only outside a transaction, since a new connection would lose the work of the open
        // one. The flag goes first; if the new connection meets a read-only file too, NoteWrite
        // sets it again.
        mReopenForWrites = false;
        // The full check runs only if the plain reopen failed, so a store that opens is not read
        // through page by page for this.
        if (!Reopen())
            OpenChecked();
    }
    return IsOpen();
}

// Answers whether the file is free, not whether it is open: a file that fails to open for a reason
// other than a lock also gives true.
bool CTachoDatabase::Retry()
{
    ReadyToWrite(true);
    return !IsBusy();
}

void CTachoDatabase::OpenChecked()
{
    // The half-made store of a salvage that the end of the program cut off
    // goes, and the kept file is salvaged again.
    if (!ResumeCutOffSalvage())
        return;
    std::string aside, cause;
    // The name in aside counts only when the result is KeptAside; the cause is used for the
    // messages of the unopened and the damaged file.
    const ECheck check = CheckReadable(aside, cause);
    mBusy = check == ECheck::Busy;
    mUnopened = check == ECheck::Unopened;
    mUnopenedCause = mUnopened ? cause : std::string();
    if (mBusy || mUnopened)
    {
        // Each statement would wait out the other program's lock in turn,
        // or fail: none runs until a retry opens the file.
        Close();
        // The empty detail selects the wording for a file that could not be opened, instead of the
        // one for a write that failed.
        TellTrouble(mBusy ? kInUse : "cannot be opened: " + cause, "");
        return;
    }
    // Comes before the salvage, which fills existing tables and makes none. A sound file passes
    // here too and gains the tables and columns it lacks.
    CreateSchema();
    if (check != ECheck::KeptAside)
        return;
    // No value means that a stop of the program ended the salvage; the file is then back in its
    // place and there is nothing to tell.
    if (const std::optional<std::string> recovered = RecoverFrom(aside))
        Tell(true, "The database " + Path() + " cannot be read: " + cause + ". It has been kept as " + aside +
                       ", unchanged, " + *recovered);
}

CTachoDatabase::~CTachoDatabase() = default;

void CTachoDatabase::SetListener(CTachoDatabaseListener* listener)
{
    CHold hold(*this);
    mListener = listener;
    if (!mListener)
        return;
    std::vector<std::pair<bool, std::string>> untold;
    // Emptied into a local list first: a listener that calls back into the store while it is being
    // told cannot change the list this loop walks.
    untold.swap(mUntold);
    for (const auto& [messageBox, text] : untold)
        Tell(messageBox, text);
}

// The trouble of a write is told from inside its CWriteScope, so the listener runs with the store
// lock held. It must not wait for another thread that needs the store.
void CTachoDatabase::Tell(bool messageBox, const std::string& text)
{
    DebugOutput(text + "\n");
    // A message without a listener keeps its kind as well as its text, so that it later reaches
    // the same one of the two listener calls.
    if (!mListener)
        mUntold.emplace_back(messageBox, text);
    else if (messageBox)
        mListener->OnDatabaseUnreadable(text);
    else
        mListener->OnDatabaseMessage(text);
}

bool CTachoDatabase::LastFailureWasBusy() const
{
    return IsBusyCode(LastErrorCode());
}

// Lasts until the next check of an open file: CheckReadable sets its own short wait and then the
// default, not the value given here.
void CTachoDatabase::SetLockWait(int milliseconds)
{
    CHold hold(*this);
    SetBusyTimeout(milliseconds);
}

namespace
{
// Keeps the first column of the row. With no row the caller's text stays as it was, which is why
// CheckWritable starts from "0".
bool ReadPragmaValue(void* user, ColumnValueList& row)
{
    if (!row.empty())
        *static_cast<std::string*>(user) = row.front().second;
    return true;
}
} // namespace

int CTachoDatabase::WriteFailureCode() const
{
    // The first failure of the write says why; those after it follow from it.
    return (ErrorCodeSinceMark() ? ErrorCodeSinceMark() : LastErrorCode()) & 0xFF;
}

// Expects the lock to be held. The answer is also a key: TellTrouble compares it with what was
// told last, so one cause has to give the same words each time.
std::string CTachoDatabase::WriteTroubleLocked()
{
    const int code = WriteFailureCode();
    if (IsBusyCode(code))
        return kInUse;
    const std::string::size_type slash = Path().rfind('/');
    const std::string folder = slash == std::string::npos ? "." : Path().substr(0, slash);
    if (code == RESULT_FULL)
        return "the disk is full";
    if (code == RESULT_READONLY || code == RESULT_CANTOPEN || code == RESULT_IOERR)
    {
        // Told by what this program may do with the file and its folder.
        const int folderError = WriteAccessError(folder);
        // Asked before the file: on a read-only file system the file's own test fails too, and the
        // answer would name the file instead of the file system.
        if (folderError == EROFS)
            return "its folder is on a read-only file system";
        // A file that does not exist yet is no obstacle by itself; whether it can be made is up to
        // the folder.
        const int fileError = WriteAccessError(Path());
        if (fileError != 0 && fileError != ENOENT)
            return "the file is read-only";
        // SQLite makes its journal beside the file, so a writable file in a folder that is not
        // writable cannot be written either.
        if (folderError != 0)
            return "its folder is read-only";
        // Nothing stands in the way now: the trouble told is the same one
        // seen after its cause went, not another to tell.
        if (!mTroubleTold.empty() && mTroubleTold != kInUse)
            return mTroubleTold;
        // Opened while it was read-only: so it stays until opened again.
        if (code == RESULT_READONLY)
            return "the file is read-only";
    }
    // Reached when neither the file nor its folder explains the failure. A file that could not be
    // opened has no words of its own here and gets those of the library.
    if (code == RESULT_IOERR)
        return "an input/output error";
    return ErrorSinceMark().empty() ? "the write failed" : ErrorSinceMark();
}

// What was already told comes first, so that the answer agrees with the listener's message even
// after later statements have changed the last error.
std::string CTachoDatabase::WriteTrouble()
{
    CHold hold(*this);
    return mTroubleTold.empty() ? WriteTroubleLocked() : mTroubleTold;
}

// Tries a real write and leaves the file as it was. It is not for use inside an open transaction:
// SQLite does not nest BEGIN, and the answer would be false.
bool CTachoDatabase::CheckWritable()
{
    CWriteScope write(*this);
    if (!IsOpen() || mBusy)
        return write.Outcome(false);
    // The first page written back as it is, in a transaction rolled back:
    // its journal needs the folder, the room and a file that may be written.
    std::string version = "0";
    // BEGIN IMMEDIATE asks for the write lock at once, so another program's lock is met here and
    // not halfway through.
    bool ok = Query("PRAGMA user_version", ReadPragmaValue, &version) &&
              Query("BEGIN IMMEDIATE", {}, nullptr, nullptr);
    if (ok)
    {
        ok = Query("PRAGMA user_version = " + IntToString(StringToInt(version)), {}, nullptr, nullptr);
        Query("ROLLBACK", {}, nullptr, nullptr);
    }
    return write.Outcome(ok);
}

// Called with the lock held, at the end of a write. A told trouble ends only with a write that
// changed something and is committed; a failure is told only if a statement failed since the mark.
void CTachoDatabase::NoteWrite(bool ok, bool changed)
{
    if (ok)
    {
        // A write inside a transaction may still be rolled back; a commit of
        // reads only writes nothing.
        if (mTransactionDepth == 0 && changed && !mTroubleTold.empty())
        {
            // Emptied before telling, so that the same trouble counts as new if it comes back.
            mTroubleTold.clear();
            Tell(false, "The database " + Path() + " is written again; what was kept meanwhile is stored");
        }
        return;
    }
    // No statement failed: nothing the store could not do.
    if (ErrorSinceMark().empty())
        return;
    // ReadyToWrite acts on this flag later; the connection cannot be replaced here, where a
    // transaction may still be open.
    if (WriteFailureCode() == RESULT_READONLY)
        mReopenForWrites = true;
    TellTrouble(WriteTroubleLocked(), ErrorSinceMark());
}

void CTachoDatabase::TellTrouble(const std::string& trouble, const std::string& detail)
{
    // Each kind of trouble once, until a write goes through again.
    if (trouble == mTroubleTold)
        return;
    // Set before the telling: a listener that writes at once and fails the same way finds it
    // already told, and no chain of messages starts.
    mTroubleTold = trouble;
    if (trouble == kInUse)
        Tell(false, "The database " + Path() +
                        " is in use by another program; what changes meanwhile is kept and written once it is free");
    else if (detail.empty())
        Tell(false, "The database " + Path() + " " + trouble +
                        "; what changes meanwhile is kept and written once it can be opened");
    else
        Tell(false, "The database " + Path() + " cannot be written: " + trouble + " (" + detail +
                        "); what changes meanwhile is kept and written once it can be");
}

namespace
{
// The longest part of the check's report that is shown.
constexpr std::size_t kCheckReportLength = 300;
// How long the check waits for another program's lock: the user hears of it
// at once and can retry.
constexpr int kCheckBusyWaitMs = 300;

// A text that ends in a line break gives an empty last line, and an empty text gives one empty
// line; CheckReadable passes over both.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

// Collects the first column of each row. It serves the page check, whose sound answer is a single
// "ok", and also the list of table names in CreateSchema.
bool ReadCheckRow(void* user, ColumnValueList& row)
{
    auto& lines = *static_cast<std::vector<std::string>*>(user);
    if (!row.empty())
        lines.push_back(row.front().second);
    return true;
}

// A path without a slash lies in the current folder, hence ".".
std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Beside the store while it is filled from a kept file: it names that file.
std::string SalvageMark(const std::string& path)
{
    return path + ".salvage";
}

// The first free name of the form file.damaged-YYYYMMDD-hhmmss[-n].
std::string DamagedName(const std::string& path)
{
    const std::string stamp = TimeToDBString(CTime::GetCurrentTime());
    const std::string base =
        path + ".damaged" + (stamp.size() == 14 ? "-" + stamp.substr(0, 8) + "-" + stamp.substr(8) : "");
    std::string name = base;
    // The companion names have to be free as well, since MoveAside moves them along without
    // replacing anything. If ".damaged-20240305-070809" is taken, the next name tried ends in
    // "-2".
    for (int n = 2; PathExists(name) || PathExists(name + "-journal") || PathExists(name + "-wal") ||
                    PathExists(name + "-shm");
         ++n)
        name = base + "-" + IntToString(n);
    return name;
}
} // namespace

// The connection has to be closed before this. On success the path and its companion names are
// free for a new file; on failure the problem says what could not be moved.
bool CTachoDatabase::MoveAside(std::string& aside, std::string& problem)
{
    aside = DamagedName(Path());
    // The mark comes first: the program's end at any point after the move
    // leaves the kept file named, for the next start to put back.
    if (!WriteWholeFile(SalvageMark(Path()), aside) || !SyncFolder(FolderOf(Path())))
        DebugOutput("The database " + Path() + " is salvaged without a mark beside it: should the program end "
                    "meanwhile, the rest of " + aside + " is not read again\n");
    if (!MoveWithoutReplacing(Path(), aside))
    {
        // Read before the mark is deleted, since that call may change errno.
        problem = std::strerror(errno);
        DeleteFilePath(SalvageMark(Path()));
        return false;
    }
    // A journal left beside the new file would be played into it: it goes
    // with the file, or no new file is made.
    bool moved = true;
    for (const char* companion : {"-journal", "-wal", "-shm"})
        if (moved && PathExists(Path() + companion) && !MoveWithoutReplacing(Path() + companion, aside + companion))
        {
            // Adding 1 skips the dash: "-wal" becomes "its wal file". The companions after the one
            // that failed stay where they are.
            problem = std::string("its ") + (companion + 1) + " file: " + std::strerror(errno);
            moved = false;
        }
    std::string::size_type slash = Path().rfind('/');
    SyncFolder(slash == std::string::npos ? "." : Path().substr(0, slash));
    // False here means that the main file has already moved. A mark that was written stays in that
    // case, so the next start finds the kept file by it.
    return moved;
}

// Sorts the file into five outcomes. Damage is only what SQLite calls corrupt or no database, or a
// page check that does not answer "ok", and only then is the file moved. Any other failure leaves
// it in place as Busy or Unopened. Without a library or a path there is nothing to judge, and the
// store is Unusable.
CTachoDatabase::ECheck CTachoDatabase::CheckReadable(std::string& aside, std::string& cause)
{
    if (GetState() == STATE_LIBRARY_MISSING || Path().empty())
        return ECheck::Unusable;
    bool damaged = false;
    // A failed open gives a cause but is no proof of damage, so it ends as Unopened.
    if (!IsOpen())
        cause = ErrorSinceMark().empty() ? "the open failed" : ErrorSinceMark();
    else
    {
        // Every page is read: a file cut short, overwritten or of another kind fails here.
        std::vector<std::string> report;
        MarkErrors();
        SetBusyTimeout(kCheckBusyWaitMs);
        // Two answers are kept apart: ran tells whether the statement went through, the report
        // what it found. A file that is no database at all fails the statement and leaves no
        // report to read.
        bool ran = Query("PRAGMA quick_check", ReadCheckRow, &report);
        // A program that holds a write lock lets this one read but write
        // nothing: that is in use as well.
        if (ran && !report.empty() && report.front() == "ok")
        {
            ran = Query("BEGIN IMMEDIATE", {}, nullptr, nullptr);
            if (ran)
                Query("ROLLBACK", {}, nullptr, nullptr);
            else if (!LastFailureWasBusy())
            {
                // A file this program may only read is opened as before:
                // its writes fail and say so.
                ran = true;
                MarkErrors();
            }
        }
        SetBusyTimeout(DEFAULT_BUSY_TIMEOUT_MS);
        if (!ran)
        {
            cause = ErrorSinceMark();
            const int code = LastErrorCode() & 0xFF;
            // Held by another program: nothing is known of the file but that.
            if (IsBusyCode(code))
                return ECheck::Busy;
            // Another code, such as an input/output error, leaves this false, and the file stays
            // where it is.
            damaged = code == RESULT_CORRUPT || code == RESULT_NOTADB;
        }
        else if (report.empty() || report.front() != "ok")
        {
            // One line of the box: the report's own lines joined, without
            // the heading that names the only database checked.
            for (const std::string& row : report)
                for (const std::string& line : SplitLines(row))
                    if (!line.empty() && line.rfind("*** in database ", 0) != 0)
                        cause += (cause.empty() ? "" : "; ") + line;
            // An empty cause is taken as a sound file below, so a report of nothing but headings,
            // or of no rows, needs words of its own.
            if (cause.empty())
                cause = "the check of its pages failed";
            if (cause.size() > kCheckReportLength)
                cause = cause.substr(0, kCheckReportLength) + "...";
            damaged = true;
        }
    }
    if (cause.empty())
        return ECheck::Readable;
    // Unreachable or refused: the file may well be sound, so it stays, and
    // is opened again once it can be.
    if (!damaged)
        return ECheck::Unopened;
    // An open connection would go on using the moved file while looking for its journal under the
    // old name.
    Close();
    std::string problem;
    if (!MoveAside(aside, problem))
    {
        Tell(true, "The database " + Path() + " cannot be read: " + cause + ". It could not be moved aside (" +
                       problem + "); no new database is made and nothing is stored until it is mended.");
        // The connection stays closed, so the statements of CreateSchema cannot start a new file
        // at this path.
        return ECheck::Unusable;
    }
    // The path is free now: opening it starts an empty file, for CreateSchema to fill with tables.
    Reopen();
    return ECheck::KeptAside;
}

std::optional<std::string> CTachoDatabase::RecoverFrom(const std::string& kept)
{
    // The order matters: drivers may name a vehicle, and rules and downloads belong to a vehicle
    // or driver, so the owners come back before the rows that are kept or dropped by them.
    const CStoreSalvage::STable tables[] = {
        {SETTINGS_TABLE, "settings", SETTINGS_COLUMNS, std::size(SETTINGS_COLUMNS), false},
        {VEHICLE_TABLE, "vehicles", VEHICLE_COLUMNS, std::size(VEHICLE_COLUMNS), true},
        {DRIVER_TABLE, "drivers", DRIVER_COLUMNS, std::size(DRIVER_COLUMNS), true},
        {PLANNING_TABLE, "download rules", PLANNING_COLUMNS, std::size(PLANNING_COLUMNS), false},
        {DOWNLOAD_TABLE, "download history", DOWNLOAD_COLUMNS, std::size(DOWNLOAD_COLUMNS), false},
    };
    // The mark written before the move stays until the salvage is done.
    std::optional<std::string> words = CStoreSalvage::Recover(*this, kept, tables, std::size(tables));
    if (words)
    {
        // A mark left behind would make the next start salvage again over
        // what is stored meanwhile.
        const std::string mark = SalvageMark(Path());
        if (!DeleteFilePath(mark) || !SyncFolder(FolderOf(Path())))
            words->append(" The mark " + mark + " of this salvage could not be removed (" + std::strerror(errno) +
                          "): remove it before the program starts again, or that start makes the database anew "
                          "from the kept file and loses what is stored meanwhile.");
        return words;
    }
    // Stopped: no half-made store stays, and the next start finds the
    // damaged file where it was.
    PutBack(kept);
    // The connection is closed by now, and OpenChecked ends without a message.
    return std::nullopt;
}

// Deletes the store's own files before moving the kept ones back, so the caller has to be certain
// that the kept file exists. ResumeCutOffSalvage tests that, and RecoverFrom has just had it moved
// there.
bool CTachoDatabase::PutBack(const std::string& kept)
{
    Close();
    // The names have to be free, as the moves below replace nothing. A journal left from the
    // half-made store would also be played into the file put back.
    for (const char* companion : {"", "-journal", "-wal", "-shm"})
        DeleteFilePath(Path() + companion);
    bool ok = true;
    for (const char* companion : {"", "-journal", "-wal", "-shm"})
        if (PathExists(kept + companion) && !MoveWithoutReplacing(kept + companion, Path() + companion))
        {
            DebugOutput("The database " + kept + companion + " could not be put back as " + Path() + companion +
                        ": " + std::strerror(errno) + "\n");
            ok = false;
        }
    // Comes before the mark is removed, so that the moves are settled while the mark still names
    // the kept file.
    SyncFolder(FolderOf(Path()));
    // The mark goes only when each part that was there is back.
    if (ok)
        DeleteFilePath(SalvageMark(Path()));
    return ok;
}

// True lets OpenChecked go on, also in the usual case where no mark can be read. False leaves the
// store closed and the trouble told.
bool CTachoDatabase::ResumeCutOffSalvage()
{
    std::string kept;
    if (Path().empty() || GetState() == STATE_LIBRARY_MISSING || !ReadWholeFile(SalvageMark(Path()), kept))
        return true;
    // Only a file kept aside beside this one, as the move aside names it.
    const std::string prefix = Path() + ".damaged";
    // For the store "/d/TachoDB_a" the mark may name "/d/TachoDB_a.damaged-20240305-070809", but
    // not "/d/TachoDB_b" or "/d/TachoDB_a.damaged/x". The test matters because PutBack deletes the
    // store before it moves the named file.
    if (kept.compare(0, prefix.size(), prefix) != 0 || kept.find('/', prefix.size()) != std::string::npos ||
        !PathExists(kept))
    {
        // A mark that names nothing usable is dropped, and the store is opened as it stands.
        DeleteFilePath(SalvageMark(Path()));
        return true;
    }
    if (!PutBack(kept))
    {
        Tell(true, "The database " + Path() + " was being made anew from " + kept +
                       " when the program ended, and that file could not be put back; no new database is made "
                       "and nothing is stored until it is mended.");
        return false;
    }
    // PutBack closed the connection to the half-made store; the check that follows needs one to
    // the file now in its place.
    return Reopen();
}

// An empty name is allowed and gives the file "TachoDB_". An empty result means that there is no
// path, which CheckReadable takes as an unusable store.
std::string CTachoDatabase::PrepareUserDatabasePath(const std::string& user)
{
    // The name becomes part of a file name: it must not lead anywhere else.
    if (!user.empty() && !IsSinglePathComponent(user))
    {
        DebugOutput("The user name cannot be used as a file name; the user's database is not opened\n");
        return "";
    }
    std::string folder = GetDataFolder() + "/Database";
    if (!CreateDirectoryRecursively(folder))
    {
        DebugOutput("The database folder could not be created: " + folder + "\n");
        return "";
    }
    return folder + "/TachoDB_" + user;
}

// A transaction keeps one hold from BeginTransaction to its commit or rollback, so both ends have
// to run on the same thread.
void CTachoDatabase::Lock() { mLock.lock(); }
void CTachoDatabase::Unlock() { mLock.unlock(); }

namespace
{
// The name is made from the depth before a begin raises it and after an end lowers it, so both
// ends agree: the first nested level is "nested1" each time.
std::string SavepointName(int depth)
{
    return "nested" + IntToString(depth);
}
} // namespace

// On success the lock stays held until CommitTransaction or RollbackTransaction; on failure it is
// given back here and the caller must call neither.
bool CTachoDatabase::BeginTransaction()
{
    Lock();
    // Inside a CWriteScope the outermost scope has set the mark and will report. Called on its
    // own, this method does both itself.
    if (mWriteDepth == 0)
        MarkErrors();
    // Once the library has ended the outer transaction by itself (disk full,
    // I/O error), a savepoint would begin a transaction of its own and
    // commit on its release: the caller's work would be half applied.
    bool ok = mTransactionDepth == 0 ? CSQLiteDatabase::BeginTransaction()
                                     : InTransaction() && Savepoint(SavepointName(mTransactionDepth));
    if (!ok)
    {
        if (mWriteDepth == 0)
            NoteWrite(false, false);
        Unlock();
        return false;
    }
    ++mTransactionDepth;
    return true;
}

bool CTachoDatabase::CommitTransaction()
{
    CWriteScope write(*this);
    if (mTransactionDepth == 0)
        return false;
    // Lowered first, so that the savepoint gets the name it was made under and NoteWrite sees
    // depth 0 after the outermost commit.
    --mTransactionDepth;
    bool ok;
    if (mTransactionDepth == 0)
    {
        ok = CSQLiteDatabase::CommitTransaction();
        // A commit that fails, for instance on a lock, can leave SQLite's transaction open; the
        // rollback closes it, to match the depth already lowered.
        if (!ok)
            CSQLiteDatabase::RollbackTransaction();
    }
    else
    {
        std::string name = SavepointName(mTransactionDepth);
        ok = ReleaseSavepoint(name);
        // Only the work of this level is undone; the transaction around it goes on, and its owner
        // decides from the result.
        if (!ok)
            RollbackToSavepoint(name);
    }
    // The scope at the top has a hold of its own, so Outcome still runs under the lock.
    Unlock(); // the hold of BeginTransaction
    return write.Outcome(ok);
}

bool CTachoDatabase::RollbackTransaction()
{
    CHold hold(*this);
    // With no transaction open there is no hold from BeginTransaction to give back, so this
    // returns before the Unlock below.
    if (mTransactionDepth == 0)
        return false;
    --mTransactionDepth;
    bool ok = mTransactionDepth == 0 ? CSQLiteDatabase::RollbackTransaction()
                                     : RollbackToSavepoint(SavepointName(mTransactionDepth));
    Unlock();
    return ok;
}

// A null store is allowed: the transaction then never began, Commit gives false and Rollback does
// nothing.
CTachoDatabase::CTransaction::CTransaction(CTachoDatabase* store)
    : mStore(store), mBegan(store && store->BeginTransaction())
{
}

// Undoes whatever was not committed; the early returns of SaveObject rely on it.
CTachoDatabase::CTransaction::~CTransaction()
{
    Rollback();
}

bool CTachoDatabase::CTransaction::Commit()
{
    if (!mBegan)
        return false;
    // Cleared before the commit, because CommitTransaction ends its level even when it fails. A
    // rollback from the destructor would then hit the transaction around this one.
    mBegan = false;
    return mStore->CommitTransaction();
}

void CTachoDatabase::CTransaction::Rollback()
{
    if (mBegan)
        mStore->RollbackTransaction();
    mBegan = false;
}

void CTachoDatabase::CreateSchema()
{
    auto integer = [](const char* name) { return SColumn{name, COLUMN_INTEGER, CONSTRAINT_NONE}; };
    auto text = [](const char* name) { return SColumn{name, COLUMN_TEXT, CONSTRAINT_NONE}; };
    const SColumn id{"ID", COLUMN_INTEGER, CONSTRAINT_PRIMARY_KEY};

    // In a file that holds some of the tables, one made anew here was lost.
    std::vector<std::string> names;
    // Read before any table is made: afterwards a table that was missing could not be told from
    // one that was there.
    Query("SELECT name FROM sqlite_master WHERE type='table'", ReadCheckRow, &names);
    const std::set<std::string> before(names.begin(), names.end());
    const char* const tables[] = {VEHICLE_TABLE, DRIVER_TABLE, PLANNING_TABLE, DOWNLOAD_TABLE, SETTINGS_TABLE};
    bool anyStored = false;
    for (const char* table : tables)
        anyStored = anyStored || before.count(table) != 0;

    CWriteScope write(*this);
    // With &= the work goes on after a failure, so one table that cannot be made does not keep the
    // others from being tried.
    bool ok = true;
    ok &= CreateTable(VEHICLE_TABLE, {id, text("Name"), text("VIN"), text("LicensePlate"), text("InstallationDate"),
        text("AutoDownload"), text("LastAuthentication"), text("TachoKind"), text("TachoInited"),
        text("AutoExport")});
    ok &= CreateTable(DRIVER_TABLE, {id, text("Name"), text("Surname"), text("CardID"), text("CurrentVehicleID"),
        integer("IsDriver"), text("InstallationDate"), text("AutoDownload"), text("AutoExport")});
    // DownloadType holds the download-type text; an INTEGER column keeps a
    // text that is no plain integer unchanged.
    ok &= CreateTable(PLANNING_TABLE, {id, integer("ObjectType"), integer("ObjectID"), integer("PlanningType"),
        integer("Day"), integer("Hour"), integer("Minute"), integer("Second"), integer("DownloadType")});
    ok &= CreateTable(DOWNLOAD_TABLE, {id, integer("ObjectType"), integer("ObjectID"), integer("Status"),
        integer("NrRetries"), text("StartTimestamp"), text("ModifiedTimestamp"), text("Trigger"),
        text("DownloadDescription")});
    // The three export columns stand last here as well, where SQLite appends them when they are
    // added to an older file, so both kinds of file have the same column order.
    ok &= CreateTable(SETTINGS_TABLE, {id, text("Username"), text("Password"), text("Server"), text("ServerPort"),
        text("LastExportPath"), text("LastCompanyCard"), text("AutoExportTrigger"), text("AutoExportPath"),
        text("AutoExportLastTime"), integer("ExportTimeLimit"), integer("ExportTimeLimitDays"),
        integer("ExportFileDateFirst")});

    // Older files lack the export columns.
    ok &= AddColumnIfMissing(SETTINGS_TABLE, integer("ExportTimeLimit"));
    ok &= AddColumnIfMissing(SETTINGS_TABLE, integer("ExportTimeLimitDays"));
    ok &= AddColumnIfMissing(SETTINGS_TABLE, integer("ExportFileDateFirst"));
    write.Outcome(ok);

    // With none of the five tables there before, the file is a new one, and tables made in it are
    // no loss to tell.
    if (!anyStored || !IsOpen())
        return;
    for (const char* table : tables)
        if (before.count(table) == 0 && IsTableStored(table))
            Tell(false, std::string("The table ") + table + " was missing from the database " + Path() +
                            " and has been made anew, empty: what it held is lost" +
                            (table == PLANNING_TABLE ? " (the download rules)" : ""));
}

bool CTachoDatabase::IsTableStored(const char* table)
{
    bool exists = false;
    return Exists("sqlite_master", "type='table' AND name=?", {table}, exists);
}

void CTachoDatabase::InitVehicleRow(ColumnValueList& row) { InitRow(row, VEHICLE_COLUMNS); }
void CTachoDatabase::InitDriverRow(ColumnValueList& row) { InitRow(row, DRIVER_COLUMNS); }
void CTachoDatabase::InitPlanningRow(ColumnValueList& row) { InitRow(row, PLANNING_COLUMNS); }
void CTachoDatabase::InitDownloadRow(ColumnValueList& row) { InitRow(row, DOWNLOAD_COLUMNS); }
void CTachoDatabase::InitSettingsRow(ColumnValueList& row) { InitRow(row, SETTINGS_COLUMNS); }

// Vehicles, drivers and rules

bool CTachoDatabase::SelectByID(const char* table, int id, ColumnValueList& row)
{
    {
        CHold hold(*this);
        // The row passed in says which columns to read and has to contain ID, since an ID left
        // empty is the only sign of a missing row. IsVehicleStored and IsDriverStored pass nothing
        // else.
        SelectRow(table, {"ID", IntToString(id)}, row);
    }
    // No row, or a failed select, leaves the ID empty.
    return !Value(row, "ID").empty();
}

// Needs the transaction that SaveObject opens: the object's row and its rules are several
// statements. The object's row is written first, and if that fails the rules are not touched.
bool CTachoDatabase::WriteObject(const char* table, CSchedulable& object, bool stored, ColumnValueList values)
{
    std::vector<int> ruleIDs;
    // A null rule gets an entry too, so that the ids and the rules stay in step when they are put
    // back below.
    for (const CPlanning* rule : object.GetPlannings())
        ruleIDs.push_back(rule ? rule->GetID() : -1);
    bool ok;
    {
        CHold hold(*this);
        if (stored)
            ok = Update(table, values, {{"ID", IntToString(object.GetID())}});
        else
            ok = Insert(table, WithID(object.GetID(), std::move(values)));
    }
    ok = ok && SavePlannings(&object);
    if (!ok)
    {
        // The caller rolls the rows back, so the rules keep the ids they had.
        auto id = ruleIDs.begin();
        // SavePlannings gives each rule the id of its new row as it goes, and a rollback takes
        // those rows away. The walk relies on the object's list being the same as above.
        for (CPlanning* rule : object.GetPlannings())
            if (rule)
                rule->SetID(*id++);
            else
                ++id;
    }
    return ok;
}

// Updates the row if the id is stored and inserts it if not; isStored picks the look-up for the
// table. When it returns early or with false, the transaction's destructor rolls back.
bool CTachoDatabase::SaveObject(const char* table, CSchedulable& object, bool (CTachoDatabase::*isStored)(int),
    ColumnValueList values)
{
    // The object and its rules go in together or not at all.
    CTransaction transaction(this);
    if (!transaction.Began())
        return false;
    // SelectByID answers false both for no row and for a failed select. The count of failures
    // tells them apart; otherwise a failed look-up would lead to an insert of an id that may
    // exist.
    const unsigned failures = FailureCount();
    bool stored = (this->*isStored)(object.GetID());
    // A look-up that failed is no missing row.
    if (FailureCount() != failures)
        return false;
    return WriteObject(table, object, stored, std::move(values)) && transaction.Commit();
}

bool CTachoDatabase::IsVehicleStored(int id)
{
    ColumnValueList row = {{"ID", ""}};
    return SelectByID(VEHICLE_TABLE, id, row);
}

bool CTachoDatabase::IsDriverStored(int id)
{
    ColumnValueList row = {{"ID", ""}};
    return SelectByID(DRIVER_TABLE, id, row);
}

// The list passes through as an untyped pointer, so the reader has to cast it to the very type the
// caller gave: a list of CVehicle pointers for ReadVehicleRow, of CDriver pointers for
// ReadDriverRow.
bool CTachoDatabase::SelectAllByName(const char* table, const ColumnValueList& columns, RowCallback reader,
    void* list)
{
    CHold hold(*this);
    return SelectRows(table, {"", ""}, columns, reader, list, "Name", true);
}

// Null when the row is missing or could not be read. The caller owns the vehicle, whose rules come
// from a second select.
CVehicle* CTachoDatabase::LoadVehicle(int id)
{
    ColumnValueList row;
    InitVehicleRow(row);
    if (!SelectByID(VEHICLE_TABLE, id, row))
        return nullptr;
    CVehicle* vehicle = VehicleFromRow(row);
    LoadPlannings(vehicle);
    return vehicle;
}

bool CTachoDatabase::SaveVehicle(CVehicle* vehicle)
{
    if (!vehicle)
        return false;
    // Opened before the transaction inside SaveObject and closed after it, so the result is
    // reported once the commit is through or the rows are rolled back.
    CWriteScope write(*this);
    return write.Outcome(
        SaveObject(VEHICLE_TABLE, *vehicle, &CTachoDatabase::IsVehicleStored, VehicleValues(*vehicle)));
}

// The result is never null, and the caller owns both the list and the vehicles. After a failed
// select it holds what was read until then, and complete is false. The vehicles come without their
// rules.
std::list<CVehicle*>* CTachoDatabase::LoadAllVehicles(bool* complete)
{
    auto* vehicles = new std::list<CVehicle*>();
    ColumnValueList columns;
    InitVehicleRow(columns);
    bool ok = SelectAllByName(VEHICLE_TABLE, columns, ReadVehicleRow, vehicles);
    if (complete)
        *complete = ok;
    return vehicles;
}

bool CTachoDatabase::ReadVehicleRow(void* list, ColumnValueList& row)
{
    static_cast<std::list<CVehicle*>*>(list)->push_back(VehicleFromRow(row));
    return true;
}

CDriver* CTachoDatabase::LoadDriver(int id)
{
    ColumnValueList row;
    InitDriverRow(row);
    if (!SelectByID(DRIVER_TABLE, id, row))
        return nullptr;
    CDriver* driver = DriverFromRow(row);
    LoadPlannings(driver);
    return driver;
}

bool CTachoDatabase::SaveDriver(CSchedulable* object)
{
    // The cast gives null for a null object and also for one that is no driver, so one test
    // refuses both.
    auto* driver = dynamic_cast<CDriver*>(object);
    if (!driver)
        return false;
    CWriteScope write(*this);
    return write.Outcome(SaveObject(DRIVER_TABLE, *driver, &CTachoDatabase::IsDriverStored, DriverValues(*driver)));
}

std::list<CDriver*>* CTachoDatabase::LoadAllDrivers(bool* complete)
{
    auto* drivers = new std::list<CDriver*>();
    ColumnValueList columns;
    InitDriverRow(columns);
    bool ok = SelectAllByName(DRIVER_TABLE, columns, ReadDriverRow, drivers);
    if (complete)
        *complete = ok;
    return drivers;
}

bool CTachoDatabase::ReadDriverRow(void* list, ColumnValueList& row)
{
    static_cast<std::list<CDriver*>*>(list)->push_back(DriverFromRow(row));
    return true;
}

// Finds the rules by the object's id and kind together. The object's id therefore has to be set
// before the call.
bool CTachoDatabase::LoadPlannings(CSchedulable* object)
{
    if (!object)
        return false;
    ColumnValueList columns;
    InitPlanningRow(columns);
    std::list<CPlanning*> rules;
    bool ok;
    {
        CHold hold(*this);
        ok = SelectRowsWhere(PLANNING_TABLE, OBJECT_CONDITION, {IntToString(object->GetID()), ObjectTypeText(*object)},
            columns, ReadPlanningRow, &rules);
    }
    // Attached only after the select has ended and the lock is released. If the select fails, the
    // rules read before that are still attached.
    for (CPlanning* rule : rules)
        object->AddPlanning(rule);
    return ok;
}

bool CTachoDatabase::ReadPlanningRow(void* list, ColumnValueList& row)
{
    int id = IntValue(row, "ID");
    int day = IntValue(row, "Day");
    int hour = IntValue(row, "Hour");
    int minute = IntValue(row, "Minute");
    int second = IntValue(row, "Second");
    CPlanning* rule = nullptr;
    // The stored kind decides which class is made. For a daily rule the Day column is read but not
    // passed on.
    switch (IntValue(row, "PlanningType"))
    {
    case PLANNING_DAY: rule = new CPlanningDay(id, hour, minute, second); break;
    case PLANNING_WEEK: rule = new CPlanningWeek(id, day, hour, minute, second); break;
    case PLANNING_MONTH: rule = new CPlanningMonth(id, day, hour, minute, second); break;
    default: return true; // an unknown kind is skipped
    }
    rule->SetDownloadType(Value(row, "DownloadType"));
    static_cast<std::list<CPlanning*>*>(list)->push_back(rule);
    return true;
}

// Replaces the rules as a whole: the old rows are deleted and each rule is inserted anew, so its
// id changes with each save. The transaction of SaveObject makes the delete and the inserts one
// step.
bool CTachoDatabase::SavePlannings(CSchedulable* object)
{
    if (!object)
        return false;
    CWriteScope write(*this);
    DeletePlannings(object);
    // The list is copied but its pointers are not, so SetID below acts on the object's own rules.
    const std::list<CPlanning*> rules = object->GetPlannings();
    bool ok = true;
    for (CPlanning* rule : rules)
    {
        if (!ok)
            break;
        if (!rule)
            continue;
        int day = 0;
        // The class and the reported kind both have to match, or day 0 is stored: a weekly rule
        // for day 3 stores 3, a daily one 0.
        if (auto week = dynamic_cast<const CPlanningWeek*>(rule); week && rule->GetPlanningType() == PLANNING_WEEK)
            day = week->GetDay();
        else if (auto month = dynamic_cast<const CPlanningMonth*>(rule);
                 month && rule->GetPlanningType() == PLANNING_MONTH)
            day = month->GetDay();
        ColumnValueList values = {
            {"ObjectType", ObjectTypeText(*object)},
            {"ObjectID", IntToString(object->GetID())},
            {"PlanningType", IntToString(rule->GetPlanningType())},
            {"Day", IntToString(day)},
            {"Hour", IntToString(rule->GetStartHour())},
            {"Minute", IntToString(rule->GetStartMinute())},
            {"Second", IntToString(rule->GetStartSecond())},
            {"DownloadType", rule->GetDownloadType()},
        };
        // Held from the insert to the reading of its row id: an insert from another thread in
        // between would give this rule the id of a foreign row.
        CHold hold(*this);
        ok = Insert(PLANNING_TABLE, values);
        // A rule whose insert failed has no row.
        rule->SetID(ok ? GetLastInsertRowId() : -1);
    }
    return write.Outcome(ok);
}

// A null object has no rules, so this is a success, unlike in SavePlannings. The kind is part of
// the condition, or deleting the rules of vehicle 5 would take those of driver 5 too.
bool CTachoDatabase::DeletePlannings(CSchedulable* object)
{
    if (!object)
        return true;
    CWriteScope write(*this);
    return write.Outcome(Delete(PLANNING_TABLE,
        {{"ObjectID", IntToString(object->GetID())}, {"ObjectType", ObjectTypeText(*object)}}));
}

// Download jobs and settings

CDownloadJob* CTachoDatabase::GetLastDownload(CSchedulable*)
{
    return nullptr;
}

// Null only for a null object; one without downloads gives an empty list. The caller owns the list
// and the jobs.
std::list<CDownloadJob*>* CTachoDatabase::LoadDownloads(CSchedulable* object)
{
    if (!object)
        return nullptr;
    auto* jobs = new std::list<CDownloadJob*>();
    ColumnValueList columns;
    InitDownloadRow(columns);
    CHold hold(*this);
    SelectRowsWhere(DOWNLOAD_TABLE, OBJECT_CONDITION_NEWEST_FIRST,
        {IntToString(object->GetID()), ObjectTypeText(*object)}, columns, ReadDownloadRow, jobs);
    return jobs;
}

bool CTachoDatabase::ReadDownloadRow(void* list, ColumnValueList& row)
{
    auto* job = new CDownloadJob();
    job->SetID(IntValue(row, "ID"));
    job->SetObjectType(static_cast<Download_Type>(IntValue(row, "ObjectType")));
    job->SetObjectID(IntValue(row, "ObjectID"));
    job->SetStatus(static_cast<Download_Status>(IntValue(row, "Status")));
    job->SetNrRetries(IntValue(row, "NrRetries"));
    job->SetStartTimestamp(TimeValue(row, "StartTimestamp"));
    job->SetModifiedTimestamp(TimeValue(row, "ModifiedTimestamp"));
    job->SetTrigger(Value(row, "Trigger"));
    job->SetDownloadDescription(Value(row, "DownloadDescription"));
    static_cast<std::list<CDownloadJob*>*>(list)->push_back(job);
    return true;
}

bool CTachoDatabase::SaveDownload(CDownloadJob* job)
{
    if (!job)
        return false;
    CWriteScope write(*this);
    if (job->IsStored())
        return write.Outcome(Update(DOWNLOAD_TABLE, DownloadValues(*job), {{"ID", IntToString(job->GetID())}}));
    bool ok = Insert(DOWNLOAD_TABLE, DownloadValues(*job));
    // The scope's lock still covers this, so the id belongs to the insert just made. A later
    // update finds the row by it; after a failed insert the job keeps the id it had.
    if (ok)
        job->SetID(GetLastInsertRowId());
    return write.Outcome(ok);
}

// With no row stored the new object keeps the values it was constructed with, so the result is
// never null. The caller owns it, and complete tells an empty table from a failed read.
CAppSettings* CTachoDatabase::LoadSettings(bool* complete)
{
    ColumnValueList columns;
    InitSettingsRow(columns);
    auto* settings = new CAppSettings();
    CHold hold(*this);
    const bool ok = SelectRowsWhere(SETTINGS_TABLE, "", {}, columns, ReadSettingsRow, settings);
    if (complete)
        *complete = ok;
    return settings;
}

bool CTachoDatabase::ReadSettingsRow(void* object, ColumnValueList& row)
{
    auto* settings = static_cast<CAppSettings*>(object);
    // SaveSettings reads this id back to choose between updating the row and inserting one.
    settings->SetDBID(IntValue(row, "ID"));
    settings->SetZolvexUsername(Value(row, "Username"));
    settings->SetZolvexMD5Password(Value(row, "Password"));
    settings->SetZolvexServer(Value(row, "Server"));
    settings->SetZolvexServerPort(Value(row, "ServerPort"));
    settings->SetLastExportPath(Value(row, "LastExportPath"));
    settings->SetLastCompanyCard(Value(row, "LastCompanyCard"));
    settings->SetAutoExportPath(Value(row, "AutoExportPath"));
    settings->SetAutoExportTrigger(Value(row, "AutoExportTrigger"));
    settings->SetAutoExportLastTime(Value(row, "AutoExportLastTime"));
    settings->SetExportTimeLimit(BoolValue(row, "ExportTimeLimit"));
    settings->SetExportTimeLimitDays(IntValue(row, "ExportTimeLimitDays"));
    settings->SetExportFileDateFirst(BoolValue(row, "ExportFileDateFirst"));
    return true;
}

bool CTachoDatabase::SaveSettings(CAppSettings* settings)
{
    if (!settings)
        return false;
    CWriteScope write(*this);
    bool found = false;
    CAppSettings* stored = LoadSettings(&found);
    // The id -1 means that no row was read, and so leads to an insert further down.
    int storedID = stored->GetDBID();
    const ColumnValueList values = SettingsValues(*settings);
    // Settings as stored already are no write: a store that cannot be
    // written is not taken as written again for them.
    const bool same = storedID != -1 && SettingsValues(*stored) == values;
    // Freed here, ahead of the returns below; the id and the comparison were taken from it before.
    delete stored;
    // A row that could not be looked up may well be there: no second one.
    if (!found)
        return write.Outcome(false);
    if (same)
        return write.Outcome(true);
    if (storedID != -1)
        return write.Outcome(Update(SETTINGS_TABLE, values, {{"ID", IntToString(storedID)}}));
    // Without an ID, so SQLite numbers the row. It is reached only after a look-up that worked and
    // found none, which keeps the settings to a single row.
    return write.Outcome(Insert(SETTINGS_TABLE, values));
}
