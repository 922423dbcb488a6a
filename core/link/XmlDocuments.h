#pragma once
// Reading XML that comes from outside: parsed without network access,
// without loading a DTD and without substituting entities; text is taken
// from text nodes only, so no entity is ever expanded.
#include <libxml/tree.h>

#include <string>

// Null when the text does not parse.
xmlDoc* ParseUntrustedXml(const std::string& text);
xmlNode* FirstElementChild(xmlNode* node);
xmlNode* NextElementSibling(xmlNode* node);
// The text and CDATA nodes among the children of the node (an element or an
// attribute), joined; entity references are left out.
std::string NodeText(xmlNode* node);
bool NameIs(const xmlChar* name, const char* wanted);
