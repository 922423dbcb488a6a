#pragma once
// The library's front: the one object a program drives. It owns the download
// manager (and through it the schedule, the store and every download), runs
// the fleet-server list exchange on a thread of its own, and turns every
// manager event into calls on its listeners, always under the fleet lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>
#include <thread>
#include <utility>

#include "fleet/CDownloadManagerListener.h"
#include "fleet/CFleetInterfaceListener.h"
#include "fleet/FleetListExchange.h"
#include "fleet/FleetListRecords.h"
#include "model/CAppSettings.h"
#include "model/CScheduleEntry.h"
#include "model/ModelTypes.h"
#include "platform/CTime.h"
#include "platform/Threads.h"
#include "platform/ZolvexExport.h"

class CDownloadManager;
class CTCPSocket;

// Where the developers' test routines go. Nothing is built in: without a
// host the connection test sends nothing.
struct SFleetDiagnosticsSettings
{
    std::string testServerHost;
    int testServerPort = 9876;
    // Scratch store of the store self-test; empty: a file in the data folder.
    std::string scratchDatabasePath;
};

class ZOLVEX_API CFleetInterface : public CDownloadManagerListener
{
    ZOLVEX_DECLARE_ALLOC
public:
    CFleetInterface();
    // Stops the list exchange and every download, waiting for their threads.
    ~CFleetInterface() override;
    // Two fronts must never share one manager.
    CFleetInterface(const CFleetInterface&) = delete;
    CFleetInterface& operator=(const CFleetInterface&) = delete;

    void AddListener(CFleetInterfaceListener* listener);
    // Removes every registration of the listener.
    void RemoveListener(CFleetInterfaceListener* listener);

    // A new copy from the user's store (opened when needed); the caller
    // deletes it. Null only when no store can be had, or while another
    // program holds it.
    CAppSettings* GetAppSettings();
    // True while the user's store is held by another program, or cannot be
    // opened now (its mode, an I/O error), so that it is neither read nor
    // replaced; each call tries to open it again first. path, when given,
    // names the file; why, the cause when it cannot be opened (empty while
    // another program holds it).
    bool DatabaseInUse(std::string* path = nullptr, std::string* why = nullptr);
    // Saves the values; a different user name switches to that user's store
    // and drops the fleet: the next exchange announces the new user's fleet
    // as at a first start. No callback tells of an entry of the old fleet
    // once this returns.
    void SetAppSettings(CAppSettings* settings);
    // What is kept for writing while the store refuses it (another
    // program's lock, a full disk, a read-only file or folder...) is tried
    // for a short while more (unless wait is false) and then no longer: one
    // line naming what is left and why, for the program's log (also written
    // to standard error). With keepForNextStart (a stop signal) what is left
    // goes into a file of the user's state folder and into the store at the
    // next start.
    std::vector<std::string> FinishStoreWrites(bool keepForNextStart = false, bool wait = true);
    // The names of the changes kept for the store now; why, when given, why
    // the store does not take them (when that can be told without waiting).
    std::vector<std::string> KeptStoreWrites(std::string* why = nullptr);

    // Starts one exchange of both lists unless one runs or the front is stopping.
    // A request dropped because one runs is made again once it has ended.
    void RequestAllVehicles();
    // Does nothing.
    void RequestAllDrivers();
    // Starts the download manager's operation thread.
    void StartProcessing();

    void ForceStartVehicleDownload(int vehicleId, std::string downloadType);
    void ForceStartDriverDownload(int driverId, std::string downloadType);
    // Raise the entry's changed event on this thread before returning.
    void RequestVehicleDetails(int vehicleId);
    void RequestDriverDetails(int driverId);
    void RequestVehicleHistory(int vehicleId);
    void RequestDriverHistory(int driverId);

    void AddVehicleDownloadRule(int vehicleId, Planning_Type type, int hour, int minute, int second, int day,
        std::string downloadType);
    void RemoveVehicleDownloadRules(int vehicleId, std::list<int> ruleIds);
    void StoreVehicleVIN(int vehicleId, std::string vin);
    void StoreVehicleLicensePlate(int vehicleId, std::string licensePlate);
    void StoreVehicleTachoKind(int vehicleId, ETachoKind kind);
    void StoreVehicleAutoDownloadState(int vehicleId, bool on);
    void StoreVehicleAutoExportState(int vehicleId, bool on);
    void StoreDriverAutoDownloadState(int driverId, bool on);
    void StoreDriverAutoExportState(int driverId, bool on);

    // The stored installation date; now when the store has no such vehicle.
    CTime GetInstallationDateOfVehicle(int vehicleId);
    // True while a download thread runs.
    bool IsDownloadManagerActive();

    void SetDatabasePath(std::string path);
    void NotifyListenersListResponseReceived(std::list<std::pair<std::string, std::string>> response);
    std::string GetString();
    int GetInt();

    // Developers' routines; they report through the debug output only.
    void SetDiagnosticsSettings(const SFleetDiagnosticsSettings& settings);
    SFleetDiagnosticsSettings GetDiagnosticsSettings();
    void TestScenario();
    void TestDatabase();

    // Local time as "%Y-%m-%d.%X", the stamp of the list traces.
    std::string currentDateTime() const;

