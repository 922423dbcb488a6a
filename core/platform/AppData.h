#pragma once
// The shared application-data folder: $XDG_DATA_HOME, else
// $HOME/.local/share. Empty when neither is known.
#include <string>

#include "platform/ZolvexExport.h"

ZOLVEX_API std::string GetCommonAppDataFolder();
// The user's state folder: $XDG_STATE_HOME, else $HOME/.local/state. Empty
// when neither is known.
ZOLVEX_API std::string GetCommonStateFolder();
