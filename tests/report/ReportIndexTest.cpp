/*
 * Tests the report index, an INI file whose Reports section holds count plus numbered file, date,
 * time, flag and desc keys, and the history that ReadHistory builds from it. Most tests work in a
 * temporary plugin folder. They write the index through AppendToIndex or by hand in ANSI or UTF-16
 * form, then check the result three ways: against the profile API directly, against NaiveOrder as
 * a reference ordering, or against the files left on disk. Later groups cover damaged counts and
 * byte-order marks, held or read-only files, two writers appending at once, and recovery from the
 * reports folder when the index cannot be trusted.
 */
#include "ReportTestUtil.h"
#include "base/Files.h"
#include "report/ReportIndex.h"

#include <gtest/gtest.h>

#include <random>

using namespace snvo;
using namespace snvo::test;

namespace {

// Reads one key of the Reports section through the profile API rather than ReadHistory, so tests
// see what was actually written. An absent key reads as "(missing)", which lets a test tell an
// absent key from one that is present but empty.
std::wstring IndexValue(const wchar_t *key) {
    wchar_t buf[1100] = {};
    GetPrivateProfileStringW(L"Reports", key, L"(missing)", buf, 1100, ReportIndexPath().c_str());
    return buf;
}

// Joins each entry's file as UTF-8 with a trailing space, so an empty file still shows as a
// separator; entries a, "", b give "a  b ".
template <typename Entries>
std::string Files(const Entries &entries) {
    std::string s;
    for (const auto &e : entries) s += WideToUtf8(std::wstring(e.file)) + " ";
    return s;
}

// The index written by hand, in the profile functions' ANSI form.
void WriteIndex(const std::wstring &body) { WriteTextFile(ReportIndexPath(), WideToAnsi(L"[Reports]\r\n" + body)); }

// The list the history was always built as: each entry inserted before the first valid entry not
// newer than it, invalid entries walked past, an entry without a valid date appended.
std::vector<HistoryEntry> NaiveOrder(const std::vector<HistoryEntry> &read) {
    // Converts an entry's date and time to a FILETIME tick count. It returns false when either
    // field does not yield three numbers, when the year is before 1601, or when
    // SystemTimeToFileTime rejects the value, e.g. 2024-02-30 or hour 24. "2024-1-2" and "1:2:3"
    // still parse, because %d needs no padding.
    auto when = [](const HistoryEntry &e, long long &w) {
        int y, m, d, h, mi, s;
        if (swscanf(std::wstring(e.date).c_str(), L"%d-%d-%d", &y, &m, &d) != 3) return false;
        if (swscanf(std::wstring(e.time).c_str(), L"%d:%d:%d", &h, &mi, &s) != 3) return false;
        SYSTEMTIME st = Time(y, m, d, h, mi, s);
        FILETIME ft;
        if (y < 1601 || !SystemTimeToFileTime(&st, &ft)) return false;
        w = (static_cast<long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        return true;
    };
    std::vector<HistoryEntry> list;
    for (const auto &e : read) {
        long long we = 0;
        // Defaults to the end, so an entry with no valid time, or one older than every valid entry
        // already listed, is appended.
        size_t at = list.size();
        if (when(e, we)) {
            for (size_t i = 0; i < list.size(); ++i) {
                long long wi = 0;
                // Invalid entries already in the list are walked past rather than compared. Using
                // <= puts an entry ahead of an earlier-read entry with the same time, so among
                // ties the later-read entry comes first.
                if (when(list[i], wi) && wi <= we) {
                    at = i;
                    break;
                }
            }
        }
        list.insert(list.begin() + static_cast<long>(at), e);
    }
    return list;
}

}  // namespace

TEST(ReportIndex, ReportPathsAreNamedFromTheLocalTime) {
    TempPluginFolder folder;
    SYSTEMTIME t;
    // MakeReportPath reports the local time it used through t, so the expected name is rebuilt
    // from t instead of from a second clock read that could fall in the next second.
    std::wstring main = MakeReportPath(false, &t);
    EXPECT_TRUE(DirectoryExists(folder.Path() + L"common\\Reports"));
    EXPECT_EQ(main, folder.Path() + L"common\\Reports\\" +
                        FormatW(L"%d-%02d-%02d-%02d-%02d-%02d.xml", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                                t.wSecond));
    // The true argument adds the -systrash suffix before .xml.
    EXPECT_EQ(MakeReportPathAt(true, Time(2024, 1, 2, 3, 4, 5)),
              folder.Path() + L"common\\Reports\\2024-01-02-03-04-05-systrash.xml");
    // The Reports folder already exists from the first call here.
    EXPECT_FALSE(MakeReportPath(true, nullptr).empty());  // an existing folder is no error
}

TEST(ReportIndex, AppendedRunsReadBackNewestFirstAndGroupByDate) {
    TempPluginFolder folder;
    EXPECT_TRUE(ReadHistory().empty());
    ASSERT_TRUE(AppendToIndex(Time(2024, 1, 2, 10, 0, 0), L"C:\\R\\a.xml", L"第一次"));
    ASSERT_TRUE(AppendToIndex(Time(2024, 1, 3, 9, 0, 0), L"C:\\R\\b.xml", L"b"));
    // c ties with a, and because c is read later it sorts ahead of a.
    ASSERT_TRUE(AppendToIndex(Time(2024, 1, 2, 10, 0, 0), L"C:\\R\\c.xml", L"c"));  // same time as a
    ASSERT_TRUE(AppendToIndex(Time(2023, 12, 31, 23, 59, 59), L"C:\\R\\d.xml", L"d"));

    // Raw keys are numbered in append order; only the history read back is sorted.
    EXPECT_EQ(IndexValue(L"count"), L"4");
    EXPECT_EQ(IndexValue(L"file0"), L"C:\\R\\a.xml");
    EXPECT_EQ(IndexValue(L"date0"), L"2024-01-02");
    EXPECT_EQ(IndexValue(L"time0"), L"10:00:00");
    EXPECT_EQ(IndexValue(L"flag0"), L"0");
    EXPECT_EQ(IndexValue(L"desc0"), L"第一次");

    auto history = ReadHistory();
    // b (Jan 3) is newest, c precedes its tie a, and d from 2023 comes last.
    EXPECT_EQ(Files(history), "C:\\R\\b.xml C:\\R\\c.xml C:\\R\\a.xml C:\\R\\d.xml ");
    // The label is the time and the description joined by two spaces.
    EXPECT_EQ(history[2].Label(), L"10:00:00  第一次");
    EXPECT_EQ(history[2].flag, 0);

    // Three distinct dates give three groups in history order, and the Jan 2 group keeps c before
    // a.
    auto groups = GroupHistory(history);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].date, L"2024-01-03");
    EXPECT_EQ(Files(groups[1].entries), "C:\\R\\c.xml C:\\R\\a.xml ");
    EXPECT_EQ(groups[2].date, L"2023-12-31");
}

