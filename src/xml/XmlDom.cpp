#include "xml/XmlDom.h"

#include "base/Log.h"
#include "base/Files.h"

#include "base/Win.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <clocale>
#include <mutex>

namespace snvo {

namespace {

namespace xc = xercesc;

// Command files are a few hundred bytes and the largest library file a few megabytes; anything
// far beyond that is not ours and is refused before it reaches the parser.
constexpr size_t kMaxDomBytes = 64u << 20;

// Keeps the first fatal error so the log line can say where the document broke.
class RecordingErrorHandler : public xc::DOMErrorHandler {
public:
    bool handleError(const xc::DOMError &error) override {
        if (error.getSeverity() == xc::DOMError::DOM_SEVERITY_WARNING) return true;
        if (message.empty()) {
            const XMLCh *text = error.getMessage();
            message = text ? text : L"(no message)";
            if (const xc::DOMLocator *where = error.getLocation()) {
                line = static_cast<long long>(where->getLineNumber());
                column = static_cast<long long>(where->getColumnNumber());
            }
        }
        return false;  // stop at the first error: a half-read command must not be acted on
    }
    std::wstring message;
    long long line = 0;
    long long column = 0;
};

// One parse or parser release at a time in the process. Our own callers never parse in parallel
// in earnest, but a run of parses on several threads once crashed inside the XML library's
// grammar tables, and making the builder resets the C runtime's locale, which no other thread
// may be reading at that moment.
RecursiveLock &XercesLock() {
    static RecursiveLock lock;
    return lock;
}

struct ParserReleaser {
    void operator()(xc::DOMLSParser *p) const {
        if (p) {
            std::lock_guard<RecursiveLock> guard(XercesLock());
            p->release();
        }
    }
};

void SetIfPossible(xc::DOMConfiguration *config, const XMLCh *name, bool value) {
    if (config->canSetParameter(name, value)) config->setParameter(name, value);
}

}  // namespace

namespace {
bool gXercesStarted = false;
}  // namespace

void StopXerces() {
    std::lock_guard<RecursiveLock> guard(XercesLock());
    if (!gXercesStarted) return;
    try {
        xc::XMLPlatformUtils::Terminate();
    } catch (...) {
    }
    gXercesStarted = false;
}

bool EnsureXercesStarted() {
    std::lock_guard<RecursiveLock> guard(XercesLock());
    static bool tried = false;
    if (tried) return gXercesStarted;
    tried = true;
    try {
        xc::XMLPlatformUtils::Initialize();
        gXercesStarted = true;
    } catch (const xc::XMLException &e) {
        WriteLogF(L"XML library start-up failed: %s", e.getMessage());
    } catch (...) {
        WriteLog(L"XML library start-up failed.");
    }
    return gXercesStarted;
}

std::unique_ptr<XmlDom> XmlDom::ParseFile(const std::wstring &path) {
    int64_t size = FileSizeOf(path);
    if (size < 0) {
        WriteLogF(L"XML file not found: %s", path.c_str());
        return nullptr;
    }
    if (static_cast<uint64_t>(size) > kMaxDomBytes) {
        WriteLogF(L"XML file too large (%I64d bytes), refused: %s", size, path.c_str());
        return nullptr;
    }
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        WriteLogF(L"XML file cannot be read: %s", path.c_str());
        return nullptr;
    }
    return ParseMemory(bytes.data(), bytes.size(), path);
}

