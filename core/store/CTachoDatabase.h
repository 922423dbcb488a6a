#pragma once
// The per-user store: vehicles, drivers, their download rules, download jobs
// and the user's settings in one SQLite file. Each statement runs under the
// store lock. A vehicle or driver is saved with its rules in one transaction;
// a caller can wrap many saves in one transaction of its own.
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/CAppSettings.h"
#include "model/CDownloadJob.h"
#include "model/CDriver.h"
#include "store/CSQLiteDatabase.h"
#include "store/CTachoDatabaseListener.h"
#include "platform/CTime.h"
#include "model/CVehicle.h"
#include "platform/Threads.h"

// The store's time text: 14 digits of local time, "%Y%m%d%H%M%S". Any text of
// another length reads as the time 0.
std::string TimeToDBString(CTime time);
CTime DBStringToTime(std::string text);

class CTachoDatabase : public CSQLiteDatabase
{
    ZOLVEX_DECLARE_ALLOC
public:
    // Opens or creates the file and brings the schema up to date. A file
    // that cannot be read is moved aside, under a name saying it is damaged,
    // and a new one is made in its place from what still reads of it. A file
    // that another program holds locked is left as it is, and the store
    // stays closed and busy until a retry opens it; so does one that cannot
    // be opened now (its mode, an I/O error), which is told as a trouble of
    // its writes, not as a damaged file.
    explicit CTachoDatabase(std::string path, std::string libraryName = DEFAULT_LIBRARY);
    ~CTachoDatabase();

    // True while the file was found locked by another program.
    bool IsBusy();
    // True while the store is closed for a cause that may pass: another
    // program holds it, or it could not be opened. why, when given, is the
    // cause of the latter (empty while held).
    bool MayOpenLater(std::string* why = nullptr);
    // Every path that writes asks this first (a merge, a kept write, the
    // settings, a switch): a store another program held, one that could not
    // be opened, and a connection opened while the file was read-only are
    // opened again here, so the first write after the cause is gone goes in.
    // Opening a held or unopened store again reads the whole file: only with
    // reopen (off the program's own thread). True when a write may be tried.
    bool ReadyToWrite(bool reopen = true);
    // ReadyToWrite(true); true once the store is no longer busy.
    bool Retry();

    // From here on the store's troubles go to the listener (not owned); what
    // opening found is told at once. Without a listener they are only logged.
    void SetListener(CTachoDatabaseListener* listener);

    // The database file of a user below the data folder's "Database" folder,
    // which is created (owner only) when missing. Empty, with a log line,
    // when the name cannot be one file name or the folder cannot be made; a
    // store opened on the empty path stays closed.
    static std::string PrepareUserDatabasePath(const std::string& user);

    void Lock();
    void Unlock();

    // Everything up to the matching commit or rollback runs in one
    // transaction, and the store lock stays held meanwhile, so no other
    // thread's statement joins it. Transactions nest: an inner one is a
    // savepoint whose rollback undoes only its own statements. False when
    // no transaction could be begun; the lock is then not held.
    bool BeginTransaction();
    // A commit that fails rolls back; false then.
    bool CommitTransaction();
    bool RollbackTransaction();
    int TransactionDepth() const { return mTransactionDepth; }

    // One transaction for a scope: rolled back unless committed.
    class CTransaction
    {
    public:
        explicit CTransaction(CTachoDatabase* store);
        ~CTransaction();
        CTransaction(const CTransaction&) = delete;
        CTransaction& operator=(const CTransaction&) = delete;
        bool Began() const { return mBegan; }
        bool Commit();
        void Rollback();

    private:
        CTachoDatabase* mStore;
        bool mBegan;
    };

    static void InitVehicleRow(ColumnValueList& row);
    static void InitDriverRow(ColumnValueList& row);
    static void InitPlanningRow(ColumnValueList& row);
    static void InitDownloadRow(ColumnValueList& row);
    static void InitSettingsRow(ColumnValueList& row);

    // Loads return new objects that the caller owns; null when not found.
    CVehicle* LoadVehicle(int id);
    bool SaveVehicle(CVehicle* vehicle);
    // All vehicles by name, without their rules; never null. complete, when
    // given, tells whether the select ran through.
    std::list<CVehicle*>* LoadAllVehicles(bool* complete = nullptr);
    CDriver* LoadDriver(int id);
    bool SaveDriver(CSchedulable* driver);
    std::list<CDriver*>* LoadAllDrivers(bool* complete = nullptr);
    bool LoadPlannings(CSchedulable* object);
    // Replaces the object's stored rules; each rule takes its new row id.
    bool SavePlannings(CSchedulable* object);
    bool DeletePlannings(CSchedulable* object);

