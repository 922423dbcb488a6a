/*
 * Carries one download's record: its id, what it concerns, its status, retry count, times, trigger
 * and description. Values pass through plain get and set calls with no checks, and a new job
 * starts queued with id -1. Only the status can be shared between threads without a lock; the
 * other fields need the caller's own ordering.
 */
#pragma once
// Not exported: the program reads a job through the inline accessors, so the
// members keep their order. The status is read and written by several
// threads without a common lock, hence atomic.
#include <atomic>
#include <string>

#include "platform/CTime.h"
#include "model/ModelTypes.h"
#include "platform/ZolvexExport.h"

class CDownloadJob
{
    ZOLVEX_DECLARE_ALLOC
public:
    CDownloadJob() = default;
    // std::atomic cannot be copied, which rules out a defaulted copy; members first take their
    // initial values, then the assignment fills them.
    CDownloadJob(const CDownloadJob& other) { *this = other; }
    CDownloadJob& operator=(const CDownloadJob& other)
    {
        ID = other.ID;
        ObjectType = other.ObjectType;
        ObjectID = other.ObjectID;
        // One atomic load and one atomic store, so the job as a whole is not copied in one step. A
        // member added to the class must be added to this list too.
        Status.store(other.Status.load());
        NrRetries = other.NrRetries;
        StartTimestamp = other.StartTimestamp;
        ModifiedTimestamp = other.ModifiedTimestamp;
        Trigger = other.Trigger;
        DownloadDescription = other.DownloadDescription;
        return *this;
    }
    ~CDownloadJob() = default;

    int GetID() const { return ID; }
    void SetID(int id) { ID = id; }
    Download_Type GetObjectType() const { return ObjectType; }
    void SetObjectType(Download_Type type) { ObjectType = type; }
    int GetObjectID() const { return ObjectID; }
    void SetObjectID(int id) { ObjectID = id; }
    Download_Status GetStatus() const { return Status.load(); }
    void SetStatus(Download_Status status) { Status.store(status); }
    int GetNrRetries() const { return NrRetries; }
    void SetNrRetries(int retries) { NrRetries = retries; }
    CTime GetStartTimestamp() const { return StartTimestamp; }
    void SetStartTimestamp(CTime time) { StartTimestamp = time; }
    CTime GetModifiedTimestamp() const { return ModifiedTimestamp; }
    void SetModifiedTimestamp(CTime time) { ModifiedTimestamp = time; }
    std::string GetTrigger() const { return Trigger; }
    void SetTrigger(std::string trigger) { Trigger = std::move(trigger); }
    std::string GetDownloadDescription() const { return DownloadDescription; }
    void SetDownloadDescription(std::string description) { DownloadDescription = std::move(description); }

    // Copying keeps the ID, so a copy of a stored job counts as stored too.
    bool IsStored() const { return ID != -1; }
    void IncrementNrRetries() { ++NrRetries; }

private:
    int ID = -1;
    Download_Type ObjectType = DOWNLOAD_VEHICLE;
    int ObjectID = 0;
    std::atomic<Download_Status> Status{STATUS_QUEUED};
    int NrRetries = 0;
    CTime StartTimestamp;
    CTime ModifiedTimestamp;
    std::string Trigger;
    std::string DownloadDescription;
};
