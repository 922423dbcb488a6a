/*
 * Runs SQLite through function pointers looked up when an object is built. The table helpers write
 * the SQL text and pass their values separately to Run, which prepares, binds and steps the
 * statement and hands rows to a callback. Run keeps prepared statements in mStatements under their
 * exact text, so Close has to finalize them before it closes the connection. Table names, column
 * names and conditions enter the SQL text unchanged, so callers must pass valid SQL there. Errors
 * are counted in mFailures, with the first one since the last mark kept apart from the latest.
 */
#include "store/CSQLiteDatabase.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <type_traits>

#include "platform/DebugOutput.h"
#include "base/StringHelpers.h"

ZOLVEX_DEFINE_ALLOC(CSQLiteDatabase)

namespace
{
// The few result codes and flags of the library that the layer needs.
constexpr int SQLITE_OK = 0;
constexpr int SQLITE_ROW = 100;
constexpr int SQLITE_DONE = 101;
constexpr int SQLITE_OPEN_READWRITE_CREATE = 0x02 | 0x04;
// Lets an attached file be named as "file:" with parameters (read-only, say).
constexpr int SQLITE_OPEN_URI = 0x40;
// Makes the library copy a bound text before the call returns.
const auto SQLITE_TRANSIENT = reinterpret_cast<void (*)(void*)>(static_cast<std::intptr_t>(-1));

using OpenFunction = int (*)(const char*, void**, int, const char*);
using CloseFunction = int (*)(void*);
using ExecFunction = int (*)(void*, const char*, int (*)(void*, int, char**, char**), void*, char**);
using FreeFunction = void (*)(void*);
using LastRowIdFunction = std::int64_t (*)(void*);
using PrepareFunction = int (*)(void*, const char*, int, void**, const char**);
using BindTextFunction = int (*)(void*, int, const char*, int, void (*)(void*));
using StepFunction = int (*)(void*);
using ColumnCountFunction = int (*)(void*);
using ColumnNameFunction = const char* (*)(void*, int);
using ColumnTextFunction = const unsigned char* (*)(void*, int);
using ColumnBytesFunction = int (*)(void*, int);
using FinalizeFunction = int (*)(void*);
using ErrorMessageFunction = const char* (*)(void*);
using BusyTimeoutFunction = int (*)(void*, int);
using ResetFunction = int (*)(void*);
using AutocommitFunction = int (*)(void*);
using TotalChangesFunction = int (*)(void*);
using ErrorCodeFunction = int (*)(void*);
// Not a result code of the library: a row callback stopped the query.
constexpr int QUERY_ABORTED = -1;

// The trailing blank separates the word from a constraint after it. An unlisted type gives no
// word, which SQLite accepts as a column without a declared type.
const char* TypeWord(EColumnType type)
{
    switch (type)
    {
    case COLUMN_INTEGER: return "INTEGER ";
    case COLUMN_REAL: return "REAL ";
    case COLUMN_TEXT: return "TEXT ";
    case COLUMN_BLOB: return "BLOB ";
    }
    return "";
}

const char* ConstraintWord(EColumnConstraint constraint)
{
    switch (constraint)
    {
    case CONSTRAINT_PRIMARY_KEY: return "PRIMARY KEY ";
    case CONSTRAINT_UNIQUE: return "UNIQUE ";
    case CONSTRAINT_NONE: break;
    }
    return "";
}

// "a=? AND b=?" for the keys, with their values appended in order.
std::string KeyCondition(const ColumnValueList& keys, std::vector<std::string>& values)
{
    std::string text;
    for (const auto& [column, value] : keys)
    {
        if (!text.empty())
            text += " AND ";
        text += column + "=?";
        // Appended behind what values already holds: in Update the SET values come first and the
        // key values after them, matching the order of the question marks.
        values.push_back(value);
    }
    return text;
}

std::string ColumnNames(const ColumnValueList& columns)
{
    std::string text;
    for (const auto& column : columns)
    {
        if (!text.empty())
            text += ",";
        text += column.first;
    }
    return text;
}

// Receives the first column of the first row from ReadFirstValue. seen tells a row with an empty
// value from no row at all.
struct SFirstValue
{
    bool seen = false;
    std::string value;
};

// The file holds the password digest: a file found readable by others is
// made owner-only.
void TightenToOwnerOnly(const std::string& path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO. The check and the change both use this
    // descriptor, so they act on the same file even if the path is replaced meanwhile.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    // Mode 0644 has 0044 in the group and other bits, so it is changed to 0644 & 0700 = 0600; a
    // file at 0600 is left as it is.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0 &&
        ::fchmod(fd, info.st_mode & 0700) != 0)
        DebugOutput("The database file could not be made owner-only\n");
    ::close(fd);
}