    // Jobs are not read back while the system runs: always null.
    CDownloadJob* GetLastDownload(CSchedulable* object);
    // The object's jobs, changed last first; null for a null object.
    std::list<CDownloadJob*>* LoadDownloads(CSchedulable* object);
    bool SaveDownload(CDownloadJob* job);
    // A new object; the constructor's values when no row is stored. complete,
    // when given, tells whether the select ran through: a failed read is no
    // empty table.
    CAppSettings* LoadSettings(bool* complete = nullptr);
    // False, and nothing written, also when the stored row cannot be looked up.
    bool SaveSettings(CAppSettings* settings);

    // The last failure was another connection's lock: the write may succeed later.
    bool LastFailureWasBusy() const;
    // In words, why writes fail now: the trouble told last, or that of the
    // last failure ("the disk is full", "the file is read-only"...).
    std::string WriteTrouble();
    // Writes the first page back as it is, in a transaction rolled back: a
    // file, folder or disk that cannot take a write is told at once, as a
    // failed write is. False then.
    bool CheckWritable();
    // How long each statement waits for another connection's lock from now
    // on; the default again with DEFAULT_BUSY_TIMEOUT_MS.
    void SetLockWait(int milliseconds);

private:
    class CHold;
    class CWriteScope;

    enum class ECheck
    {
        Readable,
        Busy,
        // Moved aside as aside; cause says why it could not be read.
        KeptAside,
        // Told already; no usable file.
        Unusable,
        // Not opened or not read now, for a cause that may pass (the file's
        // mode, an I/O error); cause says which.
        Unopened,
    };
    void OpenChecked();
    // A file that cannot be read is kept aside and replaced by a new one.
    ECheck CheckReadable(std::string& aside, std::string& cause);
    bool MoveAside(std::string& aside, std::string& problem);
    // Fills the new, empty tables from the kept file with every row that
    // still reads whole; the kept file is opened read-only. The words for
    // the box: what came back of each table, of how many rows where that is
    // known. At a stop of the program, none: the new file is removed and the
    // kept one is put back where it was, for the next start.
    std::optional<std::string> RecoverFrom(const std::string& kept);
    // The new file goes and the kept one takes its place again.
    bool PutBack(const std::string& kept);
    // False where a cut-off salvage's kept file could not be put back.
    bool ResumeCutOffSalvage();
    void CreateSchema();
    bool IsTableStored(const char* table);
    // The outcome of one write as a whole: a failure is told once, until a
    // write that is kept (outside any transaction) succeeds.
    // changed: the write changed rows.
    void NoteWrite(bool ok, bool changed);
    int WriteFailureCode() const;
    std::string WriteTroubleLocked();
    // "in use" is told as a hold; any other trouble with its detail.
    void TellTrouble(const std::string& trouble, const std::string& detail);
    void Tell(bool messageBox, const std::string& text);
    // Copies the row with that id into the template; false when there is none.
    bool SelectByID(const char* table, int id, ColumnValueList& row);
    // Updates the stored row or inserts a new one, then saves the rules; the
    // rules keep their ids when anything fails.
    bool WriteObject(const char* table, CSchedulable& object, bool stored, ColumnValueList values);
    // The look-up and WriteObject in one transaction.
    bool SaveObject(const char* table, CSchedulable& object, bool (CTachoDatabase::*isStored)(int),
        ColumnValueList values);
    bool IsVehicleStored(int id);
    bool IsDriverStored(int id);
    bool SelectAllByName(const char* table, const ColumnValueList& columns, RowCallback reader, void* list);
    static bool ReadVehicleRow(void* list, ColumnValueList& row);
    static bool ReadDriverRow(void* list, ColumnValueList& row);
    static bool ReadPlanningRow(void* list, ColumnValueList& row);
    static bool ReadDownloadRow(void* list, ColumnValueList& row);
    static bool ReadSettingsRow(void* settings, ColumnValueList& row);

    CCriticalSection mLock;
    // Written only by the thread that holds the lock for its transaction.
    int mTransactionDepth = 0;
    // The rest under the lock as well.
    int mWriteDepth = 0;
    // The trouble told of the last failed write; once a write goes through
    // again, so is that.
    std::string mTroubleTold;
    // A write was refused as to a read-only file: a retry opens it anew.
    bool mReopenForWrites = false;
    bool mBusy = false;
    // Could not be opened, for a cause that may pass; and that cause.
    bool mUnopened = false;
    std::string mUnopenedCause;
    CTachoDatabaseListener* mListener = nullptr;
    // Told before a listener was set: (for a message box, text).
    std::vector<std::pair<bool, std::string>> mUntold;
};
