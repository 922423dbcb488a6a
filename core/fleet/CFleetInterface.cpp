/*
 * Stands between the user interface and the download manager: requests are handed down to the
 * manager, and its events are passed on to the listeners under mFleetLock. The list exchange is
 * this class's own work. RequestAllVehicles reads the credentials, opens two connections and
 * starts the list thread, whose RunListExchange asks for the vehicles, then the drivers, and hands
 * both to the manager only when both are whole. mIsWaitingForListeners lets one exchange run at a
 * time; EndExchange clears it and notes success or failure, from which ListsAreDue tells when to
 * ask again.
 */
#include "fleet/CFleetInterface.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <system_error>

#include "base/CLogger.h"
#include "base/StringHelpers.h"
#include "fleet/CDownloadManager.h"
#include "fleet/FleetListExchange.h"
#include "fleet/FleetTimings.h"
#include "link/CTCPSocket.h"
#include "messages/CMessageFactory.h"
#include "platform/DebugOutput.h"
#include "platform/Threads.h"

ZOLVEX_DEFINE_ALLOC(CFleetInterface)

CFleetInterface::CFleetInterface()
{
    // Written once, by the destructor, to wake the list thread out of a pause or a read. If it
    // cannot be made the value is negative, and the write and the close are skipped.
    mWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mDownloadManager = new CDownloadManager(this);
    // The manager asks the test below and makes the request through this one. Both hold a bare
    // this, so the manager must not outlive this object; the destructor deletes it.
    mDownloadManager->SetListExchangeRequest([this] { RequestAllVehicles(); });
    mDownloadManager->SetListsDueTest([this] { return ListsAreDue(); });
    mDownloadManager->AddListener(this);
}

CFleetInterface::~CFleetInterface()
{
    {
        // Set under the lock RequestAllVehicles tests it with: an exchange either sees the stop
        // and does not begin, or has already raised its flag, and the wait below covers it.
        std::lock_guard<std::mutex> guard(mListStartLock);
        mStopRequested = true;
    }
    if (mWakeFd >= 0)
    {
        const std::uint64_t one = 1;
        // An eventfd takes eight bytes and adds them to its counter, which makes it readable and
        // so ends a wait on it.
        [[maybe_unused]] ssize_t ignored = ::write(mWakeFd, &one, sizeof one);
    }
    // The list thread owns its connections; it sees the stop, ends the
    // exchange and is joined here.
    std::thread listThread;
    {
        std::unique_lock<std::mutex> guard(mListStartLock);
        // Waits for the flag and not just for the thread, since an exchange may still be
        // connecting in RequestAllVehicles with no thread yet in mListThread. If none runs, the
        // wait ends at once.
        mListEnded.wait(guard, [this] { return !mIsWaitingForListeners; });
        listThread = std::move(mListThread);
    }
    if (listThread.joinable())
        listThread.join();

    // Only after the list thread is joined: the exchange sends its requests and merges its lists
    // through the manager.
    mDownloadManager->RemoveListener(this);
    delete mDownloadManager;
    mDownloadManager = nullptr;
    if (mWakeFd >= 0)
        ::close(mWakeFd);
    CMessageFactory::Destroy();
    CLogger::Destroy();
}

void CFleetInterface::AddListener(CFleetInterfaceListener* listener)
{
    CSingleLock lock(mFleetLock);
    mListeners.push_back(listener);
}

void CFleetInterface::RemoveListener(CFleetInterfaceListener* listener)
{
    // Events are told with this lock held, so the call waits for a round running on another
    // thread, and the listener is in no later one.
    CSingleLock lock(mFleetLock);
    mListeners.remove(listener);
}

CAppSettings* CFleetInterface::GetAppSettings()
{
    if (!mDownloadManager)
        return nullptr;
    // Read before the notices are told, since it is this call that may open the store and find
    // something to tell.
    CAppSettings* settings = mDownloadManager->GetAppSettings();
    // Opening the store may have found it unreadable: told before the caller goes on.
    mDownloadManager->TellDatabaseNotices();
    return settings;
}

bool CFleetInterface::DatabaseInUse(std::string* path, std::string* why)
{
    if (!mDownloadManager)
        return false;
    const bool inUse = mDownloadManager->DatabaseInUse(path, why);
    // Once open, the file may have been found unreadable.
    mDownloadManager->TellDatabaseNotices();
    return inUse;
}

