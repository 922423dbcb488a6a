#include "link/CRemoteDownloadDataWriter.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/CLogger.h"
#include "base/DownloadFileNames.h"
#include "messages/CMessageFactory.h"
#include "messages/CRemoteDownloadDataConfiguration.h"
#include "platform/CTime.h"
#include "model/DataFolder.h"
#include "platform/Files.h"
#include "messages/RemoteTachoTransferMessages.h"
#include "base/StringHelpers.h"

ZOLVEX_DEFINE_ALLOC(CRemoteDownloadDataWriter)

namespace
{
const int STEP_NONE = 0;
const int STEP_OVERVIEW = 1;
const int STEP_DAY = 2;
const int STEP_PERIOD = 3;
const int STEP_EVENTS = 4;
const int STEP_SPEED = 5;
const int STEP_TECHNICAL = 6;
const int STEP_DRIVER_SLOT = 7;
const int STEP_CODRIVER_SLOT = 8;
const int STEP_END = 9;
const std::int64_t ONE_DAY = 86400;
const char PARTIAL_SUFFIX[] = ".partial_ddd";
const int MAX_NAME_NUMBER = MAX_DOWNLOAD_NAME_NUMBER;

const char* PrefixOfStep(int step)
{
    if (step >= STEP_OVERVIEW && step <= STEP_TECHNICAL)
        return "STV_";
    if (step == STEP_DRIVER_SLOT)
        return "STD_";
    if (step == STEP_CODRIVER_SLOT)
        return "STC_";
    return "STOther_";
}
} // namespace

CRemoteDownloadDataWriter::CRemoteDownloadDataWriter(CRemoteDownloadDataConfiguration* configuration, int id,
                                                     std::string vin, std::string licensePlate, std::string name,
                                                     std::string userName)
    : mConfiguration(configuration), mBlockCounter(0), mFile(-1), mStepDone(true), mStep(STEP_NONE), mID(id),
      mVIN(std::move(vin)), mLicensePlate(std::move(licensePlate)), mName(std::move(name)),
      mUserName(std::move(userName)),
      mCardDownload(configuration && (configuration->GetDriverSlot() || configuration->GetCoDriverSlot())),
      mFailed(false), mOutOfBlockCounters(false), mNameNumber(1)
{
}

CRemoteDownloadDataWriter::~CRemoteDownloadDataWriter()
{
    CloseUnfinished();
}

void CRemoteDownloadDataWriter::CloseUnfinished()
{
    if (mFile < 0)
        return;
    // A file that got no byte tells nothing: it goes while this download
    // still holds it. One with data stays for a later look.
    struct stat info {};
    if (::fstat(mFile, &info) == 0 && info.st_size == 0)
        ::unlink(mFilePath.c_str());
    ::close(mFile);
    mFile = -1;
}

int CRemoteDownloadDataWriter::NextStep(int step) const
{
    if (!mConfiguration)
        return STEP_END;
    for (int next = step + 1; next <= STEP_CODRIVER_SLOT; ++next)
    {
        bool asked = false;
        switch (next)
        {
        case STEP_OVERVIEW:
            asked = mConfiguration->GetOverview();
            break;
        case STEP_DAY:
            asked = mConfiguration->HasDays();
            break;
        case STEP_PERIOD:
            asked = mConfiguration->HasPeriods();
            break;
        case STEP_EVENTS:
            asked = mConfiguration->GetEvents();
            break;
        case STEP_SPEED:
            asked = mConfiguration->GetSpeed();
            break;
        case STEP_TECHNICAL:
            asked = mConfiguration->GetTechnical();
            break;
        case STEP_DRIVER_SLOT:
            asked = mConfiguration->GetDriverSlot();
            break;
        case STEP_CODRIVER_SLOT:
            asked = mConfiguration->GetCoDriverSlot();
            break;
        }
        if (asked)
            return next;
    }
    return STEP_END;
}

