#pragma once
// When the automatic export falls due, from the trigger text (hhmmss, the
// kind 0 daily / 1 weekly / 2 monthly, then the day) and the stamp of the
// last automatic export (14 digits of local time, empty before the first).
#include <QDateTime>
#include <QString>

bool IsAutoExportDue(const QString& trigger, const QString& lastExport, const QDateTime& now);
// The stamp stored after an automatic export.
QString AutoExportStamp(const QDateTime& time);
