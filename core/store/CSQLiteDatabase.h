#pragma once
// A thin, table-oriented layer over SQLite 3, which is loaded at run time.
// Statements are built from table and column names; every value is bound
// as a text parameter, and every row comes back as texts (NULL as "").
// Each statement text is compiled once per connection and kept for reuse.
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ZolvexExport.h"

enum EColumnType
{
    COLUMN_INTEGER = 0,
    COLUMN_REAL = 1,
    COLUMN_TEXT = 2,
    COLUMN_BLOB = 3,
};

enum EColumnConstraint
{
    CONSTRAINT_NONE = 0,
    CONSTRAINT_PRIMARY_KEY = 1,
    CONSTRAINT_UNIQUE = 2,
};

struct SColumn
{
    std::string name;
    EColumnType type;
    EColumnConstraint constraint;
};

// (column name, value); as a key, an empty column name means no key.
using ColumnValue = std::pair<std::string, std::string>;
using ColumnValueList = std::vector<ColumnValue>;
// Called for each row; returning false stops the query.
using RowCallback = bool (*)(void* user, ColumnValueList& row);

struct SSQLiteFunctions;

class CSQLiteDatabase
{
    ZOLVEX_DECLARE_ALLOC
public:
    enum EState
    {
        STATE_OPEN = 0,
        STATE_LIBRARY_MISSING = 1,
        STATE_OPEN_FAILED = 2,
    };

    static constexpr const char* DEFAULT_LIBRARY = "libsqlite3.so.0";
    // How long a statement waits for another connection's lock before it fails.
    static constexpr int DEFAULT_BUSY_TIMEOUT_MS = 5000;
    // Result codes of the library that callers tell apart.
    static constexpr int RESULT_BUSY = 5;
    static constexpr int RESULT_LOCKED = 6;
    static constexpr int RESULT_READONLY = 8;
    static constexpr int RESULT_IOERR = 10;
    static constexpr int RESULT_CORRUPT = 11;
    static constexpr int RESULT_FULL = 13;
    static constexpr int RESULT_CANTOPEN = 14;
    static constexpr int RESULT_NOTADB = 26;

    // Loads the library and opens the file read-write, creating it when
    // missing; a new or found file is made owner-only.
    explicit CSQLiteDatabase(std::string path, std::string libraryName = DEFAULT_LIBRARY);
    ~CSQLiteDatabase();
    CSQLiteDatabase(const CSQLiteDatabase&) = delete;
    CSQLiteDatabase& operator=(const CSQLiteDatabase&) = delete;

    int GetState() const { return mState; }
    bool IsOpen() const { return mDatabase != nullptr; }
    // Statements that failed on this connection so far, so that a caller can
    // tell whether anything failed within a run of calls.
    unsigned FailureCount() const { return mFailures; }
    // The library's result code of the last failure (0 before any).
    int LastErrorCode() const { return mLastErrorCode; }
    // The library's message of the first failure after the last MarkErrors,
    // or, after an open that failed, why it failed; empty when none.
    void MarkErrors();
    const std::string& ErrorSinceMark() const { return mErrorSinceMark; }
    // The result code of that first failure; 0 without one.
    int ErrorCodeSinceMark() const { return mErrorCodeSinceMark; }
    const std::string& Path() const { return mPath; }
    // True while a transaction is open; the library ends one by itself after
    // some errors (disk full, I/O error).
    bool InTransaction() const;
    // Rows inserted, updated or deleted on this connection so far; only
    // differences mean anything.
    long long ChangeCount() const;

    bool CreateTable(const std::string& table, const std::vector<SColumn>& columns);
    bool AddColumnIfMissing(const std::string& table, const SColumn& column);
    bool Insert(const std::string& table, const ColumnValueList& values);
    bool Update(const std::string& table, const ColumnValueList& values, const ColumnValueList& keys);
    bool Delete(const std::string& table, const ColumnValueList& keys);
    // Copies the matching row's values into the list, as far as both reach;
    // the list keeps its values when nothing matches.
    bool SelectRow(const std::string& table, const ColumnValue& key, ColumnValueList& values);
    bool SelectRows(const std::string& table, const ColumnValue& key, const ColumnValueList& columns,
        RowCallback callback, void* user, const std::string& orderColumn, bool ascending);
    // condition: the text after WHERE (may end with an ORDER BY clause), with
    // one placeholder per value; empty for all rows.
    bool SelectRowsWhere(const std::string& table, const std::string& condition,
        const std::vector<std::string>& conditionValues, const ColumnValueList& columns, RowCallback callback,
        void* user);
    int GetLastInsertRowId();
    bool Count(const std::string& table, int& count, const ColumnValue& key);
    bool CountWhere(const std::string& table, int& count, const std::string& condition,
        const std::vector<std::string>& conditionValues);
    bool Exists(const std::string& table, const std::string& condition,
        const std::vector<std::string>& conditionValues, bool& exists);
    bool Query(const std::string& statement, RowCallback callback, void* user);
    // The same with one placeholder per value; callback may be null.
    bool Query(const std::string& statement, const std::vector<std::string>& values, RowCallback callback,
        void* user);
    bool BeginTransaction();
    bool CommitTransaction();
    bool RollbackTransaction();
    // A named point inside a transaction that can be rolled back alone; the
    // caller gives a constant name.
    bool Savepoint(const std::string& name);
    bool ReleaseSavepoint(const std::string& name);
    bool RollbackToSavepoint(const std::string& name);
    bool Vacuum();

protected:
    // Closes the database (to move its file) and opens the path again.
    void Close();
    bool Reopen();
    // Until the connection is closed; the open sets the default.
    void SetBusyTimeout(int milliseconds);

private:
    using StatementCache = std::unordered_map<std::string, void*>;

    bool Open();

    bool Execute(const std::string& statement);
    // keep: the statement is one of the layer's own texts and stays compiled.
    bool Run(const std::string& statement, const std::vector<std::string>& values, RowCallback callback,
        void* user, bool keep = true);
    void LogError(const char* message, int code);
    bool LoadLibrary(const std::string& libraryName);

    void* mDatabase = nullptr;
    int mState = STATE_OPEN;
    void* mLibrary = nullptr;
    // Resolved per object, so no object's destructor pulls them from another.
    SSQLiteFunctions* mFunctions = nullptr;
    // Compiled statements by text; one in use is taken out meanwhile, so a
    // nested use of the same text compiles a copy of its own.
    StatementCache mStatements;
    unsigned mFailures = 0;
    // Counts statements that ran, where the library cannot count changes.
    long long mChangesWithout = 0;
    std::string mPath;
    int mLastErrorCode = 0;
    unsigned mMark = 0;
    std::string mErrorSinceMark;
    int mErrorCodeSinceMark = 0;
};
