#include "base/Encoding.h"
#include "base/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace snvo;

TEST(CodePage, RunsInTheExpectedAnsiCodePage) {
    const char *expected = getenv("SNVO_EXPECT_ACP");
    EXPECT_EQ(GetACP(), static_cast<UINT>(expected ? atoi(expected) : 936));
}

TEST(Encoding, RoundTripsThroughTheAnsiCodePage) {
    // Text that every code page can hold survives; Chinese survives where the code page has it.
    std::wstring plain = L"Report 2026-12-13";
    EXPECT_EQ(AnsiToWide(WideToAnsi(plain)), plain);
    std::wstring chinese = L"系统垃圾";
    if (GetACP() == 936) {
        EXPECT_EQ(WideToAnsi(chinese).size(), 8u);
        EXPECT_EQ(AnsiToWide(WideToAnsi(chinese)), chinese);
    } else {
        EXPECT_NE(AnsiToWide(WideToAnsi(chinese)), chinese);
    }
    EXPECT_EQ(Utf8ToWide(WideToUtf8(chinese)), chinese);
}

TEST(Encoding, LimitedConversionNeverSplitsADoubleByteCharacter) {
    if (GetACP() != 936) GTEST_SKIP() << "needs a double-byte code page";
    std::string s = WideToAnsiLimited(L"a系统", 4);  // 'a' + one two-byte character fits, not two
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(AnsiToWide(s), L"a系");
}

TEST(Encoding, FieldTextStopsAtTheWidthWithoutATerminator) {
    // The field ends where the readable memory ends: one character read past it faults.
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    auto *pages = static_cast<char *>(VirtualAlloc(nullptr, 2 * si.dwPageSize, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(pages + si.dwPageSize, si.dwPageSize, PAGE_NOACCESS, &old));
    auto *field = reinterpret_cast<wchar_t *>(pages + si.dwPageSize) - 4;
    wmemcpy(field, L"abcd", 4);
    EXPECT_EQ(FieldText(field, 4), L"abcd");
    wmemcpy(field, L"a\0zz", 4);
    EXPECT_EQ(FieldText(field, 4), L"a");
    // The same in a record, where the next field follows at once.
    struct {
        wchar_t field[4];
        wchar_t next[2];
    } record = {{L'a', L'b', L'c', L'd'}, {L'X', L'\0'}};
    EXPECT_EQ(FieldText(record.field), L"abcd");
    VirtualFree(pages, 0, MEM_RELEASE);
}

TEST(Encoding, BoundedCopyAlwaysTerminates) {
    wchar_t buf[4];
    CopyBounded(buf, 4, L"abcdef");
    EXPECT_STREQ(buf, L"abc");
    CopyBounded(buf, 4, nullptr);
    EXPECT_STREQ(buf, L"");
}

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporary) {
    test::TempDir dir;
    std::wstring path = dir / L"a.ini";
    ASSERT_TRUE(WriteFileAtomically(path, "one"));
    ASSERT_TRUE(WriteFileAtomically(path, "two"));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    EXPECT_EQ(bytes, "two");
    EXPECT_FALSE(FileExists(path + L".tmp"));
}
