#pragma once
#include <string>

#include "platform/ZolvexExport.h"

// The data folder: "ZolvexTacho" in the shared application-data folder, or
// /var/lib/ZolvexTacho when that folder is unknown. No trailing separator;
// the folder is not created here.
ZOLVEX_API std::string GetDataFolder();
// The program's folder in the user's state folder, "ZolvexTacho" there, or
// "State" in the data folder when that folder is unknown; not created here.
ZOLVEX_API std::string GetStateFolder();
