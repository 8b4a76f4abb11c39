/*
 * Tests the command-file reader and the catalogue lookup that turns a command into check items.
 * Each test writes its XML into a temporary plug-in folder and calls the reader on that path. Cmd
 * writes the text and returns the path, so every case in a loop overwrites the same cmd.xml just
 * before it is read. WriteCatalog must run before any call that needs the catalogue. PidList and
 * Ids take over the lists the reader returns and free them with the matching free function.
 */
#include "engine/Catalog.h"
#include "xml/XmlDom.h"
#include "base/Log.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace snvo;

namespace {

class CmdFileTest : public testing::Test {
protected:
    // Every path below is built from this folder with operator/, so the files the tests write and
    // the catalogue the code under test reads are in one place.
    test::TempPluginFolder plugin;

    // Writes a command file (UTF-8 unless the text says otherwise) and returns its path.
    std::wstring Cmd(const std::string &xml, const wchar_t *name = L"cmd.xml") {
        // With the default name, cases run in a loop reuse one file. A test that needs a second
        // file gives it its own name, as RootAttributes does with bare.xml and big.xml.
        std::wstring path = plugin / name;
        test::WriteTextFile(path, xml);
        return path;
    }

    // Reads the whole log as bytes and searches it for a plain ASCII phrase.
    bool LogMentions(const char *text) { return test::ReadTextFile(LogFilePath()).find(text) != std::string::npos; }

    // A small catalogue: category 001 with three items, 005 with two (one not selected by default).
    void WriteCatalog() {
        // Item 001003 has no default attribute and category 777 has no items; the selection tests
        // rely on both.
        test::WriteTextFile(plugin / L"common\\config\\funs.xml",
                            "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
                            "<Functions>"
                            "<Catalog id=\"001\"><item id=\"001001\" default=\"1\"/><item id=\"001002\" default=\"0\"/>"
                            "<item id=\"001003\"/></Catalog>"
                            "<Catalog id=\"005\"><item id=\"005009\" default=\"1\"/><item id=\"005010\" default=\"0\"/>"
                            "</Catalog>"
                            "<Catalog id=\"777\"/>"
                            "</Functions>");
    }
};

// Frees the list through FreeCmdItemList when the scope ends, so an ASSERT that returns early
// still releases it.
struct PidList {
    PidEntry *first;
    explicit PidList(PidEntry *p) : first(p) {}
    ~PidList() { FreeCmdItemList(first); }
    // "PID:cid=text,cid=text" per PID, in document order.
    std::vector<std::wstring> Describe() const {
        std::vector<std::wstring> out;
        for (const PidEntry *p = first; p; p = p->next) {
            std::wstring s = FieldText(p->id) + L":";
            for (const CidEntry *c = p->firstCid; c; c = c->next)
                s += FieldText(c->id) + L"=" + FieldText(c->text) + (c->next ? L"," : L"");
            out.push_back(s);
        }
        return out;
    }
};

// Collects ids in list order and then frees the list, so the caller must not use it afterwards; a
// null list gives an empty vector.
std::vector<std::wstring> Ids(CheckItem *list) {
    std::vector<std::wstring> ids;
    for (CheckItem *i = list; i; i = i->next) ids.push_back(FieldText(i->id));
    FreeCheckItemList(list);
    return ids;
}

}  // namespace

