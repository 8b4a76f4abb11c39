// The DOM reader for remote command files, library XML files and update-server responses.
#pragma once
#include <windows.h>

#include <xercesc/dom/DOM.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace snvo {

// One parsed document. It owns the builder, which owns the document, so every node handed out
// lives exactly as long as this object.
class XmlDom {
public:
    // Reads the file (any path the wide file API can open). Null when it cannot be read or
    // parsed; the reason is logged.
    static std::unique_ptr<XmlDom> ParseFile(const std::wstring &path);
    // Parses bytes already in memory; name only labels log lines.
    static std::unique_ptr<XmlDom> ParseMemory(const void *bytes, size_t size, const std::wstring &name);

    ~XmlDom();
    XmlDom(const XmlDom &) = delete;
    XmlDom &operator=(const XmlDom &) = delete;

    xercesc::DOMDocument *Document() const { return doc_; }
    xercesc::DOMElement *Root() const;

private:
    XmlDom(xercesc::DOMLSParser *parser, xercesc::DOMDocument *doc) : parser_(parser), doc_(doc) {}
    xercesc::DOMLSParser *parser_;
    xercesc::DOMDocument *doc_;
};

// Starts the DOM library once per process (any thread may be first). False when it failed.
bool EnsureXercesStarted();
// Gives the DOM library's memory back when the plug-in is freed (a host may load and free it many
// times); nothing may parse afterwards in this load of the library.
void StopXerces();

// Child and sibling elements; a null name matches any element. Names compare case-sensitively.
xercesc::DOMElement *FirstChildElement(const xercesc::DOMNode *parent, const wchar_t *name = nullptr);
xercesc::DOMElement *NextSiblingElement(const xercesc::DOMNode *node, const wchar_t *name = nullptr);
bool HasAttribute(const xercesc::DOMElement *element, const wchar_t *name);
// The attribute's value, empty when it is missing.
std::wstring AttributeText(const xercesc::DOMElement *element, const wchar_t *name);
// The concatenated text of the node and its descendants.
std::wstring NodeText(const xercesc::DOMNode *node);

}  // namespace snvo
