#pragma once
// What the download manager reports to the fleet interface. Every slot does
// nothing by default. Entries and jobs stay the library's and are valid only
// during the call.
#include <list>
#include <string>

#include "model/CDownloadJob.h"
#include "model/CScheduleEntry.h"
#include "model/ModelTypes.h"
#include "platform/ZolvexExport.h"

class ZOLVEX_API CDownloadManagerListener
{
public:
    virtual ~CDownloadManagerListener() {}
    virtual void OnEntryAdded(CScheduleEntry*) {}
    virtual void OnEntryChanged(CScheduleEntry*) {}
    virtual void OnHistoryUpdated(Download_Type, int, std::list<CDownloadJob*>*) {}
    virtual void OnAuthenticationStatusUpdate(int, Download_Type, std::string) {}
    virtual void OnAuthenticationSucceeded(int, Download_Type) {}
    virtual void OnAuthenticationFailed(int, Download_Type) {}
    virtual void OnRemoteDownloadAccessGranted(int, Download_Type) {}
    virtual void OnRemoteDownloadStarted(int, Download_Type) {}
    virtual void OnRemoteDownloadCompleted(int, Download_Type) {}
    virtual void OnRemoteDownloadFailed(int, Download_Type) {}
    // For the user's status log: a store write that failed, a table made anew.
    virtual void OnDatabaseMessage(std::string) {}
    // The disk has too little room for a download (full true), or has room
    // again (full false); told once each time it changes.
    virtual void OnDiskSpaceNotice(bool, std::string) {}
    // What the status line says while downloads wait for their folders or
    // for room; empty once none waits. Told after each notice.
    virtual void OnFolderStatusLine(std::string) {}
};
