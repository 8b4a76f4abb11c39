// The update's decisions without a network: URL split, request body, response parse, manifest
// lines and the paths they may name.
#include "update/HttpClient.h"
#include "update/LibraryUpdate.h"
#include "update/UpdateManifest.h"
#include "base/Encoding.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace snvo;

TEST(HttpClient, SplitsThePostUrl) {
    struct Case {
        const wchar_t *url, *server, *object;
    };
    // An empty URL yields empty server and object, not a failure.
    const Case cases[] = {
        {L"http://update.example/check", L"update.example", L"check"},
        {L"http://127.0.0.2/a/b.asp?x=1", L"127.0.0.2", L"a/b.asp?x=1"},
        {L"update.example/path/to", L"update.example", L"path/to"},  // no scheme: unchanged
        {L"update.example", L"update.example", L""},                 // no "/": empty object
        {L"http://host.example", L"host.example", L""},
        {L"host.example:8080/x", L"host.example:8080", L"x"},  // no port is taken from the URL
        {L"", L"", L""},
    };
    for (const Case &c : cases) {
        PostTarget t = SplitPostUrl(c.url);
        EXPECT_EQ(t.server, c.server) << c.url;
        EXPECT_EQ(t.object, c.object) << c.url;
    }
}

// The whole body is compared: the XMLStr= prefix, the XML header, then one Item per input in input
// order, each closed with " />".
TEST(LibraryUpdate, RequestBodyIsExactlyTheProtocolText) {
    std::vector<LibraryItem> items(2);
    items[0].id = 1;
    items[0].version = L"2.0.1";
    items[1].id = 15;
    items[1].version = L"1.0.0.1";
    EXPECT_EQ(BuildRequestBody(L"u-42", L"OEM7", items),
              L"XMLStr=<?xml version=\"1.0\" encoding=\"gb2312\"?> <Request userid=\"u-42\" oemcode=\"OEM7\">"
              L"<Item id=\"1\" version=\"2.0.1\" /><Item id=\"15\" version=\"1.0.0.1\" /></Request>");
}

// RequestUserId sends "0" for an empty name, for names over 124 characters and for names with a
// quote or "&"; 124 a's pass while 125 fall back.
TEST(LibraryUpdate, UserIdentityFallsBackToZero) {
    struct Case {
        std::wstring host, sent;
    };
    const Case cases[] = {
        {L"", L"0"},
        {L"alice", L"alice"},
        {std::wstring(124, L'a'), std::wstring(124, L'a')},
        {std::wstring(125, L'a'), L"0"},  // longer than the request's field
        {L"a\" oemcode=\"x", L"0"},       // would rewrite the request
        {L"a&b", L"0"},
    };
    for (const Case &c : cases) EXPECT_EQ(RequestUserId(c.host), c.sent) << c.host;
}

// Ids outside the table, such as 0, 7, 10, 16 and -1, give nullptr, so callers must check the
// result before using it.
TEST(LibraryUpdate, ItemFileNames) {
    EXPECT_STREQ(LibraryItemFileName(1), L"RunLib.xml");
    EXPECT_STREQ(LibraryItemFileName(6), L"kv.dat");
    EXPECT_STREQ(LibraryItemFileName(14), L"Update.txt");
    EXPECT_STREQ(LibraryItemFileName(15), L"SpyLib.dat");
    for (int id : {0, 7, 10, 16, -1}) EXPECT_EQ(LibraryItemFileName(id), nullptr) << id;
}

