/*
 * Checks the overview page's logic away from any window. Last-check totals, built by hand or read
 * from an INI file by ReadLastCheck, go through ComputeOverviewStats, which turns them into the
 * texts the page shows. Quick check records are copied out of a linked list of fixed-size security
 * records by CopyQuickCheckRecords. BuildOverviewLine turns each record into a line whose proposal
 * may end in an install link. LinkRanges then gives each link's start and end in the text that the
 * lines' LineText strings make when joined.
 */
#include "TestSupport.h"
#include "base/Encoding.h"
#include "base/Win.h"
#include "ui/OverviewLogic.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace snvo;
using namespace snvo::ui;
using namespace snvo::test;

namespace {
// Fills a LastCheckTotals one field at a time so that each case row below fits on one line.
LastCheckTotals Totals(const wchar_t *time, unsigned checked, unsigned ok, unsigned fixed) {
    LastCheckTotals t;
    t.time = time;
    t.checked = checked;
    t.ok = ok;
    t.fixed = fixed;
    return t;
}
}  // namespace

// The rates show "0%" when there is nothing to divide by and two decimals otherwise. For 10
// checked and 7 correct, there are 3 problems and a problem rate of 3/10 = 30.00%. One of those 3
// is repaired, so the repair rate is 1/3 = 33.33% and 2 remain. In the third case checked is 5, so
// the problem rate is "0.00%". No problems remain, so the repair rate falls back to "0%".
TEST(OverviewStats, ClampsTheTotalsAndFormatsBothRates) {
    struct Case {
        LastCheckTotals totals;
        std::vector<std::wstring> expected;  // last check, checked, correct, problems, rate, repaired, rate, remaining
    } cases[] = {
        {Totals(L"", 0, 0, 0), {L"never", L"0", L"0", L"0", L"0%", L"0", L"0%", L"0"}},
        {Totals(L"2024-01-02 03:04:05", 10, 7, 1),
         {L"2024-01-02 03:04:05", L"10", L"7", L"3", L"30.00%", L"1", L"33.33%", L"2"}},
        // More correct than checked: correct is the checked count, no problems, the rate 0.00%.
        {Totals(L"t", 5, 9, 0), {L"t", L"5", L"5", L"0", L"0.00%", L"0", L"0%", L"0"}},
        // More repaired than problems: shown as the problem count, nothing remaining.
        {Totals(L"t", 10, 4, 99), {L"t", L"10", L"4", L"6", L"60.00%", L"6", L"100.00%", L"0"}},
        // Counts past 2^31 stay positive.
        {Totals(L"t", 4294967291u, 0, 0),
         {L"t", L"4294967291", L"0", L"4294967291", L"100.00%", L"0", L"0.00%", L"4294967291"}},
    };
    for (const auto &c : cases) {
        // The second argument is the text shown as the last check when the totals carry no time.
        OverviewStats s = ComputeOverviewStats(c.totals, L"never");
        std::vector<std::wstring> got = {s.lastCheck,   s.checked,  s.correct,    s.problems,
                                         s.problemRate, s.repaired, s.repairRate, s.remaining};
        // The raw totals are printed with a failure so that the failing case can be told apart
        // from the others.
        EXPECT_EQ(got, c.expected) << c.totals.checked << "/" << c.totals.ok << "/" << c.totals.fixed;
    }
}

// A file that does not exist yields an empty time and zero counts rather than an error. The extra
// TotalErr key in the written file changes none of the counts checked.
TEST(OverviewStats, ReadsTheLastCheckFile) {
    TempDir dir;
    LastCheckTotals missing = ReadLastCheck(dir / L"none.ini");
    EXPECT_EQ(missing.time, L"");
    // The fields are unsigned, so a zero sum here means all three counts are zero.
    EXPECT_EQ(missing.checked + missing.ok + missing.fixed, 0u);
    WriteTextFile(
        dir / L"lastcheck.ini",
        "[LastCheck]\r\ntime=2024-05-06 07:08:09\r\nTotalChecked=12\r\nTotalOK=9\r\nTotalFixed=2\r\nTotalErr=77\r\n");
    LastCheckTotals t = ReadLastCheck(dir / L"lastcheck.ini");
    EXPECT_EQ(t.time, L"2024-05-06 07:08:09");
    EXPECT_EQ(t.checked, 12u);
    EXPECT_EQ(t.ok, 9u);
    EXPECT_EQ(t.fixed, 2u);
}