TEST(ReportIndex, InvalidDatesAndMissingEntriesKeepTheirPlaces) {
    TempPluginFolder folder;
    // count=7 but only entries 0 to 4 are written. Entry 1 has an unparsable date and entry 4 an
    // impossible one.
    WriteIndex(
        L"count=7\r\n"
        L"file0=v0\r\ndate0=2024-01-02\r\ntime0=10:00:00\r\nflag0=1\r\n"
        L"file1=bad\r\ndate1=bad\r\ntime1=10:00:00\r\n"
        L"file2=v2\r\ndate2=2024-01-01\r\ntime2=00:00:00\r\n"
        L"file3=v3\r\ndate3=2024-05-05\r\ntime3=05:05:05\r\n"
        L"file4=feb30\r\ndate4=2024-02-30\r\ntime4=01:00:00\r\n");
    auto history = ReadHistory();
    // The size follows count, not the number of entries present.
    ASSERT_EQ(history.size(), 7u);
    // An invalid entry never goes before the entries read ahead of it; entries 5 and 6 do not
    // exist and read as empty.
    EXPECT_EQ(Files(history), "v3 v0 bad v2 feb30   ");
    // The flag travels with v0 to its new place.
    EXPECT_EQ(history[1].flag, 1);
    EXPECT_EQ(history[6].Label(), L"  ");

    // An invalid entry read before any valid one stays ahead of them; one read after them trails.
    WriteIndex(
        L"count=3\r\nfile0=x\r\ndate0=?\r\nfile1=old\r\ndate1=2020-1-1\r\ntime1=1:2:3\r\n"
        L"file2=y\r\ndate2=2020-13-01\r\ntime2=00:00:00\r\n");
    // x is invalid and stays first. old has single-digit fields, still parses, and goes after x. y
    // has month 13, is invalid and is appended.
    EXPECT_EQ(Files(ReadHistory()), "x old y ");
}

