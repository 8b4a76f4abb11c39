// The check engine on a plug-in folder of the test's own, with the probe's fake check module.
#include "engine/Engine.h"
#include "host/HostServices.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "report/ReportHelper.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace snvo;
using snvo::test::TempPluginFolder;

namespace {

// One recorded observer call. Text is filled only for code 2, the code whose value carries a wide
// string.
struct Event {
    int code;
    std::wstring id;
    std::wstring text;
};

// Starts a run and waits for its worker to return, so everything it wrote is on disk.
void RunAndJoin(CheckItem *first, struct Recorder &rec);

// Shared by the test thread and the run's worker. The observer appends under the lock, and
// stopAtCode is read under the same lock because a test may change it while the run is going.
struct Recorder {
    std::mutex lock;
    std::vector<Event> events;
    std::wstring reportPath;
    // -1 matches none of the codes the tests see, so the run is not asked to stop. Any other value
    // makes the observer return 1 when that code arrives.
    int stopAtCode = -1;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Recorder() { CloseHandle(done); }
};

// Passed to ExecuteChecking with the Recorder as its user pointer; only code, id, value and
// reportPath are used. For code 2 a nonzero value is read as a pointer to a wide string. The last
// non-null report path is kept.
int Observer(int code, const wchar_t *, const wchar_t *id, uintptr_t value, const wchar_t *reportPath, int, int, int,
             int, void *user) {
    auto *r = static_cast<Recorder *>(user);
    {
        std::lock_guard<std::mutex> g(r->lock);
        r->events.push_back({code, id ? id : L"", code == 2 && value ? reinterpret_cast<const wchar_t *>(value) : L""});
        if (reportPath) r->reportPath = reportPath;
    }
    if (code == 4) SetEvent(r->done);
    // The lock is taken again so that a stopAtCode written by the test thread mid-run is seen.
    // Returning 1 makes the run stop, as the cancel tests show.
    std::lock_guard<std::mutex> g(r->lock);
    return code == r->stopAtCode ? 1 : 0;
}

// A failed ASSERT only returns from this helper. The calling test then goes on and fails on what
// the recorder lacks. The wait gives up after 30 seconds.
void RunAndJoin(CheckItem *first, Recorder &rec) {
    HANDLE worker = nullptr;
    ASSERT_EQ(ExecuteChecking(first, Observer, &rec, kRunFromUi, &worker), 0);
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(WaitForSingleObject(worker, 30000), WAIT_OBJECT_0);
    CloseHandle(worker);
}

// Zero-filling first leaves next null and every field not copied empty, so an item stands alone
// until a test links it. Its name is "item " followed by the id.
CheckItem MakeItem(const wchar_t *id, const wchar_t *dll, const wchar_t *func, const wchar_t *release) {
    CheckItem item;
    std::memset(&item, 0, sizeof(item));
    CopyField(item.id, id);
    CopyField(item.name, std::wstring(L"item ") + id);
    CopyField(item.dllname, dll);
    CopyField(item.funcname, func);
    CopyField(item.releasefunc, release);
    return item;
}

// Resolved relative to the test binary folder: up one level, then into probe\bin.
std::wstring ProbeFake(const wchar_t *name) { return test::TestBinFolder() + L"..\\probe\\bin\\" + name; }

class EngineTest : public ::testing::Test {
protected:
    // Each test gets its own copy of the fake check module in the plug-in folder. The host helper
    // pointers start zeroed, so there is no plug-in lookup until a test sets one.
    void SetUp() override {
        ASSERT_TRUE(CopyFileW(ProbeFake(L"probe_check.dll").c_str(), (plugin / L"probe_check.dll").c_str(), FALSE));
        std::memset(&gHlperFunc, 0, sizeof(gHlperFunc));
    }
    // gHlperFunc is global, so clearing it again keeps a lookup set by one test from reaching the
    // next.
    void TearDown() override { std::memset(&gHlperFunc, 0, sizeof(gHlperFunc)); }
    TempPluginFolder plugin;
};

// Read by Installed each time it is called.
std::wstring gHardwarePath;
// Host lookup that returns nonzero and leaves the plug-in info untouched.
int __cdecl NotInstalled(const wchar_t *, ZelInstalledPlugin *) { return 5; }
int __cdecl Installed(const wchar_t *, ZelInstalledPlugin *info) {
    CopyField(info->mainFile, gHardwarePath);
    return 0;
}

}  // namespace