CTransferData* CRemoteDownloadDataWriter::NextRequest()
{
    if (mFailed)
        return nullptr;
    if (!mStepDone)
    {
        // A vehicle unit that never ends a step would otherwise fill the disk
        // while the counter wraps.
        if (mBlockCounter >= MAX_BLOCK_COUNTER)
        {
            mOutOfBlockCounters = true;
            Fail("the step needs more than " + IntToString(MAX_BLOCK_COUNTER) + " blocks");
            return nullptr;
        }
        ++mBlockCounter;
    }
    else
    {
        mStepDone = false;
        if (mStep == STEP_PERIOD || NextStep(mStep) == STEP_PERIOD)
            WalkPeriod();
        else
        {
            mStep = NextStep(mStep);
            mBlockCounter = 1;
        }
    }
    return BuildRequest();
}

void CRemoteDownloadDataWriter::WalkPeriod()
{
    if (mStep != STEP_PERIOD)
    {
        mStep = STEP_PERIOD;
        mBlockCounter = 1;
    }
    int index = 0;
    CRemoteDownloadDataConfiguration::Time day = 0;
    mConfiguration->GetCurrentDay(index, day);
    std::vector<CRemoteDownloadDataConfiguration::Period>& periods = mConfiguration->GetPeriods();
    if (index < 0 || static_cast<std::size_t>(index) >= periods.size())
    {
        mStep = NextStep(STEP_PERIOD);
        mBlockCounter = 1;
        return;
    }
    const CRemoteDownloadDataConfiguration::Period& period = periods[static_cast<std::size_t>(index)];
    mBlockCounter = 1;
    if (day == 0)
    {
        mConfiguration->SetCurrentDay(index, period.first);
        return;
    }
    // The walk ends on the day of the to-time, both ends included.
    if (day >= period.second || CTime(day).Format("%Y%m%d") == CTime(period.second).Format("%Y%m%d"))
    {
        mStep = NextStep(STEP_PERIOD);
        return;
    }
    mConfiguration->SetCurrentDay(index, day + ONE_DAY);
}

CTransferData* CRemoteDownloadDataWriter::BuildRequest()
{
    CMessageFactory* factory = CMessageFactory::GetInstance();
    CMessage* request = nullptr;
    switch (mStep)
    {
    case STEP_OVERVIEW:
        request = factory->CreateTransferDataOverview(mBlockCounter);
        break;
    case STEP_DAY:
        request = factory->CreateTransferDataDay(mBlockCounter, mConfiguration);
        break;
    case STEP_PERIOD:
        request = factory->CreateTransferDataPeriod(mBlockCounter, mConfiguration);
        break;
    case STEP_EVENTS:
        request = factory->CreateTransferDataEvents(mBlockCounter);
        break;
    case STEP_SPEED:
        request = factory->CreateTransferDataSpeed(mBlockCounter);
        break;
    case STEP_TECHNICAL:
        request = factory->CreateTransferDataTechnical(mBlockCounter);
        break;
    case STEP_DRIVER_SLOT:
        request = factory->CreateTransferDataCardDriverSlot(mBlockCounter);
        break;
    case STEP_CODRIVER_SLOT:
        request = factory->CreateTransferDataCardCoDriverSlot(mBlockCounter);
        break;
    case STEP_END:
        Finish();
        return nullptr;
    default:
        return nullptr;
    }
    // A missing request is no end of the download.
    if (!request)
        Fail("no memory for the next transfer request");
    // Every creator above makes a transfer request.
    return static_cast<CTransferData*>(request);
}

void CRemoteDownloadDataWriter::WriteData(CTransferDataResponse* block)
{
    if (mFailed)
        return;
    if (mFile < 0)
        OpenFile();
    if (mFailed || !block)
        return;
    int length = block->GetDataLength();
    if (length > 0)
    {
        if (mBlockCounter == 1)
        {
            unsigned char head[2] = {0x76, static_cast<unsigned char>(block->GetTRTP())};
            if (!WriteBytes(head, 2))
                return;
        }
        if (!WriteBytes(block->GetData(), length))
            return;
        if (length >= FULL_BLOCK)
            return;
    }
    mStepDone = true;
}

int CRemoteDownloadDataWriter::GetStep() const
{
    return mStep;
}

