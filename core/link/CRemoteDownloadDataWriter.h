#pragma once
// Walks the transfer steps a download asks for, hands out the next request
// and writes every received block into the download file: ".partial_ddd"
// while it runs, copied to ".ddd" when the last step is done.
#include <cstdint>
#include <string>

#include "platform/ZolvexExport.h"

class CTransferData;
class CRemoteDownloadDataConfiguration;
class CTransferDataResponse;

class CRemoteDownloadDataWriter
{
    ZOLVEX_DECLARE_ALLOC
public:
    // A block of this many data bytes or more means the step goes on.
    static const int FULL_BLOCK = 251;
    // The block counter travels in 16 bits: a step can have no more blocks.
    static const int MAX_BLOCK_COUNTER = 65535;

    CRemoteDownloadDataWriter(CRemoteDownloadDataConfiguration* configuration, int id, std::string vin,
                              std::string licensePlate, std::string name, std::string userName);
    // Closes the file without finishing it: an unfinished download keeps its
    // ".partial_ddd" file, unless nothing was written into it.
    ~CRemoteDownloadDataWriter();
    CRemoteDownloadDataWriter(const CRemoteDownloadDataWriter&) = delete;
    CRemoteDownloadDataWriter& operator=(const CRemoteDownloadDataWriter&) = delete;

    // The next transfer request (owned by the caller), or null after the end.
    CTransferData* NextRequest();
    // Opens the file when needed and writes the block (null: only opens).
    void WriteData(CTransferDataResponse* block);
    int GetStep() const;
    int GetBlockCounter() const;
    void SetStepDone();
    // True once the file could not be made, written or finished, or a step
    // ran out of block counters; the download has then failed and writing
    // has stopped.
    bool HasFailed() const;
    // True when the failure is a step that asked for more blocks than the
    // counter can number.
    bool HasRunOutOfBlockCounters() const;
    // What failed first, and the system's error number when the file system
    // refused it (0 for the rest: a name, a counter, memory).
    std::string GetFailure(int* error) const;
    std::string GetFilePath() const;

private:
    int NextStep(int step) const;
    void WalkPeriod();
    CTransferData* BuildRequest();
    void OpenFile();
    void Finish();
    void SyncFolder(const std::string& folder);
    bool WriteBytes(const unsigned char* data, int count);
    void Fail(const std::string& reason, int error = 0);
    // Closes the file as it is; an empty one is removed.
    void CloseUnfinished();
    static std::string FormatTime(std::int64_t time);
    static std::string FormatCurrentTime();
    static std::string CleanName(std::string name);
    // The file name without its ending; number 1 is the plain name.
    std::string NumberedName(int number) const;
    static std::string ReplaceAll(std::string text, const std::string& what, const std::string& with);

    CRemoteDownloadDataConfiguration* mConfiguration;
    int mBlockCounter;
    int mFile;
    std::string mFilePath;
    bool mStepDone;
    int mStep;
    int mID;
    std::string mVIN;
    std::string mLicensePlate;
    std::string mName;
    std::string mUserName;
    bool mCardDownload;
    bool mFailed;
    bool mOutOfBlockCounters;
    std::string mFailure;
    int mFailureError = 0;
    // The file name around the place of its number, and the number in use.
    std::string mNameHead;
    std::string mNameTail;
    int mNameNumber;
};
