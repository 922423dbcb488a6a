#pragma once

#include <QSharedPointer>

#include "frame/CardBlock.h"
#include "frame/VuBlock.h"

// Pick the class that decodes the block at p; null when no block header fits
// in the bytes left.
QSharedPointer<TopLevelBlock> topLevelBlockFactory(const DataPointer& p);
QSharedPointer<CardBlock> cardBlockFactory(const DataPointer& p);
QSharedPointer<VuBlock> vuBlockFactory(const DataPointer& p);