std::unique_ptr<XmlDom> XmlDom::ParseMemory(const void *bytes, size_t size, const std::wstring &name) {
    if (!bytes && size) return nullptr;
    if (size > kMaxDomBytes) {
        WriteLogF(L"XML text too large (%u bytes), refused: %s", static_cast<unsigned>(size), name.c_str());
        return nullptr;
    }
    if (!EnsureXercesStarted()) return nullptr;
    std::lock_guard<RecursiveLock> guard(XercesLock());
    try {
        xc::DOMImplementation *impl = xc::DOMImplementationRegistry::getDOMImplementation(L"LS");
        if (!impl) {
            WriteLog(L"XML library offers no LS implementation.");
            return nullptr;
        }
        std::unique_ptr<xc::DOMLSParser, ParserReleaser> parser(
            static_cast<xc::DOMImplementationLS *>(impl)->createLSParser(xc::DOMImplementationLS::MODE_SYNCHRONOUS,
                                                                         nullptr));
        // Documented side effect of making the builder: the texts our callers hand to the C
        // runtime afterwards are in the Chinese code page.
        setlocale(LC_ALL, "chinese-simplified");
        if (!parser) return nullptr;

        RecordingErrorHandler errors;
        xc::DOMConfiguration *config = parser->getDomConfig();
        config->setParameter(xc::XMLUni::fgDOMErrorHandler, static_cast<xc::DOMErrorHandler *>(&errors));
        // None of our documents needs a DTD; refusing them outright closes entity expansion
        // bombs and external fetches in one step.
        SetIfPossible(config, xc::XMLUni::fgDOMDisallowDoctype, true);
        SetIfPossible(config, xc::XMLUni::fgXercesLoadExternalDTD, false);
        SetIfPossible(config, xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
        SetIfPossible(config, xc::XMLUni::fgXercesSkipDTDValidation, true);
        SetIfPossible(config, xc::XMLUni::fgDOMValidate, false);
        SetIfPossible(config, xc::XMLUni::fgDOMNamespaces, false);
        SetIfPossible(config, xc::XMLUni::fgXercesDoXInclude, false);

        xc::MemBufInputSource *source = new xc::MemBufInputSource(static_cast<const XMLByte *>(bytes ? bytes : ""),
                                                                  static_cast<XMLSize_t>(size), name.c_str(), false);
        xc::Wrapper4InputSource input(source, true);
        xc::DOMDocument *doc = parser->parse(&input);
        // The handler lives on this stack frame; the builder must not keep pointing at it.
        config->setParameter(xc::XMLUni::fgDOMErrorHandler, static_cast<xc::DOMErrorHandler *>(nullptr));
        if (!errors.message.empty() || !doc) {
            WriteLogF(L"XML parse failed: %s (line %I64d, column %I64d): %s", name.c_str(), errors.line, errors.column,
                      errors.message.empty() ? L"no document" : errors.message.c_str());
            return nullptr;
        }
        return std::unique_ptr<XmlDom>(new XmlDom(parser.release(), doc));
    } catch (const xc::OutOfMemoryException &) {
        WriteLogF(L"XML parse ran out of memory: %s", name.c_str());
    } catch (const xc::XMLException &e) {
        WriteLogF(L"XML parse failed: %s: %s", name.c_str(), e.getMessage());
    } catch (const xc::DOMException &e) {
        WriteLogF(L"XML parse failed: %s: %s", name.c_str(), e.getMessage());
    } catch (const std::bad_alloc &) {
        WriteLogF(L"XML parse ran out of memory: %s", name.c_str());
    } catch (...) {
        WriteLogF(L"XML parse failed: %s", name.c_str());
    }
    return nullptr;
}

XmlDom::~XmlDom() {
    std::lock_guard<RecursiveLock> guard(XercesLock());
    if (parser_) parser_->release();
}

xercesc::DOMElement *XmlDom::Root() const { return doc_ ? doc_->getDocumentElement() : nullptr; }

xercesc::DOMElement *FirstChildElement(const xercesc::DOMNode *parent, const wchar_t *name) {
    if (!parent) return nullptr;
    for (xc::DOMNode *n = parent->getFirstChild(); n; n = n->getNextSibling()) {
        if (n->getNodeType() != xc::DOMNode::ELEMENT_NODE) continue;
        if (!name || wcscmp(n->getNodeName(), name) == 0) return static_cast<xc::DOMElement *>(n);
    }
    return nullptr;
}

xercesc::DOMElement *NextSiblingElement(const xercesc::DOMNode *node, const wchar_t *name) {
    if (!node) return nullptr;
    for (xc::DOMNode *n = node->getNextSibling(); n; n = n->getNextSibling()) {
        if (n->getNodeType() != xc::DOMNode::ELEMENT_NODE) continue;
        if (!name || wcscmp(n->getNodeName(), name) == 0) return static_cast<xc::DOMElement *>(n);
    }
    return nullptr;
}

bool HasAttribute(const xercesc::DOMElement *element, const wchar_t *name) {
    return element && name && element->getAttributeNode(name) != nullptr;
}

std::wstring AttributeText(const xercesc::DOMElement *element, const wchar_t *name) {
    if (!element || !name) return {};
    const XMLCh *v = element->getAttribute(name);
    return v ? std::wstring(v) : std::wstring();
}

std::wstring NodeText(const xercesc::DOMNode *node) {
    if (!node) return {};
    const XMLCh *v = node->getTextContent();
    return v ? std::wstring(v) : std::wstring();
}

}  // namespace snvo
