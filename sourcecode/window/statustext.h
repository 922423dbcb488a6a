#pragma once
// Texts of the status column.
#include <QString>

// The job status as the status column shows it; a failed job shows "QUEUED"
// since it is retried.
QString StatusToText(int status);
// What the status column shows for a download step; failures show "QUEUED".
QString StatusEventCellText(const QString& eventText);