// A link is made only when the record names a target, names a plugin, has flags 0 and its
// description contains the install word. The link runs from that word to the end of the
// description. For example, the first description splits just before the install word into the
// plain part and the link. The last case has a target but its description lacks the install word,
// so it gets no link.
TEST(OverviewLines, InstallLinksSplitTheDescriptionAndLandOnTheRightCharacters) {
    const std::wstring install = L"安装";
    struct Case {
        QuickCheckRecord record;
        const wchar_t *plain;
        const wchar_t *link;
    } cases[] = {
        {{L"防火墙", L"建议开启或安装防火墙", L"未安装", L"ID1", 0}, L"建议开启或", L"安装防火墙"},
        {{L"杀毒软件", L"建议安装杀毒软件", L"", L"ID2", 0}, L"建议安装杀毒软件", L""},        // no target: no link
        {{L"杀毒软件", L"建议安装杀毒软件", L"未安装", L"ID3", 1}, L"建议安装杀毒软件", L""},  // plain-text flag
        {{L"杀毒软件", L"建议安装杀毒软件", L"未安装", L"", 0}, L"建议安装杀毒软件", L""},     // no plug-in named
        {{L"工具", L"建议开启实时防护", L"已安装", L"ID4", 0}, L"建议开启实时防护", L""},
    };
    std::vector<OverviewLine> lines;
    for (const auto &c : cases) {
        OverviewLine line = BuildOverviewLine(c.record, install);
        EXPECT_EQ(line.name, c.record.name);
        EXPECT_EQ(line.plain, c.plain);
        EXPECT_EQ(line.link, c.link);
        lines.push_back(line);
    }
    // The first line is added again so that a second link exists and its offsets must count all
    // the text before it.
    lines.push_back(lines[0]);

    // The oracle: the appended text with CR LF counted as one character, searched for each link.
    std::wstring text;
    // LinkRanges counts each CR LF as one character, so the oracle drops every \n that follows a
    // \r before it takes substrings.
    for (const auto &l : lines) text += LineText(l);
    std::wstring stored;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == L'\n' && i > 0 && text[i - 1] == L'\r')) stored += text[i];
    auto links = LinkRanges(lines);
    // Only the first line and its repeat carry a link, so two ranges are expected.
    ASSERT_EQ(links.size(), 2u);
    for (const auto &l : links) EXPECT_EQ(stored.substr(l.start, l.end - l.start), L"安装防火墙");
    EXPECT_EQ(links[0].pluginId, L"ID1");
    EXPECT_EQ(links[0].target, L"未安装");
    // The ranges are offsets into the whole joined text, not into each line, so the second range
    // lies wholly after the first.
    EXPECT_LT(links[0].end, links[1].start);
    // A line's text is the name, two spaces, the plain part followed by the link, two more spaces,
    // and CR LF.
    EXPECT_EQ(LineText(lines[0]), L"防火墙  建议开启或安装防火墙  \r\n");
}

TEST(OverviewLines, SecurityRecordsAreReadWithTheirPluginIdentifier) {
    // Two records chained through next: the first well formed, the second with damaged fields.
    SNVO_SECCONFIG_RECORD a{}, b{};
    wcscpy(a.name, L"防火墙");
    wcscpy(a.status, L"未安装");
    wcscpy(a.proposal, L"建议开启或安装防火墙");
    // The plugin identifier is stored in the same proposal buffer, just after the null that ends
    // the description.
    wcscpy(a.proposal + wcslen(a.proposal) + 1, L"0123456789ABCDEF0123456789abcdef");
    a.state = 0;
    a.next = &b;
    // The name is filled to the end of its array with no terminator. The expected length of 261
    // below is the whole array, so the copy stops at the field's end.
    std::fill(std::begin(b.name), std::end(b.name), L'x');  // an unterminated field stays in bounds
    wcscpy(b.proposal, L"p");
    // The offset 2 skips "p" and its null. The text stored there does not have the 32-hex-digit
    // form of the first record's identifier, and it comes back as an empty plugin id.
    wcscpy(b.proposal + 2, L"not an id");
    b.state = 3;
    auto list = CopyQuickCheckRecords(&a);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].description, L"建议开启或安装防火墙");
    EXPECT_EQ(list[0].target, L"未安装");
    EXPECT_EQ(list[0].pluginId, L"0123456789ABCDEF0123456789abcdef");
    EXPECT_EQ(list[0].flags, 0u);
    EXPECT_EQ(list[1].name.size(), 261u);
    EXPECT_EQ(list[1].pluginId, L"");
    EXPECT_EQ(list[1].flags, 3u);
    // A null head gives an empty list.
    EXPECT_TRUE(CopyQuickCheckRecords(nullptr).empty());
}
