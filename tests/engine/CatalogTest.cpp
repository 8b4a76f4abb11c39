/*
 * These tests write catalogue XML into temporary folders, load it through LoadCatalog or
 * LoadPluginCatalog, and walk the result. The result is a linked list of categories, each holding
 * its own linked list of items, released through CatalogPtr and FreeCatalog. The cases cover which
 * nodes become categories and items, how the default flag is read, decoding from the ANSI code
 * page, cutting of long values, and null results with a log line for unusable files. They also
 * cover name overrides from the string table and copying and freeing items. The last tests check
 * that the XML parser enforces a depth bound and that ParseXml and LoadXml agree on it.
 */
#include "engine/Catalog.h"
#include "xml/XmlDom.h"
#include "base/Log.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "xml/XmlFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace snvo;

namespace {

// Deleter that frees the whole category list, including each category's items, when a CatalogPtr
// goes out of scope.
struct CatalogFree {
    void operator()(CheckCategory *c) const { FreeCatalog(c); }
};
using CatalogPtr = std::unique_ptr<CheckCategory, CatalogFree>;

// Writes the text (given as UTF-16, stored in the ANSI code page like the shipped file) and loads it.
CatalogPtr LoadText(const test::TempDir &dir, const std::wstring &xml) {
    // Every call writes the same file name, so a later case simply replaces the earlier file.
    std::wstring path = dir / L"funs.xml";
    // Stored through the ANSI code page, so non-ASCII text survives only when that code page can
    // encode it.
    test::WriteTextFile(path, WideToAnsi(xml));
    // LoadCatalog takes a narrow path, so the folder name must be representable in the ANSI code
    // page.
    return CatalogPtr(LoadCatalog(WideToAnsi(path).c_str()));
}

// Lists the items of the given category only, not of the categories after it.
std::vector<std::wstring> ItemIds(const CheckCategory *c) {
    std::vector<std::wstring> ids;
    for (const CheckItem *i = c->firstItem; i; i = i->next) ids.push_back(FieldText(i->id));
    return ids;
}

std::vector<std::wstring> CategoryIds(const CheckCategory *c) {
    std::vector<std::wstring> ids;
    for (; c; c = c->next) ids.push_back(FieldText(c->id));
    return ids;
}

// The declared encoding matches the bytes only when the ANSI code page is 936. The ASCII-only
// cases load either way.
const wchar_t *kHead = L"<?xml version=\"1.0\" encoding=\"gb2312\"?>\n";

}  // namespace

TEST(Catalog, DefaultFlagIsZeroOnlyForMissingOrExactlyZero) {
    struct Case {
        const wchar_t *attribute;  // text inside the element, after the id
        int expected;
    };
    // Only a missing attribute or exactly "0" gives 0. "00", " 0", "no" and the empty value all
    // give 1.
    const Case cases[] = {
        {L"default=\"0\"", 0}, {L"default=\"no\"", 1}, {L"default=\"\"", 1},   {L"", 0},
        {L"default=\"1\"", 1}, {L"default=\"00\"", 1}, {L"default=\" 0\"", 1},
    };
    test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "attribute: " << WideToUtf8(c.attribute));
        // The same attribute text goes on both the category and its item, so both flags must
        // follow the same rule.
        std::wstring xml = std::wstring(kHead) + L"<Functions><Catalog id=\"001\" " + c.attribute +
                           L"><item id=\"001001\" " + c.attribute + L"/></Catalog></Functions>";
        CatalogPtr cat = LoadText(dir, xml);
        ASSERT_TRUE(cat);
        EXPECT_EQ(cat->isDefault, c.expected);
        ASSERT_TRUE(cat->firstItem);
        EXPECT_EQ(cat->firstItem->isDefault, c.expected);
    }
}

