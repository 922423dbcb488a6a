#pragma once
// Keeps the items of the server's last "serial-data" documents, so that each
// poll yields only what the box wrote since.
#include <list>
#include <string>
#include <utility>

#include "platform/ZolvexExport.h"

class CSerialDataHistory
{
    ZOLVEX_DECLARE_ALLOC
public:
    // (time indicator, data as hex text)
    using Item = std::pair<std::string, std::string>;
    using Items = std::list<Item>;

    // The data of the document's items not seen before, joined in order.
    std::string GetNewData(std::string document);
    // The items of one document; none when it does not parse.
    void ParseItems(const std::string& document, Items& items);
    // Takes a document's items into the history; the unseen ones are added
    // to newItems.
    void Merge(const Items& items, Items& newItems);
    // Runs the built-in sample documents through the history.
    void SelfTest();

    const Items& GetItems() const { return mItems; }

private:
    Items mItems;
};