// Returns true for later rows as well, because false would make Run log an aborted query and fail.
bool ReadFirstValue(void* user, ColumnValueList& row)
{
    auto& first = *static_cast<SFirstValue*>(user);
    if (!first.seen && !row.empty())
    {
        first.seen = true;
        first.value = row.front().second;
    }
    return true;
}
} // namespace

// The signatures must match the library's own, since dlsym gives untyped addresses. LoadLibrary
// sets mFunctions only after the required slots are filled, so a non-null mFunctions means that
// each slot but totalChanges can be called.
struct SSQLiteFunctions
{
    OpenFunction open = nullptr;
    CloseFunction close = nullptr;
    ExecFunction exec = nullptr;
    FreeFunction free = nullptr;
    LastRowIdFunction lastInsertRowId = nullptr;
    PrepareFunction prepare = nullptr;
    BindTextFunction bindText = nullptr;
    StepFunction step = nullptr;
    ColumnCountFunction columnCount = nullptr;
    ColumnNameFunction columnName = nullptr;
    ColumnTextFunction columnText = nullptr;
    ColumnBytesFunction columnBytes = nullptr;
    FinalizeFunction finalize = nullptr;
    ErrorMessageFunction errorMessage = nullptr;
    BusyTimeoutFunction busyTimeout = nullptr;
    ResetFunction reset = nullptr;
    ResetFunction clearBindings = nullptr;
    AutocommitFunction getAutocommit = nullptr;
    ErrorCodeFunction errorCode = nullptr;
    // Optional: without it every write that ran counts as a change.
    TotalChangesFunction totalChanges = nullptr;
};

// A missing library or a failed open does not throw; it shows in mState. The object then has a
// null mDatabase, on which Run and Execute return false.
CSQLiteDatabase::CSQLiteDatabase(std::string path, std::string libraryName) : mPath(std::move(path))
{
    if (!LoadLibrary(libraryName))
    {
        mState = STATE_LIBRARY_MISSING;
        return;
    }
    Open();
}