TEST_F(EngineTest, HardwareChecksNeedTheHostsLookupAndFallBackWhenThePluginIsMissing) {
    // The dll name is empty, so the module has to come from the host's plug-in lookup.
    CheckItem item = MakeItem(L"002001", L"", L"CheckDevices", L"ReleaseDevices");
    {
        CReportHelper report((plugin / L"r1.xml").c_str());
        report.CreateRoot();
        EXPECT_EQ(RunCheckItem(&item, &report), -1);  // no pfnGetPluginInfo: no record at all
        report.WriteSummary(nullptr, 0, nullptr, 0, 0);
        EXPECT_EQ(test::ReadTextFile(plugin / L"r1.xml").find("HardwareDriver"), std::string::npos);
    }
    gHlperFunc.pfnGetPluginInfo = NotInstalled;
    {
        CReportHelper report((plugin / L"r2.xml").c_str());
        report.CreateRoot();
        EXPECT_EQ(RunCheckItem(&item, &report), 0);  // one record asking to install the plug-in
        report.WriteSummary(nullptr, 0, nullptr, 0, 0);
        std::string xml = test::ReadTextFile(plugin / L"r2.xml");
        EXPECT_NE(xml.find("name=\"DrPluginVerLow\" value=\"HitInstall\" flag=\"-1\""), std::string::npos) << xml;
        EXPECT_NE(xml.find("totalchecked=\"0\" result=\"0\""), std::string::npos);
    }
    gHlperFunc.pfnGetPluginInfo = Installed;
    // The lookup now points at the copied fake module, whose device check writes the Device 2
    // record searched for below.
    gHardwarePath = plugin / L"probe_check.dll";
    {
        CheckItem devices = MakeItem(L"002002", L"", L"CheckDevices", L"ReleaseDevices");
        CReportHelper report((plugin / L"r3.xml").c_str());
        report.CreateRoot();
        EXPECT_EQ(RunCheckItem(&devices, &report), 0);
        report.WriteSummary(nullptr, 0, nullptr, 0, 0);
        std::string xml = test::ReadTextFile(plugin / L"r3.xml");
        EXPECT_NE(xml.find("name=\"Device 2\""), std::string::npos);
    }
}

TEST_F(EngineTest, ResultCodesOfRunCheckItem) {
    struct Case {
        const wchar_t *id, *dll, *func, *release;
        int expected;
    } cases[] = {
        {L"003001", L"probe_check.dll", L"CheckSoft", L"ReleaseSoft", 0},
        {L"005003", L"probe_check.dll", L"CheckFail", L"ReleaseSoft", 1},
        {L"003001", L"missing.dll", L"CheckSoft", L"ReleaseSoft", 1},
        {L"003001", L"probe_check.dll", L"NoSuchCheck", L"ReleaseSoft", 2},
        {L"003001", L"probe_check.dll", L"CheckSoft", L"NoSuchRelease", 3},
        {L"009001", L"probe_check.dll", L"CheckNoRelease", L"ReleaseSoft", 0},  // unknown id: nothing called
    };
    // Expected codes: 0 for success, 1 when the check fails or its module is missing, 2 when the
    // check function is absent, 3 when the release function is absent. An id outside the known
    // categories returns 0 without calling anything.
    for (const Case &c : cases) {
        CheckItem item = MakeItem(c.id, c.dll, c.func, c.release);
        CReportHelper report((plugin / L"r.xml").c_str());
        report.CreateRoot();
        EXPECT_EQ(RunCheckItem(&item, &report), c.expected) << c.id << L" " << c.func;
    }
    EXPECT_EQ(RunCheckItem(nullptr, nullptr), -1);
    // calls.log names the functions the probe module ran. The absence of CheckNoRelease shows the
    // 009001 item never reached the module.
    std::string calls = test::ReadTextFile(plugin / L"calls.log");
    EXPECT_EQ(calls.find("CheckNoRelease"), std::string::npos);
}

