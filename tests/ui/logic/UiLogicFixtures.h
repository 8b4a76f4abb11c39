// A small catalogue for the page logic tests: three categories with the long-running security
// scans, one category off by default, and the three ways of checking.
#pragma once
#include "TestSupport.h"
#include "engine/Catalog.h"
#include "base/Encoding.h"

#include <memory>
#include <string>

namespace snvo::test {

struct CatalogFreer {
    // Lets CatalogPtr release a loaded catalogue with FreeCatalog instead of delete.
    void operator()(CheckCategory *c) const { FreeCatalog(c); }
};
using CatalogPtr = std::unique_ptr<CheckCategory, CatalogFreer>;

// The id is reused, with prefixes, for the item's name and description, so every attribute is
// unique per item. def becomes the item's default attribute.
inline std::string ItemXml(const char *id, int def, const char *dll = "modules\\fake.dll") {
    return std::string("    <item id=\"") + id + "\" name=\"n" + id + "\" desc=\"d" + id + "\" dllname=\"" + dll +
           "\" funcname=\"Check\" releasefunc=\"Release\" default=\"" + std::to_string(def) + "\"/>\r\n";
}

inline std::string SmallCatalogXml(const char *dll = "modules\\fake.dll") {
    // Category 001 has two items, 005 has four items and 006 is off by default. 777, 888 and 999
    // are declared empty. The text is plain ASCII even though the header declares gb2312.
    return std::string("<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<Functions>\r\n") +
           "  <Catalog id=\"001\" name=\"General\" desc=\"g\" icon=\"g.png\" bigicon=\"gb.png\" default=\"1\">\r\n" +
           ItemXml("001001", 1, dll) + ItemXml("001002", 0, dll) + "  </Catalog>\r\n" +
           "  <Catalog id=\"005\" name=\"Security\" desc=\"s\" icon=\"s.png\" bigicon=\"sb.png\" default=\"1\">\r\n" +
           ItemXml("005001", 1, dll) + ItemXml("005008", 0, dll) + ItemXml("005009", 1, dll) +
           ItemXml("005010", 0, dll) + "  </Catalog>\r\n" +
           "  <Catalog id=\"006\" name=\"Perf\" desc=\"p\" icon=\"p.png\" bigicon=\"pb.png\" default=\"0\">\r\n" +
           ItemXml("006001", 1, dll) + "  </Catalog>\r\n" +
           "  <Catalog id=\"777\" name=\"All\" desc=\"a\" icon=\"a.png\" bigicon=\"ab.png\" default=\"1\"/>\r\n"
           "  <Catalog id=\"888\" name=\"Quick\" desc=\"q\" icon=\"q.png\" bigicon=\"qb.png\" default=\"1\"/>\r\n"
           "  <Catalog id=\"999\" name=\"Custom\" desc=\"c\" icon=\"c.png\" bigicon=\"cb.png\" default=\"1\"/>\r\n"
           "</Functions>\r\n";
}

// Writes funs.xml into the directory and loads it through its ANSI path. The returned pointer
// frees the catalogue when it goes out of scope.
inline CatalogPtr LoadSmallCatalog(const TempDir &dir) {
    std::wstring path = dir / L"funs.xml";
    WriteTextFile(path, SmallCatalogXml());
    return CatalogPtr(LoadCatalog(WideToAnsi(path).c_str()));
}

}  // namespace snvo::test
