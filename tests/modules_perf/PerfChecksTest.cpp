/*
 * Exercises the performance check module through ModuleFixture: each test loads
 * SnvoPerformance.dll, runs a check by its six-digit id and compares the returned records with
 * what Windows reports directly. Check<T> returns a result whose Rc, Count and Records are read;
 * most tests also require Count to equal the length of the record list. The last test calls the
 * exported check functions by name to confirm they refuse null output pointers.
 */
#include "../modules_general/ModuleHarness.h"

#include <set>

using namespace snvo;
using namespace snvo::test;

namespace {

TEST(PerformanceModule, DiskRecordsMatchEveryFixedVolumeAndFlagLowSpace) {
    ModuleFixture m(L"SnvoPerformance.dll");
    ASSERT_TRUE(m.Loaded());
    auto r = m.Check<SNVO_DISK_RECORD>("006001");
    ASSERT_EQ(0, r.Rc());
    std::set<std::wstring> expected;
    wchar_t drives[512] = {};
    // The buffer receives root strings such as "C:\" each ended by a null, with one more null
    // closing the list; the loop steps past each string and its terminator and stops at that final
    // null.
    GetLogicalDriveStringsW(511, drives);
    for (const wchar_t *d = drives; *d; d += wcslen(d) + 1)
        if (GetDriveTypeW(d) == DRIVE_FIXED) expected.insert(std::wstring(d).substr(0, 2));
    std::set<std::wstring> seen;
    for (auto *d : r.Records()) {
        std::wstring name = Text(d->name);
        seen.insert(name);
        ULARGE_INTEGER avail{}, total{}, free{};
        // Record names lack the trailing backslash GetDiskFreeSpaceExW needs for a root directory,
        // so it is appended here.
        ASSERT_TRUE(GetDiskFreeSpaceExW((name + L"\\").c_str(), &avail, &total, &free));
        EXPECT_EQ(static_cast<int64_t>(total.QuadPart), d->totalBytes) << name;
        EXPECT_GE(d->freeBytes, 0);
        EXPECT_LE(d->freeBytes, d->totalBytes);
        // Low means under 1 GiB free or under a tenth of the total: 5 GiB free of 100 GiB gives 50
        // < 100, so low; 20 GiB free of 100 GiB counts as normal.
        bool low = d->freeBytes < (1LL << 30) || d->freeBytes * 10 < d->totalBytes;
        EXPECT_EQ(low ? L"可用空间不足" : L"正常", Text(d->status)) << name;
        EXPECT_TRUE(Terminated(d->vol) && Terminated(d->proposal));
    }
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(static_cast<int>(seen.size()), r.Count());
}

TEST(PerformanceModule, ProcessListHoldsThisProcessWithItsMemory) {
    ModuleFixture m(L"SnvoPerformance.dll");
    ASSERT_TRUE(m.Loaded());
    auto r = m.Check<SNVO_PROCUSAGE_RECORD>("006002");
    ASSERT_EQ(0, r.Rc());
    std::wstring self = FileNameOf(TestBinFolder() + L"x");
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    self = FileNameOf(exe);
    bool found = false;
    for (auto *p : r.Records()) {
        EXPECT_GE(p->cpu, 0);
        EXPECT_LE(p->cpu, 100);
        if (EqualsNoCase(Text(p->name), self)) {
            found = true;
            std::wstring ram = Text(p->ram);
            ASSERT_GE(ram.size(), 3u);
            // The memory text must end in " K"; _wtoi reads only the leading number, so "2048 K"
            // gives 2048.
            EXPECT_EQ(L" K", ram.substr(ram.size() - 2));
            EXPECT_GT(_wtoi(ram.c_str()), 100);  // a test process uses well over 100 KiB
        }
    }
    EXPECT_TRUE(found) << "own process missing";
    EXPECT_EQ(static_cast<int>(r.Records().size()), r.Count());
}

// Progress observer that asks the check to stop at the very first report by returning 1.
int __cdecl StopAtOnce(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, const wchar_t *, unsigned,
                       int *) {
    return 1;
}

TEST(PerformanceModule, AnObserverThatAsksToStopGetsWhatWasFoundSoFar) {
    ModuleFixture m(L"SnvoPerformance.dll");
    ASSERT_TRUE(m.Loaded());
    // Fifty 10-byte files in the fixture's Temp folder give a known junk count for the
    // uninterrupted run.
    for (int i = 0; i < 50; ++i) WriteFileOfSize(m.Files(FormatW(L"Temp\\f%d.tmp", i)), 10);
    auto full = m.Check<SNVO_JUNKFILE_RECORD>("006004");
    ASSERT_EQ(0, full.Rc());
    EXPECT_EQ(50, full.Count());
    auto stopped = m.Check<SNVO_JUNKFILE_RECORD>("006004", 0, StopAtOnce);
    EXPECT_EQ(0, stopped.Rc());
    // A stop is not a failure: rc stays 0 and the records found before it are still returned,
    // fewer than the full fifty.
    EXPECT_LT(stopped.Count(), 50);
    EXPECT_EQ(static_cast<int>(stopped.Records().size()), stopped.Count());
}

TEST(PerformanceModule, ChecksRefuseMissingOutputs) {
    ModuleFixture m(L"SnvoPerformance.dll");
    ASSERT_TRUE(m.Loaded());
    // Ids 1 to 7 form the export names Check006001 to Check006007; each must return -1 when either
    // the result head pointer or the count pointer is null.
    for (int id = 1; id <= 7; ++id) {
        std::string name = FormatA("Check00600%d", id);
        auto check = m.Proc<SnvoCheckFn>(name.c_str());
        ASSERT_NE(nullptr, check) << name;
        void *head = nullptr;
        int count = 0;
        EXPECT_EQ(-1, check(nullptr, nullptr, &count, 0)) << name;
        EXPECT_EQ(-1, check(&head, nullptr, nullptr, 0)) << name;
    }
}

}  // namespace
