#pragma once
// What downloads are scheduled for: a vehicle or a driver, with its rules.
#include <list>

#include "model/CPlanning.h"
#include "platform/CTime.h"
#include "platform/ZolvexExport.h"

class ZOLVEX_API CSchedulable
{
    ZOLVEX_DECLARE_ALLOC
public:
    CSchedulable(int id = 0, CTime installationDate = CTime::GetCurrentTime(), bool autoDownload = true,
        bool autoExport = true);
    // Copies duplicate the rules, so each object deletes only its own.
    CSchedulable(const CSchedulable& other);
    CSchedulable& operator=(const CSchedulable& other);
    virtual ~CSchedulable();

    virtual bool IsDriver() const = 0;
    virtual bool IsVehicle() const = 0;

    int GetID() const;
    CTime GetInstallationDate() const;
    bool GetAutoDownload() const;
    void SetAutoDownload(bool autoDownload);
    bool GetAutoExport() const;
    void SetAutoExport(bool autoExport);

    std::list<CPlanning*>& GetPlannings();
    const std::list<CPlanning*>& GetPlannings() const;
    // Takes ownership of the rule.
    void AddPlanning(CPlanning* rule);
    // Deletes the first rule with this id, if any.
    void RemovePlanning(int id);

private:
    void DeletePlannings();
    void CopyPlanningsFrom(const CSchedulable& other);

    std::list<CPlanning*> mPlannings;
    int mID;
    CTime mInstallationDate;
    bool mAutoDownload;
    bool mAutoExport;
};
