#pragma once
// What the download protocol tells its listener (the vehicle session).
#include <string>

class CRemoteDownloadProtocolListener
{
public:
    virtual ~CRemoteDownloadProtocolListener() {}
    // Every requested block has arrived and the file is finished.
    virtual void OnDownloadCompleted() = 0;
    virtual void OnDownloadStatusUpdate(std::string status) = 0;
    virtual void OnDownloadFailed() = 0;
};
