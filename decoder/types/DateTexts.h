#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// Date texts of the report in the fixed English text form, whatever the
// process locale.
QString textDate(const QDate& date);
QString textTime(const QTime& time);
QString textDateTime(const QDateTime& dateTime);
