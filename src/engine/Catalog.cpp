#include "engine/Catalog.h"

#include "base/UiStrings.h"

#include "xml/XmlDom.h"
#include "xml/XmlFile.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Encoding.h"

#include <tinyxml.h>

#include <cstdio>
#include <new>

namespace snvo {
namespace {

// The catalogue is three levels deep; the reader recurses once per level, so a file far deeper
// than that is refused before it can exhaust the stack.
constexpr long kMaxCatalogBytes = 16L << 20;

// Attribute bytes are in the ANSI code page; the field keeps what fits.
template <size_t N>
void CopyAttribute(wchar_t (&field)[N], const TiXmlElement *e, const char *name) {
    const char *v = e->Attribute(name);
    CopyField(field, v ? AnsiToWide(v) : std::wstring());
}

// Missing: 0. Exactly "0": 0. Anything else, empty included: 1.
int DefaultFlag(const TiXmlElement *e) {
    const char *v = e->Attribute("default");
    if (!v) return 0;
    return std::string(v) == "0" ? 0 : 1;
}

// The first child of that name that is an element: nodes of the same name that are not elements
// (a comment or text reading "Functions") are passed over.
const TiXmlElement *FirstNamedElement(const TiXmlNode *parent, const char *name) {
    for (const TiXmlNode *n = parent->FirstChild(name); n; n = n->NextSibling(name))
        if (const TiXmlElement *e = n->ToElement()) return e;
    return nullptr;
}

CheckItem *ReadItem(const TiXmlElement *e) {
    CheckItem *item = new (std::nothrow) CheckItem{};
    if (!item) return nullptr;
    item->isDefault = DefaultFlag(e);
    CopyAttribute(item->id, e, "id");
    CopyAttribute(item->name, e, "name");
    CopyAttribute(item->icon, e, "icon");
    CopyAttribute(item->desc, e, "desc");
    CopyAttribute(item->dllname, e, "dllname");
    CopyAttribute(item->funcname, e, "funcname");
    CopyAttribute(item->resolutiondll, e, "resolutiondll");
    CopyAttribute(item->resolutionfunc, e, "resolutionfunc");
    CopyAttribute(item->releasefunc, e, "releasefunc");
    return item;
}

CheckCategory *ReadCategory(const TiXmlElement *e) {
    CheckCategory *cat = new (std::nothrow) CheckCategory{};
    if (!cat) return nullptr;
    cat->isDefault = DefaultFlag(e);
    CopyAttribute(cat->id, e, "id");
    CopyAttribute(cat->name, e, "name");
    CopyAttribute(cat->desc, e, "desc");
    CopyAttribute(cat->icon, e, "icon");
    CopyAttribute(cat->bigicon, e, "bigicon");
    CheckItem **tail = &cat->firstItem;
    for (const TiXmlElement *ie = FirstNamedElement(e, "item"); ie; ie = ie->NextSiblingElement()) {
        CheckItem *item = ReadItem(ie);
        if (!item) continue;  // one record that cannot be allocated is skipped
        *tail = item;
        tail = &item->next;
        ++cat->itemCount;
    }
    return cat;
}

bool ReadCatalogBytes(const char *path, std::string &bytes) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    bool ok = fseek(f, 0, SEEK_END) == 0;
    long size = ok ? ftell(f) : -1;
    if (size < 0 || size > kMaxCatalogBytes || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    size_t got = size ? fread(bytes.data(), 1, bytes.size(), f) : 0;
    fclose(f);
    bytes.resize(got);
    return got == static_cast<size_t>(size);
}

}  // namespace
}  // namespace snvo

namespace snvo {

CheckCategory *LoadCatalog(const char *path) {
    if (!path) return nullptr;
    std::string bytes;
    if (!ReadCatalogBytes(path, bytes)) {
        WriteLogF(L"Check catalogue cannot be read: %s", AnsiToWide(path).c_str());
        return nullptr;
    }
    TiXmlDocument doc;
    if (!ParseXml(doc, bytes, AnsiToWide(path), TIXML_DEFAULT_ENCODING)) {
        WriteLogF(L"Check catalogue is malformed: %s", AnsiToWide(path).c_str());
        return nullptr;
    }
    const TiXmlElement *root = FirstNamedElement(&doc, "Functions");
    if (!root) {
        WriteLogF(L"Check catalogue has no Functions element: %s", AnsiToWide(path).c_str());
        return nullptr;
    }
    CheckCategory *first = nullptr;
    CheckCategory **tail = &first;
    for (const TiXmlElement *ce = FirstNamedElement(root, "Catalog"); ce; ce = ce->NextSiblingElement()) {
        CheckCategory *cat = ReadCategory(ce);
        if (!cat) continue;
        *tail = cat;
        tail = &cat->next;
    }
    if (!first) WriteLogF(L"Check catalogue has no category: %s", AnsiToWide(path).c_str());
    return first;
}

namespace {

// The string table's text for "<prefix><id>" in place of the catalogue's own, where the table has
// one: the catalogue is written in one language, the table is the one the user chose.
template <size_t N>
void TakeTableText(wchar_t (&field)[N], const wchar_t *prefix, const wchar_t *id) {
    std::wstring key = std::wstring(prefix) + id;
    std::wstring text = UiText(key.c_str());
    if (!text.empty() && text != key) CopyBounded(field, N, text.c_str());
}

}  // namespace

CheckCategory *LoadPluginCatalog() {
    std::string path = WideToAnsi(PluginPath(L"common\\config\\funs.xml"));
    CheckCategory *catalog = LoadCatalog(path.c_str());
    for (CheckCategory *c = catalog; c; c = c->next) {
        TakeTableText(c->name, L"CatalogName", c->id);
        TakeTableText(c->desc, L"CatalogDesc", c->id);
        for (CheckItem *i = c->firstItem; i; i = i->next) {
            TakeTableText(i->name, L"CatalogName", i->id);
            TakeTableText(i->desc, L"CatalogDesc", i->id);
        }
    }
    return catalog;
}

void FreeCatalog(CheckCategory *first) {
    while (first) {
        CheckCategory *next = first->next;
        FreeCheckItemList(first->firstItem);
        delete first;
        first = next;
    }
}

CheckItem *CopyCheckItem(const CheckItem &item) {
    CheckItem *copy = new (std::nothrow) CheckItem(item);
    if (copy) copy->next = nullptr;
    return copy;
}

void FreeCheckItemList(CheckItem *first) {
    while (first) {
        CheckItem *next = first->next;
        delete first;
        first = next;
    }
}

}  // namespace snvo