// Each case starts with three placeholder items, so a parse must replace the vector, not append to
// it; even a failed parse leaves it empty.
TEST(LibraryUpdate, ParsesTheServersAnswer) {
    struct Case {
        const char *what;
        std::string text;
        bool ok;
        std::vector<std::pair<int, std::wstring>> items;  // id, url
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";
    // Only Items with a url are kept, in document order. An id is its leading digits, so "12abc"
    // is 12 and "x" is 0. A 50-character newversion drops its item while 49 passes, and a
    // 260-character url is dropped.
    const Case cases[] = {
        {"two items, one without url",
         head + "<R><Item id=\"2\" newversion=\"2.1\" url=\"/IEMLib.xml\"/>"
                "<Item id=\"3\" newversion=\"2.2\"/></R>",
         true,
         {{2, L"/IEMLib.xml"}}},
        {"lower-case item ignored", head + "<R><item id=\"2\" newversion=\"2\" url=\"/a\"/></R>", true, {}},
        {"other nodes skipped, order kept",
         head + "<Any>text<!--c--><Item id=\"6\" newversion=\"1\" url=\"/k\"/>"
                "<X/><Item id=\"1\" newversion=\"1\" url=\"/r\"/></Any>",
         true,
         {{6, L"/k"}, {1, L"/r"}}},
        {"leading digits of the id",
         head + "<R><Item id=\"12abc\" newversion=\"1\" url=\"/v\"/>"
                "<Item id=\"x\" newversion=\"1\" url=\"/w\"/></R>",
         true,
         {{12, L"/v"}, {0, L"/w"}}},
        {"double-byte text in the answer",
         head + "<R><Item id=\"4\" newversion=\"\xD0\xC2\" url=\"/s\"/></R>",
         true,
         {{4, L"/s"}}},
        {"empty answer", "", true, {}},
        {"malformed", "<R><Item id=\"1\"", false, {}},
        {"not XML", "Service Unavailable", false, {}},
        {"version over 49 characters refused",
         head + "<R><Item id=\"1\" newversion=\"" + std::string(50, '9') +
             "\" url=\"/a\"/><Item id=\"2\" newversion=\"" + std::string(49, '9') + "\" url=\"/b\"/></R>",
         true,
         {{2, L"/b"}}},
        {"url over 259 characters refused",
         head + "<R><Item id=\"1\" newversion=\"1\" url=\"/" + std::string(259, 'a') + "\"/></R>",
         true,
         {}},
        {"urls leaving the download server refused",
         head + "<R><Item id=\"1\" newversion=\"1\" url=\"/../../x\"/><Item id=\"2\" newversion=\"1\" "
                "url=\"@evil.example/x\"/><Item id=\"3\" newversion=\"1\" url=\"http://evil.example/x\"/>"
                "<Item id=\"4\" newversion=\"1\" url=\"\\x\"/><Item id=\"5\" newversion=\"1\" url=\"\"/></R>",
         true,
         {}},
    };
    for (const Case &c : cases) {
        std::vector<LibraryItem> items(3);
        EXPECT_EQ(ParseUpdateResponse(c.text, items), c.ok) << c.what;
        ASSERT_EQ(items.size(), c.items.size()) << c.what;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].id, c.items[i].first) << c.what;
            EXPECT_EQ(items[i].url, c.items[i].second) << c.what;
        }
    }
    // cases[4] is the double-byte case, parsed again to check that newversion is converted from
    // the answer's gb2312 text into wide text.
    std::vector<LibraryItem> items;
    ASSERT_TRUE(ParseUpdateResponse(cases[4].text, items));
    EXPECT_EQ(items[0].newVersion, L"新");
}