void CFleetInterface::SetAppSettings(CAppSettings* settings)
{
    if (!mDownloadManager || !settings)
        return;
    // Marked before the wait for the lock: a download whose start is being
    // told meanwhile does not start once the telling ends.
    const bool switching = mDownloadManager->BeginSettingsSave(settings->GetZolvexUsername());
    {
        // Entry events are told under the fleet lock; a user switch waits for
        // the one being told, and those after it find its entry gone.
        CSingleLock lock(mFleetLock);
        // The manager gets the settings under the fleet lock, and mListStartLock is taken inside
        // it. Keep that order: code that held mListStartLock and then asked for the fleet lock
        // could deadlock with this.
        mDownloadManager->SetAppSettings(settings);
        // Another user, server or password: the lists fetched so far, or being
        // fetched, are not the ones these settings name.
        std::lock_guard<std::mutex> guard(mListStartLock);
        // Saving other settings asks for no new lists; a change of the port alone does. Before the
        // first exchange has read its credentials there is nothing to compare with, so a save then
        // asks for the lists too.
        if (!mListCredentialsKnown || !(mListCredentials == ListCredentialsOf(*settings)))
            mListsAgain = true;
    }
    mDownloadManager->EndSettingsSave(switching);
    // A failed save, or another user's unreadable store, with no lock held.
    mDownloadManager->TellDatabaseNotices();
}

std::vector<std::string> CFleetInterface::FinishStoreWrites(bool keepForNextStart, bool wait)
{
    if (!mDownloadManager)
        return {};
    return mDownloadManager->FinishKeptWrites(wait ? GetFleetTimings().keptWriteFinishMs : 0, keepForNextStart);
}

std::vector<std::string> CFleetInterface::KeptStoreWrites(std::string* why)
{
    return mDownloadManager ? mDownloadManager->KeptWriteNames(why) : std::vector<std::string>();
}

CFleetInterface::SListCredentials CFleetInterface::ListCredentialsOf(const CAppSettings& settings)
{
    // These four values decide whose lists an exchange fetches and from where. A further one that
    // matters to the exchange must be added here, or its change will not lead to new lists.
    return {settings.GetZolvexServer(), settings.GetZolvexServerPort(), settings.GetZolvexUsername(),
        settings.GetZolvexPassword()};
}

bool CFleetInterface::ListsAreDue() const
{
    // While an exchange runs nothing is due, but a request noted in mListsAgain stays and counts
    // once it has ended.
    if (mStopRequested || mIsWaitingForListeners)
        return false;
    // Only a failed exchange waits for the pause, counted from its end. With a pause of 1000 ms,
    // one that failed at tick 5000 is due from tick 6000. A request in mListsAgain is due without
    // a pause.
    const bool retry = mListsFailed && GetTickCountMs() - mListsEndedMs >= GetFleetTimings().listRetryMs;
    return mListsAgain || retry;
}

