#include "TestSupport.h"
#include "base/Log.h"
#include "base/Encoding.h"
#include "report/RepairWatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using namespace snvo;
using namespace snvo::test;

namespace {

// A message-only window on the test thread receives what the watcher posts.
class Target {
public:
    Target() {
        hwnd_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
    }
    ~Target() { DestroyWindow(hwnd_); }
    HWND hwnd() const { return hwnd_; }

    // The wParams of 0x474 received until `count` arrived or the time ran out.
    std::vector<WPARAM> Collect(size_t count, DWORD timeoutMs) {
        std::vector<WPARAM> got;
        DWORD start = GetTickCount();
        while (got.size() < count && GetTickCount() - start < timeoutMs) {
            MSG msg;
            while (PeekMessageW(&msg, hwnd_, kMsgReportRepairStatus, kMsgReportRepairStatus, PM_REMOVE)) {
                EXPECT_EQ(msg.lParam, 0);
                got.push_back(msg.wParam);
            }
            Sleep(10);
        }
        return got;
    }

private:
    HWND hwnd_;
};

// The repair component's side: signals the start/end event from another thread, each signal once
// the watcher has answered the one before (an auto-reset event holds one signal), and collects
// the answers.
// The same without collecting: each signal once the watcher has taken the one before, which it
// shows by flipping the running mark.
void SignalFromAnotherThread(int times) {
    for (int i = 0; i < times; ++i) {
        const int before = RepairRunningMark();
        std::thread([] {
            HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, kRepairSignalEventName);
            ASSERT_NE(e, nullptr);
            SetEvent(e);
            CloseHandle(e);
        }).join();
        for (int waited = 0; waited < 10000 && RepairRunningMark() == before; waited += 5) Sleep(5);
    }
}

std::vector<WPARAM> SignalAndCollect(Target &target, int times) {
    std::vector<WPARAM> got;
    for (int i = 0; i < times; ++i) {
        std::thread([] {
            HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, kRepairSignalEventName);
            ASSERT_NE(e, nullptr);
            SetEvent(e);
            CloseHandle(e);
        }).join();
        std::vector<WPARAM> one = target.Collect(1, 10000);
        got.insert(got.end(), one.begin(), one.end());
    }
    return got;
}

}  // namespace

TEST(RepairWatcher, SignalsAlternateBetweenStartAndEnd) {
    TempPluginFolder folder;
    SetRepairRunningMark(0);
    Target target;
    ASSERT_NE(target.hwnd(), nullptr);
    CRepairWatcher watcher;
    ASSERT_TRUE(watcher.Start(target.hwnd()));
    EXPECT_FALSE(watcher.Start(target.hwnd()));  // one thread per watcher

    EXPECT_EQ(SignalAndCollect(target, 2), (std::vector<WPARAM>{0, 1}));
    EXPECT_EQ(RepairRunningMark(), 0);

    // An odd number of signals leaves a repair marked running until the next one.
    EXPECT_EQ(SignalAndCollect(target, 1), (std::vector<WPARAM>{0}));
    EXPECT_EQ(RepairRunningMark(), 1);
    watcher.Stop();
    EXPECT_FALSE(watcher.Running());
    SetRepairRunningMark(0);

    // A stop ends the watcher's wait at once, not at the wait's next 1000 ms time-out. Stopped
    // right after the watcher went back to waiting, a time-out would take most of a second every
    // time; a loaded machine may delay one prompt stop that long, not three.
    std::chrono::milliseconds quickest(60000);
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(watcher.Start(target.hwnd()));
        ASSERT_EQ(SignalAndCollect(target, 2).size(), 2u);
        auto t0 = std::chrono::steady_clock::now();
        watcher.Stop();
        quickest = std::min(
            quickest, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0));
    }
    EXPECT_LT(quickest.count(), 900);

    std::wstring log = AnsiToWide(ReadTextFile(LogFilePath()));
    EXPECT_NE(log.find(L"修复开始"), std::wstring::npos);
    EXPECT_NE(log.find(L"修复结束"), std::wstring::npos);
    EXPECT_NE(log.find(L"] _WaitRepairProc  thread end \r\n"), std::wstring::npos);
}

