#include "TestSupport.h"
#include "base/Log.h"
#include "base/Encoding.h"
#include "report/RepairWatcher.h"

#include <gtest/gtest.h>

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

// The repair component's side: signals the start/end event from another thread.
void SignalFromAnotherThread(int times) {
    std::thread([times] {
        HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, kRepairSignalEventName);
        ASSERT_NE(e, nullptr);
        for (int i = 0; i < times; ++i) {
            SetEvent(e);
            Sleep(150);  // an auto-reset event holds one signal: give the watcher time to take it
        }
        CloseHandle(e);
    }).join();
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

    SignalFromAnotherThread(2);
    EXPECT_EQ(target.Collect(2, 5000), (std::vector<WPARAM>{0, 1}));
    EXPECT_EQ(RepairRunningMark(), 0);

    // An odd number of signals leaves a repair marked running until the next one.
    SignalFromAnotherThread(1);
    EXPECT_EQ(target.Collect(1, 5000), (std::vector<WPARAM>{0}));
    EXPECT_EQ(RepairRunningMark(), 1);

    auto t0 = std::chrono::steady_clock::now();
    watcher.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_FALSE(watcher.Running());
    SetRepairRunningMark(0);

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
