// The report as the native view reads it, on the fixture the report pages' tests read, and the
// repair command grammar from the case table the pages' tests read too.
#include "TestSupport.h"
#include "base/Encoding.h"
#include "report/ReportModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace snvo;
using namespace snvo::test;

namespace {

// The fixture is kept in UTF-8; reports are written in the Chinese code page, as its declaration says.
std::string AsGb2312(const std::string &utf8) {
    // Two-pass conversion: the first call, with no output buffer, returns the byte count, and the
    // second fills a string of that size. An empty input gives 0 bytes and an empty string.
    std::wstring wide = Utf8ToWide(utf8);
    int n = WideCharToMultiByte(936, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(936, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The fixture is read from the source tree and converted to code page 936 before parsing.
std::string SampleReport() { return AsGb2312(ReadTextFile(SourceFolder() + L"tests\\pages\\sample_report.xml")); }

// The first check with this id in any category, or nullptr.
const ReportCheck *Find(const ReportModel &m, const std::wstring &id) {
    for (const auto &cat : m.categories)
        for (const auto &c : cat.checks)
            if (c.id == id) return &c;
    return nullptr;
}

// "id:problem/repairable" per record, in the order the model lists them.
std::wstring Describe(const ReportCheck &c) {
    std::wstring out;
    for (const ReportRecord &r : c.records)
        out += r.id + L":" + (r.problem ? L"P" : L"-") + (r.repairable ? L"R" : L"-") + (r.fixed ? L"F" : L"") + L" ";
    return out;
}

}  // namespace

TEST(ReportModel, SampleReportProblemsRepairablesAndOrder) {
    ReportModel m;
    ASSERT_TRUE(ReadReportModelFromMemory(SampleReport(), L"sample", m));
    EXPECT_EQ(m.time, L"2024-05-18 09:41:07");
    EXPECT_EQ(m.pcName, L"研发部-王工");
    EXPECT_EQ(m.ip, L"192.168.1.23");
    ASSERT_EQ(m.categories.size(), 6u);
    // Category 4 is the one whose checks are numbered 005xxx in the rows below.
    EXPECT_EQ(m.categories[4].name, L"安全检查");

    // Worked out by hand from the fixture's attributes.
    struct Row {
        const wchar_t *check;
        int problems;
        const wchar_t *records;
    } rows[] = {
        {L"001001", 0, L""},
        {L"002002", 1, L"0:P- "},
        {L"003001", 0, L"0:-- 1:-- 2:-- 3:-- "},
        {L"005001", 1, L"1:P- 0:-- "},                 // firewall off: innerstatus lacks bit 2
        {L"005004", 2, L"1:PR 3:PR 0:-- 2:-- 4:-- "},  // problems first, file order kept
        {L"005007", 1, L"0:PR 1:-- 2:-- "},
        {L"005009", 1, L"0:P-F "},  // handled already: not offered again
        {L"006003", 3, L"0:PR 1:PR 2:PR "},
        {L"006004", 312, L""},  // counted from the summary, repaired whole
        {L"006005", 1, L"1:PR 0:-- 2:-- "},
    };
    for (const Row &r : rows) {
        const ReportCheck *c = Find(m, r.check);
        ASSERT_NE(c, nullptr) << r.check;
        EXPECT_EQ(c->problems, r.problems) << r.check;
        EXPECT_EQ(Describe(*c), r.records) << r.check;
    }
    // 006004 is repaired whole and names its junk-file report by file name only.
    EXPECT_TRUE(Find(m, L"006004")->repairableWhole);
    EXPECT_EQ(Find(m, L"006004")->junkReport, L"2024-05-18-09-41-09-systrash.xml");
    EXPECT_EQ(Find(m, L"001001")->facts.size(), 9u);
    // The category's problems are the sum of its checks: 005001, 005004, 005007 and 005009.
    EXPECT_EQ(m.categories[4].problems, 1 + 2 + 1 + 1);

    CategoryTotals t = ReportTotals(m);
    EXPECT_EQ(t.items, 391);
    // 322 is 1 from 002002, plus 5 from category 4, plus 316 from category 5.
    EXPECT_EQ(t.err, 322);
    ASSERT_EQ(m.categoryTotals.size(), 6u);
    EXPECT_EQ(m.categoryTotals[5].name, L"性能检查");
    // 316 is 3 from 006003, plus 312 from 006004, plus 1 from 006005.
    EXPECT_EQ(m.categoryTotals[5].err, 316);
}

TEST(ReportModel, RefusesWhatIsNoReportAndJunkNamesThatLeaveTheFolder) {
    ReportModel m;
    // The root element must be Report.
    EXPECT_FALSE(ReadReportModelFromMemory("<RepairReport/>", L"repair", m));
    // Malformed XML is refused.
    EXPECT_FALSE(ReadReportModelFromMemory("<Report><unclosed></Report>", L"broken", m));
    // A document with a DOCTYPE is refused even though its root is Report.
    EXPECT_FALSE(ReadReportModelFromMemory("<?xml version=\"1.0\"?><!DOCTYPE Report [<!ENTITY a \"b\">]><Report/>",
                                           L"doctype", m));
    // Failed reads leave the model's categories empty.
    EXPECT_TRUE(m.categories.empty());
    EXPECT_FALSE(ReadReportModel(L"C:\\no\\such\\report.xml", m));

    // Each junk name is rejected: parent paths in either slash style, an absolute path, a space,
    // the wrong extension, and a doubled dot.
    for (const char *name : {"..\\x.xml", "../x.xml", "C:\\x.xml", "a b.xml", "x.txt", "x..xml"}) {
        std::string xml = std::string("<Report><P name=\"p\" id=\"006\"><Refuse name=\"r\" id=\"006004\" xml=\"") +
                          name + "\"><summary files=\"3\"/></Refuse></P></Report>";
        // The report itself still reads; only the junk-file name is dropped.
        ASSERT_TRUE(ReadReportModelFromMemory(xml, L"junk", m)) << name;
        EXPECT_EQ(m.categories[0].checks[0].junkReport, L"") << name;
    }
}

TEST(ReportModel, JunkListReadFromBesideTheReport) {
    TempDir dir;
    std::string junk =
        "<?xml version=\"1.0\" encoding=\"gb2312\"?><Report><Performance name=\"p\" id=\"006\">"
        "<Refuse name=\"r\" id=\"006004\">";
    for (int i = 0; i < 5; ++i)
        junk += "<Item id=\"" + std::to_string(i) + "\" type=\"t\" data=\"C:\\f" + std::to_string(i) +
                ".tmp\" size=\"10\" innertype=\"1\" fixed=\"0\"/>";
    junk += "</Refuse></Performance></Report>";
    WriteTextFile(dir / L"j-systrash.xml", junk);
    ReportCheck check;
    // The check id is the one ReadJunkRecords expects for whole-repair checks.
    check.id = kWholeRepairCheck;
    check.junkReport = L"j-systrash.xml";
    // The junk report is looked up in the given folder under check.junkReport.
    ASSERT_TRUE(ReadJunkRecords(dir.Path(), check));
    ASSERT_EQ(check.records.size(), 5u);
    std::vector<std::wstring> columns = check.columns;
    std::sort(columns.begin(), columns.end());
    // innertype and fixed are left out of the columns.
    EXPECT_EQ(columns, (std::vector<std::wstring>{L"data", L"size", L"type"})) << "hidden attributes left out";
    // The column order is not fixed, so the data column's index is looked up.
    size_t data = std::find(check.columns.begin(), check.columns.end(), L"data") - check.columns.begin();
    EXPECT_EQ(check.records[4].values.at(data), L"C:\\f4.tmp");
    check.junkReport = L"missing.xml";
    // A missing junk report fails the read.
    EXPECT_FALSE(ReadJunkRecords(dir.Path(), check));
}

TEST(ReportModel, ProblemShareOfABar) {
    struct {
        int err, items, share;
    } cases[] = {{0, 0, 0},      {3, 0, 100}, {0, 10, 0},    {1, 1000, 2}, {1, 8, 13}, {1, 200, 2},
                 {316, 320, 99}, {5, 11, 45}, {20, 10, 100}, {1, 3, 33},   {2, 3, 67}};
    for (const auto &c : cases) EXPECT_EQ(ProblemShare(c.err, c.items), c.share) << c.err << "/" << c.items;
}

// The case table shared with the report pages' tests: "ticks => command".
TEST(ReportModel, RepairCommandGrammarTable) {
    // Each line of the table is ticks, " => ", then the expected command. Lines starting with #
    // are comments.
    std::istringstream lines(ReadTextFile(SourceFolder() + L"tests\\pages\\repair_command_cases.txt"));
    std::string line;
    int cases = 0;
    while (std::getline(lines, line)) {
        // Strips the CR of CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t arrow = line.find(" => ");
        ASSERT_NE(arrow, std::string::npos) << line;
        // Ticks are separated by spaces; a lone "-" stands for no tick.
        std::istringstream ticks(line.substr(0, arrow));
        std::vector<RepairSelection> selections;
        for (std::string tick; ticks >> tick;) {
            if (tick == "-") continue;
            size_t colon = tick.find(':');
            // A tick splits at its first colon into check and record; without a colon the record
            // part is empty.
            selections.push_back({Utf8ToWide(tick.substr(0, colon)),
                                  colon == std::string::npos ? L"" : Utf8ToWide(tick.substr(colon + 1))});
        }
        std::string expected = line.substr(arrow + 4);
        // "-" as the expected command means the empty string.
        if (expected == "-") expected.clear();
        EXPECT_EQ(WideToUtf8(BuildRepairCommand(selections)), expected) << line;
        ++cases;
    }
    // Guards against a missing or empty table file passing silently.
    EXPECT_GT(cases, 0) << "the table was read";
}
