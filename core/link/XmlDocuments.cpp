/*
 * Parses text into a libxml2 tree and offers helpers that step from element to element, passing
 * over the text and comments between tags.
 */
#include "link/XmlDocuments.h"

#include <libxml/parser.h>

#include <climits>
#include <mutex>

xmlDoc* ParseUntrustedXml(const std::string& text)
{
    // Parser setup has to be finished before several threads parse, and must run just once.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // The length parameter below is an int, so a longer text could not be passed whole.
    if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    // The caller owns the returned tree and frees it with xmlFreeDoc.
    return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

xmlNode* NextElementSibling(xmlNode* node)
{
    for (node = node ? node->next : nullptr; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE)
            return node;
    return nullptr;
}

xmlNode* FirstElementChild(xmlNode* node)
{
    if (!node)
        return nullptr;
    for (xmlNode* child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            return child;
    return nullptr;
}

std::string NodeText(xmlNode* node)
{
    std::string text;
    if (!node)
        return text;
    for (xmlNode* child = node->children; child; child = child->next)
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
            text += reinterpret_cast<const char*>(child->content);
    return text;
}

bool NameIs(const xmlChar* name, const char* wanted)
{
    // Upper and lower case count as equal: "Item" matches "ITEM".
    return name && xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>(wanted)) == 0;
}
