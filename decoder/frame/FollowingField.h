#pragma once

#include "frame/Block.h"

// The cursor of the first byte after an item: in vehicle-unit blocks every
// count and field after a list is found where the list's bytes end.
inline DataPointer followingField(const DataType& item) { return item.start + item.size(); }
