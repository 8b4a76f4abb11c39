/*
 * Funnels every TinyXML read through one size limit and one parse-and-log step. LoadXml refuses a
 * file by its size on disk before reading any of it, then hands the bytes to ParseXml. ParseXml
 * checks the size again, parses, and on failure logs the parser's reason with its row and column.
 * Both clear the document first, so a refused input leaves it empty.
 */
#include "xml/XmlFile.h"

#include "base/Log.h"
#include "base/Encoding.h"
#include "base/Files.h"

#include <cstdint>

namespace snvo {

bool ParseXml(TiXmlDocument &doc, const std::string &bytes, const std::wstring &name, TiXmlEncoding encoding) {
    doc.Clear();
    if (bytes.size() > kMaxXmlBytes) {
        WriteLogF(L"XML file refused: %u bytes is more than any of ours can be: %s",
                  static_cast<unsigned>(bytes.size()), name.c_str());
        return false;
    }
    // The parser itself refuses elements nested deeper than kMaxXmlDepth, as a parse error.
    doc.Parse(bytes.c_str(), nullptr, encoding);
    if (doc.Error()) {
        WriteLogF(L"XML file refused: %s at line %d, column %d (malformed, or nested deeper than %d): %s",
                  AnsiToWide(doc.ErrorDesc() ? doc.ErrorDesc() : "error").c_str(), doc.ErrorRow(), doc.ErrorCol(),
                  kMaxXmlDepth, name.c_str());
        return false;
    }
    return true;
}

bool LoadXml(TiXmlDocument &doc, const std::wstring &path) {
    doc.Clear();
    int64_t size = FileSizeOf(path);
    if (size > static_cast<int64_t>(kMaxXmlBytes)) {
        WriteLogF(L"XML file refused: %I64d bytes is more than any of ours can be: %s", size, path.c_str());
        return false;
    }
    std::string bytes;
    // A file that cannot be read returns false here without a log line from this function.
    if (!ReadWholeFile(path, bytes)) return false;
    return ParseXml(doc, bytes, path);
}

}  // namespace snvo