TEST_F(EngineTest, AnEmptyRunStillFinishesAndIndexesItsReport) {
    Recorder rec;
    RunAndJoin(nullptr, rec);
    // A null item list produces only the opening code 0 and the closing code 4.
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].code, 0);
    EXPECT_EQ(rec.events[1].code, 4);
    std::string xml = test::ReadTextFile(rec.reportPath);
    EXPECT_NE(xml.find("succeed=\"0\" failed=\"0\""), std::string::npos);
    EXPECT_NE(xml.find("nResult=\"1\""), std::string::npos);  // nothing succeeded
    std::string index = test::ReadTextFile(plugin / L"common\\Reports\\Reports.ini");
    EXPECT_NE(index.find("count=1"), std::string::npos);
}

TEST_F(EngineTest, StoppingBeforeTheFirstItemLeavesNoReportAndNoIndexEntry) {
    CheckItem first = MakeItem(L"003001", L"probe_check.dll", L"CheckSoft", L"ReleaseSoft");
    // The last finished check's totals and report, which a stopped run must leave as they are.
    const std::wstring lastCheck = plugin / L"common\\Reports\\lastcheck.ini";
    const std::string earlier =
        "[LastCheck]\r\ntime=2026-01-02 03:04:05\r\nTotalChecked=7\r\n"
        "ReportFile=2026-01-02-03-04-05.xml\r\n";
    // Seeded so the check at the end can show a stopped run leaves this file byte for byte as it
    // was.
    test::WriteTextFile(lastCheck, earlier);
    Recorder rec;
    // Returning 1 at code 1, as the first item begins, stops the run before that item's check
    // function is called.
    rec.stopAtCode = 1;
    RunAndJoin(&first, rec);
    EXPECT_FALSE(FileExists(rec.reportPath));
    EXPECT_FALSE(FileExists(plugin / L"common\\Reports\\Reports.ini"));
    EXPECT_EQ(test::ReadTextFile(plugin / L"calls.log").find("CheckSoft"), std::string::npos);
    std::string log = test::ReadTextFile(plugin / L"log\\snvomain.log");
    EXPECT_NE(log.find("user cancel checking"), std::string::npos);
    // A stopped run is no check: the overview keeps showing the last finished one.
    EXPECT_EQ(test::ReadTextFile(lastCheck), earlier);
}

TEST_F(EngineTest, AMissingModuleFailsItsItemAndTheRunGoesOn) {
    // The failing item runs first and reports begin and end (1, 3) with no progress. The second
    // item adds progress 2 with its text, and 4 ends the run.
    CheckItem second = MakeItem(L"003001", L"probe_check.dll", L"CheckSoft", L"ReleaseSoft");
    CheckItem first = MakeItem(L"003001", L"missing.dll", L"CheckSoft", L"ReleaseSoft");
    first.next = &second;
    Recorder rec;
    RunAndJoin(&first, rec);
    std::vector<int> codes;
    std::wstring progress;
    for (auto &e : rec.events) {
        codes.push_back(e.code);
        if (e.code == 2) progress = e.text;
    }
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 3, 1, 2, 3, 4}));
    EXPECT_EQ(progress, L"scanning programs");
    std::string xml = test::ReadTextFile(rec.reportPath);
    EXPECT_NE(xml.find("succeed=\"1\" failed=\"1\""), std::string::npos);
}

TEST_F(EngineTest, ACancelledRunRemovesItsJunkFileReportWithTheMainReport) {
    CheckItem second = MakeItem(L"003001", L"probe_check.dll", L"CheckSoft", L"ReleaseSoft");
    CheckItem first = MakeItem(L"006004", L"probe_check.dll", L"CheckJunk", L"ReleaseJunk");
    first.next = &second;
    Recorder rec;
    rec.stopAtCode = 3;  // stop after the junk-file item wrote its own report
    RunAndJoin(&first, rec);
    EXPECT_FALSE(FileExists(rec.reportPath));
    WIN32_FIND_DATAW fd;
    // Any XML left in the reports folder fails the test, whether it is the main report or the junk
    // item's own report.
    HANDLE f = FindFirstFileW((plugin / L"common\\Reports\\*.xml").c_str(), &fd);
    EXPECT_EQ(f, INVALID_HANDLE_VALUE) << "left behind: " << WideToUtf8(fd.cFileName);
    if (f != INVALID_HANDLE_VALUE) FindClose(f);
}