TEST(ReportIndex, OrderMatchesInsertionOneByOne) {
    // Fixed seed, so a failing round can be reproduced.
    std::mt19937 rng(7);
    // The mix includes valid times, an impossible date, hour 24, garbage, an empty time, a
    // two-field time and an unpadded date.
    const wchar_t *dates[] = {L"2024-01-01", L"2024-01-02", L"2023-12-31", L"2024-02-30", L"x", L"2024-1-2"};
    const wchar_t *times[] = {L"00:00:00", L"12:30:00", L"23:59:59", L"24:00:00", L"", L"12:30"};
    for (int round = 0; round < 50; ++round) {
        std::vector<HistoryEntry> read;
        int n = static_cast<int>(rng() % 12);
        std::vector<std::wstring> names(static_cast<size_t>(n));  // the entries view them
        for (int i = 0; i < n; ++i) {
            names[static_cast<size_t>(i)] = std::to_wstring(i);
            HistoryEntry e{names[static_cast<size_t>(i)], dates[rng() % 6], times[rng() % 6], L"", 0};
            read.push_back(e);
        }
        // SortHistory must give exactly the order of inserting one entry at a time, for lists of 0
        // to 11 entries.
        EXPECT_EQ(Files(SortHistory(read)), Files(NaiveOrder(read))) << "round " << round;
    }
}

TEST(ReportIndex, GroupsCompareDatesWithoutRegardToCase) {
    std::vector<HistoryEntry> entries = {
        {L"1", L"Mon", L"", L"", 0}, {L"2", L"Tue", L"", L"", 0}, {L"3", L"MON", L"", L"", 0}};
    auto groups = GroupHistory(entries);
    // Dates match case-insensitively, so Mon and MON share a group even though they are not
    // adjacent. The group keeps the first spelling.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].date, L"Mon");
    EXPECT_EQ(Files(groups[0].entries), "1 3 ");
}

TEST(ReportIndex, DeletingAReportTakesItsJunkFileReportAlong) {
    TempPluginFolder folder;
    std::wstring reports = folder.Path() + L"common\\Reports\\";
    // One deletion scenario; only the first expects the companion to be removed along with the
    // report.
    struct Case {
        const char *label;
        std::string xml;
        const wchar_t *companion;  // a file the report names, relative to the reports folder
        bool companionGone;
    } cases[] = {
        {"junk-file report beside it, read-only",
         "<Report><Performance><Refuse xml=\"r-systrash.xml\"/></Performance></Report>", L"r-systrash.xml", true},
        {"a report that cannot be read is still deleted", "<Report><Performance", L"r-systrash.xml", false},
        {"a name that leaves the folder is not followed",
         "<Report><Performance><Refuse xml=\"..\\victim.txt\"/></Performance></Report>", L"..\\victim.txt", false},
        {"the index named as the junk-file report is not followed",
         "<Report><Performance><Refuse xml=\"Reports.ini\"/></Performance></Report>", L"Reports.ini", false},
        {"another report named as the junk-file report is not followed",
         "<Report><Performance><Refuse xml=\"2024-01-01-00-00-00.xml\"/></Performance></Report>",
         L"2024-01-01-00-00-00.xml", false},
    };
    // Every case reuses r.xml as the report name, so each case must leave the folder as it found
    // it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::wstring report = reports + L"r.xml";
        std::wstring companion = reports + c.companion;
        WriteTextFile(report, c.xml);
        WriteTextFile(companion, "x");
        // Both files are made read-only, so deletion has to get past that attribute for the report
        // to go.
        SetFileAttributesW(companion.c_str(), FILE_ATTRIBUTE_READONLY);
        SetFileAttributesW(report.c_str(), FILE_ATTRIBUTE_READONLY);
        // The report itself is removed in every case, even when its content cannot be parsed.
        DeleteReport(report);
        EXPECT_FALSE(FileExists(report));
        EXPECT_EQ(FileExists(companion), !c.companionGone);
        // Removes the companion whatever the outcome, before the next case writes it again.
        ForceDeleteFile(companion);
    }
}