bool CSQLiteDatabase::Open()
{
    // An empty path would make the library open a temporary database.
    bool usable = !mPath.empty();
    if (usable && ::access(mPath.c_str(), F_OK) != 0)
    {
        // The library would create the file world-readable; it holds the
        // password digest, so it is made owner-only first.
        int fd = ::open(mPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // O_EXCL makes the creation fail if another process was quicker. That is no error here:
        // the mode is tightened next, and the library opens the file that is there.
        if (fd >= 0)
            ::close(fd);
    }
    if (usable)
        TightenToOwnerOnly(mPath);
    void* database = nullptr;
    // The store's own path is always a plain path.
    const int flags = SQLITE_OPEN_READWRITE_CREATE | (mPath.rfind("file:", 0) == 0 ? 0 : SQLITE_OPEN_URI);
    // An unusable path skips the library and takes the failure branch with -1.
    int result = usable ? mFunctions->open(mPath.c_str(), &database, flags, nullptr) : -1;
    if (result != SQLITE_OK)
    {
        MarkErrors();
        mLastErrorCode = result;
        // SQLite usually hands out a connection even when the open fails. It holds the error text
        // and still has to be closed, so the text is copied first.
        if (database)
        {
            const char* message = mFunctions->errorMessage(database);
            mErrorSinceMark = message ? message : "";
            mFunctions->close(database);
        }
        DebugOutput("An error occured during opening of database\n");
        mState = STATE_OPEN_FAILED;
        return false;
    }
    mDatabase = database;
    mState = STATE_OPEN;
    // A write that meets another connection's transaction waits for it.
    mFunctions->busyTimeout(mDatabase, DEFAULT_BUSY_TIMEOUT_MS);
    return true;
}

// Compare only values taken on the same open connection: the library's total starts again at 0 on
// a new one. The fallback counter also rises for statements such as BEGIN that change no row.
long long CSQLiteDatabase::ChangeCount() const
{
    if (!mDatabase || !mFunctions->totalChanges)
        return mChangesWithout;
    return mFunctions->totalChanges(mDatabase);
}

void CSQLiteDatabase::SetBusyTimeout(int milliseconds)
{
    if (mDatabase)
        mFunctions->busyTimeout(mDatabase, milliseconds);
}

// A second call has no effect, as the cache is then empty and mDatabase is null.
void CSQLiteDatabase::Close()
{
    // Every kept statement is finalized first, so the close succeeds.
    for (auto& [text, prepared] : mStatements)
        mFunctions->finalize(prepared);
    mStatements.clear();
    if (mDatabase)
        mFunctions->close(mDatabase);
    mDatabase = nullptr;
    // A closed object must not look open; STATE_LIBRARY_MISSING is kept, because it names the
    // deeper cause.
    if (mState == STATE_OPEN)
        mState = STATE_OPEN_FAILED;
}

bool CSQLiteDatabase::Reopen()
{
    // This works without a library too: there are no statements and no connection, so Close uses
    // no function pointer and the test below gives false.
    Close();
    return mFunctions && Open();
}

CSQLiteDatabase::~CSQLiteDatabase()
{
    // The order matters: Close calls the library through mFunctions, so the table is deleted after
    // it and the library is unloaded last.
    if (mFunctions)
        Close();
    delete mFunctions;
    if (mLibrary)
        ::dlclose(mLibrary);
}

bool CSQLiteDatabase::LoadLibrary(const std::string& libraryName)
{
    // RTLD_NOW makes a library with unresolved symbols fail here and not in the middle of a query;
    // RTLD_LOCAL keeps its names out of the symbol lookup of other libraries.
    mLibrary = ::dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mLibrary)
        return false;
    auto functions = new SSQLiteFunctions();
    bool complete = true;
    // The slot's own type picks the cast. Once one name is missing, complete stays false whatever
    // is found afterwards.
    auto resolve = [&](auto& target, const char* name) {
        target = reinterpret_cast<std::remove_reference_t<decltype(target)>>(::dlsym(mLibrary, name));
        complete = complete && target;
    };
    resolve(functions->open, "sqlite3_open_v2");
    resolve(functions->close, "sqlite3_close");
    resolve(functions->exec, "sqlite3_exec");
    resolve(functions->free, "sqlite3_free");
    resolve(functions->lastInsertRowId, "sqlite3_last_insert_rowid");
    resolve(functions->prepare, "sqlite3_prepare_v2");
    resolve(functions->bindText, "sqlite3_bind_text");
    resolve(functions->step, "sqlite3_step");
    resolve(functions->columnCount, "sqlite3_column_count");
    resolve(functions->columnName, "sqlite3_column_name");
    resolve(functions->columnText, "sqlite3_column_text");
    resolve(functions->columnBytes, "sqlite3_column_bytes");
    resolve(functions->finalize, "sqlite3_finalize");
    resolve(functions->errorMessage, "sqlite3_errmsg");
    resolve(functions->busyTimeout, "sqlite3_busy_timeout");
    resolve(functions->reset, "sqlite3_reset");
    resolve(functions->clearBindings, "sqlite3_clear_bindings");
    resolve(functions->getAutocommit, "sqlite3_get_autocommit");
    resolve(functions->errorCode, "sqlite3_errcode");
    functions->totalChanges = reinterpret_cast<TotalChangesFunction>(::dlsym(mLibrary, "sqlite3_total_changes"));
    if (!complete)
    {
        delete functions;
        ::dlclose(mLibrary);
        // Cleared so that the destructor does not close the handle a second time.
        mLibrary = nullptr;
        return false;
    }
    mFunctions = functions;
    return true;
}

