/*
 * Tests CUTF16File against files written byte for byte. The tests cover reading plain text and
 * UTF-16 in both byte orders with every kind of line end, the logical position it reports and how
 * Reposition resets it, and the buffer form of ReadString with its size limit. They also cover
 * writing with a single byte-order mark and no text-mode translation, appending to an existing
 * file and reporting open failures. Each test writes its input under a test::TempDir, opens it
 * with Open or the path constructor, and compares results with literal bytes built from Le and
 * kLeMark.
 */
#include "update/Utf16File.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace snvo;

namespace {

// Encodes each wchar_t as two bytes, low byte first, keeping bits 0 to 15. For example, L"A"
// becomes 41 00 and L"\n" becomes 0A 00.
std::string Le(const std::wstring &text) {
    std::string out;
    for (wchar_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// The little-endian byte-order mark FF FE. Every UTF-16 input and expected output here starts with
// it.
const std::string kLeMark = "\xFF\xFE";

std::vector<std::wstring> ReadAllLines(CUTF16File &file) {
    std::vector<std::wstring> lines;
    std::wstring line;
    while (lines.size() < 100 && file.ReadString(line)) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(Utf16File, ReadsLinesOfEveryKindOfFile) {
    struct Case {
        const char *what;
        std::string bytes;
        bool utf16;
        bool bigEndian;
        std::vector<std::wstring> lines;
    };
    // Each case gives raw bytes, the expected detection and the expected lines. Literals with
    // embedded zero bytes pass an explicit length, because a plain C string would end at the first
    // 00. For example, the little-endian CR LF case is 10 bytes: the mark, then A, CR, LF and B,
    // two bytes each.
    const Case cases[] = {
        {"one byte: plain", "A", false, false, {L"A"}},
        {"plain text, CR LF folded by text mode", "x\r\ny\r\n", false, false, {L"x", L"y"}},
        {"little-endian CR LF", std::string("\xFF\xFE\x41\x00\x0D\x00\x0A\x00\x42\x00", 10), true, false, {L"A", L"B"}},
        {"big-endian LF", std::string("\xFE\xFF\x00\x41\x00\x0A", 6), true, true, {L"A"}},
        {"LF alone keeps the next line's first character", kLeMark + Le(L"A\nBC\nD"), true, false, {L"A", L"BC", L"D"}},
        {"CR alone ends a line", kLeMark + Le(L"A\rB"), true, false, {L"A", L"B"}},
        {"blank lines survive with either line end",
         kLeMark + Le(L"A\n\nB\r\n\r\nC"),
         true,
         false,
         {L"A", L"", L"B", L"", L"C"}},
        {"0x1A bytes inside characters are text", kLeMark + Le(L"业务\r\n专业"), true, false, {L"业务", L"专业"}},
        {"odd last byte dropped", kLeMark + Le(L"A") + "\x42", true, false, {L"A"}},
        {"mark only", kLeMark, true, false, {}},
        {"lines across the 4,096-byte blocks",
         kLeMark + Le(std::wstring(3000, L'x') + L"\r\n" + L"y"),
         true,
         false,
         {std::wstring(3000, L'x'), L"y"}},
    };
    test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The same path is rewritten for every case, so each case reads only its own bytes.
        std::wstring path = dir / L"in.txt";
        test::WriteTextFile(path, c.bytes);
        CUTF16File file;
        ASSERT_TRUE(file.Open(path.c_str(), CStdioTextFile::modeRead));
        EXPECT_EQ(file.IsUtf16(), c.utf16);
        EXPECT_EQ(file.IsBigEndian(), c.bigEndian);
        EXPECT_EQ(ReadAllLines(file), c.lines);
        // After the last line, a further read must still report false. The stale value only gives
        // the string a known content.
        std::wstring line = L"stale";
        EXPECT_FALSE(file.ReadString(line));
    }
}

TEST(Utf16File, LogicalPositionFollowsWhatWasHandedOut) {
    test::TempDir dir;
    std::wstring path = dir / L"pos.txt";
    test::WriteTextFile(path, kLeMark + Le(L"AB\r\nC\nD"));
    CUTF16File file;
    ASSERT_TRUE(file.Open(path.c_str(), CStdioTextFile::modeRead));
    // Positions count bytes from the start of the file, so the 2-byte mark alone gives 2.
    EXPECT_EQ(file.LogicalPosition(), 2u);  // the mark
    std::wstring line;
    ASSERT_TRUE(file.ReadString(line));
    // AB followed by CR LF is four units, or 8 bytes, after the mark: 2 + 8 = 10.
    EXPECT_EQ(file.LogicalPosition(), 10u);
    EXPECT_EQ(file.GetPosition(), 10);  // a CR LF end puts the file back where reading stands
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, L"C");
    // C and LF add 4 bytes to make 14. Then D adds 2, giving 16 at the end of the file.
    EXPECT_EQ(file.LogicalPosition(), 14u);
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(file.LogicalPosition(), 16u);
    // Back to the first line: the queue is emptied, so nothing stale is handed out.
    EXPECT_EQ(file.Reposition(2, CStdioTextFile::begin), 2);
    EXPECT_EQ(file.LogicalPosition(), 2u);
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, L"AB");
}

TEST(Utf16File, BufferFormStoresTheLineEndAndRespectsTheSize) {
    test::TempDir dir;
    std::wstring path = dir / L"buf.txt";
    test::WriteTextFile(path, kLeMark + Le(L"AB\r\nCDEF\nG"));
    CUTF16File file;
    ASSERT_TRUE(file.Open(path.c_str(), CStdioTextFile::modeRead));
    wchar_t buffer[8];
    wmemset(buffer, L'#', 8);
    EXPECT_EQ(file.ReadString(buffer, 1), buffer);  // too small: untouched
    EXPECT_EQ(buffer[0], L'#');
    // Unlike the string form, the buffer form keeps the line end in the result. For a CR LF end,
    // only the CR is stored.
    ASSERT_EQ(file.ReadString(buffer, 8), buffer);
    EXPECT_STREQ(buffer, L"AB\r");
    wmemset(buffer, L'#', 8);
    ASSERT_TRUE(file.ReadString(buffer, 3));  // two units fit; the rest waits for the next call
    EXPECT_STREQ(buffer, L"CD");
    // buffer[3] still holding # shows that the call wrote no more than 3 units, terminator
    // included.
    EXPECT_EQ(buffer[3], L'#');
    ASSERT_TRUE(file.ReadString(buffer, 8));
    EXPECT_STREQ(buffer, L"EF\n");
    ASSERT_TRUE(file.ReadString(buffer, 8));
    EXPECT_STREQ(buffer, L"G");
    EXPECT_EQ(file.ReadString(buffer, 8), nullptr);
    // All ten units after the mark have been handed out (A B CR LF C D E F LF G), so the position
    // is 2 + 20 = 22 bytes.
    EXPECT_EQ(file.LogicalPosition(), 2u + 2 * 10);
}

TEST(Utf16File, WritesTheMarkOnceAndNoTextModeTranslation) {
    test::TempDir dir;
    std::wstring path = dir / L"out.xml";
    {
        CUTF16File file(path.c_str());
        ASSERT_TRUE(file.IsOpen());
        EXPECT_TRUE(file.WriteUnicodeString(L"<a>\r\n"));
        // U+0A0D is the byte pair 0D 0A: text mode would turn its 0A into 0D 0A.
        EXPECT_TRUE(file.WriteStringEx(L"\x0A0D\n</a>", 1));
    }
    // With 1 as its second argument, WriteStringEx writes the units as they are. The file holds
    // one mark, and the lone LF after U+0A0D gains no CR.
    EXPECT_EQ(test::ReadTextFile(path), kLeMark + Le(L"<a>\r\n\x0A0D\n</a>"));

    CUTF16File reader;
    ASSERT_TRUE(reader.Open(path.c_str(), CStdioTextFile::modeRead));
    // Read back, U+0A0D stays one character and is not taken as a line end, even though its bytes
    // are 0D and 0A.
    EXPECT_EQ(ReadAllLines(reader), (std::vector<std::wstring>{L"<a>", L"\x0A0D", L"</a>"}));
}

TEST(Utf16File, AnsiHalfWritesThroughTheRuntimeInTextMode) {
    test::TempDir dir;
    std::wstring path = dir / L"plain.txt";
    {
        CUTF16File file(path.c_str());
        ASSERT_TRUE(file.IsOpen());
        // With 0, the string goes out as narrow text, and the runtime's text mode turns each LF
        // into CR LF, as the expected bytes show.
        EXPECT_TRUE(file.WriteStringEx(L"one\ntwo\n", 0));
    }
    EXPECT_EQ(test::ReadTextFile(path), "one\r\ntwo\r\n");
    CUTF16File reader;
    ASSERT_TRUE(reader.Open(path.c_str(), CStdioTextFile::modeRead));
    // Without a mark, the file is read as plain text. The buffer form returns the line with its
    // LF, because text mode has already folded the CR away.
    EXPECT_FALSE(reader.IsUtf16());
    wchar_t buffer[16];
    ASSERT_TRUE(reader.ReadString(buffer, 16));
    EXPECT_STREQ(buffer, L"one\n");
}

TEST(Utf16File, OpenFailuresAreReported) {
    test::TempDir dir;
    // The folder does not exist, so the constructor's open fails, and any write after it must
    // report false.
    CUTF16File writer((dir / L"no\\such\\folder\\x.txt").c_str());
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.WriteUnicodeString(L"x"));
    CUTF16File reader;
    int error = 0;
    EXPECT_FALSE(reader.Open((dir / L"missing.txt").c_str(), CStdioTextFile::modeRead, &error));
    // When the file is missing, Open reports a nonzero error through its optional third argument.
    EXPECT_NE(error, 0);
    std::wstring line;
    EXPECT_FALSE(reader.ReadString(line));
}

