/*
 * Turns overlapping snapshots of serial data into a stream without repeats. GetNewData parses a
 * document into items, Merge lines them up with the history and passes on those beyond the
 * overlap, and their hex text is joined. The history is shared by all calls, so documents must
 * come in time order, and one object serves one stream.
 */
#include "link/CSerialDataHistory.h"

#include "link/XmlDocuments.h"
#include "platform/DebugOutput.h"
#include "platform/StringFormat.h"

ZOLVEX_DEFINE_ALLOC(CSerialDataHistory)

namespace
{
// Three polls that overlap and continue each other.
const char* const kSamples[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<serial-data>\n"
    "  <serial-data-item time-indicator=\"2013-05-31T15:51:30+02:00\"><data>7e2453</data></serial-data-item>\n"
    "  <serial-data-item time-indicator=\"2013-05-31T15:51:31+02:00\"><data>2c71</data></serial-data-item>\n"
    "</serial-data>\n",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<serial-data>\n"
    "  <serial-data-item time-indicator=\"2013-05-31T15:51:31+02:00\"><data>2c71</data></serial-data-item>\n"
    "  <serial-data-item time-indicator=\"2013-05-31T15:51:32+02:00\"><data>01a4</data></serial-data-item>\n"
    "</serial-data>\n",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<serial-data>\n"
    "  <serial-data-item time-indicator=\"2013-05-31T15:51:32+02:00\"><data>01a4</data></serial-data-item>\n"
    "  <serial-data-item time-indicator=\"2013-05-31T15:51:33+02:00\"><data>7e</data></serial-data-item>\n"
    "</serial-data>\n",
};
} // namespace

void CSerialDataHistory::ParseItems(const std::string& document, Items& items)
{
    // A document that does not parse adds nothing to items, which Merge then treats like a
    // document without items.
    xmlDoc* parsed = ParseUntrustedXml(document);
    if (!parsed)
        return;
    // Elements only: the blanks between them in a laid-out document are no items.
    for (xmlNode* node = FirstElementChild(xmlDocGetRootElement(parsed)); node; node = NextElementSibling(node))
    {
        std::string time;
        // Only the first attribute is looked at. If it has another name the time stays empty, but
        // the item is still added.
        if (node->properties && NameIs(node->properties->name, "time-indicator"))
            time = NodeText(reinterpret_cast<xmlNode*>(node->properties));
        const std::string data = NodeText(FirstElementChild(node));
        items.emplace_back(time, data);
        DebugOutput(StringFormat("Added: %s - %s\n", time.c_str(), data.c_str()));
    }
    xmlFreeDoc(parsed);
}

void CSerialDataHistory::Merge(const Items& items, Items& newItems)
{
    // The history survives an empty or unreadable document, so the next good one is still compared
    // with the last items seen.
    if (items.empty())
        return;
    // Equal items are common (one-second time stamps, repeated flag bytes), so
    // the overlap starts at the first position from which the whole rest of
    // the history matches the document; none matching: every item is new.
    std::size_t k = 0;
    // k counts the old items in front of the overlap; they are dropped at the end.
    Items::iterator start = mItems.begin();
    Items::const_iterator item = items.begin();
    for (; start != mItems.end(); ++start, ++k)
    {
        Items::iterator seen = start;
        item = items.begin();
        while (seen != mItems.end() && item != items.end() && *seen == *item)
        {
            ++seen;
            ++item;
        }
        // Running out of either list is a match. History A B against document B C stops at B with
        // k = 1 and item at C. History A B C against document B also stops at B, with nothing left
        // to add.
        if (seen == mItems.end() || item == items.end())
            break;
    }
    if (start == mItems.end())
        item = items.begin();
    for (; item != items.end(); ++item)
    {
        mItems.push_back(*item);
        newItems.push_back(*item);
    }
    // New items went to the back, so this removes only old ones: A B C with k = 1 becomes B C.
    // Without an overlap k is the whole old length, and just the document's items remain.
    for (; k > 0; --k)
        mItems.pop_front();
}

std::string CSerialDataHistory::GetNewData(std::string document)
{
    Items items;
    Items newItems;
    ParseItems(document, items);
    Merge(items, newItems);
    std::string data;
    // The time stamps served only the comparison; the hex texts are joined without a separator, so
    // 7e2453 and 2c71 give 7e24532c71.
    for (const Item& item : newItems)
        data += item.second;
    return data;
}

// On an empty history the samples report two, one and one new items. The run uses this object's
// own history and leaves the last sample's two items in it.
void CSerialDataHistory::SelfTest()
{
    for (const char* sample : kSamples)
    {
        Items items;
        Items newItems;
        ParseItems(sample, items);
        Merge(items, newItems);
        for (const Item& item : newItems)
            DebugOutput(StringFormat("New data read: %s - %s\n", item.first.c_str(), item.second.c_str()));
    }
}