// A module that ends the thread it is called on, or never returns: the run must neither die with
// it nor run twice at once.
class MisbehavingModuleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(CopyFileW((test::TestBinFolder() + L"fake_thread_exit.dll").c_str(),
                              (plugin / L"fake_thread_exit.dll").c_str(), FALSE));
    }
};

TEST_F(MisbehavingModuleTest, AHungModuleRefusesASecondStartAndACancelEndsTheRunAtTheNextItem) {
    // CreateEventW on a name that already exists returns that event with its state unchanged, so
    // ResetEvent makes sure it starts cleared.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"SnvoFakeHangRelease");
    ASSERT_NE(release, nullptr);
    ResetEvent(release);
    CheckItem second = MakeItem(L"003001", L"probe_check.dll", L"CheckSoft", L"ReleaseSoft");
    CheckItem first = MakeItem(L"003001", L"fake_thread_exit.dll", L"CheckHang", L"ReleaseNothing");
    first.next = &second;
    Recorder rec;
    HANDLE worker = nullptr;
    ASSERT_EQ(ExecuteChecking(&first, Observer, &rec, kRunFromUi, &worker), 0);
    // Bounded wait until the hung item has begun.
    bool begun = false;
    for (int i = 0; i < 500 && !begun; ++i, Sleep(10)) {
        std::lock_guard<std::mutex> g(rec.lock);
        // Two events mean code 0 and the hung item's begin have both arrived.
        begun = rec.events.size() >= 2;
    }
    ASSERT_TRUE(begun);

    Recorder other;
    // While the first run is live, a second start is refused with -1, and the first worker is
    // still running.
    EXPECT_EQ(ExecuteChecking(nullptr, Observer, &other, kRunFromUi, nullptr), -1);
    EXPECT_EQ(WaitForSingleObject(worker, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    {
        std::lock_guard<std::mutex> g(rec.lock);
        rec.stopAtCode = 3;  // the user cancels while the module hangs
    }
    // Setting the named event lets the hung check return. Its end code then meets stopAtCode, so
    // the second item never runs and the report is removed.
    SetEvent(release);
    ASSERT_EQ(WaitForSingleObject(worker, 30000), WAIT_OBJECT_0);
    CloseHandle(worker);
    CloseHandle(release);
    EXPECT_EQ(test::ReadTextFile(plugin / L"calls.log").find("CheckSoft"), std::string::npos);
    EXPECT_FALSE(FileExists(rec.reportPath));

    // Once it ended, a run starts again.
    Recorder again;
    RunAndJoin(nullptr, again);
    EXPECT_TRUE(FileExists(again.reportPath));
}

// Last in this program: under Wine, once a thread killed itself with TerminateThread, the next
// thread the process starts waits for ever on the loader's lock.
TEST_F(MisbehavingModuleTest, AModuleThatEndsItsThreadFailsItsItemAndTheRunGoesOn) {
    // Each pass uses its own Recorder and deletes Reports.ini at the end, so file0 in the next
    // pass names that pass's report.
    for (const wchar_t *check : {L"CheckExitThread", L"CheckTerminateSelf"}) {
        SCOPED_TRACE(WideToUtf8(check));
        CheckItem second = MakeItem(L"003001", L"probe_check.dll", L"CheckSoft", L"ReleaseSoft");
        CheckItem first = MakeItem(L"003001", L"fake_thread_exit.dll", check, L"ReleaseNothing");
        first.next = &second;
        Recorder rec;
        RunAndJoin(&first, rec);
        std::vector<int> codes;
        for (auto &e : rec.events) codes.push_back(e.code);
        EXPECT_EQ(codes, (std::vector<int>{0, 1, 3, 1, 2, 3, 4}));
        std::string xml = test::ReadTextFile(rec.reportPath);
        EXPECT_NE(xml.find("succeed=\"1\" failed=\"1\""), std::string::npos);
        // GetPrivateProfileStringW returns the number of characters copied, and resize drops the
        // unused tail. With the empty default, a missing entry gives length 0.
        std::wstring listed(MAX_PATH, L'\0');
        listed.resize(GetPrivateProfileStringW(L"Reports", L"file0", L"", listed.data(), MAX_PATH,
                                               (plugin / L"common\\Reports\\Reports.ini").c_str()));
        EXPECT_FALSE(listed.empty());
        ForceDeleteFile(plugin / L"common\\Reports\\Reports.ini");
    }
}
