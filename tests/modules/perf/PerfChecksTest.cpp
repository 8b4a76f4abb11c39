/*
 * Runs the performance module's checks through the shared harness and compares what they return
 * with what the test reads from the machine itself. A table test pins the low-disk-space rule. The
 * disk and process tests load the module, run a check by its six-digit id and cross-check each
 * record against live system calls. The observer test seeds fifty files and compares a full junk
 * scan with one whose callback returns 1. The last test calls every exported check with a missing
 * output pointer.
 */
#include "../ModuleHarness.h"
#include "../../../modules/performance/DiskSpace.h"

#include <set>

using namespace snvo;
using namespace snvo::test;

namespace {

// Low means under 1 GiB or under a tenth of the total, and either rule alone is enough. For
// example, 1073741824 free of 10737418241 is low even though it is a full GiB, because a tenth of
// that total is just over 1073741824. With a total of 0 only the GiB rule can fire.
TEST(PerformanceModule, LowSpaceIsUnderOneGibibyteOrUnderATenth) {
    struct Case {
        int64_t freeBytes, totalBytes;
        bool low;
    };
    const Case cases[] = {
        {0, 0, true},
        {1073741823, 2000000000, true},    // one byte short of 1 GiB
        {1073741824, 2000000000, false},   // 1 GiB, over half the volume
        {1073741824, 10737418240, false},  // exactly a tenth
        {1073741824, 10737418241, true},   // a byte short of a tenth
        {5000000000, 50000000000, false},  // a tenth of a large volume
        {4999999999, 50000000000, true},
        {107374182400, 0, false},             // size unknown: only the 1 GiB rule
        {200000000000, 4000000000000, true},  // 200 GB of 4 TB is 5%
    };
    // Every row shares one assertion, so streaming both byte counts into the message identifies
    // which row failed.
    for (const Case &c : cases)
        EXPECT_EQ(perf::LowDiskSpace(c.freeBytes, c.totalBytes), c.low) << c.freeBytes << " of " << c.totalBytes;
}

TEST(PerformanceModule, DiskRecordsMatchEveryFixedVolumeAndFlagLowSpace) {
    ModuleFixture m(L"SnvoPerformance.dll");
    ASSERT_TRUE(m.Loaded());
    auto r = m.Check<SNVO_DISK_RECORD>("006001");
    ASSERT_EQ(0, r.Rc());
    std::set<std::wstring> expected;
    // One less than the buffer length is passed, so the empty entry that ends the list always
    // lands in zeroed memory.
    wchar_t drives[512] = {};
    GetLogicalDriveStringsW(511, drives);
    for (const wchar_t *d = drives; *d; d += wcslen(d) + 1)
        if (GetDriveTypeW(d) == DRIVE_FIXED) expected.insert(std::wstring(d).substr(0, 2));
    std::set<std::wstring> seen;
    for (auto *d : r.Records()) {
        std::wstring name = Text(d->name);
        seen.insert(name);
        ULARGE_INTEGER avail{}, total{}, free{};
        // A backslash is appended because the record name is only the letter and colon. The total
        // must match exactly, while free space is only bounded because it can change between the
        // module's read and this one.
        ASSERT_TRUE(GetDiskFreeSpaceExW((name + L"\\").c_str(), &avail, &total, &free));
        EXPECT_EQ(static_cast<int64_t>(total.QuadPart), d->totalBytes) << name;
        EXPECT_GE(d->freeBytes, 0);
        EXPECT_LE(d->freeBytes, d->totalBytes);
        // The expected status is derived with the same LowDiskSpace rule pinned above, so the
        // module and this test cannot disagree on the threshold without failing here.
        EXPECT_EQ(perf::LowDiskSpace(d->freeBytes, d->totalBytes) ? L"可用空间不足" : L"正常", Text(d->status)) << name;
        EXPECT_TRUE(Terminated(d->vol) && Terminated(d->proposal));
    }
    // Set equality catches both a fixed drive the module skipped and a record for a drive that is
    // not fixed.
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
    // The test binary's own executable is the one process certain to be running while the check
    // runs.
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
            // The memory column is a number followed by a space and K; _wtoi reads the leading
            // digits and stops at the space.
            EXPECT_EQ(L" K", ram.substr(ram.size() - 2));
            EXPECT_GT(_wtoi(ram.c_str()), 100);  // a test process uses well over 100 KiB
        }
    }
    EXPECT_TRUE(found) << "own process missing";
    EXPECT_EQ(static_cast<int>(r.Records().size()), r.Count());
}

// Observer with the signature the harness passes on; returning 1 on its first call asks the check
// to stop.
int __cdecl StopAtOnce(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, const wchar_t *, unsigned,
                       int *) {
    return 1;
}

TEST(PerformanceModule, AnObserverThatAsksToStopGetsWhatWasFoundSoFar) {
    ModuleFixture m(L"SnvoPerformance.dll");
    ASSERT_TRUE(m.Loaded());
    // Fifty ten-byte files in the sandboxed Temp folder give the junk check enough items that
    // stopping at the first callback must leave some unreported.
    for (int i = 0; i < 50; ++i) WriteFileOfSize(m.Files(FormatW(L"Temp\\f%d.tmp", i)), 10);
    auto full = m.Check<SNVO_JUNKFILE_RECORD>("006004");
    ASSERT_EQ(0, full.Rc());
    EXPECT_EQ(50, full.Count());
    auto stopped = m.Check<SNVO_JUNKFILE_RECORD>("006004", 0, StopAtOnce);
    // Stopping early is not an error: rc stays 0, and the count still equals the records actually
    // delivered.
    EXPECT_EQ(0, stopped.Rc());
    EXPECT_LT(stopped.Count(), 50);
    EXPECT_EQ(static_cast<int>(stopped.Records().size()), stopped.Count());
}

TEST(PerformanceModule, ChecksRefuseMissingOutputs) {
    ModuleFixture m(L"SnvoPerformance.dll");
    ASSERT_TRUE(m.Loaded());
    // The exports Check006001 to Check006007 are resolved by name from the digit. Each must return
    // -1 when either the record head or the count output is null.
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
