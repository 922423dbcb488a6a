#pragma once

#include "frame/VuBlock.h"

// The head 0x76 0x06 of a card downloaded through the vehicle unit. It covers
// just those two bytes: the card's own elementary files follow, and the file
// decodes them as blocks of their own, as in a card file.
class VuCardDownload : public VuBlock {
    Q_DECLARE_TR_FUNCTIONS(VuCardDownload)
public:
    explicit VuCardDownload(const DataPointer& start);
    ~VuCardDownload() = default;

    int size() const override;
    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;
    // The card files carry their own signatures.
    RawData signedData() const override;
};
