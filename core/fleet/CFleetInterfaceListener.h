#pragma once
// What the library tells the program. Every slot does nothing by default, so
// a listener overrides only what it needs. Callbacks arrive on library
// threads with library locks held: a callback must not wait for a thread that
// may be calling into the library, must copy what it keeps (every pointer is
// valid only during the call), and must not add or remove listeners.
#include <list>
#include <string>

#include "model/CDownloadJob.h"
#include "model/CDriver.h"
#include "model/CVehicle.h"
#include "model/ModelTypes.h"
#include "platform/CTime.h"
#include "platform/ZolvexExport.h"

class ZOLVEX_API CFleetInterfaceListener
{
public:
    virtual ~CFleetInterfaceListener() {}
    virtual void OnListTimeoutReached() {}
    virtual void OnListDriversTimeoutReached() {}
    virtual void OnVehicleEntryAdded(CVehicle*) {}
    virtual void OnDriverEntryAdded(CDriver*) {}
    virtual void OnVehicleEntryChanged(CVehicle*) {}
    virtual void OnDriverEntryChanged(CDriver*) {}
    virtual void OnVehicleNextDownloadTime(int, CTime) {}
    virtual void OnDriverNextDownloadTime(int, CTime) {}
    virtual void OnVehicleDownloadStatus(int, CDownloadJob*) {}
    virtual void OnDriverDownloadStatus(int, CDownloadJob*) {}
    virtual void OnVehicleHistoryUpdated(int, std::list<CDownloadJob*>*) {}
    virtual void OnDriverHistoryUpdated(int, std::list<CDownloadJob*>*) {}
    virtual void OnAuthenticationStatusUpdate(int, Download_Type, std::string) {}
    virtual void OnAuthenticationSucceeded(int, Download_Type) {}
    virtual void OnAuthenticationFailed(int, Download_Type) {}
    virtual void OnRemoteDownloadAccessGranted(int, Download_Type) {}
    virtual void OnRemoteDownloadStarted(int, Download_Type) {}
    virtual void OnRemoteDownloadCompleted(int, Download_Type) {}
    virtual void OnRemoteDownloadFailed(int, Download_Type) {}
    // For the user's status log: a write of the store that failed and why
    // (told once until a write succeeds again), or a table of the store that
    // was missing and has been made anew.
    virtual void OnDatabaseMessage(std::string) {}
    // For the user's status log: why the fleet lists could not be had (told
    // when the cause changes, not at every retry), or that they came back.
    virtual void OnListExchangeNotice(std::string) {}
    // The disk has too little room for a download, so queued downloads wait
    // and no company card is used (full true); or it has room again and they
    // go on (full false). Told once each time it changes.
    virtual void OnDiskSpaceNotice(bool, std::string) {}
    // The notice that still keeps a download waiting, for the status line;
    // empty once none waits. Told after each notice.
    virtual void OnFolderStatusLine(std::string) {}
};
