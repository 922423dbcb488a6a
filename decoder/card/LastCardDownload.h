/*
 * Declares a card block whose only field is the time of the last download.
 */
#pragma once

#include "frame/CardBlock.h"
#include "types/TimeReal.h"

class LastCardDownload : public CardBlock {
    Q_DECLARE_TR_FUNCTIONS(LastCardDownload)
public:
    explicit LastCardDownload(const DataPointer& start);
    ~LastCardDownload() = default;

    QString className() const override;
    QString title() const override;
    void printOn(Reporter& report) const override;

    TimeReal lastCardDownload;
};