TEST(Catalog, WhichNodesCountAsCategoriesAndItems) {
    struct Case {
        const char *what;
        std::wstring body;  // everything after the declaration
        std::vector<std::wstring> categories;
        std::vector<std::wstring> itemsOfFirst;
    };
    const Case cases[] = {
        {"comment between items is skipped",
         L"<Functions><Catalog id=\"001\"><item id=\"1\"/><!-- note --><item id=\"2\"/></Catalog></Functions>",
         {L"001"},
         {L"1", L"2"}},
        {"any element after the first item is an item",
         L"<Functions><Catalog id=\"001\"><item id=\"1\"/><entry id=\"2\"/>text<other id=\"3\"/></Catalog></Functions>",
         {L"001"},
         {L"1", L"2", L"3"}},
        {"elements before the first item are not items",
         L"<Functions><Catalog id=\"001\"><note id=\"0\"/><item id=\"1\"/></Catalog></Functions>",
         {L"001"},
         {L"1"}},
        {"a category without item elements has none",
         L"<Functions><Catalog id=\"001\"><entry id=\"1\"/></Catalog></Functions>",
         {L"001"},
         {}},
        {"any element after the first Catalog is a category",
         L"<Functions><Head id=\"x\"/><Catalog id=\"001\"/><!-- c --><Group id=\"002\"/><Catalog "
         L"id=\"777\"/></Functions>",
         {L"001", L"002", L"777"},
         {}},
        {"a comment reading Functions is passed over",
         L"<!--Functions--><Functions><Catalog id=\"001\"><item id=\"1\"/></Catalog></Functions>",
         {L"001"},
         {L"1"}},
        {"a later Functions element is ignored",
         L"<Functions><Catalog id=\"001\"/></Functions><Functions><Catalog id=\"002\"/></Functions>",
         {L"001"},
         {}},
    };
    test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CatalogPtr cat = LoadText(dir, kHead + c.body);
        ASSERT_TRUE(cat);
        EXPECT_EQ(CategoryIds(cat.get()), c.categories);
        EXPECT_EQ(ItemIds(cat.get()), c.itemsOfFirst);
        // itemCount must agree with the items linked, including 0 for a category without items.
        EXPECT_EQ(cat->itemCount, static_cast<int>(c.itemsOfFirst.size()));
    }
}

TEST(Catalog, ReadsEveryFieldFromTheAnsiCodePage) {
    // The Chinese attribute values are written and read through code page 936, so other code pages
    // cannot hold them.
    if (GetACP() != 936) GTEST_SKIP() << "the catalogue is stored in code page 936";
    test::TempDir dir;
    CatalogPtr cat =
        LoadText(dir, std::wstring(kHead) +
                          L"<Functions><Catalog id=\"005\" name=\"安全检查\" desc=\"防火墙与杀毒\" icon=\"s.png\" "
                          L"bigicon=\"sb.png\" default=\"1\">"
                          L"<item id=\"005004\" name=\"可疑进程\" icon=\"i.png\" desc=\"不受信任的进程\" "
                          L"dllname=\"modules\\SnvoSecurity.dll\" funcname=\"Check005004\" "
                          L"resolutiondll=\"modules\\Fix005004.dll\" resolutionfunc=\"FixItemByName\" "
                          L"releasefunc=\"Release005004\" default=\"1\"/>"
                          L"<item/></Catalog></Functions>");
    ASSERT_TRUE(cat);
    EXPECT_STREQ(cat->name, L"安全检查");
    EXPECT_STREQ(cat->desc, L"防火墙与杀毒");
    EXPECT_STREQ(cat->icon, L"s.png");
    EXPECT_STREQ(cat->bigicon, L"sb.png");
    const CheckItem *item = cat->firstItem;
    ASSERT_TRUE(item);
    EXPECT_STREQ(item->id, L"005004");
    EXPECT_STREQ(item->name, L"可疑进程");
    EXPECT_STREQ(item->icon, L"i.png");
    EXPECT_STREQ(item->desc, L"不受信任的进程");
    EXPECT_STREQ(item->dllname, L"modules\\SnvoSecurity.dll");
    EXPECT_STREQ(item->funcname, L"Check005004");
    EXPECT_STREQ(item->resolutiondll, L"modules\\Fix005004.dll");
    EXPECT_STREQ(item->resolutionfunc, L"FixItemByName");
    EXPECT_STREQ(item->releasefunc, L"Release005004");
    // An item without attributes is all empty.
    const CheckItem *bare = item->next;
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->isDefault, 0);
    EXPECT_STREQ(bare->id, L"");
    EXPECT_STREQ(bare->dllname, L"");
    EXPECT_EQ(bare->next, nullptr);
}

TEST(Catalog, OversizedValuesAreCutToTheField) {
    test::TempDir dir;
    std::wstring longName(400, L'n');
    CatalogPtr cat =
        LoadText(dir, std::wstring(kHead) +
                          L"<Functions><Catalog id=\"0123456789ABC\">"
                          L"<item id=\"001001001001\" name=\"" +
                          longName + L"\" desc=\"" + std::wstring(3000, L'd') + L"\"/></Catalog></Functions>");
    ASSERT_TRUE(cat);
    // The id keeps its first 9 characters: "0123456789ABC" becomes "012345678". The name keeps 49
    // of its 400 characters and the description 511 of its 3000.
    EXPECT_EQ(FieldText(cat->id), L"012345678");
    EXPECT_EQ(FieldText(cat->firstItem->id), L"001001001");
    EXPECT_EQ(FieldText(cat->firstItem->name), longName.substr(0, 49));
    EXPECT_EQ(FieldText(cat->firstItem->desc), std::wstring(511, L'd'));
}