void CSQLiteDatabase::LogError(const char* message, int code)
{
    // The counters are equal only until the first error after MarkErrors. With both at 3, that
    // error stores its text and code and raises mFailures to 4; the next finds 4 against 3 and
    // changes only mLastErrorCode.
    if (mFailures == mMark)
    {
        mErrorSinceMark = message ? message : "";
        mErrorCodeSinceMark = code;
    }
    ++mFailures;
    mLastErrorCode = code;
    DebugOutput(std::string("SQLITE error: ") + (message ? message : "") + "\n");
}

void CSQLiteDatabase::MarkErrors()
{
    mMark = mFailures;
    mErrorSinceMark.clear();
    mErrorCodeSinceMark = 0;
}

bool CSQLiteDatabase::Execute(const std::string& statement)
{
    if (!mDatabase)
        return false;
    char* error = nullptr;
    int result = mFunctions->exec(mDatabase, statement.c_str(), nullptr, nullptr, &error);
    if (result == SQLITE_OK)
        return true;
    // The library allocates this text, so it goes back through sqlite3_free and not through the C
    // heap. Without one, the connection's own message is logged.
    LogError(error ? error : mFunctions->errorMessage(mDatabase), result);
    if (error)
        mFunctions->free(error);
    return false;
}

// SQLite switches autocommit off while a transaction is open. Some errors make it roll back by
// itself, which this question notices and a flag kept here would not.
bool CSQLiteDatabase::InTransaction() const
{
    return mDatabase && mFunctions->getAutocommit(mDatabase) == 0;
}