TEST_F(CmdFileTest, ModeAndCaller) {
    struct Case {
        const char *xml;
        int result;
        int mode;
        int caller;  // 7: left as it was
    };
    // Mode is 0 for check in any letter case and 1 for any other text. It comes from the root's
    // value attribute if there is one, else from the first Command child. "orv" and "ORV" give
    // caller 1, other texts give 0. Example: in the Other/fix/check row the first Command, fix,
    // gives mode 1, and its empty caller gives 0.
    const Case cases[] = {
        // A mode on the root wins whatever the children say, and no caller is read.
        {"<orv value=\"Check\"><Command value=\"repair\" caller=\"orv\"/></orv>", 0, 0, 7},
        {"<x value=\"repair\"/>", 0, 1, 7},
        {"<x value=\"\"/>", 0, 1, 7},
        {"<x><Command value=\"check\" caller=\"ORV\"/></x>", 0, 0, 1},
        {"<x><Command value=\"CHECK\" caller=\"host\"/></x>", 0, 0, 0},
        {"<x><Command value=\"repair\" caller=\"orv\"/></x>", 0, 1, 1},
        {"<x><Other/><Command value=\"fix\" caller=\"\"/><Command value=\"check\" caller=\"orv\"/></x>", 0, 1, 0},
        // Names are case-sensitive: "Value" is not the mode, "command" not the command.
        {"<x Value=\"check\"><Command value=\"repair\" caller=\"orv\"/></x>", 0, 1, 1},
        {"<x><command value=\"check\" caller=\"orv\"/></x>", -1, -1, 7},
        {"<x><Command value=\"check\"/></x>", -1, -1, 7},
        {"<x><Command caller=\"orv\"/></x>", -1, -1, 7},
        {"<x/>", -1, -1, 7},
        {"<x><Command value=\"check\" caller=\"orv\">", -1, -1, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        // Caller starts at 7 so the check can tell whether the call wrote it. Failing cases expect
        // 7, so a failure leaves caller untouched; mode is not checked then.
        int mode = -1, caller = 7;
        EXPECT_EQ(GetCmdMode(Cmd(c.xml).c_str(), &mode, &caller), c.result);
        if (c.result == 0) {
            EXPECT_EQ(mode, c.mode);
        }
        EXPECT_EQ(caller, c.caller);
    }
    int mode = 0, caller = 0;
    EXPECT_EQ(GetCmdMode((plugin / L"missing.xml").c_str(), &mode, &caller), -1);
    EXPECT_EQ(GetCmdMode(nullptr, &mode, &caller), -1);
}

TEST_F(CmdFileTest, ItemListInBothShapes) {
    struct Case {
        const char *what;
        std::string xml;
        std::vector<std::wstring> pids;  // empty: null list
    };
    // The first shape applies only when the root is named exactly orv. Its PIDs come from every
    // Command child, and a CID's text is DisplayName if that attribute exists, else Name, else
    // empty. Any other root is the second shape: PIDs sit right under the root and CID texts stay
    // empty. An empty pids vector matches a null list, since Describe returns nothing for null.
    const Case cases[] = {
        {"first shape: DisplayName wins over Name whatever the order, Name otherwise",
         "<orv version=\"1.0\"><Command value=\"repair\" caller=\"orv\">"
         "<PID id=\"005004\"><CID DisplayName=\"shown\" Name=\"named\" id=\"1\"/><CID Name=\"only\" id=\"2\"/>"
         "<CID id=\"3\"/></PID></Command>"
         "<Command><PID id=\"006003\"/></Command></orv>",
         {L"005004:1=shown,2=only,3=", L"006003:"}},
        {"first shape: an empty DisplayName still wins",
         "<orv><Command><PID id=\"1\"><CID Name=\"n\" DisplayName=\"\" id=\"9\"/></PID></Command></orv>",
         {L"1:9="}},
        {"first shape ignores PIDs outside Command and children of other names",
         "<orv><PID id=\"0\"/><Command><PID id=\"1\"><cid id=\"x\"/><CID id=\"2\"/></PID><pid "
         "id=\"3\"/></Command></orv>",
         {L"1:2="}},
        {"second shape: PIDs straight under the root, CID texts empty",
         "<cmd value=\"check\"><PID id=\"001\"><CID id=\"001002\" Name=\"n\"/></PID><PID id=\"005\"/></cmd>",
         {L"001:001002=", L"005:"}},
        {"an upper-case ORV root is the second shape",
         "<ORV><Command><PID id=\"1\"/></Command><PID id=\"2\"/></ORV>",
         {L"2:"}},
        {"duplicates are kept", "<c><PID id=\"1\"/><PID id=\"1\"/></c>", {L"1:", L"1:"}},
        {"no PID at all", "<orv><Command value=\"check\" caller=\"orv\"/></orv>", {}},
        {"malformed", "<c><PID id=\"1\"></c>", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PidList list(GetCmdItemListFromFile(Cmd(c.xml).c_str()));
        EXPECT_EQ(list.Describe(), c.pids);
    }
}

TEST_F(CmdFileTest, IdentifiersLongerThanTheFieldsAreCut) {
    // Both lengths exceed their fields. Ids keep their first 49 characters, and the CID text keeps
    // its first 259, one less than MAX_PATH.
    std::string longId(80, '7');
    std::string longText(400, 't');
    PidList list(GetCmdItemListFromFile(Cmd("<orv><Command><PID id=\"" + longId + "\"><CID id=\"" + longId +
                                            "\" Name=\"" + longText + "\"/></PID></Command></orv>")
                                            .c_str()));
    ASSERT_TRUE(list.first);
    EXPECT_EQ(FieldText(list.first->id), std::wstring(49, L'7'));
    ASSERT_TRUE(list.first->firstCid);
    EXPECT_EQ(FieldText(list.first->firstCid->id), std::wstring(49, L'7'));
    EXPECT_EQ(FieldText(list.first->firstCid->text), std::wstring(259, L't'));
}

TEST_F(CmdFileTest, EncodingsOfTheCommandFile) {
    // The host writes command files in the Chinese code page or in UTF-16; both must come through.
    const std::wstring name = L"系统补丁";
    struct Case {
        const char *what;
        std::string bytes;
    };
    // The UTF-8 case carries no XML declaration, so the reader must fall back to UTF-8 when none
    // is given.
    std::string body = "<orv><Command><PID id=\"005002\"><CID id=\"1\" DisplayName=\"";
    std::wstring wideXml =
        L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><orv><Command><PID id=\"005002\">"
        L"<CID id=\"1\" DisplayName=\"" +
        name + L"\"/></PID></Command></orv>";
    // A little-endian byte-order mark followed by the raw bytes of the wide string. size()*2
    // counts every byte only because wchar_t is two bytes on Windows.
    std::string utf16 = "\xFF\xFE";
    utf16.append(reinterpret_cast<const char *>(wideXml.data()), wideXml.size() * 2);
    // All three cases carry the same name in different encodings, and each must reach the CID text
    // as the same wide string.
    const Case cases[] = {
        {"gb2312", "<?xml version=\"1.0\" encoding=\"gb2312\"?>" + body +
                       std::string("\xCF\xB5\xCD\xB3\xB2\xB9\xB6\xA1") + "\"/></PID></Command></orv>"},
        {"utf-8", body + WideToUtf8(name) + "\"/></PID></Command></orv>"},
        {"utf-16", utf16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PidList list(GetCmdItemListFromFile(Cmd(c.bytes).c_str()));
        ASSERT_TRUE(list.first);
        ASSERT_TRUE(list.first->firstCid);
        EXPECT_EQ(FieldText(list.first->firstCid->text), name);
    }
}

TEST_F(CmdFileTest, CheckItemsSelectedByTheCommand) {
    // GetCheckItemListFromCmdFile looks items up in this catalogue, so it must exist before the
    // call.
    WriteCatalog();
    struct Case {
        const char *what;
        std::string xml;
        std::vector<std::wstring> ids;
    };
    // Items come out in the order the command names them, PID by PID. A PID without CIDs adds
    // every item of its category, whatever its default. A CID counts only if it belongs to its
    // PID's category. An id already seen is skipped and keeps its first position. Example: 005010,
    // 005010, then 005009, 005010 gives 005010 followed by 005009.
    const Case cases[] = {
        {"a PID without CIDs selects its whole category, default or not",
         "<c value=\"check\"><PID id=\"001\"/></c>",
         {L"001001", L"001002", L"001003"}},
        {"CIDs in command order, each once per match",
         "<c><PID id=\"001\"><CID id=\"001003\"/><CID id=\"001001\"/><CID id=\"009999\"/></PID></c>",
         {L"001003", L"001001"}},
        {"an item named twice runs once, where it was first named",
         "<c><PID id=\"005\"><CID id=\"005010\"/><CID id=\"005010\"/></PID><PID id=\"005\"><CID id=\"005009\"/>"
         "<CID id=\"005010\"/></PID></c>",
         {L"005010", L"005009"}},
        {"a category and one of its items name the item once",
         "<c><PID id=\"001\"><CID id=\"001002\"/></PID><PID id=\"001\"/></c>",
         {L"001002", L"001001", L"001003"}},
        {"PIDs in command order across categories",
         "<orv><Command value=\"check\" caller=\"orv\"><PID id=\"005\"><CID id=\"005009\" Name=\"q\"/></PID>"
         "<PID id=\"001\"><CID id=\"001002\"/></PID></Command></orv>",
         {L"005009", L"001002"}},
        {"an item id under the wrong category selects nothing",
         "<c><PID id=\"005\"><CID id=\"001001\"/></PID></c>",
         {}},
        {"a PID that names no category selects nothing", "<c><PID id=\"002\"/><PID id=\"00\"/></c>", {}},
        {"a category without items selects nothing", "<c><PID id=\"777\"/></c>", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ids(GetCheckItemListFromCmdFile(Cmd(c.xml).c_str())), c.ids);
    }
}

TEST_F(CmdFileTest, CheckItemsNeedACatalogueAndACommand) {
    std::wstring cmd = Cmd("<c><PID id=\"001\"/></c>");
    EXPECT_EQ(GetCheckItemListFromCmdFile(cmd.c_str()), nullptr);  // no catalogue yet
    WriteCatalog();
    EXPECT_EQ(GetCheckItemListFromCmdFile((plugin / L"missing.xml").c_str()), nullptr);
    // The same command now yields items, so the first null came from the missing catalogue alone.
    CheckItem *items = GetCheckItemListFromCmdFile(cmd.c_str());
    ASSERT_TRUE(items);
    FreeCheckItemList(items);
}

TEST_F(CmdFileTest, RootAttributes) {
    std::wstring cmd = Cmd("<orv version=\"1.0.2\" name=\"abc_chk\" Extra=\"x\"><Command/></orv>");
    // Sized MAX_PATH because the call takes no length, and the longest value it writes, name,
    // fills up to MAX_PATH wide characters.
    wchar_t buffer[MAX_PATH];
    EXPECT_EQ(ReadCmdAttribute(cmd.c_str(), L"version", buffer), 0);
    EXPECT_STREQ(buffer, L"1.0.2");
    EXPECT_EQ(ReadCmdAttribute(cmd.c_str(), L"name", buffer), 0);
    EXPECT_STREQ(buffer, L"abc_chk");
    // Only the two agreed names, with their agreed buffer sizes.
    EXPECT_EQ(ReadCmdAttribute(cmd.c_str(), L"Extra", buffer), -1);
    EXPECT_EQ(ReadCmdAttribute(cmd.c_str(), L"Version", buffer), -1);

    std::wstring bare = Cmd("<orv><Command version=\"1\"/></orv>", L"bare.xml");
    // Attributes are read from the root only; a version on a Command child is not found.
    EXPECT_EQ(ReadCmdAttribute(bare.c_str(), L"version", buffer), -1);
    EXPECT_EQ(ReadCmdAttribute((plugin / L"missing.xml").c_str(), L"name", buffer), -1);

    // Values longer than the buffers are cut, never written past them.
    std::wstring big =
        Cmd("<r version=\"" + std::string(600, 'v') + "\" name=\"" + std::string(600, 'n') + "\"/>", L"big.xml");
    // Eight '#' characters past MAX_PATH reveal any write beyond the buffer sizes.
    wchar_t guarded[MAX_PATH + 8];
    wmemset(guarded, L'#', MAX_PATH + 8);
    EXPECT_EQ(ReadCmdAttribute(big.c_str(), L"version", guarded), 0);
    // 249 characters plus the terminator fill indices 0 to 249, so index 250 must still hold '#'.
    EXPECT_EQ(wcslen(guarded), 249u);
    EXPECT_EQ(guarded[250], L'#');
    wmemset(guarded, L'#', MAX_PATH + 8);
    EXPECT_EQ(ReadCmdAttribute(big.c_str(), L"name", guarded), 0);
    // 259 characters plus the terminator fill exactly MAX_PATH slots, so index MAX_PATH is left
    // untouched.
    EXPECT_EQ(wcslen(guarded), 259u);
    EXPECT_EQ(guarded[MAX_PATH], L'#');
}

TEST_F(CmdFileTest, ModuleNameFromTheRemoteModuleTable) {
    // Sections are named with the leading underscore. abc_chk must match [_chk], not [chk], and
    // [_empty] has an empty name entry.
    test::WriteTextFile(plugin / L"common\\config\\revezez.ini",
                        "[_chk]\r\nname=modules\\RemoteChk.dll\r\n[chk]\r\nname=wrong.dll\r\n"
                        "[_empty]\r\nname=\r\n");
    struct Case {
        const char *name;  // root "name" attribute; null: none
        int result;
        const wchar_t *dll;
    };
    // The part of the root's name from its last underscore picks the section, so a_b_chk still
    // uses _chk. A name without an underscore fails. So do a missing section, an empty name value
    // and a root with no name.
    const Case cases[] = {
        {"abc_chk", 0, L"modules\\RemoteChk.dll"},
        {"a_b_chk", 0, L"modules\\RemoteChk.dll"},
        {"_chk", 0, L"modules\\RemoteChk.dll"},
        {"abcchk", -1, L""},
        {"abc_other", -1, L""},
        {"abc_empty", -1, L""},
        {nullptr, -1, L""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(no name)");
        std::string xml = c.name ? std::string("<orv name=\"") + c.name + "\"/>" : "<orv/>";
        wchar_t dll[MAX_PATH] = L"";
        EXPECT_EQ(GetDllNameFromCmd(Cmd(xml).c_str(), dll), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(dll, c.dll);
        }
    }
}

TEST_F(CmdFileTest, HostileFilesFailCleanly) {
    // Secrets an external entity could pull in must never reach a field.
    test::WriteTextFile(plugin / L"secret.txt", "SECRET");
    // A file URL to a real file with known text, so a resolved entity would show up as SECRET.
    std::wstring secretUrl = L"file:///" + plugin.Path() + L"secret.txt";
    struct Case {
        const char *what;
        std::string xml;
    };
    // 200000 nested PID elements. Only the outermost one sits right under the root, so the
    // expected list is the single entry "1:".
    std::string deep = "<c>";
    for (int i = 0; i < 200000; ++i) deep += "<PID id=\"1\">";
    for (int i = 0; i < 200000; ++i) deep += "</PID>";
    deep += "</c>";
    // Entity a holds ten characters, and each of the nine entities b to j holds ten references to
    // the one before. So &j; would expand to 10 × 10^9 = 10^10 characters; the case expects a
    // parse failure instead.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY a \"aaaaaaaaaa\">";
    const char *prev = "a";
    const char *names[] = {"b", "c", "d", "e", "f", "g", "h", "i", "j"};
    for (const char *n : names) {
        laughs += std::string("<!ENTITY ") + n + " \"";
        for (int k = 0; k < 10; ++k) laughs += std::string("&") + prev + ";";
        laughs += "\">";
        prev = n;
    }
    laughs += "]><c><PID id=\"&j;\"/></c>";
    // Every case must fail both readers and log "XML parse failed". The binary case keeps its NUL
    // byte because the string is built with an explicit length of 8.
    const Case cases[] = {
        {"entity expansion", laughs},
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY x SYSTEM \"" + WideToUtf8(secretUrl) +
                                "\">]><c><PID id=\"&x;\"/></c>"},
        {"external DTD",
         "<?xml version=\"1.0\"?><!DOCTYPE c SYSTEM \"" + WideToUtf8(secretUrl) + "\"><c><PID id=\"1\"/></c>"},
        {"truncated", "<orv><Command value=\"check\" caller=\"orv\"><PID id=\"00"},
        {"empty", ""},
        {"binary", std::string("\x00\xFF\x13\x37<c>", 8)},
        {"two roots", "<c><PID id=\"1\"/></c><c/>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Deleting the log first means LogMentions sees only what this case wrote.
        ForceDeleteFile(LogFilePath());
        std::wstring path = Cmd(c.xml);
        PidList list(GetCmdItemListFromFile(path.c_str()));
        EXPECT_EQ(list.first, nullptr);
        int mode = 0, caller = 0;
        EXPECT_EQ(GetCmdMode(path.c_str(), &mode, &caller), -1);
        EXPECT_TRUE(LogMentions("XML parse failed")) << test::ReadTextFile(LogFilePath());
    }
    {
        SCOPED_TRACE("deep nesting parses without harm");
        PidList list(GetCmdItemListFromFile(Cmd(deep).c_str()));
        EXPECT_EQ(list.Describe(), std::vector<std::wstring>{L"1:"});
    }
    {
        SCOPED_TRACE("huge attribute is cut to its field");
        // 8 << 20 is 8 MiB of 'z'; the id field still keeps only its first 49.
        PidList list(GetCmdItemListFromFile(Cmd("<c><PID id=\"" + std::string(8 << 20, 'z') + "\"/></c>").c_str()));
        ASSERT_TRUE(list.first);
        EXPECT_EQ(FieldText(list.first->id), std::wstring(49, L'z'));
    }
}

TEST_F(CmdFileTest, ParsesOnSeveralThreadsAtOnce) {
    // Remote commands, the library update and the check page may all read XML at the same time,
    // and any of them may be the first to start the library.
    std::wstring path = Cmd("<orv><Command value=\"check\" caller=\"orv\"><PID id=\"005\"/></Command></orv>");
    // Counts rounds in which both readers agreed with the file. The total must reach 8 threads ×
    // 20 rounds = 160, so a single wrong or failed parse on any thread shows.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                int mode = -1, caller = -1;
                PidList list(GetCmdItemListFromFile(path.c_str()));
                if (GetCmdMode(path.c_str(), &mode, &caller) == 0 && mode == 0 && caller == 1 && list.first) ++good;
            }
        });
    for (auto &t : threads) t.join();
    EXPECT_EQ(good.load(), 8 * 20);
}

TEST_F(CmdFileTest, MakingTheParserSetsTheChineseLocale) {
    // Starting from the C locale means the check below sees only the change made while the parser
    // is set up. The reset at the end keeps the Chinese locale from leaking into later tests.
    setlocale(LC_ALL, "C");
    int mode = 0, caller = 0;
    ASSERT_EQ(GetCmdMode(Cmd("<c value=\"check\"/>").c_str(), &mode, &caller), 0);
    std::string locale = setlocale(LC_ALL, nullptr);
    EXPECT_NE(locale.find("Chinese"), std::string::npos) << locale;
    setlocale(LC_ALL, "C");
}

TEST(XmlDom, ParsesFromMemory) {
    const char xml[] = "<r a=\"1\"><k>t<!-- c -->u</k><k/></r>";
    // The length leaves out the terminating NUL.
    auto dom = XmlDom::ParseMemory(xml, sizeof(xml) - 1, L"memory");
    ASSERT_TRUE(dom);
    auto *root = dom->Root();
    ASSERT_TRUE(root);
    EXPECT_EQ(AttributeText(root, L"a"), L"1");
    EXPECT_FALSE(HasAttribute(root, L"A"));
    auto *k = FirstChildElement(root, L"k");
    // Text on both sides of the comment is joined; the comment adds nothing.
    EXPECT_EQ(NodeText(k), L"tu");
    EXPECT_TRUE(NextSiblingElement(k, L"k"));
    // Without a name, NextSiblingElement takes any element. The second k is the last child, so the
    // next one is null.
    EXPECT_EQ(NextSiblingElement(NextSiblingElement(k)), nullptr);
    // An unclosed root and a null buffer both yield no DOM.
    EXPECT_FALSE(XmlDom::ParseMemory("<r>", 3, L"memory"));
    EXPECT_FALSE(XmlDom::ParseMemory(nullptr, 0, L"memory"));
}