TEST(ReportIndex, RebuildDropsDeletedEntriesAndRenumbers) {
    TempPluginFolder folder;
    // All four entries share one time, so the history order depends only on the order in which
    // they were read.
    for (const wchar_t *f : {L"C:\\R\\a.xml", L"C:\\R\\b.xml", L"C:\\R\\c.xml", L"C:\\R\\d.xml"})
        ASSERT_TRUE(AppendToIndex(Time(2024, 1, 2, 3, 4, 5), f, std::wstring(L"说明") + f));
    // Number 2 is c, because entries are numbered in append order.
    WritePrivateProfileStringW(L"Reports", L"flag2", L"1", ReportIndexPath().c_str());

    // Names to drop are matched case-insensitively, so B.XML removes b. A name that is not in the
    // index, such as zzz.xml, is ignored.
    ASSERT_TRUE(RebuildIndex({L"c:\\r\\B.XML", L"C:\\R\\zzz.xml"}));
    // The rebuild writes through a .tmp file beside the index, which must be gone afterwards.
    EXPECT_FALSE(FileExists(ReportIndexPath() + L".tmp"));
    EXPECT_EQ(IndexValue(L"count"), L"3");
    // c moves from number 2 to 1 and carries its flag and description with it.
    EXPECT_EQ(IndexValue(L"file1"), L"C:\\R\\c.xml");
    EXPECT_EQ(IndexValue(L"flag1"), L"1");
    EXPECT_EQ(IndexValue(L"desc1"), L"说明C:\\R\\c.xml");
    EXPECT_EQ(IndexValue(L"file3"), L"(missing)");
    // The rewritten file opens with the section header and file0; count is not the first key.
    std::string head = "[Reports]\r\nfile0=C:\\R\\a.xml\r\ndate0=2024-01-02\r\n";
    EXPECT_EQ(ReadTextFile(ReportIndexPath()).substr(0, head.size()), head);
    // With all times equal, the later-read entries come first: d, c, a.
    EXPECT_EQ(Files(ReadHistory()), "C:\\R\\d.xml C:\\R\\c.xml C:\\R\\a.xml ");

    // Appending after a rebuild continues the numbering.
    ASSERT_TRUE(AppendToIndex(Time(2024, 1, 3, 0, 0, 0), L"C:\\R\\e.xml", L"e"));
    // The next number is the rebuilt count, 3.
    EXPECT_EQ(IndexValue(L"file3"), L"C:\\R\\e.xml");

    ASSERT_TRUE(RebuildIndex({L"C:\\R\\a.xml", L"C:\\R\\c.xml", L"C:\\R\\d.xml", L"C:\\R\\e.xml"}));
    // Dropping every entry leaves just the header and count=0.
    EXPECT_EQ(ReadTextFile(ReportIndexPath()), "[Reports]\r\ncount=0\r\n");
    EXPECT_TRUE(ReadHistory().empty());
}

TEST(ReportIndex, RebuildCopiesMissingNumbersAsEmptyEntries) {
    TempPluginFolder folder;
    // count says 3 but only entry 0 exists.
    WriteIndex(L"count=3\r\nfile0=a\r\ndate0=2024-01-01\r\ntime0=00:00:00\r\nflag0=0\r\ndesc0=d\r\n");
    ASSERT_TRUE(RebuildIndex({}));
    EXPECT_EQ(IndexValue(L"count"), L"3");
    // Entries 1 and 2 are written out as empty keys: file2 reads "" rather than "(missing)".
    EXPECT_EQ(IndexValue(L"file2"), L"");
    EXPECT_EQ(ReadHistory().size(), 3u);
}

TEST(ReportIndex, RebuildKeepsAUnicodeIndexUnicode) {
    TempPluginFolder folder;
    WriteUtf16File(ReportIndexPath(), L"[Reports]\r\ncount=2\r\nfile0=甲.xml\r\ndesc0=检查\r\nfile1=乙.xml\r\n");
    ASSERT_TRUE(RebuildIndex({L"乙.xml"}));
    std::string bytes = ReadTextFile(ReportIndexPath());
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the little-endian UTF-16 byte-order mark; the rebuild keeps the file's encoding.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(IndexValue(L"count"), L"1");
    // 乙 is dropped and 甲 keeps its number 0 with its Chinese description intact.
    EXPECT_EQ(IndexValue(L"desc0"), L"检查");
}