// The statement text is the cache key, so calls that differ only in their values share one
// prepared statement. On false, rows already given to the callback are not taken back. The
// callback must not call Close or Reopen: the running statement is outside the cache, and Close
// would not finalize it.
bool CSQLiteDatabase::Run(const std::string& statement, const std::vector<std::string>& values,
    RowCallback callback, void* user, bool keep)
{
    if (!mDatabase)
        return false;
    StatementCache::node_type kept;
    // Taken out of the cache while it runs, so a callback that runs the same text gets a statement
    // of its own and does not reset the one being stepped.
    if (keep)
        kept = mStatements.extract(statement);
    void* prepared = kept.empty() ? nullptr : kept.mapped();
    // Empty text or a mere comment prepares with SQLITE_OK but yields no statement, so the pointer
    // is tested as well.
    if (!prepared &&
        (mFunctions->prepare(mDatabase, statement.c_str(), -1, &prepared, nullptr) != SQLITE_OK || !prepared))
    {
        // Logged before another library call can replace the connection's message and code.
        LogError(mFunctions->errorMessage(mDatabase), mFunctions->errorCode(mDatabase));
        if (prepared)
            mFunctions->finalize(prepared);
        return false;
    }
    // Back to the cache reset, without its values, or finalized when not kept.
    auto release = [&] {
        if (!keep)
        {
            mFunctions->finalize(prepared);
            return;
        }
        // A select that broke off early holds its read lock until it is reset, so the failure
        // paths come through here too.
        mFunctions->reset(prepared);
        mFunctions->clearBindings(prepared);
        if (kept.empty())
        {
            mStatements.emplace(statement, prepared);
            return;
        }
        kept.mapped() = prepared;
        // A nested use of the same text may have put its copy back already.
        auto result = mStatements.insert(std::move(kept));
        if (!result.inserted)
            mFunctions->finalize(prepared);
    };
    // SQLite numbers parameters from 1, so values[0] goes to the first question mark. All values
    // are bound as text, and the column's declared type decides the conversion: "42" is stored as
    // a number in an INTEGER column. The explicit length lets a value contain zero bytes.
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (mFunctions->bindText(prepared, static_cast<int>(i + 1), values[i].data(),
                static_cast<int>(values[i].size()), SQLITE_TRANSIENT) != SQLITE_OK)
        {
            LogError(mFunctions->errorMessage(mDatabase), mFunctions->errorCode(mDatabase));
            release();
            return false;
        }
    }
    bool ok = true;
    // One row's storage serves every row: the names are read once and each
    // value reuses its text's room.
    ColumnValueList row;
    for (;;)
    {
        int result = mFunctions->step(prepared);
        if (result == SQLITE_DONE)
        {
            // Without a callback the statement is taken for a write and counted, even if it
            // touched no row.
            if (!callback)
                ++mChangesWithout;
            break;
        }
        if (result != SQLITE_ROW)
        {
            LogError(mFunctions->errorMessage(mDatabase), result);
            ok = false;
            break;
        }
        // Rows nobody asked for are skipped, but the stepping goes on so that the statement runs
        // to its end.
        if (!callback)
            continue;
        int columns = mFunctions->columnCount(prepared);
        // True at the first row, and again if the callback changed the size of row. A callback may
        // move the values out, since each is assigned anew, but must leave the names alone.
        if (row.size() != static_cast<size_t>(columns))
        {
            row.clear();
            for (int column = 0; column < columns; ++column)
            {
                const char* name = mFunctions->columnName(prepared, column);
                row.emplace_back(name ? name : "", "");
            }
        }
        for (int column = 0; column < columns; ++column)
        {
            // The text is asked for before its length, because that call may convert the value and
            // so settle the byte count. NULL arrives at the callback as an empty string.
            const unsigned char* text = mFunctions->columnText(prepared, column);
            int bytes = mFunctions->columnBytes(prepared, column);
            if (text)
                row[static_cast<size_t>(column)].second.assign(reinterpret_cast<const char*>(text),
                    static_cast<size_t>(bytes));
            else
                row[static_cast<size_t>(column)].second.clear();
        }
        if (!callback(user, row))
        {
            LogError("query aborted", QUERY_ABORTED);
            ok = false;
            break;
        }
    }
    release();
    return ok;
}

bool CSQLiteDatabase::CreateTable(const std::string& table, const std::vector<SColumn>& columns)
{
    // Columns id (INTEGER, primary key) and name (TEXT) give "(id INTEGER PRIMARY KEY ,name TEXT
    // )" once the last comma is dropped. A table that exists keeps its columns even if the list
    // differs.
    std::string statement = "CREATE TABLE IF NOT EXISTS " + table + " ";
    if (!columns.empty())
    {
        std::string list;
        for (const SColumn& column : columns)
            list += column.name + " " + TypeWord(column.type) + ConstraintWord(column.constraint) + ",";
        list.pop_back();
        statement += "(" + list + ")";
    }
    return Execute(statement);
}

bool CSQLiteDatabase::AddColumnIfMissing(const std::string& table, const SColumn& column)
{
    if (!mDatabase)
        return false;
    // The column exists when a select of it can be prepared.
    std::string probe = "SELECT " + column.name + " FROM " + table;
    void* prepared = nullptr;
    int result = mFunctions->prepare(mDatabase, probe.c_str(), -1, &prepared, nullptr);
    if (prepared)
        mFunctions->finalize(prepared);
    // A failed probe is not logged, as a missing column is the expected case. If the table itself
    // is missing, the ALTER below fails and logs that.
    if (result == SQLITE_OK)
        return true;
    // SQLite refuses to add a PRIMARY KEY or UNIQUE column to an existing table, so such a
    // constraint makes this return false.
    return Execute("ALTER TABLE " + table + " ADD COLUMN " + column.name + " " + TypeWord(column.type) +
        ConstraintWord(column.constraint));
}

