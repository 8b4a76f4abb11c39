/*
 * Tests ConvertFileToUtf16, which rewrites a file in place as UTF-16 and makes kDecl its XML
 * declaration, either by replacing the one on the first line or by putting one in front. Expected
 * contents are built with Utf16Bytes and compared with the whole file byte for byte. The Chinese
 * report runs only under code page 936, because its source is written with WideToAnsi, and is
 * parsed back at the end. On failure the file must stay as it was, with no .tmp left beside it.
 */
#include "remote/ConvertUtf16.h"
#include "xml/XmlDom.h"
#include "base/Log.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace snvo;

namespace {

// Every converted file starts with this declaration.
const std::wstring kDecl = L"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\" ?>";

// A little-endian byte-order mark, then each wchar_t as its low byte followed by its high byte;
// for example, L'<', which is 0x003C, becomes 3C 00.
std::string Utf16Bytes(const std::wstring &text) {
    std::string out = "\xFF\xFE";
    for (wchar_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

}  // namespace

TEST(ConvertFileToUtf16, ChineseReportBecomesUtf16WithTheNewDeclaration) {
    if (GetACP() != 936) GTEST_SKIP() << "the report is written in code page 936";
    test::TempPluginFolder plugin;
    std::wstring path = plugin / L"Sanovo.xml";
    std::wstring body = L"<Report name=\"电脑体检\">\r\n    <Item value=\"业务\" />\r\n</Report>\r\n";
    test::WriteTextFile(path, WideToAnsi(L"<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n" + body));
    ASSERT_TRUE(ConvertFileToUtf16(path));
    EXPECT_EQ(test::ReadTextFile(path), Utf16Bytes(kDecl + L"\r\n" + body));
    EXPECT_FALSE(FileExists(path + L".tmp"));
    // What the host does with it: a parser reads the Chinese back.
    auto dom = XmlDom::ParseFile(path);
    ASSERT_TRUE(dom);
    EXPECT_EQ(AttributeText(dom->Root(), L"name"), L"电脑体检");
}

TEST(ConvertFileToUtf16, FirstLineShapes) {
    struct Case {
        const char *what;
        std::string source;
        std::wstring expected;
    };
    // Six thousand characters of two bytes each under code page 936, twelve thousand bytes, more
    // than one read takes.
    std::string longLine(6000 * 2, '\0');
    for (size_t i = 0; i < longLine.size(); i += 2) longLine.replace(i, 2, WideToAnsi(L"测"));
    // The declaration on the same line as the root is replaced and nothing is inserted; without
    // one, kDecl and a CRLF go in front; an empty file becomes kDecl alone.
    const Case cases[] = {
        {"declaration and root on one line keep the root", "<?xml version=\"1.0\"?><r a=\"1\"/>",
         kDecl + L"<r a=\"1\"/>"},
        {"no declaration: one is put in front", "<r/>\n<!-- x -->\n", kDecl + L"\r\n<r/>\n<!-- x -->\n"},
        {"empty file", "", kDecl},
        {"a line longer than one read stays whole", "<?xml version=\"1.0\"?>\n<r v=\"" + longLine + "\"/>\n",
         kDecl + L"\n<r v=\"" + std::wstring(6000, L'测') + L"\"/>\n"},
    };
    test::TempPluginFolder plugin;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring path = plugin / L"r.xml";
        test::WriteTextFile(path, c.source);
        ASSERT_TRUE(ConvertFileToUtf16(path));
        EXPECT_EQ(test::ReadTextFile(path), Utf16Bytes(c.expected));
    }
}

TEST(ConvertFileToUtf16, UnreadableFileIsLeftAlone) {
    test::TempPluginFolder plugin;
    std::wstring missing = plugin / L"missing.xml";
    EXPECT_FALSE(ConvertFileToUtf16(missing));
    EXPECT_FALSE(FileExists(missing));
    EXPECT_FALSE(FileExists(missing + L".tmp"));

    std::wstring locked = plugin / L"locked.xml";
    test::WriteTextFile(locked, "<?xml version=\"1.0\"?>\n<r/>\n");
    // Share mode zero holds the file exclusively, so the conversion cannot open it.
    HANDLE h = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ConvertFileToUtf16(locked));
    CloseHandle(h);
    EXPECT_EQ(test::ReadTextFile(locked), "<?xml version=\"1.0\"?>\n<r/>\n");
    EXPECT_FALSE(FileExists(locked + L".tmp"));
    // The failure is written to the log under the function's name.
    EXPECT_NE(test::ReadTextFile(LogFilePath()).find("ConvertFileToUtf16"), std::string::npos);
}