TEST(Catalog, UnusableFilesGiveNullAndALogLine) {
    struct Case {
        const char *what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"not XML", "\x01\x02garbage"},
        {"unclosed element", "<Functions><Catalog id=\"001\">"},
        {"no Functions element", "<Catalogue><Catalog id=\"001\"/></Catalogue>"},
        {"Functions only as a comment", "<!--Functions--><Root/>"},
        {"no category", "<Functions><!-- none --></Functions>"},
        {"unclosed nesting far beyond a catalogue",
         [] {
             std::string s = "<Functions>";
             for (int i = 0; i < 200000; ++i) s += "<a>";
             return s;
         }()},
        {"deep but well-formed nesting",
         [] {
             std::string s = "<Functions><Catalog id=\"1\">";
             for (int i = 0; i < 100000; ++i) s += "<x>";
             for (int i = 0; i < 100000; ++i) s += "</x>";
             return s + "</Catalog></Functions>";
         }()},
    };
    // Inside a plug-in folder the log file is written there, so the test reads it back from its
    // own folder.
    test::TempPluginFolder plugin;  // keeps the log inside the test folder
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Deleting the log before each case means the line found afterwards was written for this
        // case.
        ForceDeleteFile(LogFilePath());
        std::wstring path = plugin / L"funs.xml";
        test::WriteTextFile(path, c.bytes);
        CatalogPtr cat(LoadCatalog(WideToAnsi(path).c_str()));
        EXPECT_FALSE(cat);
        EXPECT_NE(test::ReadTextFile(LogFilePath()).find("Check catalogue"), std::string::npos);
    }
    // A null path and a missing file also give null. The log is not checked for these two.
    EXPECT_EQ(LoadCatalog(nullptr), nullptr);
    EXPECT_EQ(LoadCatalog(WideToAnsi(plugin / L"missing.xml").c_str()), nullptr);
}

TEST(Catalog, PluginCatalogComesFromTheConfigFolder) {
    test::TempPluginFolder plugin;
    // Nothing has been written to the config folder yet, so there is nothing to load.
    EXPECT_EQ(LoadPluginCatalog(), nullptr);
    test::WriteTextFile(plugin / L"common\\config\\funs.xml",
                        "<Functions><Catalog id=\"006\"><item id=\"006001\"/></Catalog></Functions>");
    CatalogPtr cat(LoadPluginCatalog());
    ASSERT_TRUE(cat);
    EXPECT_EQ(ItemIds(cat.get()), std::vector<std::wstring>{L"006001"});
}

TEST(Catalog, PluginCatalogShowsTheStringTablesNamesWhereItHasThem) {
    test::TempPluginFolder plugin;
    test::WriteTextFile(plugin / L"common\\config\\funs.xml",
                        "<Functions><Catalog id=\"006\" name=\"c\" desc=\"cd\"><item id=\"006001\" name=\"i\" "
                        "desc=\"id\"/><item id=\"006002\" name=\"j\" desc=\"jd\"/></Catalog></Functions>");
    // Only some texts in the table: the others stay the catalogue's; an empty text changes nothing.
    test::WriteUtf16File(plugin / L"common\\config\\Resource.ini",
                         L"[SnvoMain]\r\nCatalogName006=Performance\r\nCatalogName006001=Disk space\r\n"
                         L"CatalogDesc006001=Size and free space of each disk\r\nCatalogDesc006002=\r\n");
    CatalogPtr cat(LoadPluginCatalog());
    ASSERT_TRUE(cat);
    EXPECT_EQ(FieldText(cat->name), L"Performance");
    EXPECT_EQ(FieldText(cat->desc), L"cd");
    ASSERT_TRUE(cat->firstItem && cat->firstItem->next);
    EXPECT_EQ(FieldText(cat->firstItem->name), L"Disk space");
    EXPECT_EQ(FieldText(cat->firstItem->desc), L"Size and free space of each disk");
    EXPECT_EQ(FieldText(cat->firstItem->next->name), L"j");
    EXPECT_EQ(FieldText(cat->firstItem->next->desc), L"jd");
}