TEST(ReportIndex, AFailedRebuildLeavesTheOldIndexWhole) {
    TempPluginFolder folder;
    ASSERT_TRUE(AppendToIndex(Time(2024, 1, 2, 3, 4, 5), L"C:\\R\\a.xml", L"a"));
    std::string before = ReadTextFile(ReportIndexPath());
    // A directory under the temp file's name makes creating that file fail.
    ASSERT_TRUE(CreateDirectoryW((ReportIndexPath() + L".tmp").c_str(), nullptr));  // the .tmp cannot be written
    EXPECT_FALSE(RebuildIndex({L"C:\\R\\a.xml"}));
    // The old index is untouched byte for byte.
    EXPECT_EQ(ReadTextFile(ReportIndexPath()), before);
    RemoveDirectoryW((ReportIndexPath() + L".tmp").c_str());
}

TEST(ReportIndex, TheIndexReadsAsTheProfileFunctionsReadIt) {
    TempPluginFolder folder;
    // The same layout is checked in ANSI and in UTF-16. It has keys outside any section, a
    // comment, foreign sections, an upper-case section name and padded key names. It also has
    // quotes, an "=" inside a value, a repeated key, a mixed-case key, a zero-padded number, a
    // line with no "=", a second Reports section and a bare \n line end.
    const std::wstring body =
        L"file0=outside any section\r\n"
        L"; a comment\r\n"
        L"[Other]\r\n"
        L"file0=wrong section\r\n"
        L"[REPORTS]\r\n"
        L"  FILE0  =  \"C:\\quoted path.xml\"  \r\n"
        L"date0=2024-01-03\r\n"
        L"time0=01:00:00\r\n"
        L"desc0=第一=等号\r\n"
        L"file0=a second file0 loses\r\n"
        L"flag0=  7\r\n"
        L"file1=b.xml\r\n"
        L"Date1=2024-01-02\r\n"
        L"time1=01:00:00\r\n"
        L"desc1=\t spaced \t\r\n"
        L"file01=a leading zero makes another key\r\n"
        L"file2\r\n"
        L"count = 3\r\n"
        L"[Reports]\r\n"
        L"file2=a second Reports section\r\n"
        L"[Other2]\r\n"
        L"desc2=wrong section\n";
    // The expected value for each key is whatever GetPrivateProfileStringW returns; ReadHistory
    // has to match it key by key.
    auto profile = [](const std::wstring &key) {
        wchar_t buf[1100] = {};
        GetPrivateProfileStringW(L"Reports", key.c_str(), L"", buf, 1100, ReportIndexPath().c_str());
        return std::wstring(buf);
    };
    auto check = [&](const char *form) {
        SCOPED_TRACE(form);
        auto history = ReadHistory();
        ASSERT_EQ(history.size(), 3u);  // the two dated entries are newest first, as in the file
        for (int n = 0; n < 3; ++n) {
            std::wstring num = std::to_wstring(n);
            EXPECT_EQ(history[n].file, profile(L"file" + num)) << n;
            EXPECT_EQ(history[n].desc, profile(L"desc" + num)) << n;
            // The flag is compared with the profile API's integer reading, which here parses "  7"
            // as 7.
            EXPECT_EQ(history[n].flag, static_cast<int>(GetPrivateProfileIntW(L"Reports", (L"flag" + num).c_str(), 0,
                                                                              ReportIndexPath().c_str())));
        }
        // The surrounding quotes are stripped, and the first file0 wins over the later duplicate.
        EXPECT_EQ(history[0].file, L"C:\\quoted path.xml");
        EXPECT_EQ(history[0].desc, L"第一=等号");
        EXPECT_EQ(history[0].flag, 7);
        // Tabs and spaces around the value are trimmed.
        EXPECT_EQ(history[1].desc, L"spaced");
    };
    WriteTextFile(ReportIndexPath(), WideToAnsi(body));
    check("ANSI");
    WriteUtf16File(ReportIndexPath(), body);
    check("UTF-16");
}

// ---------------------------------------------------------------------------------------------
// A damaged index is never written blind: every run that was reachable stays reachable.

