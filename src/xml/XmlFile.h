// Reading TinyXML documents: catalogue, reports, repair inputs, the viewer's copy.
#pragma once
#include <tinyxml.h>

#include <cstddef>
#include <string>

namespace snvo {

// Every TinyXML document we read goes through these two. The parser is built to refuse elements
// nested deeper than kMaxXmlDepth (its recursion would otherwise overflow the stack on hostile
// input); larger texts than kMaxXmlBytes are refused before parsing. Failures are logged with
// the reason and the place; the document is left empty.
constexpr int kMaxXmlDepth = 256;
constexpr size_t kMaxXmlBytes = 64u << 20;
bool LoadXml(TiXmlDocument &doc, const std::wstring &path);
bool ParseXml(TiXmlDocument &doc, const std::string &bytes, const std::wstring &name,
              TiXmlEncoding encoding = TIXML_ENCODING_UNKNOWN);

}  // namespace snvo
