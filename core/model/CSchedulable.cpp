/*
 * Keeps the data that vehicles and drivers share for scheduling, together with a list of rules the
 * object owns. Copy construction and assignment both go through CopyPlanningsFrom, while
 * assignment and destruction clear the list through DeletePlannings, so a copy works on rules of
 * its own.
 */
#include "model/CSchedulable.h"

ZOLVEX_DEFINE_ALLOC(CSchedulable)

CSchedulable::CSchedulable(int id, CTime installationDate, bool autoDownload, bool autoExport)
    : mID(id), mInstallationDate(installationDate), mAutoDownload(autoDownload), mAutoExport(autoExport)
{
}

CSchedulable::CSchedulable(const CSchedulable& other)
    : mID(other.mID), mInstallationDate(other.mInstallationDate), mAutoDownload(other.mAutoDownload),
      mAutoExport(other.mAutoExport)
{
    CopyPlanningsFrom(other);
}

CSchedulable& CSchedulable::operator=(const CSchedulable& other)
{
    if (this == &other)
        return *this;
    // The self-check above has to come first: without it, this call would delete the very rules
    // that the next one copies.
    DeletePlannings();
    CopyPlanningsFrom(other);
    mID = other.mID;
    mInstallationDate = other.mInstallationDate;
    mAutoDownload = other.mAutoDownload;
    mAutoExport = other.mAutoExport;
    return *this;
}

CSchedulable::~CSchedulable()
{
    DeletePlannings();
}

void CSchedulable::DeletePlannings()
{
    for (CPlanning* rule : mPlannings)
        delete rule;
    mPlannings.clear();
}

void CSchedulable::CopyPlanningsFrom(const CSchedulable& other)
{
    // Null entries, and rules for which CopyPlanning gives null, are left out, so a copy can hold
    // fewer entries than its source.
    for (const CPlanning* rule : other.mPlannings)
        if (CPlanning* copy = rule ? CopyPlanning(*rule) : nullptr)
            mPlannings.push_back(copy);
}

int CSchedulable::GetID() const { return mID; }
CTime CSchedulable::GetInstallationDate() const { return mInstallationDate; }
bool CSchedulable::GetAutoDownload() const { return mAutoDownload; }
void CSchedulable::SetAutoDownload(bool autoDownload) { mAutoDownload = autoDownload; }
bool CSchedulable::GetAutoExport() const { return mAutoExport; }
void CSchedulable::SetAutoExport(bool autoExport) { mAutoExport = autoExport; }
std::list<CPlanning*>& CSchedulable::GetPlannings() { return mPlannings; }
const std::list<CPlanning*>& CSchedulable::GetPlannings() const { return mPlannings; }

void CSchedulable::AddPlanning(CPlanning* rule)
{
    mPlannings.push_back(rule);
}

void CSchedulable::RemovePlanning(int id)
{
    for (auto it = mPlannings.begin(); it != mPlannings.end(); ++it)
    {
        if (*it && (*it)->GetID() == id)
        {
            // Returning right after the erase matters, since erase invalidates the iterator that
            // the loop would advance.
            delete *it;
            mPlannings.erase(it);
            return;
        }
    }
}