namespace {

// Two finished runs on disk and an index naming both, then the index text replaced by damaged.
struct TwoRuns {
    TempPluginFolder folder;
    // Both runs are named by their timestamps, as MakeReportPath names main reports.
    std::wstring first = ReportsFolder() + L"\\2024-05-01-10-00-00.xml";
    std::wstring second = ReportsFolder() + L"\\2024-05-02-11-30-00.xml";
    TwoRuns() {
        EnsureDirectory(ReportsFolder());
        // The reports exist on disk, so recovery that scans the folder can find them again.
        WriteTextFile(first,
                      "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<Report><Result ErrMsg=\"one\"/></Report>\n");
        WriteTextFile(second,
                      "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<Report><Result ErrMsg=\"two\"/></Report>\n");
        // Not main reports: never indexed.
        WriteTextFile(ReportsFolder() + L"\\2024-05-02-11-30-00-systrash.xml", "<Report/>");
    }
};

// True when any history entry names the file, compared without regard to case.
bool Reaches(const History &h, const std::wstring &file) {
    for (const auto &e : h)
        if (_wcsicmp(std::wstring(e.file).c_str(), file.c_str()) == 0) return true;
    return false;
}

// Counts the set-aside copies matching Reports.ini.damaged-* in the reports folder. The damage
// tests expect exactly one per damaged index.
size_t DamagedCopies() {
    size_t n = 0;
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((ReportsFolder() + L"\\Reports.ini.damaged-*").c_str(), &fd);
    // No match means no copy was made.
    if (f == INVALID_HANDLE_VALUE) return 0;
    do ++n;
    while (FindNextFileW(f, &fd));
    FindClose(f);
    return n;
}

}  // namespace

