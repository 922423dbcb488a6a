#pragma once

#include <QString>
#include <QtGlobal>

// Texts of the one-byte codes of the tachograph data dictionary. Every byte
// value has a text.
namespace formatStrings {
QString eventFaultType(quint8 code);
QString eventFaultRecordPurpose(quint8 code);
QString nationNumeric(quint8 code);
QString regionNumeric(quint8 code);
QString equipmentType(quint8 code);
QString calibrationPurpose(quint8 code);
QString controlType(quint8 code);
QString specificConditionType(quint8 code);
QString entryTypeDailyWorkPeriod(quint8 code);
QString manufacturerCode(quint8 code);
QString formerly(const QString& current, const QString& before);
QString formerly(const QString& current, const QString& before, const QString& first);
}  // namespace formatStrings
