#pragma once
// Conversions between device numbers and values, shared by the box commands
// and replies: scaled values are truncated toward zero, not rounded.
#include <climits>
#include <cmath>

inline int TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    // Out-of-range values would make the cast undefined; they saturate.
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}