int CRemoteDownloadDataWriter::GetBlockCounter() const
{
    return mBlockCounter;
}

void CRemoteDownloadDataWriter::SetStepDone()
{
    mStepDone = true;
}

bool CRemoteDownloadDataWriter::HasFailed() const
{
    return mFailed;
}

std::string CRemoteDownloadDataWriter::GetFailure(int* error) const
{
    if (error)
        *error = mFailureError;
    return mFailure;
}

bool CRemoteDownloadDataWriter::HasRunOutOfBlockCounters() const
{
    return mOutOfBlockCounters;
}

std::string CRemoteDownloadDataWriter::GetFilePath() const
{
    return mFilePath;
}

void CRemoteDownloadDataWriter::OpenFile()
{
    // The user name becomes one folder of the path; anything that could
    // leave that folder is refused before the file system sees it.
    if (!IsSinglePathComponent(mUserName))
    {
        Fail("the user name cannot be used as a folder name");
        return;
    }
    std::string folder = JoinPath(GetDataFolder(), "Downloads");
    folder = JoinPath(folder, mUserName);
    folder = JoinPath(folder, mCardDownload ? "Drivers" : "Vehicles");
    folder = JoinPath(folder, IntToString(mID));
    if (!CreateDirectoryRecursively(folder))
    {
        const int error = errno ? errno : EIO;
        Fail("cannot create the folder " + folder + ": " + std::strerror(error), error);
        return;
    }

    // The fleet's values are cut to fit, so that this name and every name
    // the program makes from it stay within one file name.
    std::vector<std::string> parts = {CleanName(mVIN), CleanName(mLicensePlate), CleanName(mName)};
    FitNameParts(parts, DownloadNamePartsBudget());
    // Appended piece by piece: chained operator+ trips a false -Wrestrict in g++ 12.
    // The last stamp goes apart: a name already taken gets its number in
    // front of it, where the program's readers of the stamps look past it.
    std::string name = PrefixOfStep(mStep);
    name.append(parts[0]).append("_").append(parts[1]).append("_").append(parts[2]);
    std::string lastStamp;
    if (mStep == STEP_DRIVER_SLOT)
        lastStamp = FormatCurrentTime();
    else if (mConfiguration && mConfiguration->HasPeriods())
    {
        CRemoteDownloadDataConfiguration::Time from = 0;
        CRemoteDownloadDataConfiguration::Time to = 0;
        mConfiguration->GetFirstPeriod(from, to);
        name.append("_").append(FormatTime(from));
        lastStamp = FormatTime(to);
    }
    else
    {
        std::string now = FormatCurrentTime();
        name.append("_").append(now);
        lastStamp = now;
    }
    mNameHead = CleanName(name);
    mNameTail = "_" + lastStamp;

    for (mNameNumber = 1; mNameNumber <= MAX_NAME_NUMBER; ++mNameNumber)
    {
        std::string base = JoinPath(folder, NumberedName(mNameNumber));
        // A finished download of an earlier run keeps its file.
        if (PathExists(base + ".ddd"))
            continue;
        mFilePath = base + PARTIAL_SUFFIX;
        bool created = true;
        mFile = ::open(mFilePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (mFile < 0 && errno == EEXIST)
        {
            // Left by a download that failed: taken over as before, unless a
            // running download holds it.
            created = false;
            mFile = ::open(mFilePath.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (mFile < 0)
        {
            const int error = errno;
            Fail("cannot open " + mFilePath + ": " + std::strerror(error), error);
            return;
        }
        // Held until the file has its finished name; where the file system
        // has no such locks, the file is written as before.
        if (::flock(mFile, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        {
            ::close(mFile);
            mFile = -1;
            continue;
        }
        // The other download may have finished under this name meanwhile.
        if (PathExists(base + ".ddd"))
        {
            if (created)
                ::unlink(mFilePath.c_str());
            ::close(mFile);
            mFile = -1;
            continue;
        }
        if (::ftruncate(mFile, 0) != 0)
        {
            const int error = errno;
            Fail("cannot empty " + mFilePath + ": " + std::strerror(error), error);
            return;
        }
        ::fchmod(mFile, 0600);
        return;
    }
    Fail("no free name for the download file in " + folder);
}

std::string CRemoteDownloadDataWriter::CleanName(std::string name)
{
    static const char* const forbidden[] = {"\\", "/", ":", "*", "?", "\"", "<", ">", "|"};
    for (const char* character : forbidden)
        name = ReplaceAll(name, character, "");
    // Control characters and NUL never reach a file name either.
    std::string clean;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            clean.push_back(c);
    return clean;
}

std::string CRemoteDownloadDataWriter::NumberedName(int number) const
{
    std::string name = mNameHead;
    if (number > 1)
        name.append("-").append(IntToString(number));
    return name + mNameTail;
}

bool CRemoteDownloadDataWriter::WriteBytes(const unsigned char* data, int count)
{
    if (count > 0 && !WriteAllToDescriptor(mFile, data, static_cast<std::size_t>(count)))
    {
        const int error = errno ? errno : EIO;
        Fail("cannot write " + mFilePath + ": " + std::strerror(error), error);
        return false;
    }
    return true;
}

void CRemoteDownloadDataWriter::Finish()
{
    mStepDone = true;
    if (mFile < 0)
        return;
    // On disk before it gets the finished name: after a power cut a ".ddd"
    // is never empty or short.
    if (::fsync(mFile) != 0)
    {
        const int error = errno;
        Fail("cannot sync " + mFilePath + ": " + std::strerror(error), error);
        return;
    }
    // Moved while still open and locked, so that no other download takes
    // the partial name meanwhile; an existing finished file is never
    // replaced: the next free number is taken instead.
    std::string folder = mFilePath.substr(0, mFilePath.find_last_of('/'));
    std::string finalPath;
    bool moved = false;
    for (int number = mNameNumber; number <= MAX_NAME_NUMBER && !moved; ++number)
    {
        finalPath = JoinPath(folder, NumberedName(number)) + ".ddd";
        if (MoveWithoutReplacing(mFilePath, finalPath))
            moved = true;
        else if (errno != EEXIST || GetPathKind(finalPath) != EPathKind::File)
            break;
    }
    if (!moved)
    {
        const int error = errno;
        Fail("cannot move " + mFilePath + " to " + finalPath + ": " + std::strerror(error), error);
        return;
    }
    // The data is synced and named already: a failing close loses nothing.
    if (::close(mFile) != 0)
        CLogger::GetInstance()->Log("CRemoteDownloadDataWriter - cannot close " + finalPath + ": " +
                                    std::strerror(errno));
    mFile = -1;
    SyncFolder(folder);
}

void CRemoteDownloadDataWriter::SyncFolder(const std::string& folder)
{
    // Makes the new name itself durable. The data is safe already, so a
    // failure here is only logged.
    if (!::SyncFolder(folder))
        CLogger::GetInstance()->Log("CRemoteDownloadDataWriter - cannot sync the folder " + folder + ": " +
                                    std::strerror(errno));
}

void CRemoteDownloadDataWriter::Fail(const std::string& reason, int error)
{
    mFailed = true;
    if (mFailure.empty())
    {
        mFailure = reason;
        mFailureError = error;
    }
    CloseUnfinished();
    CLogger::GetInstance()->Log("CRemoteDownloadDataWriter - download file not written: " + reason);
}

std::string CRemoteDownloadDataWriter::FormatTime(std::int64_t time)
{
    return CTime(time).Format("%Y%m%d%H%M%S");
}

std::string CRemoteDownloadDataWriter::FormatCurrentTime()
{
    return FormatTime(CTime::GetCurrentTime().GetTime());
}

std::string CRemoteDownloadDataWriter::ReplaceAll(std::string text, const std::string& what, const std::string& with)
{
    if (what.empty())
        return text;
    std::size_t position = 0;
    while ((position = text.find(what, position)) != std::string::npos)
    {
        text.replace(position, what.size(), with);
        position += with.size();
    }
    return text;
}
