/*
 * Tests KeepList, the per-check list of texts that reports and repairs leave alone. Add refuses
 * duplicates that differ only in case, checks that cannot be kept, malformed check IDs and invalid
 * texts; Save writes a UTF-16LE file with a byte-order mark that the platform's profile functions
 * read, and Load or LoadDefault read it back for Matches, which compares whole texts without case
 * inside one check's section. Damaged or oversized files must load without failing outright while
 * ignoring what they cannot read. The last test saves a list to the plug-in folder and checks that
 * WriteCheck marks matching records kept and leaves them out of the problem count.
 */
#include "ReportTestUtil.h"
#include "SnvoCheckModule.h"
#include "base/Files.h"
#include "report/KeepList.h"
#include "report/ReportHelper.h"
#include "report/Writers.h"

#include <gtest/gtest.h>

using namespace snvo;
using namespace snvo::test;

namespace {

// The keep file inside the temporary plug-in folder; LoadDefault at the later step reads this same
// file, so the default location follows the folder that ReportPluginFolder sets up.
std::wstring KeepPath(const ReportPluginFolder &folder) { return folder.Path() + L"common\\config\\keep.ini"; }

TEST(KeepList, AddRemoveAndMatchIgnoreCaseAndSurviveASaveAndLoad) {
    ReportPluginFolder folder;
    KeepList list;
    EXPECT_TRUE(list.Add(L"006005", L"Agent"));
    // Differs from the first entry only in case, so it counts as the same record and Add returns
    // false.
    EXPECT_FALSE(list.Add(L"006005", L"AGENT"));  // the same record
    EXPECT_TRUE(list.Add(L"005004", L"C:\\Tools\\Ä.exe"));
    // The value is stored as key=value, so its own equals sign must survive the save and load,
    // which the later Matches confirms.
    EXPECT_TRUE(list.Add(L"006005", L"代理 = 启动"));  // an equals sign inside a value
    // valid says whether IsValidText accepts the text alone; rows with valid set to true are
    // refused because of the check ID instead: 006004 cannot be kept, a five-digit ID, and one
    // with a full-width digit.
    const struct {
        const wchar_t *checkId, *text;
        bool valid;
    } refused[] = {
        {L"006004", L"C:\\a.tmp", true},  // junk files are cleaned whatever they are
        {L"06005", L"x", true},
        {L"00600５", L"x", true},
        {L"006005", L"", false},
        {L"006005", L" padded", false},
        {L"006005", L"two\r\nlines", false},
    };
    for (const auto &r : refused) {
        EXPECT_FALSE(list.Add(r.checkId, r.text)) << WideToUtf8(r.text);
        EXPECT_EQ(KeepList::IsValidText(r.text), r.valid) << WideToUtf8(r.text);
    }
    // The length limit is inclusive: kMaxText characters are accepted, one more is refused.
    EXPECT_FALSE(list.Add(L"006005", std::wstring(KeepList::kMaxText + 1, L'x')));
    EXPECT_TRUE(list.Add(L"006005", std::wstring(KeepList::kMaxText, L'x')));

    ASSERT_TRUE(list.Save(KeepPath(folder)));
    // After a successful Save no .tmp file may be left beside the keep file.
    EXPECT_FALSE(FileExists(KeepPath(folder) + L".tmp"));
    std::string bytes = ReadTextFile(KeepPath(folder));
    ASSERT_GE(bytes.size(), 2u);
    // The bytes FF FE are the UTF-16 little-endian byte-order mark.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // The profile functions read what we wrote, so a person's editor and the platform agree.
    wchar_t value[64] = {};
    // Entries are numbered from 1 under a section named by the check ID, so the first 006005 entry
    // is key "1".
    GetPrivateProfileStringW(L"006005", L"1", L"", value, 64, KeepPath(folder).c_str());
    EXPECT_STREQ(value, L"Agent");

    // The reloaded list matches in any case, including the non-ASCII letter in the path.
    KeepList back = KeepList::LoadDefault();
    EXPECT_TRUE(back.Matches(L"006005", L"agent"));
    EXPECT_TRUE(back.Matches(L"006005", L"代理 = 启动"));
    EXPECT_TRUE(back.Matches(L"005004", L"c:\\tools\\ä.EXE"));
    EXPECT_FALSE(back.Matches(L"005004", L"Agent"));  // another check's section
    // A prefix of a kept text does not match; only whole texts do.
    EXPECT_FALSE(back.Matches(L"006005", L"Agen"));   // whole texts only
    // Remove also ignores case; the second call finds nothing left to remove and returns false.
    EXPECT_TRUE(back.Remove(L"006005", L"aGeNt"));
    EXPECT_FALSE(back.Remove(L"006005", L"Agent"));
    EXPECT_FALSE(back.Matches(L"006005", L"Agent"));
}

// Each case writes raw bytes, then Load must still report success, every kept text must match and
// every notKept text must not.
TEST(KeepList, HostileFilesAreReadSafely) {
    ReportPluginFolder folder;
    // Prefixes the UTF-16LE byte-order mark to the encoded text.
    auto utf16 = [](const std::wstring &text) { return std::string("\xFF\xFE", 2) + Utf16LeBytes(text); };
    std::wstring many = L"[006005]\r\n";
    // Keys and texts run from 0 to 9999, so "entry 9999" is the last one present and "entry 10000"
    // must not match.
    for (int i = 0; i < 10000; ++i) many += std::to_wstring(i) + L"=entry " + std::to_wstring(i) + L"\r\n";
    const struct {
        const char *label;
        std::string bytes;
        std::vector<std::wstring> kept;     // each must match in 006005
        std::vector<std::wstring> notKept;  // none may
    } cases[] = {
        {"ten thousand entries", utf16(many), {L"entry 0", L"ENTRY 9999"}, {L"entry 10000"}},
        {"a value far beyond any record field beside good ones",
         utf16(L"[006005]\r\n1=" + std::wstring(200000, L'x') + L"\r\n2=good\r\n"),
         {L"good"},
         {std::wstring(200000, L'x'), std::wstring(1023, L'x')}},
        {"a damaged byte-order mark (first byte lost)",
         Utf16LeBytes(L"[006005]\r\n1=Agent\r\n").substr(1),
         {},
         {L"Agent"}},
        {"byte-order mark of the other byte order",
         "\xFE\xFF" + Utf16LeBytes(L"[006005]\r\n1=Agent\r\n"),
         {},
         {L"Agent"}},
        {"UTF-8 without a mark, LF line ends, no final line end",
         "[006005]\n1=Agent\n2=Other",
         {L"Agent", L"Other"},
         {}},
        {"sections that name no keepable check",
         utf16(L"[006004]\r\n1=Agent\r\n[abc]\r\n2=b\r\n[006005\r\n3=c\r\n"),
         {},
         {L"Agent", L"b", L"c"}},
        {"binary noise", std::string("\x00\x01[\x00\xff=\x80\x81\n\n=\x00", 13), {}, {L"="}},
        {"an odd number of bytes", utf16(L"[006005]\r\n1=Agent\r\n") + "\x41", {L"Agent"}, {}},
    };
    // SCOPED_TRACE tags any failure with the case label.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        WriteTextFile(KeepPath(folder), c.bytes);
        KeepList list;
        EXPECT_TRUE(list.Load(KeepPath(folder)));
        // Failure messages are cut to 40 characters so the 200000-character texts do not flood the
        // output.
        for (const std::wstring &k : c.kept) EXPECT_TRUE(list.Matches(L"006005", k)) << WideToUtf8(k.substr(0, 40));
        for (const std::wstring &k : c.notKept) EXPECT_FALSE(list.Matches(L"006005", k)) << WideToUtf8(k.substr(0, 40));
    }