TEST(RepairWatcher, CancelSignalsTheRepairComponent) {
    TempPluginFolder folder;
    HANDLE component = CreateEventW(nullptr, FALSE, FALSE, kRepairCancelEventName);
    ASSERT_NE(component, nullptr);
    DWORD start = GetTickCount();
    CancelRunningRepair();
    EXPECT_GE(GetTickCount() - start, 90u);
    EXPECT_EQ(WaitForSingleObject(component, 0), WAIT_OBJECT_0);
    CloseHandle(component);
}

namespace {

// A stand-in for the repair component's process: alive (suspended) until it is killed.
PROCESS_INFORMATION StartStandIn() {
    wchar_t exe[MAX_PATH] = {};
    GetSystemDirectoryW(exe, MAX_PATH);
    wcscat_s(exe, L"\\cmd.exe");
    std::wstring line = L"cmd.exe /c exit";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    CreateProcessW(exe, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi);
    return pi;
}

// The (wParam, lParam) pairs of 0x474 received until `count` arrived or the time ran out.
std::vector<std::pair<WPARAM, LPARAM>> CollectWithEnd(HWND target, size_t count, DWORD timeoutMs) {
    std::vector<std::pair<WPARAM, LPARAM>> got;
    DWORD start = GetTickCount();
    while (got.size() < count && GetTickCount() - start < timeoutMs) {
        MSG msg;
        while (PeekMessageW(&msg, target, kMsgReportRepairStatus, kMsgReportRepairStatus, PM_REMOVE))
            got.emplace_back(msg.wParam, msg.lParam);
        Sleep(10);
    }
    return got;
}

}  // namespace

// A component killed mid-repair never signals the end: its process ending must end the repair
// state, once, and a component that ended normally must not be taken for a killed one.
TEST(RepairWatcher, AComponentKilledMidRepairEndsTheRepairAsUnfinished) {
    TempPluginFolder folder;
    SetRepairRunningMark(0);
    Target target;
    CRepairWatcher watcher;
    ASSERT_TRUE(watcher.Start(target.hwnd()));

    PROCESS_INFORMATION killed = StartStandIn();
    ASSERT_NE(killed.hProcess, nullptr);
    FollowRepairProcess(killed.hProcess);
    SignalFromAnotherThread(1);
    EXPECT_EQ(CollectWithEnd(target.hwnd(), 1, 5000), (std::vector<std::pair<WPARAM, LPARAM>>{{0, 0}}));
    TerminateProcess(killed.hProcess, 1);
    DWORD start = GetTickCount();
    EXPECT_EQ(CollectWithEnd(target.hwnd(), 1, 5000),
              (std::vector<std::pair<WPARAM, LPARAM>>{{1, kRepairEndedUnfinished}}));
    EXPECT_LT(GetTickCount() - start, 3000u);
    EXPECT_EQ(RepairRunningMark(), 0);
    CloseHandle(killed.hThread);
    CloseHandle(killed.hProcess);

    PROCESS_INFORMATION finished = StartStandIn();
    FollowRepairProcess(finished.hProcess);
    SignalFromAnotherThread(2);
    TerminateProcess(finished.hProcess, 0);
    EXPECT_EQ(CollectWithEnd(target.hwnd(), 3, 2500), (std::vector<std::pair<WPARAM, LPARAM>>{{0, 0}, {1, 0}}));
    EXPECT_EQ(RepairRunningMark(), 0);
    CloseHandle(finished.hThread);
    CloseHandle(finished.hProcess);
    watcher.Stop();
    EXPECT_NE(AnsiToWide(ReadTextFile(LogFilePath())).find(L"ended without finishing"), std::wstring::npos);
}
