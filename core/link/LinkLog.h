#pragma once

#include <string>

#include "base/CLogger.h"

// The link's classes trace through the one program-wide logger.
inline void Log(const std::string& text)
{
    CLogger::GetInstance()->Log(text);
}
