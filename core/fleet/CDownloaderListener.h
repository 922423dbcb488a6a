#pragma once
// What one download reports to the download manager, with the downloaded
// object's own id and kind. Every slot does nothing by default.
#include <string>

#include "model/ModelTypes.h"

class CDownloaderListener
{
public:
    virtual ~CDownloaderListener() {}
    virtual void OnAuthenticationStatusUpdate(int, Download_Type, std::string) {}
    virtual void OnAuthenticationSucceeded(int, Download_Type) {}
    virtual void OnAuthenticationFailed(int, Download_Type) {}
    virtual void OnRemoteDownloadAccessGranted(int, Download_Type) {}
    virtual void OnRemoteDownloadStarted(int, Download_Type) {}
    virtual void OnRemoteDownloadCompleted(int, Download_Type) {}
    virtual void OnRemoteDownloadFailed(int, Download_Type) {}
};