void CFleetInterface::RequestAllVehicles()
{
    DebugOutput("List + List_drivers : begin\n");
    {
        // The tests and the raising of the flag are one step under the lock, so of two callers at
        // the same time only one goes on.
        std::lock_guard<std::mutex> guard(mListStartLock);
        if (mStopRequested)
        {
            StampedTrace("---->>> List + List_drivers : return, because the library is stopping\n");
            return;
        }
        if (mIsWaitingForListeners)
        {
            StampedTrace("---->>> List + List_drivers : return, because is already waiting for list answer "
                         "!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
            // The running exchange may be an earlier user's or use old
            // credentials: the operation thread asks again once it has ended.
            mListsAgain = true;
            return;
        }
        mIsWaitingForListeners = true;
        // Cleared at the start and not at the end: a request that comes in while this exchange
        // runs sets it again and is not lost.
        mListsAgain = false;
        // Taken as not merged until the merge says otherwise, so each early way out through
        // EndExchange counts as a failure and is tried again later.
        mListsMerged = false;
    }
    // Until the exchange ends, only this thread and then the list thread
    // touch the credentials, the answers and the connections.
    if (!RefreshCredentials())
    {
        // No store (none for this user, or another program holds it): the
        // credentials at hand may be an earlier user's, whose lists would
        // land in this user's store. Asked for again after the retry pause.
        EndExchange();
        StampedTrace("---->>> List + List_drivers : return, because the user's settings cannot be read\n");
        return;
    }

    // Both connections are made before the thread starts, on the caller's thread. If either cannot
    // be begun, EndExchange deletes what exists so far.
    mVehicleListConnection = new CTCPSocket();
    mVehicleListAnswer.clear();
    mVehicleListConnection->InitializeClient(mServer, mServerPort);
    if (!mVehicleListConnection->Connect())
    {
        // A refusal at this point is told as an unusable address. A server that cannot be reached
        // shows up later, when the answer is read and ends as Failed.
        TellListOutcome(UnusableAddressCause());
        EndExchange();
        StampedTrace("---->>> List + List_drivers : return, because cannot connect socket (for LIST) "
                     "!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
        return;
    }
    mDriverListConnection = new CTCPSocket();
    mDriverListAnswer.clear();
    mDriverListConnection->InitializeClient(mServer, mServerPort);
    if (!mDriverListConnection->Connect())
    {
        TellListOutcome(UnusableAddressCause());
        EndExchange();
        StampedTrace("---->>> List + List_drivers : return, because cannot connect socket (for LIST_DRIVERS) "
                     "!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
        return;
    }
    // From here the connections and answers belong to the list thread, so nothing may be added
    // after this call that touches them.
    StartReadingForListResponse();
}

void CFleetInterface::StartReadingForListResponse()
{
    StampedTrace("StartReadingForListResponse\n");
    // Held while the new thread is stored: EndExchange needs this lock to clear the flag, so
    // whoever sees the flag clear also finds the thread in mListThread. The old one must be joined
    // first, because assigning to a std::thread that is still joinable ends the program.
    std::lock_guard<std::mutex> guard(mListStartLock);
    // The previous exchange has cleared its flag, so its thread is ending.
    if (mListThread.joinable())
        mListThread.join();
    try
    {
        mListThread = StartThread([this] { ListThreadFunction(this); });
    }
    catch (const std::system_error&)
    {
        // Cleaned up by hand, as EndExchange takes mListStartLock, which is already held here and
        // cannot be taken twice by one thread.
        delete mVehicleListConnection;
        mVehicleListConnection = nullptr;
        delete mDriverListConnection;
        mDriverListConnection = nullptr;
        mIsWaitingForListeners = false;
        mListEnded.notify_all();
    }
}

unsigned CFleetInterface::ListThreadFunction(void* parameter)
{
    if (parameter)
        static_cast<CFleetInterface*>(parameter)->RunListExchange();
    return 0;
}

int CFleetInterface::SendListRequest(CTCPSocket* connection, const char* command)
{
    std::string request = BuildListRequest(mUsername, mPasswordDigest, command);
    // Stays -1 when the gate refuses, and the caller's trace then shows -1 bytes.
    int sent = -1;
    // Nothing goes out with the credentials of a user who has left meanwhile.
    auto send = [&] {
        // The digest never reaches the log.
        DebugOutput("List request: " + MaskedListRequest(mUsername, command) + "\n");
        sent = connection->SendData(reinterpret_cast<unsigned char*>(request.data()),
                                    static_cast<unsigned>(request.size()));
    };
    // The gate calls send itself, or returns false without calling it. mListUser was read together
    // with the credentials in the request, so the gate tests the very user they belong to.
    if (mDownloadManager && !mDownloadManager->PassUserGate(mListUser, send))
    {
        StampedTrace(std::string(" ") + command + " request not sent: the user has changed\n");
        mListUserLeft = true;
    }
    else if (!mDownloadManager)
        send();
    return sent;
}

// Ends in one of four ways: stopped, which tells the listeners nothing; failed, with the reason in
// cause; merged, with cause empty; or a failed merge, which leaves cause empty and mListsMerged
// false.
void CFleetInterface::RunListExchange()
{
    const SFleetListTimings timings = GetFleetListTimings();
    // The destructor's write to the eventfd cuts this pause short, and the stop flag is read right
    // after it.
    PauseUntilWoken(mWakeFd, timings.startPauseMs);
    mListUserLeft = false;
    // Empty once both lists are merged; otherwise why they are not.
    std::string cause;
    bool stopped = mStopRequested;
    if (!stopped)
    {
        StampedTrace(" Will send LIST command\n");
        // The count is only logged. Whether the request had any effect is judged by how the read
        // below ends.
        int sent = SendListRequest(mVehicleListConnection, kListCommand);
        StampedTrace(" LIST command sent (" + IntToString(sent) + " bytes)\n");
        // An exchange of a user who has left ends as a stopped one: the
        // switch has asked for the new user's lists.
        EListAnswerEnd end = mListUserLeft ? EListAnswerEnd::Stopped
                                           : ReadListAnswer(*mVehicleListConnection, mVehicleListAnswer, mStopRequested,
                                                            mWakeFd, "List Bytes read: ");
        StampedTrace(" Total list response: " + mVehicleListAnswer + "\n");
        bool damaged = false;
        std::list<SVehicleDescription> vehicles;
        // Only a complete answer is parsed. The parser reports through damaged whether the text
        // was sound, so an answer can be complete and still be refused.
        if (end == EListAnswerEnd::Complete)
            vehicles = CreateVehiclesList(damaged);
        // Tested before the failures, so that a stop or a user switch is never told to the
        // listeners as a timeout.
        if (end == EListAnswerEnd::Stopped)
            stopped = true;
        else if (end != EListAnswerEnd::Complete)
        {
            // Whatever kept the list away, the window's line is the timeout's.
            NotifyListenersListTimeoutReached();
            StampedTrace(FailureTrace(end, "LIST"));
            cause = ListFailureCause(end, *mVehicleListConnection, mVehicleListAnswer);
        }
        else if (damaged)
        {
            // Nothing of a damaged answer is merged, and the listeners hear
            // of it as of a timeout.
            NotifyListenersListTimeoutReached();
            StampedTrace(" Damaged answer on LIST, nothing merged\n");
            cause = ListFailureCause(end, *mVehicleListConnection, mVehicleListAnswer, true);
        }
        else
        {
            // Reached only with a whole and sound vehicle list, which is kept aside until the
            // drivers have arrived too. A failure from here on therefore leaves the schedule with
            // neither list.
            StampedTrace(" Will send LIST_DRIVERS command\n");
            sent = SendListRequest(mDriverListConnection, kListDriversCommand);
            StampedTrace(" DRIVERS_LIST command sent (" + IntToString(sent) + " bytes)\n");
            // The variable end is used again for the second answer, and so is damaged, which is
            // still false here because a damaged vehicle list took the branch above.
            end = mListUserLeft ? EListAnswerEnd::Stopped
                                : ReadListAnswer(*mDriverListConnection, mDriverListAnswer, mStopRequested, mWakeFd,
                                                 "List Driver Bytes read: ");
            StampedTrace(" Total list drivers response: " + mDriverListAnswer + "\n");
            std::list<SDriverDescription> drivers;
            if (end == EListAnswerEnd::Complete)
                drivers = CreateDriversList(damaged);
            if (end == EListAnswerEnd::Stopped)
                stopped = true;
            else if (end != EListAnswerEnd::Complete)
            {
                // The drivers have a timeout event of their own, so the listeners can tell which
                // of the two lists is missing.
                NotifyListenersListDriversTimeoutReached();
                StampedTrace(FailureTrace(end, "LIST_DRIVERS"));
                cause = ListFailureCause(end, *mDriverListConnection, mDriverListAnswer);
            }
            else if (damaged)
            {
                NotifyListenersListDriversTimeoutReached();
                StampedTrace(" Damaged answer on LIST_DRIVERS, nothing merged\n");
                cause = ListFailureCause(end, *mDriverListConnection, mDriverListAnswer, true);
            }
            // A stopping front hands nothing on: only whole lists may reach the schedule.
            else if (mStopRequested)
                stopped = true;
            // A merge that fails tells its trouble through the store's notices.
            else
                mListsMerged = mDownloadManager->ProcessServerLists(mListUser, &vehicles, &drivers);
        }
    }
    // Told before EndExchange, because mListCause has no lock and belongs to the running exchange;
    // once the flag is clear another may begin. After a failed merge neither condition holds, and
    // no outcome is told from here.
    if (!stopped && (mListsMerged || !cause.empty()))
        TellListOutcome(cause);
    EndExchange();
    // Written once the flag is clear, so whoever reads it may ask again.
    StampedTrace(" End of reading list-response (mIsWaitingForListeners = false\n");
}

std::string CFleetInterface::FailureTrace(EListAnswerEnd end, const char* list)
{
    // Each end without a line of its own reads as a timeout. The caller has sorted out the
    // complete and the stopped ones before.
    if (end == EListAnswerEnd::ServerError)
        return std::string(" Damaged answer on ") + list + ", nothing merged (the server's error reply)\n";
    if (end == EListAnswerEnd::Failed)
        return std::string(" Connection failed on ") + list + "\n";
    if (end == EListAnswerEnd::Closed)
        return std::string(" Connection closed by the server on ") + list + "\n";
    return std::string(" Timeout on ") + list + "\n";
}

std::string CFleetInterface::UnusableAddressCause() const
{
    // With an empty address ServerText would give just a colon and the port, so this case has its
    // own words.
    if (mServer.empty())
        return "No connection to the fleet server could be made: no server address is set";
    return "No connection to the fleet server " + ServerText() + " could be made: the server's address is not usable";
}

std::string CFleetInterface::ServerText() const
{
    return mServer + ":" + IntToString(mServerPort);
}

std::string CFleetInterface::ListFailureCause(EListAnswerEnd end, const CTCPSocket& connection,
    const std::string& answer, bool damaged) const
{
    // The order matters: the server's own error text comes first, then the connection's error. The
    // caller sets damaged only for a complete answer, so what is left at the end is the timeout.
    if (end == EListAnswerEnd::ServerError)
        return "The fleet server answered: " + ListServerError(answer);
    if (end == EListAnswerEnd::Failed)
        return "No connection to the fleet server " + ServerText() + " could be made: " +
               ErrorText(connection.GetError());
    if (damaged)
        return "The fleet server " + ServerText() + " sent a list that could not be read";
    // The list exchange has no refusal: a wrong user name or password may
    // be answered by silence or a closed connection.
    const std::string check = ": check the server address and port, and the user name and password";
    if (end == EListAnswerEnd::Closed)
        return "The fleet server " + ServerText() + " closed the connection before its answer was complete" + check;
    return "The fleet server " + ServerText() + " sent no complete answer in time" + check +
           " (a wrong password may get no answer at all)";
}

std::string CFleetInterface::ErrorText(int error)
{
    // Unlike strerror, this form may be used from several threads at once. The text is copied into
    // the returned string before the buffer goes away.
    char buffer[128] = {};
    // The GNU form returns its text, which need not be the buffer.
    return strerror_r(error, buffer, sizeof buffer);
}

// Tells changes only. A first timeout is told, a second with the same words is not, the next
// success is told as received again, and further successes are silent. A first exchange that
// succeeds tells nothing, as both texts are empty. A failure with another cause is told anew.
void CFleetInterface::TellListOutcome(const std::string& cause)
{
    // Only the thread that runs the exchange gets here, one at a time.
    if (cause == mListCause)
        return;
    const bool wasFailing = !mListCause.empty();
    mListCause = cause;
    if (!cause.empty())
        NotifyListenersListExchangeNotice(cause);
    else if (wasFailing)
        NotifyListenersListExchangeNotice("The fleet lists were received again from " + ServerText());
}

void CFleetInterface::EndExchange()
{
    // The connections go before the flag is cleared, since a new request may then at once put its
    // own into the same members. Either may be null after an early failure, which delete accepts.
    delete mDriverListConnection;
    mDriverListConnection = nullptr;
    if (mVehicleListConnection)
        mVehicleListConnection->Disconnect();
    delete mVehicleListConnection;
    mVehicleListConnection = nullptr;
    std::lock_guard<std::mutex> guard(mListStartLock);
    // No lists (no connection, a timeout, a damaged answer, a failed merge):
    // asked for again after the retry pause.
    mListsFailed = !mListsMerged;
    // The result and its time are written before the flag is cleared. ListsAreDue looks at the
    // flag first, so it does not judge a running exchange by the one before it.
    mListsEndedMs = GetTickCountMs();
    mIsWaitingForListeners = false;
    // Wakes the destructor, which may be waiting for this exchange to end.
    mListEnded.notify_all();
}

std::list<SVehicleDescription> CFleetInterface::CreateVehiclesList(bool& damaged)
{
    return ParseVehicleList(mVehicleListAnswer, &damaged);
}

std::list<SDriverDescription> CFleetInterface::CreateDriversList(bool& damaged)
{
    return ParseDriverList(mDriverListAnswer, &damaged);
}

bool CFleetInterface::RefreshCredentials()
{
    // The user and the settings come from one call, so the name later shown to the gate and the
    // credentials sent belong together.
    CAppSettings* settings = mDownloadManager ? mDownloadManager->GetAppSettings(&mListUser) : nullptr;
    if (!settings)
        return false;
    {
        // SetAppSettings compares with this copy on another thread, hence the lock. The members
        // below are used only by the running exchange and need none.
        std::lock_guard<std::mutex> guard(mListStartLock);
        mListCredentials = ListCredentialsOf(*settings);
        mListCredentialsKnown = true;
    }
    mServer = settings->GetZolvexServer();
    mServerPort = StringToInt(settings->GetZolvexServerPort());
    mUsername = settings->GetZolvexUsername();
    mPasswordDigest = settings->GetZolvexPassword();
    // The object was handed over by the manager and is freed here, once the needed values are
    // copied out.
    delete settings;
    return true;
}

void CFleetInterface::StampedTrace(const std::string& text) const
{
    DebugOutput(currentDateTime());
    DebugOutput(text);
}

// Asks for nothing by itself: the driver list is fetched by RequestAllVehicles in the same
// exchange as the vehicles.
void CFleetInterface::RequestAllDrivers() {}

void CFleetInterface::StartProcessing()
{
    // The manager exists from construction until the destructor deletes it; the test here and in
    // the methods below makes a call without one do nothing.
    if (mDownloadManager)
        mDownloadManager->StartProcessing();
}

// Vehicles and drivers share the manager's call, and the type given here is what tells vehicle 5
// from driver 5. The request and rule methods below work the same way.
void CFleetInterface::ForceStartVehicleDownload(int vehicleId, std::string downloadType)
{
    if (mDownloadManager)
        mDownloadManager->ForceStartDownload(DOWNLOAD_VEHICLE, vehicleId, std::move(downloadType));
}

void CFleetInterface::ForceStartDriverDownload(int driverId, std::string downloadType)
{
    if (mDownloadManager)
        mDownloadManager->ForceStartDownload(DOWNLOAD_DRIVER, driverId, std::move(downloadType));
}

void CFleetInterface::RequestVehicleDetails(int vehicleId)
{
    if (mDownloadManager)
        mDownloadManager->RequestDetails(DOWNLOAD_VEHICLE, vehicleId);
}

void CFleetInterface::RequestDriverDetails(int driverId)
{
    if (mDownloadManager)
        mDownloadManager->RequestDetails(DOWNLOAD_DRIVER, driverId);
}

void CFleetInterface::RequestVehicleHistory(int vehicleId)
{
    if (mDownloadManager)
        mDownloadManager->RequestHistory(DOWNLOAD_VEHICLE, vehicleId);
}

void CFleetInterface::RequestDriverHistory(int driverId)
{
    if (mDownloadManager)
        mDownloadManager->RequestHistory(DOWNLOAD_DRIVER, driverId);
}

void CFleetInterface::AddVehicleDownloadRule(int vehicleId, Planning_Type type, int hour, int minute, int second,
    int day, std::string downloadType)
{
    if (mDownloadManager)
        mDownloadManager->AddDownloadRule(DOWNLOAD_VEHICLE, vehicleId, type, hour, minute, second, day,
            std::move(downloadType));
}

void CFleetInterface::RemoveVehicleDownloadRules(int vehicleId, std::list<int> ruleIds)
{
    if (mDownloadManager)
        mDownloadManager->RemoveDownloadRules(DOWNLOAD_VEHICLE, vehicleId, std::move(ruleIds));
}

void CFleetInterface::StoreVehicleVIN(int vehicleId, std::string vin)
{
    if (mDownloadManager)
        mDownloadManager->StoreVehicleVIN(vehicleId, std::move(vin));
}

void CFleetInterface::StoreVehicleLicensePlate(int vehicleId, std::string licensePlate)
{
    if (mDownloadManager)
        mDownloadManager->StoreVehicleLicensePlate(vehicleId, std::move(licensePlate));
}

void CFleetInterface::StoreVehicleTachoKind(int vehicleId, ETachoKind kind)
{
    if (mDownloadManager)
        mDownloadManager->StoreVehicleTachoKind(vehicleId, kind);
}

void CFleetInterface::StoreVehicleAutoDownloadState(int vehicleId, bool on)
{
    if (mDownloadManager)
        mDownloadManager->StoreVehicleAutoDownloadState(vehicleId, on);
}

void CFleetInterface::StoreVehicleAutoExportState(int vehicleId, bool on)
{
    if (mDownloadManager)
        mDownloadManager->StoreVehicleAutoExportState(vehicleId, on);
}

void CFleetInterface::StoreDriverAutoDownloadState(int driverId, bool on)
{
    if (mDownloadManager)
        mDownloadManager->StoreDriverAutoDownloadState(driverId, on);
}

void CFleetInterface::StoreDriverAutoExportState(int driverId, bool on)
{
    if (mDownloadManager)
        mDownloadManager->StoreDriverAutoExportState(driverId, on);
}

CTime CFleetInterface::GetInstallationDateOfVehicle(int vehicleId)
{
    // Without a manager the answer is the current time, so a caller always gets a date it can use.
    return mDownloadManager ? mDownloadManager->GetInstallationDateOfVehicle(vehicleId) : CTime::GetCurrentTime();
}

bool CFleetInterface::IsDownloadManagerActive()
{
    return mDownloadManager && mDownloadManager->IsActive();
}

void CFleetInterface::SetDatabasePath(std::string path)
{
    // Copied first, because path is moved from when it is handed to the manager.
    mDatabasePath = path;
    if (mDownloadManager)
        mDownloadManager->SetDatabasePath(std::move(path));
}

void CFleetInterface::NotifyListenersListResponseReceived(std::list<std::pair<std::string, std::string>>) {}

std::string CFleetInterface::GetString()
{
    return "test";
}

int CFleetInterface::GetInt()
{
    return 4;
}

void CFleetInterface::SetDiagnosticsSettings(const SFleetDiagnosticsSettings& settings)
{
    // A lock of its own, so these settings can be read or changed while the fleet lock is held for
    // a long round of listeners. The whole set is copied in and out, so a reader never gets half
    // of a change.
    std::lock_guard<std::mutex> guard(mDiagnosticsLock);
    mDiagnostics = settings;
}

SFleetDiagnosticsSettings CFleetInterface::GetDiagnosticsSettings()
{
    std::lock_guard<std::mutex> guard(mDiagnosticsLock);
    return mDiagnostics;
}

std::string CFleetInterface::currentDateTime() const
{
    std::time_t now = std::time(nullptr);
    // Several threads write stamped traces, so the time is broken down into a local struct and not
    // into the shared one localtime uses.
    std::tm local{};
    localtime_r(&now, &local);
    char text[80] = {};
    // The time part follows the locale; in the C locale it looks like 13:05:09. No blank is added,
    // so the traced text follows directly.
    std::strftime(text, sizeof text, "%Y-%m-%d.%X", &local);
    return text;
}

// The manager's events enter here, on whatever thread raised them, and each goes to its
// NotifyListeners_ method, which takes the fleet lock before it walks the listeners.
void CFleetInterface::OnEntryAdded(CScheduleEntry* entry)
{
    NotifyListeners_EntryAdded(entry);
}

void CFleetInterface::OnEntryChanged(CScheduleEntry* entry)
{
    NotifyListeners_EntryChanged(entry);
}

void CFleetInterface::OnHistoryUpdated(Download_Type type, int id, std::list<CDownloadJob*>* jobs)
{
    NotifyListeners_HistoryUpdated(type, id, jobs);
}

void CFleetInterface::OnAuthenticationStatusUpdate(int id, Download_Type type, std::string text)
{
    NotifyListeners_AuthenticationStatusUpdate(id, type, std::move(text));
}

void CFleetInterface::OnAuthenticationSucceeded(int id, Download_Type type)
{
    NotifyListeners_AuthenticationSucceeded(id, type);
}

void CFleetInterface::OnAuthenticationFailed(int id, Download_Type type)
{
    NotifyListeners_AuthenticationFailed(id, type);
}

void CFleetInterface::OnRemoteDownloadAccessGranted(int id, Download_Type type)
{
    NotifyListeners_RemoteDownloadAccessGranted(id, type);
}

void CFleetInterface::OnRemoteDownloadStarted(int id, Download_Type type)
{
    NotifyListeners_RemoteDownloadStarted(id, type);
}

void CFleetInterface::OnRemoteDownloadCompleted(int id, Download_Type type)
{
    NotifyListeners_RemoteDownloadCompleted(id, type);
}

void CFleetInterface::OnRemoteDownloadFailed(int id, Download_Type type)
{
    NotifyListeners_RemoteDownloadFailed(id, type);
}

void CFleetInterface::OnDatabaseMessage(std::string text)
{
    NotifyListeners_DatabaseMessage(text);
}

void CFleetInterface::OnDiskSpaceNotice(bool full, std::string text)
{
    NotifyListeners_DiskSpaceNotice(full, text);
}

void CFleetInterface::OnFolderStatusLine(std::string text)
{
    NotifyListeners_FolderStatusLine(text);
}

// Listeners run with the fleet lock held, here and in the methods below. One must not wait for a
// thread that needs the lock, such as one saving settings, and must not remove itself during the
// call, as the loop still stands on its place in the list.
void CFleetInterface::NotifyListenersListTimeoutReached()
{
    CSingleLock lock(mFleetLock);
    for (CFleetInterfaceListener* listener : mListeners)
        listener->OnListTimeoutReached();
}

void CFleetInterface::NotifyListenersListDriversTimeoutReached()
{
    CSingleLock lock(mFleetLock);
    for (CFleetInterfaceListener* listener : mListeners)
        listener->OnListDriversTimeoutReached();
}

// Heard on two different threads: on the caller's of RequestAllVehicles when the connection cannot
// be begun, otherwise on the list thread.
void CFleetInterface::NotifyListenersListExchangeNotice(const std::string& text)
{
    CSingleLock lock(mFleetLock);
    for (CFleetInterfaceListener* listener : mListeners)
        listener->OnListExchangeNotice(text);
}

void CFleetInterface::NotifyListeners_EntryAdded(CScheduleEntry* entry)
{
    if (!entry || !mDownloadManager)
        return;
    // Every value told is read under the entries lock: a list merge may
    // rewrite the object and a rule edit replace the planned job meanwhile.
    // Read under the fleet lock too, so a user switch comes wholly before
    // or after it.
    CSingleLock lock(mFleetLock);
    SEntrySnapshot snapshot;
    // An entry that can no longer be read, for instance since it went with a user switch, is
    // passed over and the listeners hear nothing.
    if (!mDownloadManager->SnapshotEntry(entry, snapshot))
        return;
    // Both point into the object the snapshot holds, so they are valid only until this method
    // returns. Just one of them is used: what is not a vehicle is told as a driver.
    auto* vehicle = dynamic_cast<CVehicle*>(snapshot.object.get());
    auto* driver = dynamic_cast<CDriver*>(snapshot.object.get());
    if (!vehicle && !driver)
        return;
    for (CFleetInterfaceListener* listener : mListeners)
    {
        if (vehicle)
        {
            // The entry is told before its time, so a listener already knows the vehicle when the
            // next download is named. Without a planned job no time is told.
            listener->OnVehicleEntryAdded(vehicle);
            if (snapshot.hasNextJob)
                listener->OnVehicleNextDownloadTime(vehicle->GetID(), snapshot.nextStart);
        }
        else
        {
            listener->OnDriverEntryAdded(driver);
            if (snapshot.hasNextJob)
                listener->OnDriverNextDownloadTime(driver->GetID(), snapshot.nextStart);
        }
    }
}

void CFleetInterface::NotifyListeners_EntryChanged(CScheduleEntry* entry)
{
    if (!entry || !mDownloadManager)
        return;
    CSingleLock lock(mFleetLock);
    SEntrySnapshot snapshot;
    // Taken again for each event, as in NotifyListeners_EntryAdded, so the listeners get the
    // values of now and not those of the moment the change was raised.
    if (!mDownloadManager->SnapshotEntry(entry, snapshot))
        return;
    auto* vehicle = dynamic_cast<CVehicle*>(snapshot.object.get());
    auto* driver = dynamic_cast<CDriver*>(snapshot.object.get());
    if (!vehicle && !driver)
        return;
    // May be null, in which case no status is told. For an entry with both jobs a listener hears
    // the entry, then the next time, then the status.
    CDownloadJob* job = snapshot.job;
    for (CFleetInterfaceListener* listener : mListeners)
    {
        if (vehicle)
        {
            listener->OnVehicleEntryChanged(vehicle);
            if (snapshot.hasNextJob)
                listener->OnVehicleNextDownloadTime(vehicle->GetID(), snapshot.nextStart);
            if (job)
                listener->OnVehicleDownloadStatus(vehicle->GetID(), job);
        }
        else
        {
            listener->OnDriverEntryChanged(driver);
            if (snapshot.hasNextJob)
                listener->OnDriverNextDownloadTime(driver->GetID(), snapshot.nextStart);
            if (job)
                listener->OnDriverDownloadStatus(driver->GetID(), job);
        }
    }
}

void CFleetInterface::NotifyListeners_HistoryUpdated(Download_Type type, int id, std::list<CDownloadJob*>* jobs)
{
    CSingleLock lock(mFleetLock);
    for (CFleetInterfaceListener* listener : mListeners)
    {
        // Each type other than a vehicle's is told as a driver's. All listeners get the same list,
        // so none may change or free it.
        if (type == DOWNLOAD_VEHICLE)
            listener->OnVehicleHistoryUpdated(id, jobs);
        else
            listener->OnDriverHistoryUpdated(id, jobs);
    }
}

void CFleetInterface::NotifyListeners_AuthenticationStatusUpdate(int id, Download_Type type, std::string text)
{
    // The id and its type go on together in one slot for both kinds, unlike the history, and the
    // listener must look at the type to know whose id it is.
    CSingleLock lock(mFleetLock);
    for (CFleetInterfaceListener* listener : mListeners)
        listener->OnAuthenticationStatusUpdate(id, type, text);
}

// This event and the other download events carry just an id and a type, so no snapshot is needed;
// the fleet lock guards the list and keeps them apart from a user switch.
void CFleetInterface::NotifyListeners_AuthenticationSucceeded(int id, Download_Type type)
{
    CSingleLock lock(mFleetLock);
    for (CFleetInterfaceListener* listener : mListeners)
        listener->OnAuthenticationSucceeded(id, type);
}

void CFleetInterface::NotifyListeners_AuthenticationFailed(int id, Download_Type type)
{
    CSingleLock lock(mFleetLock);
    for (CFleetInterfaceListener* listener : mListeners)
        listener->OnAuthenticationFailed(id, type);
}

void CFleetInterface::NotifyListeners_RemoteDownloadAccessGranted(int id, Download_Type type)
{
    CSingleLock lock(mFleetLock);
    for (CFleetInterfaceListener* listener : mListeners)
        listener->OnRemoteDownloadAccessGranted(id, type);
}

void CFleetInterface::NotifyListeners_RemoteDownloadStarted(int id, Download_Type type)
{
    CSingleLock lock(mFleetLock);
    for (CFleetInterfaceListener* listener : mListeners)
        listener->OnRemoteDownloadStarted(id, type);
}

void CFleetInterface::NotifyListeners_RemoteDownloadCompleted(int id, Download_Type type)
{
    CSingleLock lock(mFleetLock);
    for (CFleetInterfaceListener* listener : mListeners)
        listener->OnRemoteDownloadCompleted(id, type);
}

void CFleetInterface::NotifyListeners_RemoteDownloadFailed(int id, Download_Type type)
{
    CSingleLock lock(mFleetLock);
    for (CFleetInterfaceListener* listener : mListeners)
        listener->OnRemoteDownloadFailed(id, type);
}

void CFleetInterface::NotifyListeners_DatabaseMessage(const std::string& text)
{
    // Reached while TellDatabaseNotices runs, among others. SetAppSettings therefore calls that
    // only after it has released the fleet lock.
    CSingleLock lock(mFleetLock);
    for (CFleetInterfaceListener* listener : mListeners)
        listener->OnDatabaseMessage(text);
}

void CFleetInterface::NotifyListeners_DiskSpaceNotice(bool full, const std::string& text)
{
    CSingleLock lock(mFleetLock);
    for (CFleetInterfaceListener* listener : mListeners)
        listener->OnDiskSpaceNotice(full, text);
}

void CFleetInterface::NotifyListeners_FolderStatusLine(const std::string& text)
{
    // An empty text is passed on like any other, since it is what clears the status line.
    CSingleLock lock(mFleetLock);
    for (CFleetInterfaceListener* listener : mListeners)
        listener->OnFolderStatusLine(text);
}