    // The download manager's events, relayed to the listeners.
    void OnEntryAdded(CScheduleEntry* entry) override;
    void OnEntryChanged(CScheduleEntry* entry) override;
    void OnHistoryUpdated(Download_Type type, int id, std::list<CDownloadJob*>* jobs) override;
    void OnAuthenticationStatusUpdate(int id, Download_Type type, std::string text) override;
    void OnAuthenticationSucceeded(int id, Download_Type type) override;
    void OnAuthenticationFailed(int id, Download_Type type) override;
    void OnRemoteDownloadAccessGranted(int id, Download_Type type) override;
    void OnRemoteDownloadStarted(int id, Download_Type type) override;
    void OnRemoteDownloadCompleted(int id, Download_Type type) override;
    void OnRemoteDownloadFailed(int id, Download_Type type) override;
    void OnDatabaseMessage(std::string text) override;
    void OnDiskSpaceNotice(bool full, std::string text) override;
    void OnFolderStatusLine(std::string text) override;

private:
    // What the download manager asks on every pass: an exchange is owed (a
    // dropped request, new credentials or another user since the last
    // start), or the last one brought no lists and the retry pause has passed.
    bool ListsAreDue() const;
    void StartReadingForListResponse();
    static unsigned ListThreadFunction(void* parameter);
    void RunListExchange();
    // damaged is set when a record of the answer does not parse; the list is empty then.
    std::list<SVehicleDescription> CreateVehiclesList(bool& damaged);
    std::list<SDriverDescription> CreateDriversList(bool& damaged);
    // False when the current user's settings cannot be read; the credentials then stay as they were.
    bool RefreshCredentials();
    void StampedTrace(const std::string& text) const;
    // Deletes both list connections and marks the exchange ended.
    void EndExchange();
    // The exchange's credentials as the settings give them.
    struct SListCredentials
    {
        std::string server;
        std::string port;
        std::string user;
        std::string digest;
        bool operator==(const SListCredentials&) const = default;
    };
    static SListCredentials ListCredentialsOf(const CAppSettings& settings);
    int SendListRequest(CTCPSocket* connection, const char* command);

    // Why the lists of this exchange did not come, for the user.
    std::string ListFailureCause(EListAnswerEnd end, const CTCPSocket& connection, const std::string& answer,
        bool damaged = false) const;
    static std::string ErrorText(int error);
    static std::string FailureTrace(EListAnswerEnd end, const char* list);
    std::string ServerText() const;
    std::string UnusableAddressCause() const;
    // An exchange's outcome (empty: the lists came): told when it differs
    // from the last one's.
    void TellListOutcome(const std::string& cause);

    void NotifyListenersListTimeoutReached();
    void NotifyListenersListExchangeNotice(const std::string& text);
    void NotifyListenersListDriversTimeoutReached();
    void NotifyListeners_EntryAdded(CScheduleEntry* entry);
    void NotifyListeners_EntryChanged(CScheduleEntry* entry);
    void NotifyListeners_HistoryUpdated(Download_Type type, int id, std::list<CDownloadJob*>* jobs);
    void NotifyListeners_AuthenticationStatusUpdate(int id, Download_Type type, std::string text);
    void NotifyListeners_AuthenticationSucceeded(int id, Download_Type type);
    void NotifyListeners_AuthenticationFailed(int id, Download_Type type);
    void NotifyListeners_RemoteDownloadAccessGranted(int id, Download_Type type);
    void NotifyListeners_RemoteDownloadStarted(int id, Download_Type type);
    void NotifyListeners_RemoteDownloadCompleted(int id, Download_Type type);
    void NotifyListeners_RemoteDownloadFailed(int id, Download_Type type);
    void NotifyListeners_DatabaseMessage(const std::string& text);
    void NotifyListeners_DiskSpaceNotice(bool full, const std::string& text);
    void NotifyListeners_FolderStatusLine(const std::string& text);

    std::string mUsername;
    std::string mPasswordDigest;
    std::string mServer;
    int mServerPort = 0;
    std::string mDatabasePath;
    // The user switch the exchange's credentials belong to.
    unsigned mListUser = 0;
    // The list thread's own: a request was not sent, as the user has changed.
    bool mListUserLeft = false;
    CTCPSocket* mTestConnection = nullptr;
    CTCPSocket* mVehicleListConnection = nullptr;
    // Joined, never detached: the destructor waits for it.
    std::thread mListThread;
    std::string mVehicleListAnswer;
    CTCPSocket* mDriverListConnection = nullptr;
    std::string mDriverListAnswer;
    CDownloadManager* mDownloadManager = nullptr;
    std::list<CFleetInterfaceListener*> mListeners;
    CCriticalSection mFleetLock;
    std::atomic<bool> mIsWaitingForListeners{false};
    std::atomic<bool> mStopRequested{false};
    // One more exchange is owed to the current settings.
    std::atomic<bool> mListsAgain{false};
    // Whether the running exchange merged its lists; how the last one ended.
    bool mListsMerged = false;
    std::atomic<bool> mListsFailed{false};
    std::atomic<std::uint64_t> mListsEndedMs{0};
    // The cause last told; written only by the thread running the exchange.
    std::string mListCause;
    // What the last exchange started with; guarded by the start lock.
    SListCredentials mListCredentials;
    bool mListCredentialsKnown = false;
    // Makes "not stopping, none running, start one" a single step, and
    // guards the list thread object.
    std::mutex mListStartLock;
    std::condition_variable mListEnded;
    // Wakes the list thread's waits when the front stops.
    int mWakeFd = -1;
    std::mutex mDiagnosticsLock;
    SFleetDiagnosticsSettings mDiagnostics;
};
