#include "report/RepairWatcher.h"

#include "base/Log.h"
#include "base/Threads.h"
#include "base/Win.h"

#include <memory>
#include <mutex>

namespace snvo {

namespace {
std::atomic<int> gRepairRunningMark{0};

// The component's process, shared by every watcher; the first to see it end takes it. A slim lock
// owns no memory, where a mutex of the threads layer would be left on the heap at every unload.
SrwLock gProcessLock;
HANDLE gProcess = nullptr;
HANDLE DuplicateProcess() {
    std::lock_guard<SrwLock> lock(gProcessLock);
    HANDLE copy = nullptr;
    if (gProcess) DuplicateHandle(GetCurrentProcess(), gProcess, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
    return copy;
}

// True for the one caller that takes the ended process away.
bool TakeEndedProcess() {
    std::lock_guard<SrwLock> lock(gProcessLock);
    if (!gProcess || WaitForSingleObject(gProcess, 0) != WAIT_OBJECT_0) return false;
    CloseHandle(gProcess);
    gProcess = nullptr;
    return true;
}

struct WatchStart {
    CRepairWatcher *watcher;
    HANDLE signal;
    HANDLE stop;
    HWND target;
};
}  // namespace

void FollowRepairProcess(HANDLE process) {
    HANDLE copy = nullptr;
    if (!process || !DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0)) {
        WriteLogF(L"Cannot follow the repair component's process (error %lu).", GetLastError());
        return;
    }
    std::lock_guard<SrwLock> lock(gProcessLock);
    if (gProcess) CloseHandle(gProcess);
    gProcess = copy;
}

int RepairRunningMark() { return gRepairRunningMark.load(); }
void SetRepairRunningMark(int value) { gRepairRunningMark.store(value ? 1 : 0); }

CRepairWatcher::~CRepairWatcher() { Stop(); }

bool CRepairWatcher::Start(HWND target) {
    if (thread_) return false;
    UniqueHandle signal(CreateEventW(nullptr, FALSE, FALSE, kRepairSignalEventName));
    if (!signal) {
        WriteLogF(L"Cannot create the repair event (error %lu); repairs are not followed.", GetLastError());
        return false;
    }
    // A private stop event lets Stop end the wait at once instead of after the next timeout.
    UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop) {
        WriteLogF(L"Cannot create the watcher's stop event (error %lu).", GetLastError());
        return false;
    }
    auto start = std::unique_ptr<WatchStart>(new (std::nothrow) WatchStart{this, signal.get(), stop.get(), target});
    if (!start) return false;
    HANDLE thread = nullptr;
    if (!StartModuleThread(&CRepairWatcher::Entry, start.get(), L"repair watcher", &thread)) {
        WriteLogF(L"Cannot start the repair watcher (error %lu).", GetLastError());
        return false;
    }
    // The thread owns the signal event from here on.
    start.release();
    signal.release();
    stopEvent_ = std::move(stop);
    thread_.reset(thread);
    return true;
}

DWORD CRepairWatcher::Entry(void *param) {
    std::unique_ptr<WatchStart> start(static_cast<WatchStart *>(param));
    start->watcher->Run(start->signal, start->stop, start->target);
    return 0;
}

void CRepairWatcher::Stop() {
    if (!thread_) return;
    SetEvent(stopEvent_.get());
    WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
    stopEvent_.reset();
}

void CRepairWatcher::Run(HANDLE signalHandle, HANDLE stop, HWND target) {
    UniqueHandle signal(signalHandle);
    bool failureLogged = false;
    for (;;) {
        // Taken anew at every wake-up and at least once a second, so a process handed over while
        // the watcher waits is followed from its next round on.
        UniqueHandle process(DuplicateProcess());
        // The order is the priority: a stop first, then the component's own end signal, which it
        // sets just before it exits, and only then its exit.
        const HANDLE handles[3] = {stop, signal.get(), process.get()};
        DWORD r = WaitForMultipleObjects(process ? 3 : 2, handles, FALSE, 1000);
        if (r == WAIT_OBJECT_0) break;
        if (r == WAIT_TIMEOUT) continue;
        if (r == WAIT_OBJECT_0 + 2) {
            if (TakeEndedProcess() && gRepairRunningMark.exchange(0)) {
                WriteLog(L"The repair component ended without finishing the repair.");
                PostMessageW(target, kMsgReportRepairStatus, 1, kRepairEndedUnfinished);
            }
            continue;
        }
        if (r != WAIT_OBJECT_0 + 1) {
            // Not a signal. Wait out the interval on the stop event alone so a failing wait
            // neither spins nor delays a stop.
            if (!failureLogged) {
                WriteLogF(L"Waiting for the repair event failed (result %lu, error %lu).", r, GetLastError());
                failureLogged = true;
            }
            if (WaitForSingleObject(stop, 1000) != WAIT_TIMEOUT) break;
            continue;
        }
        if (gRepairRunningMark.load() == 0) {
            WriteLog(L"修复开始");
            PostMessageW(target, kMsgReportRepairStatus, 0, 0);
            gRepairRunningMark.store(1);
        } else {
            PostMessageW(target, kMsgReportRepairStatus, 1, 0);
            gRepairRunningMark.store(0);
            WriteLog(L"修复结束");
        }
    }
    WriteLog(L"_WaitRepairProc  thread end ");
}

void CancelRunningRepair() {
    UniqueHandle cancel(CreateEventW(nullptr, FALSE, FALSE, kRepairCancelEventName));
    if (!cancel) {
        WriteLogF(L"Cannot create the repair cancel event (error %lu).", GetLastError());
        return;
    }
    SetEvent(cancel.get());
    Sleep(100);
}

}  // namespace snvo