// Fields are taken from the right: the last four become server, digest, path and last, and
// anything before them is dropped. With only three fields the server is empty. A 33-character
// digest, a 35-character last field and any path that fails IsSafeRelativePath make the line fail.
TEST(UpdateManifest, SplitsEntryLinesFromTheRight) {
    struct Case {
        const wchar_t *line;
        bool ok;
        const wchar_t *server, *digest, *path, *last;
    };
    const Case cases[] = {
        {L"check/a.dat;0123;a.dat;0", true, L"check/a.dat", L"0123", L"a.dat", L"0"},
        {L"drop;me;srv;d;sub\\b.dat;x", true, L"srv", L"d", L"sub\\b.dat", L"x"},  // text before a 4th ";" dropped
        {L"d;a.dat;tail", true, L"", L"d", L"a.dat", L"tail"},                     // two ";": empty server name
        {L"srv;d;sub/b.dat;", true, L"srv", L"d", L"sub/b.dat", L""},
        {L"s;d;..\\..\\evil.dat;0", false, nullptr, nullptr, nullptr, nullptr},
        {L"s;d;C:\\evil.dat;0", false, nullptr, nullptr, nullptr, nullptr},
        {L"s;d;\\evil.dat;0", false, nullptr, nullptr, nullptr, nullptr},
        {L"s;d;/evil.dat;0", false, nullptr, nullptr, nullptr, nullptr},
        {L"s;d;a\\b\\c.dat;0", false, nullptr, nullptr, nullptr, nullptr},  // a second folder level
        {L"s;d;a.dat;toolongtoolongtoolongtoolongtoolong", false, nullptr, nullptr, nullptr, nullptr},
        {L"s;0123456789abcdef0123456789abcdef0;a.dat;0", false, nullptr, nullptr, nullptr, nullptr},
        {L"only-one-field", false, nullptr, nullptr, nullptr, nullptr},  // no relative path
    };
    for (const Case &c : cases) {
        ManifestEntry e;
        // ASSERT rather than EXPECT, because the field checks below mean nothing when the accept
        // or refuse decision is already wrong.
        ASSERT_EQ(ParseManifestLine(c.line, e), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_EQ(e.serverName, c.server) << c.line;
        EXPECT_EQ(e.digest, c.digest) << c.line;
        EXPECT_EQ(e.relativePath, c.path) << c.line;
        EXPECT_EQ(e.last, c.last) << c.line;
    }
}

// Accepted: a file name, or one folder plus a name, with either slash and with non-ASCII letters.
// Refused: empty or dot-only names, any .. step, drive letters, rooted and UNC paths, a second
// folder level, trailing or doubled separators, '?', a trailing dot or space, and a tab.
TEST(UpdateManifest, RelativePathsStayInTheirFolder) {
    for (const wchar_t *ok : {L"a.dat", L"sub\\a.dat", L"sub/a.dat", L"新建\\库.dat"})
        EXPECT_TRUE(IsSafeRelativePath(ok)) << ok;
    for (const wchar_t *bad :
         {L"", L"..", L"..\\a", L"a\\..", L"sub\\..\\..\\a", L"C:a", L"C:\\a", L"\\a", L"/a", L"\\\\server\\share",
          L"a\\b\\c", L"a\\", L"a\\\\b", L"a?", L"a\\.", L"...", L"a. ", L"x\ty"})
        EXPECT_FALSE(IsSafeRelativePath(bad)) << bad;
}

TEST(UpdateManifest, DigestIsLowerCaseHexOfTheWholeFile) {
    test::TempDir dir;
    struct Case {
        std::string bytes;
        const char *md5;
    };
    // Sizes around the 204,800-byte block show that every block is counted once (digests from md5sum).
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {std::string(204800, 'a'), "87803ac1cabd226eeb9c7665efe2a758"},
        {std::string(204801, 'a'), "f97c5138633210981088e7dbadee7ebe"},
    };
    // The same file is rewritten for each case, so every digest covers only that case's bytes;
    // expected values are lower-case hex.
    for (const Case &c : cases) {
        test::WriteTextFile(dir / L"f.bin", c.bytes);
        std::string hex;
        ASSERT_TRUE(FileMd5Hex(dir / L"f.bin", hex));
        EXPECT_EQ(hex, c.md5) << c.bytes.size();
    }
    std::string hex;
    // A missing file makes FileMd5Hex return false.
    EXPECT_FALSE(FileMd5Hex(dir / L"missing.bin", hex));
}

// The first three lines form the header and the blank line is skipped. The entry with a .. path is
// counted in refused instead of failing the read, and everything from [cfg] on is ignored.
TEST(UpdateManifest, ReadsHeaderEntriesAndStopsAtCfg) {
    test::TempDir dir;
    test::WriteTextFile(dir / L"Update.txt",
                        "title\r\n1.0\r\n2026-01-01\r\n"
                        "s/a;0123;a.dat;0\r\n"
                        "\r\n"
                        "s/x;0123;..\\x.dat;0\r\n"
                        "s/b;4567;sub\\b.dat;0\r\n"
                        "[cfg]\r\n"
                        "s/c;89ab;c.dat;0\r\n");
    Manifest m;
    ASSERT_TRUE(ReadManifest(dir / L"Update.txt", m));
    EXPECT_EQ(m.header[0], L"title");
    EXPECT_EQ(m.header[2], L"2026-01-01");
    ASSERT_EQ(m.entries.size(), 2u);
    EXPECT_EQ(m.entries[0].relativePath, L"a.dat");
    EXPECT_EQ(m.entries[1].relativePath, L"sub\\b.dat");
    EXPECT_EQ(m.refused, 1);

    // A file with only header lines still reads as success; m is reused, so ReadManifest must
    // clear the entries left by the previous call.
    test::WriteTextFile(dir / L"short.txt", "title\r\n1.0\r\n");
    ASSERT_TRUE(ReadManifest(dir / L"short.txt", m));
    EXPECT_TRUE(m.entries.empty());
    // A missing file makes ReadManifest return false.
    EXPECT_FALSE(ReadManifest(dir / L"missing.txt", m));
}