bool CSQLiteDatabase::Insert(const std::string& table, const ColumnValueList& values)
{
    std::string placeholders;
    std::vector<std::string> bound;
    for (const auto& column : values)
    {
        // Columns a and b of table t end as "INSERT INTO t (a,b) VALUES (?,?)", with bound in the
        // same order.
        placeholders += placeholders.empty() ? "?" : ",?";
        bound.push_back(column.second);
    }
    return Run("INSERT INTO " + table + " (" + ColumnNames(values) + ") VALUES (" + placeholders + ")", bound,
        nullptr, nullptr);
}

// values needs at least one entry, since a SET without an assignment does not compile and gives
// false.
bool CSQLiteDatabase::Update(const std::string& table, const ColumnValueList& values, const ColumnValueList& keys)
{
    std::string assignments;
    std::vector<std::string> bound;
    for (const auto& [column, value] : values)
    {
        if (!assignments.empty())
            assignments += ",";
        assignments += column + "=?";
        bound.push_back(value);
    }
    std::string statement = "UPDATE " + table + " SET " + assignments;
    std::string condition = KeyCondition(keys, bound);
    // Without keys there is no WHERE, and the whole table is updated.
    if (!condition.empty())
        statement += " WHERE " + condition;
    return Run(statement, bound, nullptr, nullptr);
}

bool CSQLiteDatabase::Delete(const std::string& table, const ColumnValueList& keys)
{
    std::vector<std::string> bound;
    std::string statement = "DELETE FROM " + table;
    std::string condition = KeyCondition(keys, bound);
    // An empty key list deletes all rows of the table.
    if (!condition.empty())
        statement += " WHERE " + condition;
    return Run(statement, bound, nullptr, nullptr);
}

namespace
{
// Matches by position, which holds because SelectRow builds the column list from this same values
// list.
bool CopyRowInto(void* user, ColumnValueList& row)
{
    auto& values = *static_cast<ColumnValueList*>(user);
    for (size_t i = 0; i < values.size() && i < row.size(); ++i)
        values[i].second = row[i].second;
    return true;
}
} // namespace

// True also when no row matches; values then keeps what the caller put in, so defaults can be set
// beforehand. If several rows match, the last one read stays.
bool CSQLiteDatabase::SelectRow(const std::string& table, const ColumnValue& key, ColumnValueList& values)
{
    return Run("SELECT " + ColumnNames(values) + " FROM " + table + " WHERE " + key.first + "=?", {key.second},
        CopyRowInto, &values);
}

bool CSQLiteDatabase::SelectRows(const std::string& table, const ColumnValue& key, const ColumnValueList& columns,
    RowCallback callback, void* user, const std::string& orderColumn, bool ascending)
{
    std::string statement = "SELECT " + ColumnNames(columns) + " FROM " + table;
    std::vector<std::string> bound;
    // An empty key name selects the whole table, and its value is then not bound, as there is no
    // question mark for it.
    if (!key.first.empty())
    {
        statement += " WHERE " + key.first + "=?";
        bound.push_back(key.second);
    }
    // Without an order column the sequence of rows is up to SQLite. Each column and direction
    // makes its own text and so its own cached statement.
    if (!orderColumn.empty())
        statement += " ORDER BY " + orderColumn + (ascending ? " ASC" : " DESC");
    return Run(statement, bound, callback, user);
}

// condition must hold one question mark for each entry of conditionValues, in the same order; an
// empty condition selects the whole table.
bool CSQLiteDatabase::SelectRowsWhere(const std::string& table, const std::string& condition,
    const std::vector<std::string>& conditionValues, const ColumnValueList& columns, RowCallback callback,
    void* user)
{
    std::string statement = "SELECT " + ColumnNames(columns) + " FROM " + table;
    if (!condition.empty())
        statement += " WHERE " + condition;
    return Run(statement, conditionValues, callback, user);
}