TEST(ReportIndexDamage, AppendingToADamagedIndexKeepsEveryEarlierRun) {
    const std::wstring entries =
        L"file0=%1\r\ndate0=2024-05-01\r\ntime0=10:00:00\r\nflag0=0\r\ndesc0=one\r\n"
        L"file1=%2\r\ndate1=2024-05-02\r\ntime1=11:30:00\r\nflag1=0\r\ndesc1=two\r\n";
    struct Case {
        const char *what;
        std::wstring countLine;
    };
    // Each case leaves count out of step with the two entries in the file. 2147483647 is the
    // largest int, so one more would overflow.
    const Case cases[] = {
        {"count not a number", L"count=abc\r\n"},
        {"count negative", L"count=-3\r\n"},
        {"count empty", L"count=\r\n"},
        {"count missing", L""},
        {"a flipped bit in the key", L"coumt=2\r\n"},
        {"count that would wrap", L"count=2147483647\r\n"},
        {"count smaller than the entries", L"count=1\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, so the damaged-copy counts do not add up across cases.
        TwoRuns runs;
        std::wstring body = entries;
        // Replaces the placeholders with the real report paths, so the recovered history can be
        // matched against the files on disk.
        body.replace(body.find(L"%1"), 2, runs.first);
        body.replace(body.find(L"%2"), 2, runs.second);
        WriteIndex(body + c.countLine);
        std::wstring third = ReportsFolder() + L"\\2024-05-03-09-00-00.xml";
        WriteTextFile(third, "<Report><Result ErrMsg=\"three\"/></Report>");
        // The append still succeeds, and afterwards the history holds both earlier runs as well as
        // the new one.
        EXPECT_TRUE(AppendToIndex(Time(2024, 5, 3, 9, 0, 0), third, L"three"));
        History h = ReadHistory();
        EXPECT_EQ(h.size(), 3u);
        EXPECT_TRUE(Reaches(h, runs.first) && Reaches(h, runs.second) && Reaches(h, third));
        EXPECT_EQ(DamagedCopies(), 1u);
        // The next append is an ordinary one.
        EXPECT_TRUE(AppendToIndex(Time(2024, 5, 4, 9, 0, 0), L"C:\\later.xml", L"four"));
        EXPECT_EQ(ReadHistory().size(), 4u);
        EXPECT_EQ(DamagedCopies(), 1u);
    }
}

TEST(ReportIndexDamage, AUtf16IndexWithADamagedMarkIsNotRewrittenWithOneEntry) {
    TwoRuns runs;
    std::wstring text = L"[Reports]\r\nfile0=" + runs.first +
                        L"\r\ndate0=2024-05-01\r\ntime0=10:00:00\r\nflag0=0\r\n"
                        L"desc0=one\r\nfile1=" +
                        runs.second +
                        L"\r\ndate1=2024-05-02\r\ntime1=11:30:00\r\n"
                        L"flag1=0\r\ndesc1=two\r\ncount=2\r\n";
    std::string bytes = "\xFF\xFF";  // the mark's second byte damaged
    // Writes each code unit low byte first, which is UTF-16 little-endian behind a mark that no
    // longer reads as FF FE.
    for (wchar_t ch : text) bytes += static_cast<char>(ch & 0xFF), bytes += static_cast<char>(ch >> 8);
    WriteTextFile(ReportIndexPath(), bytes);
    std::wstring third = ReportsFolder() + L"\\2024-05-03-09-00-00.xml";
    WriteTextFile(third, "<Report/>");
    EXPECT_TRUE(AppendToIndex(Time(2024, 5, 3, 9, 0, 0), third, L"three"));
    History h = ReadHistory();
    EXPECT_TRUE(Reaches(h, runs.first) && Reaches(h, runs.second) && Reaches(h, third));
    EXPECT_EQ(DamagedCopies(), 1u);
}

TEST(ReportIndexDamage, RebuildLeavesAnUnreadableOrDamagedIndexAsItIs) {
    TempPluginFolder folder;
    EnsureDirectory(ReportsFolder());
    // count=zz does not parse as a number.
    const std::string garbled = "[Reports]\r\nfile0=a.xml\r\ncount=zz\r\n";
    WriteTextFile(ReportIndexPath(), garbled);
    EXPECT_FALSE(RebuildIndex({L"a.xml"}));
    // The rebuild refuses and leaves the damaged text exactly as it was.
    EXPECT_EQ(ReadTextFile(ReportIndexPath()), garbled);

    WriteIndex(L"file0=a.xml\r\ncount=1\r\n");
    std::string before = ReadTextFile(ReportIndexPath());
    // Share mode 0 keeps every other open of the index failing while this handle is held.
    HANDLE locked = CreateFileW(ReportIndexPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(RebuildIndex({L"a.xml"}));
    // Appending fails too, rather than writing around the held file.
    EXPECT_FALSE(AppendToIndex(Time(2024, 1, 1, 0, 0, 0), L"b.xml", L"b"));
    CloseHandle(locked);
    EXPECT_EQ(ReadTextFile(ReportIndexPath()), before);
}

TEST(ReportIndexDamage, RebuildCutsValuesWhereTheReadersCutThem) {
    TempPluginFolder folder;
    // The 300- and 600-character values are longer than the lengths asserted below.
    std::wstring longFile(300, L'f'), longDesc(600, L'd');
    WriteIndex(L"file0=" + longFile + L"\r\ndate0=2024-01-01\r\ntime0=00:00:00\r\nflag0=0\r\ndesc0=" + longDesc +
               L"\r\ncount=1\r\n");
    ASSERT_TRUE(RebuildIndex({}));
    // After the rebuild the file keeps its first 259 characters and the description its first 511.
    EXPECT_EQ(IndexValue(L"file0"), longFile.substr(0, 259));
    EXPECT_EQ(IndexValue(L"desc0").size(), 511u);
}

TEST(ReportIndexDamage, TwoRunsInOneSecondGetTwoReportsInNameOrder) {
    TempPluginFolder folder;
    SYSTEMTIME t1{}, t2{};
    std::wstring a, b;
    // Retry when the second boundary falls between the two calls.
    for (int tries = 0; tries < 5; ++tries) {
        a = MakeUniqueReportPath(false, &t1);
        b = MakeUniqueReportPath(false, &t2);
        // Stops once both calls fell in the same second, which is the case under test.
        if (t1.wSecond == t2.wSecond) break;
    }
    ASSERT_EQ(t1.wSecond, t2.wSecond);
    // The two names differ even when compared without regard to case.
    EXPECT_NE(_wcsicmp(a.c_str(), b.c_str()), 0);
    // The second run's name sorts after the first's.
    EXPECT_LT(a, b);  // the later run sorts after the earlier one
    // Both files are created by the calls that name them.
    EXPECT_TRUE(FileExists(a) && FileExists(b));
}

TEST(ReportIndexDamage, AppendsFromTwoWritersAtOnceLoseNothing) {
    TempPluginFolder folder;
    // A lambda without captures converts to a thread routine. Each writer appends 40 entries whose
    // names and seconds (0 to 39) are unique to it.
    LPTHREAD_START_ROUTINE writer = [](void *tag) -> DWORD WINAPI {
        for (int i = 0; i < 40; ++i)
            AppendToIndex(Time(2024, 1, 1, 0, 0, i), FormatW(L"C:\\%s%02d.xml", static_cast<const wchar_t *>(tag), i),
                          L"d");
        return 0;
    };
    HANDLE t1 = CreateThread(nullptr, 0, writer, const_cast<wchar_t *>(L"a"), 0, nullptr);
    HANDLE t2 = CreateThread(nullptr, 0, writer, const_cast<wchar_t *>(L"b"), 0, nullptr);
    WaitForSingleObject(t1, INFINITE);
    WaitForSingleObject(t2, INFINITE);
    CloseHandle(t1);
    CloseHandle(t2);
    // 80 means neither writer overwrote a number the other had taken.
    EXPECT_EQ(IndexValue(L"count"), L"80");
    EXPECT_EQ(ReadHistory().size(), 80u);
}

namespace {

// Holds a file open without sharing, as an antivirus scanning it would.
struct HeldOpen {
    // Share mode 0 keeps any other open of the file failing while this handle lives.
    explicit HeldOpen(const std::wstring &path)
        : h(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~HeldOpen() { CloseHandle(h); }
    HANDLE h;
};

}  // namespace

// Another process holding the index or a report: the run and the deletion fail cleanly and the
// index goes on saying what is on disk.
TEST(ReportIndexLocked, AHeldIndexOrReportChangesNothingAndAReadOnlyIndexStillListsTheRun) {
    TwoRuns runs;
    ASSERT_TRUE(AppendToIndex(Time(2024, 5, 1, 10, 0, 0), runs.first, L"one"));
    ASSERT_TRUE(AppendToIndex(Time(2024, 5, 2, 11, 30, 0), runs.second, L"two"));
    // A byte snapshot taken before the index is held.
    const std::string before = ReadTextFile(ReportIndexPath());
    {
        HeldOpen held(ReportIndexPath());
        ASSERT_NE(held.h, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(AppendToIndex(Time(2024, 5, 3, 9, 0, 0), L"C:\\R\\three.xml", L"three"));
        // A rebuild is refused too while the index is held.
        EXPECT_FALSE(RebuildIndex({runs.first}));
    }
    EXPECT_EQ(ReadTextFile(ReportIndexPath()), before);

    {
        HeldOpen held(runs.first);
        ASSERT_NE(held.h, INVALID_HANDLE_VALUE);
        // DeleteReports returns the reports it could not delete: the held one stays and the other
        // is removed.
        EXPECT_EQ(DeleteReports({runs.first, runs.second}), std::vector<std::wstring>{runs.first});
    }
    EXPECT_TRUE(FileExists(runs.first));
    EXPECT_FALSE(FileExists(runs.second));
    // The index then lists only the report still on disk.
    EXPECT_EQ(Files(ReadHistory()), WideToUtf8(runs.first) + " ");

    // A read-only index is made writable rather than leaving the run out of the history.
    ASSERT_TRUE(SetFileAttributesW(ReportIndexPath().c_str(), FILE_ATTRIBUTE_READONLY));
    // The append clears the read-only attribute and adds the run; the history then holds
    // runs.first and three.
    EXPECT_TRUE(AppendToIndex(Time(2024, 5, 3, 9, 0, 0), L"C:\\R\\three.xml", L"three"));
    EXPECT_EQ(ReadHistory().size(), 2u);
    EXPECT_FALSE(GetFileAttributesW(ReportIndexPath().c_str()) & FILE_ATTRIBUTE_READONLY);
}

// A run killed between naming its report and saving it leaves an empty file under a report's name;
// rebuilding a damaged index from the folder must not list it as a finished run.
TEST(ReportIndexLocked, RecoveryLeavesOutAReportThatWasNeverFinished) {
    TwoRuns runs;
    // An empty file and a truncated one, both under report names.
    WriteTextFile(ReportsFolder() + L"\\2024-05-02-12-00-00.xml", "");
    WriteTextFile(ReportsFolder() + L"\\2024-05-02-12-00-01.xml", "<?xml version=\"1.0\" ?>\n<Report><ReportInfo>");
    // An unparsable count forces recovery from the folder on the next append.
    WriteIndex(L"count=oops\r\n");
    std::wstring third = ReportsFolder() + L"\\2024-05-03-09-00-00.xml";
    WriteTextFile(third, "<Report><Result ErrMsg=\"three\"/></Report>");
    EXPECT_TRUE(AppendToIndex(Time(2024, 5, 3, 9, 0, 0), third, L"three"));
    History h = ReadHistory();
    // Only the two finished runs and the new one are listed; the empty, truncated and -systrash
    // files are left out.
    EXPECT_EQ(h.size(), 3u);
    EXPECT_TRUE(Reaches(h, runs.first) && Reaches(h, runs.second) && Reaches(h, third));
}
