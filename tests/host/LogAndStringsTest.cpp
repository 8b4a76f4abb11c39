/*
 * Tests the plug-in's log file, its UI string table and the IE version text test. Each test that
 * makes a TempPluginFolder gets a fresh plug-in folder, so the log under log\snvomain.log and the
 * table under common\config\Resource.ini start absent. The log tests read the file back and count
 * stamped lines, the string tests write a UTF-16 table and look keys up, from one thread or two.
 */
#include "base/Log.h"
#include "host/IeVersion.h"
#include "base/UiStrings.h"
#include "base/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

using namespace snvo;
using snvo::test::TempPluginFolder;

TEST(Log, NullTextCreatesNothingAndLinesHaveTheStampedFormat) {
    TempPluginFolder plugin;
    WriteLog(nullptr);
    // A null text writes nothing, not even the log folder.
    EXPECT_FALSE(DirectoryExists(plugin / L"log"));
    WriteLog(L"About to check (name:磁盘 id:006001)...");
    WriteLogF(L"n=%d", 5);
    std::string text = test::ReadTextFile(plugin / L"log\\snvomain.log");
    std::regex line(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] [^\r\n]*\r\n)");
    std::string rest = text;
    int lines = 0;
    std::smatch m;
    // Each match must start at the very beginning of what is left, so only back-to-back stamped
    // lines are counted and any stray text stays in rest.
    while (std::regex_search(rest, m, line) && m.position(0) == 0) {
        ++lines;
        rest = m.suffix();
    }
    EXPECT_EQ(lines, 2);
    EXPECT_TRUE(rest.empty());
    EXPECT_NE(text.find("n=5\r\n"), std::string::npos);
}

TEST(Log, LinesFromSeveralThreadsStayWhole) {
    TempPluginFolder plugin;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) WriteLogF(L"thread %d line %d end", t, i);
        });
    for (auto &th : threads) th.join();
    std::string text = test::ReadTextFile(plugin / L"log\\snvomain.log");
    std::regex whole(R"(\] thread \d line \d+ end\r\n)");
    auto n = std::distance(std::sregex_iterator(text.begin(), text.end(), whole), std::sregex_iterator());
    // Four threads of 200 lines make 800; a line broken by another thread's text would not match
    // whole.
    EXPECT_EQ(n, 800);
}

TEST(UiStrings, MissingTableOrKeyShowsTheKey) {
    TempPluginFolder plugin;
    EXPECT_EQ(UiText(L"PluginName"), L"PluginName");
    EXPECT_EQ(UiTextA("StartChk"), "StartChk");
}

TEST(UiStrings, Utf16TableWithBomReadsChineseAndCutsLongTexts) {
    TempPluginFolder plugin;
    // 1023 characters survive as they are; 1500 are cut to 1023.
    std::wstring exact(1023, L'a'), longer(1500, L'b');
    test::WriteUtf16File(plugin / L"common\\config\\Resource.ini",
                         L"[SnvoMain]\r\nPluginName=电脑体检\r\nExact=" + exact + L"\r\nLonger=" + longer +
                             L"\r\nSurveyChk=共检查%d类%d项，发现%d个问题\r\n");
    EXPECT_EQ(UiText(L"PluginName"), L"电脑体检");
    EXPECT_EQ(UiText(L"Exact"), exact);
    EXPECT_EQ(UiText(L"Longer").size(), 1023u);
    EXPECT_EQ(UiText(L"Absent"), L"Absent");
    if (GetACP() == 936) EXPECT_EQ(UiTextA("PluginName"), "\xB5\xE7\xC4\xD4\xCC\xE5\xBC\xEC");  // GBK
    EXPECT_EQ(UiTextA("Longer").size(), 1023u);
}

TEST(UiStrings, LookupsFromTwoThreadsNeverSeeEachOthersText) {
    TempPluginFolder plugin;
    test::WriteUtf16File(plugin / L"common\\config\\Resource.ini", L"[SnvoMain]\r\nA=alpha\r\nB=beta\r\n");
    std::atomic<int> wrong{0};
    auto reader = [&](const wchar_t *key, const wchar_t *expected) {
        for (int i = 0; i < 300; ++i)
            if (UiText(key) != expected) ++wrong;
    };
    std::thread a(reader, L"A", L"alpha"), b(reader, L"B", L"beta");
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(UiStrings, SecondLoadIsANoOpAndReleaseCounts) {
    int before = UiStringsUseCount();
    UiStringsLoad();
    UiStringsLoad();
    // Two loads raise the count at most once: from 0 it becomes 1, and an already loaded table
    // keeps its count.
    EXPECT_EQ(UiStringsUseCount(), before < 1 ? 1 : before);
    UiStringsRelease();
    EXPECT_LE(UiStringsUseCount(), before < 1 ? 0 : before - 1);
}

// "11.0" fails while "9.11.9600.18059" passes: compared by characters, "1" sorts before "9".
TEST(IeVersion, ComparesAsTextNotAsNumbers) {
    struct Case {
        const wchar_t *version;
        bool passes;
    } cases[] = {
        {L"9.11.9600.18059", true}, {L"6.0.2900.2180", true},   {L"5.5", true},   {L"5.50.4134.0600", true},
        {L"5.00.3700.1000", false}, {L"5.00.2919.6307", false}, {L"11.0", false}, {L"", false},
    };
    for (const Case &c : cases) EXPECT_EQ(IeVersionTextPasses(c.version), c.passes) << c.version;
}
