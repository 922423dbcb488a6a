#pragma once
// Enumerations shared by the model, the store and the program; the store
// writes them as plain integers.

enum Download_Type
{
    DOWNLOAD_VEHICLE = 0,
    DOWNLOAD_DRIVER = 1,
};

enum Download_Status
{
    STATUS_NONE = 0, // a planned job
    STATUS_QUEUED = 1,
    STATUS_AUTHENTICATING = 2,
    STATUS_DOWNLOADING = 3,
    STATUS_DOWNLOAD_COMPLETED = 4,
    STATUS_FAILED = 5,
};

enum Planning_Type
{
    PLANNING_DAY = 0,
    PLANNING_WEEK = 1,
    PLANNING_MONTH = 2,
};

enum ETachoKind
{
    TACHO_AUTO_DETECT = 0,
    TACHO_VDO = 1,
    TACHO_STONERIDGE = 2,
    TACHO_ACTIA = 3,
};
