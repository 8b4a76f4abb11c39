/*
 * Tests the report writer. A CReportHelper is given a path, creates the Report root, and collects
 * per-check rows of item and problem counts. WriteSummary then adds the ReportInfo totals and the
 * Result element, saves the file, and, when given an ini path, writes the totals to its LastCheck
 * section. The tests read the saved XML and ini back to check the totals arithmetic, clamping,
 * element order, the behaviour without a root or after a failed save, and attribute escaping. The
 * remaining tests cover the text helpers: format strings checked against argument kinds, ANSI text
 * cut at character boundaries, and XML escaping of raw bytes.
 */
#include "ReportTestUtil.h"
#include "base/Files.h"
#include "report/ReportHelper.h"
#include "report/ReportText.h"
#include "sysinfo/SysInfo.h"

#include <gtest/gtest.h>

#include <regex>

using namespace snvo;
using namespace snvo::test;

namespace {

// Returns "(missing)" when the key or the file is absent, so a value that was never written can be
// told from an empty one.
std::wstring IniValue(const std::wstring &ini, const wchar_t *key) {
    wchar_t buf[300] = {};
    GetPrivateProfileStringW(L"LastCheck", key, L"(missing)", buf, 300, ini.c_str());
    return buf;
}

// A parsed document with a shortcut to its Report element.
struct Saved {
    TiXmlDocument doc;
    const TiXmlElement *Report() const { return doc.FirstChildElement("Report"); }
};

}  // namespace

TEST(ReportDocument, SavedFileStartsWithTheDeclarationAndTheRoot) {
    ReportPluginFolder folder;
    std::wstring path = folder.Path() + L"报告.xml";
    CReportHelper report(path.c_str());
    ASSERT_TRUE(report.CreateRoot());
    // Null sentence buffer and null ini path; the last two arguments, both 0, become the succeed
    // and failed attributes.
    ASSERT_TRUE(report.WriteSummary(nullptr, 0, nullptr, 0, 0));

    std::string bytes = ReadTextFile(path);
    std::string head =
        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\r\n<Report version=\"1.1\" "
        "orifile=\"" +
        WideToAnsi(path) + "\" succeed=\"0\" failed=\"0\">\r\n";
    // The head is compared byte for byte: declaration, CRLF, and a Report element whose orifile is
    // the report's own path.
    EXPECT_EQ(bytes.substr(0, head.size()), head);

    // A junk-file report: no sentence, no totals file, no successes.
    TiXmlDocument doc;
    ASSERT_TRUE(LoadXml(doc, path));
    const TiXmlElement *result = doc.FirstChildElement("Report")->FirstChildElement("Result");
    ASSERT_NE(result, nullptr);
    // With no stat rows, nResult is 1 and ErrMsg is empty, and with no ini path no lastcheck.ini
    // appears.
    EXPECT_STREQ(result->Attribute("nResult"), "1");
    EXPECT_STREQ(result->Attribute("ErrMsg"), "");
    EXPECT_FALSE(FileExists(folder.Path() + L"common\\Reports\\lastcheck.ini"));
}