TEST(Catalog, CopiedItemKeepsEveryFieldAndStandsAlone) {
    CheckItem item{};
    item.isDefault = 1;
    CopyField(item.id, L"003001");
    CopyField(item.name, L"n");
    CopyField(item.icon, L"i");
    CopyField(item.desc, L"d");
    CopyField(item.dllname, L"m.dll");
    CopyField(item.funcname, L"Check003001");
    CopyField(item.resolutiondll, L"r.dll");
    CopyField(item.resolutionfunc, L"Fix");
    CopyField(item.releasefunc, L"Release003001");
    CheckItem other{};
    // The copy must not carry this link to a stack object.
    item.next = &other;
    CheckItem *copy = CopyCheckItem(item);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->next, nullptr);
    CheckItem expected = item;
    expected.next = nullptr;
    // Apart from next, the copy matches the original byte for byte. The structs were
    // value-initialised with {}, so unset bytes are zero in both.
    EXPECT_EQ(memcmp(copy, &expected, sizeof(CheckItem)), 0);
    // Builds a two-item list from copies so that FreeCheckItemList frees a chain rather than a
    // single item.
    copy->next = CopyCheckItem(*copy);
    FreeCheckItemList(copy);
    // Both free functions accept null and return without doing anything.
    FreeCheckItemList(nullptr);
    FreeCatalog(nullptr);
}

// The depth bound lives in the parser that builds the tree, so markup that a separate pre-scan
// could read differently (processing instructions ending at the first '>', quotes and brackets in
// declarations, comments, CDATA) cannot hide real nesting from it, and cannot make it refuse a
// shallow document either.
TEST(XmlGuard, DepthIsBoundedByTheParserItself) {
    // Concatenates a piece n times, to build long runs of tags.
    auto repeat = [](const char *piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    struct Case {
        const char *what;
        std::string text;
        bool accepted;
    };
    // The bound is exact: kMaxXmlDepth levels pass and one more fails. Tags hidden in comments,
    // CDATA or attribute values add no depth, and text after a processing instruction or
    // declaration still counts.
    const Case cases[] = {
        {"at the bound", repeat("<a>", kMaxXmlDepth) + repeat("</a>", kMaxXmlDepth), true},
        {"one beyond the bound", repeat("<a>", kMaxXmlDepth + 1) + repeat("</a>", kMaxXmlDepth + 1), false},
        {"20,000 unclosed elements", repeat("<a>", 20000), false},
        {"deep nesting after a processing instruction ending at '>'", "<Functions><?x >" + repeat("<a>", 20000) + "?>",
         false},
        {"deep nesting after a declaration with quotes and brackets", "<!DOCTYPE x [ \"'>" + repeat("<a>", 20000),
         false},
        {"deep nesting after an attribute holding '>'", "<r x='>'>" + repeat("<a>", 20000), false},
        {"markup inside comment, CDATA and attribute is not nesting",
         "<r><!--" + repeat("<a>", 20000) + "--><![CDATA[" + repeat("<b>", 20000) + "]]><c v=\"" +
             repeat("&lt;d&gt;", 1000) + "\"/></r>",
         true},
        {"closing tags inside a comment do not lower the depth",
         repeat("<a>", 200) + "<!--" + repeat("</a>", 200) + "-->" + repeat("<a>", 100), false},
    };
    test::TempPluginFolder plugin;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TiXmlDocument doc;
        // Parsing from memory and loading from a file must accept and refuse the same texts.
        EXPECT_EQ(ParseXml(doc, c.text, L"case"), c.accepted);
        std::wstring path = plugin / L"case.xml";
        test::WriteTextFile(path, c.text);
        TiXmlDocument fromFile;
        EXPECT_EQ(LoadXml(fromFile, path), c.accepted);
    }
    // At least one refusal must name the depth in the log.
    EXPECT_NE(test::ReadTextFile(LogFilePath()).find("nested deeper than"), std::string::npos);
}

TEST(XmlGuard, HostileCatalogueIsRefusedCleanly) {
    test::TempPluginFolder plugin;
    // The processing instruction contains a '>' before its real end, and the nested tags follow
    // inside it. The load must still return null.
    std::string deep = "<Functions><?x >";
    for (int i = 0; i < 20000; ++i) deep += "<a>";
    deep += "?></Functions>";
    std::wstring path = plugin / L"funs.xml";
    test::WriteTextFile(path, deep);
    EXPECT_EQ(CatalogPtr(LoadCatalog(WideToAnsi(path).c_str())), nullptr);
}
