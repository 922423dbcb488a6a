#include "link/CRemoteDownloadDataWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/CLogger.h"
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
      mFailed(false), mOutOfBlockCounters(false)
{
}

CRemoteDownloadDataWriter::~CRemoteDownloadDataWriter()
{
    if (mFile >= 0)
        ::close(mFile);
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
        Fail("cannot create the folder " + folder);
        return;
    }

    // Appended piece by piece: chained operator+ trips a false -Wrestrict in g++ 12.
    std::string name = PrefixOfStep(mStep);
    name.append(mVIN).append("_").append(mLicensePlate).append("_").append(mName);
    if (mStep == STEP_DRIVER_SLOT)
        name.append("_").append(FormatCurrentTime());
    else if (mConfiguration && mConfiguration->HasPeriods())
    {
        CRemoteDownloadDataConfiguration::Time from = 0;
        CRemoteDownloadDataConfiguration::Time to = 0;
        mConfiguration->GetFirstPeriod(from, to);
        name.append("_").append(FormatTime(from)).append("_").append(FormatTime(to));
    }
    else
    {
        std::string now = FormatCurrentTime();
        name.append("_").append(now).append("_").append(now);
    }
    name += PARTIAL_SUFFIX;
    static const char* const forbidden[] = {"\\", "/", ":", "*", "?", "\"", "<", ">", "|"};
    for (const char* character : forbidden)
        name = ReplaceAll(name, character, "");
    // Control characters and NUL never reach a file name either.
    std::string clean;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            clean.push_back(c);

    mFilePath = JoinPath(folder, clean);
    mFile = ::open(mFilePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (mFile < 0)
    {
        Fail("cannot open " + mFilePath + ": " + std::strerror(errno));
        return;
    }
    ::fchmod(mFile, 0600);
}

bool CRemoteDownloadDataWriter::WriteBytes(const unsigned char* data, int count)
{
    if (count > 0 && !WriteAllToDescriptor(mFile, data, static_cast<std::size_t>(count)))
    {
        Fail("cannot write " + mFilePath + ": " + std::strerror(errno));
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
        Fail("cannot sync " + mFilePath + ": " + std::strerror(errno));
        return;
    }
    bool closed = ::close(mFile) == 0;
    mFile = -1;
    if (!closed)
    {
        Fail("cannot close " + mFilePath + ": " + std::strerror(errno));
        return;
    }
    std::string finalPath = mFilePath.substr(0, mFilePath.size() - (sizeof PARTIAL_SUFFIX - 1)) + ".ddd";
    // One atomic move in the same folder: the finished name never shows a
    // half copy, and on failure the partial file stays.
    if (::rename(mFilePath.c_str(), finalPath.c_str()) != 0)
    {
        Fail("cannot move " + mFilePath + " to " + finalPath + ": " + std::strerror(errno));
        return;
    }
    SyncFolder(finalPath.substr(0, finalPath.find_last_of('/')));
}

void CRemoteDownloadDataWriter::SyncFolder(const std::string& folder)
{
    // Makes the new name itself durable. The data is safe already, so a
    // failure here is only logged.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        CLogger::GetInstance()->Log("CRemoteDownloadDataWriter - cannot sync the folder " + folder + ": " +
                                    std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
}

void CRemoteDownloadDataWriter::Fail(const std::string& reason)
{
    mFailed = true;
    if (mFile >= 0)
    {
        ::close(mFile);
        mFile = -1;
    }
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
