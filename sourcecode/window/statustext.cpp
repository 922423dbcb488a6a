/*
 * Maps job status numbers and download step texts to the words of the status column, without any
 * state; numbers outside 0 to 5 read "ERROR".
 */
#include "statustext.h"

QString StatusToText(int status)
{
    switch (status)
    {
    case 0:
        return QStringLiteral("NONE");
    case 1:
        return QStringLiteral("QUEUED");
    case 2:
        return QStringLiteral("AUTHENTICATING");
    case 3:
        return QStringLiteral("DOWNLOADING");
    case 4:
        return QStringLiteral("DOWNLOAD COMPLETED");
    case 5:
        return QStringLiteral("QUEUED");
    default:
        return QStringLiteral("ERROR");
    }
}

QString StatusEventCellText(const QString& eventText)
{
    // The match is exact and case-sensitive; other texts pass through unchanged.
    if (eventText == QLatin1String("AUTHENTICATION FAILED") || eventText == QLatin1String("DOWNLOAD FAILED"))
        return QStringLiteral("QUEUED");
    return eventText;
}