    // A file far larger than a keep list is refused whole, and says so.
    WriteTextFile(KeepPath(folder), std::string(9u << 20, 'a'));
    // 9u << 20 bytes is 9 MiB; Load returns false and the list has no sections at all.
    KeepList huge;
    EXPECT_FALSE(huge.Load(KeepPath(folder)));
    EXPECT_TRUE(huge.Sections().empty());
}

// Builds one startup record in the arena with the given name, command line and level, leaving the
// other fields as New leaves them.
SNVO_STARTUP_RECORD *Startup(Arena &a, const wchar_t *name, const wchar_t *cmd, const wchar_t *level) {
    auto *r = a.New<SNVO_STARTUP_RECORD>();
    Set(r->name, name), Set(r->cmdline, cmd), Set(r->level, level);
    return r;
}

// Builds one process record in the arena with the given name, path and status.
SNVO_PROCESS_RECORD *Process(Arena &a, const wchar_t *name, const wchar_t *path, const wchar_t *status) {
    auto *r = a.New<SNVO_PROCESS_RECORD>();
    Set(r->name, name), Set(r->path, path), Set(r->status, status);
    return r;
}

// A kept record is still listed, marked kept, and no longer counts as a problem; records the
// list does not name are written exactly as before.
TEST(KeepList, ReportsMarkKeptRecordsAndCountThemApart) {
    ReportPluginFolder folder;
    KeepList keep;
    // The kept texts differ in case from the records below, so both sections must match without
    // case: 006005 on the command line and 005004 on the path.
    ASSERT_TRUE(keep.Add(L"006005", L"C:\\KEEP.exe"));    // by command line
    ASSERT_TRUE(keep.Add(L"005004", L"c:\\x\\spy.exe"));  // by path
    ASSERT_TRUE(keep.Save(KeepPath(folder)));
    Arena a;
    // In the 006005 case value stays 3 because kept records are still listed; two match the kept
    // command line, so kept=2 and only "other" counts as a problem; in 005004 one of the two paths
    // matches, leaving one problem.
    const struct {
        const wchar_t *checkId;
        void *records;
        std::string items;
        int problems;
    } cases[] = {
        {L"006005",
         a.Link({Startup(a, L"keep", L"c:\\keep.exe", L"低"), Startup(a, L"other", L"o.exe", L"低"),
                 Startup(a, L"safe", L"c:\\keep.exe", L"安全")}),
         "    summary desc=CountOfStartOption value=3 kept=2\n"
         "    Item id=0 name=keep level=低 desc= cmdline=c:\\keep.exe company= innertype=0 fixed=0 kept=1\n"
         "    Item id=1 name=other level=低 desc= cmdline=o.exe company= innertype=0 fixed=0\n"
         "    Item id=2 name=safe level=安全 desc= cmdline=c:\\keep.exe company= innertype=0 fixed=0 kept=1\n",
         1},
        {L"005004", a.Link({Process(a, L"spy.exe", L"C:\\X\\SPY.EXE", L"可疑"), Process(a, L"b.exe", L"b", L"可疑")}),
         "    summary desc=2个可疑 value=2 kept=1\n"
         "    Item id=0 name=spy.exe path=C:\\X\\SPY.EXE status=可疑 innerid=0 fixed=0 kept=1\n"
         "    Item id=1 name=b.exe path=b status=可疑 innerid=0 fixed=0\n",
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.checkId));
        CReportHelper report(L"C:\\r\\report.xml");
        ASSERT_TRUE(report.CreateRoot());
        ASSERT_EQ(WriteCheck(report, c.checkId, c.records, 3, true), 1);
        // Describe renders the check element written under the Report root; the expected items
        // must appear within it.
        std::string described = Describe(report.Document().FirstChildElement("Report")->FirstChildElement());
        EXPECT_NE(described.find(c.items), std::string::npos) << described;
        // One statistics row is written per check, and its problem count excludes the kept
        // records.
        ASSERT_EQ(report.StatRows().size(), 1u);
        EXPECT_EQ(report.StatRows()[0].problems, c.problems);
    }
}

}  // namespace
