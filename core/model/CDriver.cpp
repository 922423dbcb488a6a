/*
 * Builds a driver from its values: the short constructor delegates to the full one with empty
 * texts and its flags on, and that one hands the scheduling values to CSchedulable and keeps the
 * rest.
 */
#include "model/CDriver.h"

ZOLVEX_DEFINE_ALLOC(CDriver)

CDriver::CDriver(int id, std::string name, CTime installationDate)
    : CDriver(id, std::move(name), "", "", "", true, installationDate, true, true)
{
}

CDriver::CDriver(int id, std::string name, std::string surname, std::string cardID, std::string currentVehicleID,
    bool isDriver, CTime installationDate, bool autoDownload, bool autoExport)
    : CSchedulable(id, installationDate, autoDownload, autoExport), mName(std::move(name)),
      mSurname(std::move(surname)), mCardID(std::move(cardID)), mCurrentVehicleID(std::move(currentVehicleID)),
      mIsDriver(isDriver)
{
}

CDriver::~CDriver() = default;