TEST(ReportDocument, SummaryAddsInfoResultTotalsAndSentence) {
    ReportPluginFolder folder;
    std::wstring path = folder.Path() + L"r.xml";
    std::wstring ini = folder.Path() + L"lastcheck.ini";
    CReportHelper report(path.c_str());
    report.SetCheckTime(Time(2024, 3, 5, 6, 7, 8));
    report.CreateRoot();
    // The id prefix picks the category: 001 conventional, 002 hardware, 005 security, 006
    // performance. Security has four rows (a category counts rows, not distinct ids) with
    // 3+4+5+2=14 items and 2+1+5+4=12 problems. The totals are 10+1+14+1=26 items and 0+0+12+3=15
    // problems across 4 categories, so noerr is 11. Hardware's noerr is 1-3=-2, left unclamped in
    // the XML.
    struct {
        const wchar_t *id;
        int items, problems;
    } rows[] = {
        {L"006001", 10, 0}, {L"001001", 1, 0}, {L"005008", 3, 2}, {L"005009", 4, 1},
        {L"005010", 5, 5},  {L"005008", 2, 4}, {L"002002", 1, 3}, {L"009001", 100, 100},  // no category: ignored
    };
    for (const auto &r : rows) report.AppendStatRow(r.id, r.items, r.problems);

    wchar_t sentence[1024] = {};
    // 3 and 1 become the root's succeed and failed attributes.
    ASSERT_TRUE(report.WriteSummary(sentence, 1024, ini.c_str(), 3, 1));
    EXPECT_STREQ(sentence, L"共检查4类26项，发现15个问题");

    MachineIdentity me;
    GetMachineIdentity(&me);
    TiXmlDocument doc;
    ASSERT_TRUE(LoadXml(doc, path));
    const TiXmlElement *root = doc.FirstChildElement("Report");
    EXPECT_EQ(Describe(root->FirstChildElement("ReportInfo")),
              "ReportInfo name=报告信息 id=000\n"
              "  time name=检查时间 value=2024-03-05 06:07:08\n"
              "  pcname name=计算机名 value=" +
                  WideToUtf8(me.computerName) +
                  "\n"
                  "  ip name=IP地址 value=" +
                  WideToUtf8(me.ip) +
                  "\n"
                  "  desc name=概述 category=4 items=26 err=15 noerr=11\n"
                  "  conventional name=常规检查 category=1 items=1 err=0 noerr=1\n"
                  "  hardware name=硬件检查 category=1 items=1 err=3 noerr=-2\n"
                  "  Security name=安全检查 category=4 items=14 err=12 noerr=2\n"
                  "  performance name=性能检查 category=1 items=10 err=0 noerr=10\n");

    const TiXmlElement *result = root->FirstChildElement("Result");
    ASSERT_NE(result, nullptr);
    // Result must come directly after ReportInfo.
    EXPECT_EQ(result->PreviousSibling(), root->FirstChildElement("ReportInfo"));
    EXPECT_TRUE(std::regex_match(result->Attribute("DateTime"), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
    // DateTime is the time of writing, so once its form is checked it is removed before the exact
    // comparison.
    const_cast<TiXmlElement *>(result)->RemoveAttribute("DateTime");
    EXPECT_EQ(Describe(result),
              "Result id=99999 cmdName=SanovoCheck nResult=0 ErrMsg=共检查4类26项，发现15个问题 status=0\n");
    EXPECT_STREQ(root->Attribute("succeed"), "3");
    EXPECT_STREQ(root->Attribute("failed"), "1");

    // The fixed count is the last 005008/005009 row, never a 005010 row, never a sum.
    EXPECT_EQ(IniValue(ini, L"TotalChecked"), L"26");
    EXPECT_EQ(IniValue(ini, L"TotalErr"), L"15");
    EXPECT_EQ(IniValue(ini, L"TotalOK"), L"11");
    // The ini names the report just saved.
    EXPECT_EQ(IniValue(ini, L"ReportFile"), path);
    EXPECT_EQ(IniValue(ini, L"TotalFixed"), L"4");
}

TEST(ReportDocument, TotalsClampAndEdgeRules) {
    ReportPluginFolder folder;
    std::wstring path = folder.Path() + L"r.xml";
    std::wstring ini = folder.Path() + L"lastcheck.ini";
    CReportHelper report(path.c_str());
    report.CreateRoot();
    // Security gets 3 items and 6 problems. The XML keeps noerr at 3-6=-3, while the ini clamps
    // TotalOK to 0. No 005008 or 005009 row exists, so TotalFixed is 0.
    report.AppendStatRow(L"005010", 2, 5);
    report.AppendStatRow(L"005010", 1, 1);

    // Six wide characters hold "共检查1类" plus its terminator.
    wchar_t sentence[6] = {};  // too small: the sentence is cut, never overrun
    ASSERT_TRUE(report.WriteSummary(sentence, 6, ini.c_str(), 0, 4));
    EXPECT_STREQ(sentence, L"共检查1类");
    EXPECT_EQ(IniValue(ini, L"TotalOK"), L"0");
    EXPECT_EQ(IniValue(ini, L"TotalFixed"), L"0");

    TiXmlDocument doc;
    ASSERT_TRUE(LoadXml(doc, path));
    const TiXmlElement *root = doc.FirstChildElement("Report");
    const TiXmlElement *info = root->FirstChildElement("ReportInfo");
    EXPECT_STREQ(info->FirstChildElement("desc")->Attribute("noerr"), "-3");
    EXPECT_STREQ(info->FirstChildElement("Security")->Attribute("category"), "2");
    // Categories without rows are left out of ReportInfo.
    EXPECT_EQ(info->FirstChildElement("conventional"), nullptr);
    EXPECT_STREQ(root->FirstChildElement("Result")->Attribute("nResult"), "1");
    // ErrMsg carries the same cut sentence as the buffer.
    EXPECT_EQ(AttrUtf8(root->FirstChildElement("Result"), "ErrMsg"), "共检查1类");
}

TEST(ReportDocument, WithoutARootNothingIsWritten) {
    ReportPluginFolder folder;
    std::wstring ini = folder.Path() + L"lastcheck.ini";
    // A default-built helper has no path and no root. Rows appended to it and a WriteSummary call
    // must change nothing: the buffer keeps its text, no ini is written, and the document stays
    // empty.
    CReportHelper report;
    EXPECT_EQ(report.Path(), L"");
    report.AppendStatRow(L"001001", 1, 0);
    wchar_t sentence[64] = L"untouched";
    EXPECT_FALSE(report.WriteSummary(sentence, 64, ini.c_str(), 1, 0));
    EXPECT_STREQ(sentence, L"untouched");
    EXPECT_FALSE(FileExists(ini));
    EXPECT_EQ(report.Document().FirstChild(), nullptr);
}

// lastcheck.ini names the last report; a report that was not saved must not become it.
TEST(ReportDocument, AFailedSaveLeavesTheTotalsOfTheLastSavedReport) {
    ReportPluginFolder folder;
    std::wstring ini = folder.Path() + L"lastcheck.ini";
    // The folder does not exist, so the save fails and neither TotalChecked nor ReportFile may
    // reach the ini.
    std::wstring path = folder.Path() + L"missing\\folder\\r.xml";
    CReportHelper report(path.c_str());
    report.CreateRoot();
    report.AppendStatRow(L"003001", 7, 0);
    EXPECT_FALSE(report.WriteSummary(nullptr, 0, ini.c_str(), 1, 0));
    EXPECT_EQ(IniValue(ini, L"TotalChecked"), L"(missing)");
    EXPECT_EQ(IniValue(ini, L"ReportFile"), L"(missing)");
}

TEST(ReportDocument, MarkupAndControlCharactersAreEscapedAndReadBack) {
    ReportPluginFolder folder;
    std::wstring path = folder.Path() + L"r.xml";
    CReportHelper report(path.c_str());
    report.CreateRoot();
    // Markup, both quote kinds, CR, LF, a control byte and a literal character reference. Reading
    // the value back exactly shows the line breaks were not folded and the reference text was not
    // turned into the letter it names.
    std::string nasty = "a<b>&\"c'\r\n\x01&#x41;";
    report.ReportElement()->SetAttribute("probe", nasty.c_str());
    ASSERT_TRUE(report.WriteSummary(nullptr, 0, nullptr, 1, 0));
    TiXmlDocument doc;
    ASSERT_TRUE(LoadXml(doc, path));
    EXPECT_EQ(std::string(doc.FirstChildElement("Report")->Attribute("probe")), nasty);
}

// Kinds: i is int, L is a 64-bit integer, s is a string. Extra arguments are accepted but missing
// ones are not. %n, %* and a lone % are rejected; %% takes no argument, and flags, width and
// precision are allowed. In the wide overload, %s takes s while %hs does not.
TEST(ReportText, FormatsAreCheckedAgainstTheirArguments) {
    struct Case {
        const char *format;
        const char *kinds;
        bool fits;
    } cases[] = {
        {"%d items", "i", true},
        {"%d of %d", "ii", true},
        {"%I64dG %I64dG", "LL", true},
        {"%lldG", "L", true},
        {"%dG", "L", false},
        {"%I64d", "i", false},
        {"%s %I64d-%I64dM", "sLL", true},
        {"%s", "i", false},
        {"%d %d", "i", false},
        {"no placeholder", "ii", true},
        {"100%%", "", true},
        {"%n", "i", false},
        {"%*d", "ii", false},
        {"%-5.2d|%05x", "ii", true},
        {"%", "i", false},
        {"%ls", "s", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FormatFits(c.format, c.kinds), c.fits);
    }
    EXPECT_TRUE(FormatFits(L"%s", "s"));
    EXPECT_FALSE(FormatFits(L"%hs", "s"));
}

TEST(ReportText, AnsiTextIsCutOnCharacterBoundaries) {
    if (GetACP() != 936) GTEST_SKIP() << "needs a double-byte code page";
    // 中 takes two bytes and would end at byte 4, past the limit of 3, so only "ab" fits.
    EXPECT_EQ(AnsiLimited(L"ab中文", 3), "ab");
    EXPECT_EQ(AnsiLimited(L"abcdef", 4), "abcd");
    std::string s = WideToAnsi(L"中文;");
    // Three bytes would split 文, so the cut stops after 中.
    CutAnsi(s, 3);
    EXPECT_EQ(AnsiToWide(s), L"中");
    wchar_t field[3] = {L'x', L'y', L'z'};  // no terminator
    // Exactly three wide characters are read, with no terminator needed.
    EXPECT_EQ(AnsiField(field, 3), "xyz");
}

// Markup characters become named entities, and existing entity text is escaped again. Every byte
// below 0x20, tab and line breaks included, becomes a two-digit hex reference, while space and
// bytes from 0x7f up pass through unchanged.
TEST(ReportText, EveryByteMarkupCannotHoldBecomesAReference) {
    struct Case {
        std::string text, escaped;
    } cases[] = {
        {"", ""},
        {"plain C:\\path\\a.tmp", "plain C:\\path\\a.tmp"},
        {"<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&apos;"},
        {"&amp;&#x41;", "&amp;amp;&amp;#x41;"},
        {std::string("\x00\x01\t\n\r\x1f ", 7), "&#x00;&#x01;&#x09;&#x0A;&#x0D;&#x1F; "},
        {"\x7f\x80\xff", "\x7f\x80\xff"},
        // Code page 936 text, markup between its characters: trail bytes never look like markup.
        {"\xd6\xd0<\xce\xc4>\xb5\x5c", "\xd6\xd0&lt;\xce\xc4&gt;\xb5\x5c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.escaped);
        std::string out = "value=";
        // Text is appended, so what `out` already holds stays in front.
        AppendXmlEscaped(out, c.text);
        EXPECT_EQ(out, "value=" + c.escaped);
    }
}
