// What the native view marks on a record: kept on purpose, and new since the run before.
#include "ReportTestUtil.h"
#include "report/ReportCompare.h"
#include "report/ReportIndex.h"
#include "report/ReportModel.h"

#include <gtest/gtest.h>

using namespace snvo;
using namespace snvo::test;

namespace {

// Wraps items in one Performance category holding the single StartUp check 006005. The text is
// then converted from UTF-8 to the ANSI code page, the form the reader is fed.
std::string StartupReport(const std::string &items) {
    std::string utf8 =
        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\r\n<Report version=\"1.1\">"
        "<Performance name=\"性能检查\" id=\"006\"><StartUp name=\"启动项\" id=\"006005\" "
        "totalchecked=\"3\" result=\"0\"><summary value=\"3\"/>" +
        items + "</StartUp></Performance><ReportInfo id=\"000\"/><Result id=\"99999\"/></Report>";
    return WideToAnsi(Utf8ToWide(utf8));
}

// One Item element with the given id, name, level and cmdline, plus any extra attributes such as
// kept="1".
std::string Entry(int id, const char *name, const char *cmd, const char *level, const char *extra = "") {
    return "<Item id=\"" + std::to_string(id) + "\" name=\"" + name + "\" level=\"" + level + "\" cmdline=\"" + cmd +
           "\" innertype=\"1\" fixed=\"0\" " + extra + "/>";
}

// The first check of the first category; at() throws if either is missing.
const ReportCheck &OnlyCheck(const ReportModel &m) { return m.categories.at(0).checks.at(0); }

// Returns the first record whose values include name. When none does it returns a static empty
// record, so callers can test its flags without a null check.
const ReportRecord &RecordNamed(const ReportCheck &c, const std::wstring &name) {
    for (const ReportRecord &r : c.records)
        for (const std::wstring &v : r.values)
            if (v == name) return r;
    static const ReportRecord none;
    return none;
}

TEST(ReportMarks, AKeptRecordIsListedButIsNoProblemAndNothingRepairsIt) {
    ReportPluginFolder folder;  // "Security" reads 安全
    ReportModel m;
    ASSERT_TRUE(ReadReportModelFromMemory(
        StartupReport(Entry(0, "keep", "k.exe", "危险", "kept=\"1\"") + Entry(1, "bad", "b.exe", "危险")), L"r", m));
    const ReportCheck &check = OnlyCheck(m);
    // Only bad is counted: the kept record is listed but not as a problem.
    EXPECT_EQ(check.problems, 1);
    const ReportRecord &kept = RecordNamed(check, L"keep");
    EXPECT_TRUE(kept.flags & kRecordKept);
    EXPECT_FALSE(kept.problem);
    EXPECT_FALSE(kept.repairable);
    const ReportRecord &bad = RecordNamed(check, L"bad");
    EXPECT_TRUE(bad.problem);
    EXPECT_TRUE(bad.repairable);
    // The kept attribute marks the record and is not shown as a column.
    EXPECT_EQ(std::find(check.columns.begin(), check.columns.end(), L"kept"), check.columns.end());
}

TEST(ReportMarks, TheKeepTextIsTheRecordsMostSpecificName) {
    const struct {
        const wchar_t *checkId;
        std::vector<std::wstring> columns, values;
        const wchar_t *expected;
    } cases[] = {
        {L"006005", {L"name", L"level", L"cmdline"}, {L"Agent", L"x", L"a.exe"}, L"Agent"},
        {L"005004", {L"name", L"path", L"status"}, {L"a.exe", L"C:\\a.exe", L"x"}, L"C:\\a.exe"},
        {L"005004", {L"name", L"path"}, {L"a.exe", L""}, L"a.exe"},  // no path: its name
        {L"005006", {L"name", L"regpath", L"filepath"}, {L"Bar", L"HKLM\\x\\{1}", L"C:\\b.dll"}, L"HKLM\\x\\{1}"},
        {L"006004", {L"type", L"data"}, {L"t", L"C:\\a.tmp"}, L""},  // junk files cannot be kept
        {L"006005", {L"level"}, {L"x"}, L""},                        // nothing to name it by
        {L"006005", {L"name"}, {L" padded"}, L""},                   // the list could not hold it
    };
    // Each case builds a bare check and record, so KeepTextOf is judged only on the check id, the
    // column names and the values.
    for (const auto &c : cases) {
        ReportCheck check;
        check.id = c.checkId;
        check.columns = c.columns;
        ReportRecord record;
        record.values = c.values;
        EXPECT_EQ(KeepTextOf(check, record), c.expected) << WideToUtf8(c.checkId);
    }
}

TEST(ReportMarks, TheNewestReportMarksWhatIsNewSinceTheRunBefore) {
    ReportPluginFolder folder;
    std::wstring reports = folder.Path() + L"common\\Reports\\";
    // Also succeeds when the folder already exists.
    ASSERT_TRUE(CreateDirectoryW(reports.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    std::wstring older = reports + L"2024-01-02-10-00-00.xml", newer = reports + L"2024-01-03-10-00-00.xml";
    WriteTextFile(older, StartupReport(Entry(0, "A", "a", "安全")));
    // The newer run adds B at id 0 and keeps A, now at id 1.
    WriteTextFile(newer, StartupReport(Entry(0, "B", "b", "危险") + Entry(1, "A", "a", "安全")));
    ASSERT_TRUE(AppendToIndex(Time(2024, 1, 2, 10, 0, 0), older, L"first"));
    ASSERT_TRUE(AppendToIndex(Time(2024, 1, 3, 10, 0, 0), newer, L"second"));

    // Maps a check id to the ids of records not present in the previous indexed run; here only B's
    // id, "0".
    auto fresh = NewSinceLastRun(newer);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[L"006005"], std::set<std::wstring>{L"0"});
    EXPECT_TRUE(NewSinceLastRun(older).empty());  // not the newest run: nothing to mark

    ReportModel m;
    ASSERT_TRUE(ReadReportModel(newer, m));
    // Sets kRecordNew on the records listed in fresh.
    MarkNewRecords(m, fresh);
    EXPECT_TRUE(RecordNamed(OnlyCheck(m), L"B").flags & kRecordNew);
    EXPECT_FALSE(RecordNamed(OnlyCheck(m), L"A").flags & kRecordNew);
}

}  // namespace
