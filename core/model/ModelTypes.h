#pragma once
// Enumerations shared by the model, the store and the program; the store
// writes them as plain integers, and any stored integer is kept as it is.

enum Download_Type : int
{
    DOWNLOAD_VEHICLE = 0,
    DOWNLOAD_DRIVER = 1,
};

enum Download_Status : int
{
    STATUS_NONE = 0, // a planned job
    STATUS_QUEUED = 1,
    STATUS_AUTHENTICATING = 2,
    STATUS_DOWNLOADING = 3,
    STATUS_DOWNLOAD_COMPLETED = 4,
    STATUS_FAILED = 5,
};

enum Planning_Type : int
{
    PLANNING_DAY = 0,
    PLANNING_WEEK = 1,
    PLANNING_MONTH = 2,
};

enum ETachoKind : int
{
    TACHO_AUTO_DETECT = 0,
    TACHO_VDO = 1,
    TACHO_STONERIDGE = 2,
    TACHO_ACTIA = 3,
};
