/*
 * Represents a two-byte head that prints no fields of its own, reports no signature and gives an
 * empty range as signed data.
 */
#include "vu/VuCardDownload.h"

VuCardDownload::VuCardDownload(const DataPointer& start) : VuBlock(start) { hasSignature = false; }

int VuCardDownload::size() const { return 2; }

QString VuCardDownload::className() const { return "VuCardDownload"; }

QString VuCardDownload::title() const { return tr("Card downloaded through the vehicle unit"); }

void VuCardDownload::printOn(Reporter&) const {}

RawData VuCardDownload::signedData() const { return RawData(start + 2, 0); }
