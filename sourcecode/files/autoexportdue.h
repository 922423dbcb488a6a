#pragma once
// When the automatic export falls due, from the trigger text (hhmmss, the
// kind 0 daily / 1 weekly / 2 monthly, then the day) and the stamp of the
// last automatic export (14 digits of local time, empty before the first).
#include <QDateTime>
#include <QString>

// A stamp more than a day ahead of now was left by a clock that ran ahead:
// it counts as none, as if nothing had been exported. Up to a day ahead is a
// correction of the clock and counts.
bool IsAutoExportDue(const QString& trigger, const QString& lastExport, const QDateTime& now);
bool AutoExportStampAhead(const QString& lastExport, const QDateTime& now);
// The stamp stored after an automatic export.
QString AutoExportStamp(const QDateTime& time);