// Opened for appending, the handle's position is 0 although every write lands at the end: the
// mark must not be written again (over the start, or in the middle), and the text must follow.
TEST(Utf16File, AppendingKeepsTheExistingTextAndWritesNoSecondMark) {
    test::TempDir dir;
    struct Case {
        const char *what;
        unsigned flags;
    };
    const Case cases[] = {
        {"write without create", CStdioTextFile::modeWrite},
        {"create without truncating",
         CStdioTextFile::modeCreate | CStdioTextFile::modeNoTruncate | CStdioTextFile::modeWrite},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring path = dir / L"log.txt";
        // Each case starts from a file that already holds the mark and one line.
        test::WriteTextFile(path, kLeMark + Le(L"first\r\n"));
        {
            CUTF16File file;
            ASSERT_TRUE(file.Open(path.c_str(), c.flags));
            EXPECT_TRUE(file.WriteUnicodeString(L"second\r\n"));
        }
        // The mark appears once, at the start, and the first line is intact, so the writer neither
        // wrote the mark again nor wrote over the existing text.
        EXPECT_EQ(test::ReadTextFile(path), kLeMark + Le(L"first\r\nsecond\r\n"));
    }
    // An empty file opened for appending still starts with the mark.
    std::wstring empty = dir / L"empty.txt";
    test::WriteTextFile(empty, "");
    {
        CUTF16File file;
        ASSERT_TRUE(file.Open(empty.c_str(), CStdioTextFile::modeWrite));
        EXPECT_TRUE(file.WriteUnicodeString(L"x"));
    }
    // For an empty file there is nothing to append to, so the mark is written before the text.
    EXPECT_EQ(test::ReadTextFile(empty), kLeMark + Le(L"x"));
}