int CSQLiteDatabase::GetLastInsertRowId()
{
    if (!mFunctions || !mFunctions->lastInsertRowId)
    {
        DebugOutput("An error occured during retreiving the last inserted row\n");
        mState = STATE_LIBRARY_MISSING;
        return -1;
    }
    if (!mDatabase)
        return -1;
    // The id belongs to the latest successful insert on this connection, so ask before inserting
    // again; it is 0 before the first.
    return static_cast<int>(mFunctions->lastInsertRowId(mDatabase));
}

bool CSQLiteDatabase::Count(const std::string& table, int& count, const ColumnValue& key)
{
    count = 0;
    std::string statement = "SELECT COUNT(*) FROM " + table;
    std::vector<std::string> bound;
    if (!key.first.empty())
    {
        statement += " WHERE " + key.first + "=?";
        bound.push_back(key.second);
    }
    SFirstValue first;
    // The query yields one row even for an empty table, so only the returned flag tells a failure
    // from a count of zero.
    bool ok = Run(statement, bound, ReadFirstValue, &first);
    count = StringToInt(first.value);
    return ok;
}

// Unlike in Count, the condition is required: an empty one leaves a bare WHERE, which does not
// compile.
bool CSQLiteDatabase::CountWhere(const std::string& table, int& count, const std::string& condition,
    const std::vector<std::string>& conditionValues)
{
    count = 0;
    SFirstValue first;
    bool ok = Run("SELECT COUNT(*) FROM " + table + " WHERE " + condition, conditionValues, ReadFirstValue, &first);
    count = StringToInt(first.value);
    return ok;
}

// The result repeats exists, so false means either no matching row or a failed query; only the
// latter leaves an error through LogError.
bool CSQLiteDatabase::Exists(const std::string& table, const std::string& condition,
    const std::vector<std::string>& conditionValues, bool& exists)
{
    exists = false;
    SFirstValue first;
    Run("SELECT EXISTS (SELECT 1 FROM " + table + " WHERE " + condition + ")", conditionValues, ReadFirstValue,
        &first);
    exists = StringToInt(first.value) == 1;
    return exists;
}

bool CSQLiteDatabase::Query(const std::string& statement, RowCallback callback, void* user)
{
    // Any text a caller writes: compiled for this one run.
    return Run(statement, {}, callback, user, false);
}

// Not cached either, so texts that vary from call to call do not pile up in mStatements.
bool CSQLiteDatabase::Query(const std::string& statement, const std::vector<std::string>& values,
    RowCallback callback, void* user)
{
    return Run(statement, values, callback, user, false);
}

// SQLite refuses a BEGIN inside an open transaction; nested work uses Savepoint.
bool CSQLiteDatabase::BeginTransaction() { return Run("BEGIN TRANSACTION", {}, nullptr, nullptr); }
bool CSQLiteDatabase::CommitTransaction() { return Run("COMMIT TRANSACTION", {}, nullptr, nullptr); }
bool CSQLiteDatabase::RollbackTransaction() { return Run("ROLLBACK TRANSACTION", {}, nullptr, nullptr); }
// The name is part of the text, so each new name adds an entry to the statement cache.
bool CSQLiteDatabase::Savepoint(const std::string& name) { return Run("SAVEPOINT " + name, {}, nullptr, nullptr); }
bool CSQLiteDatabase::ReleaseSavepoint(const std::string& name)
{
    return Run("RELEASE SAVEPOINT " + name, {}, nullptr, nullptr);
}
bool CSQLiteDatabase::RollbackToSavepoint(const std::string& name)
{
    // Rolling back to a savepoint keeps it open; release it as well.
    bool ok = Run("ROLLBACK TRANSACTION TO SAVEPOINT " + name, {}, nullptr, nullptr);
    // The release stands first so that it runs even after a failed rollback; the result is true
    // only if both worked.
    return ReleaseSavepoint(name) && ok;
}
// SQLite refuses this inside a transaction. Execute keeps it out of the statement cache and the
// fallback change counter.
bool CSQLiteDatabase::Vacuum() { return Execute("VACUUM"); }
