// Following the outside repair component: it signals a named event once when a repair starts and
// once when it ends; the watcher turns the signals into message 0x474 for the report list page.
// And asking the component to stop the repair that runs.
#pragma once
#include "SnvoShared.h"
#include "base/Win.h"
#include <windows.h>

#include <atomic>

namespace snvo {

// lParam of the end message (wParam 1) when the component's process ended without signalling the
// end: killed, or crashed, mid-repair.
constexpr LPARAM kRepairEndedUnfinished = 1;

// Hands the watchers the repair component's process (the handle is duplicated; the caller keeps
// its own). When it ends while a repair runs, the watchers end the repair state themselves, since
// a dead component never signals the end.
void FollowRepairProcess(HANDLE process);

// The process-wide running mark (0 or 1): set by the watcher at a start signal, cleared at the
// end signal.
int RepairRunningMark();
void SetRepairRunningMark(int value);

class CRepairWatcher {
public:
    CRepairWatcher() = default;
    ~CRepairWatcher();
    CRepairWatcher(const CRepairWatcher &) = delete;
    CRepairWatcher &operator=(const CRepairWatcher &) = delete;

    // Creates (or opens) the start/end event and starts the watching thread, which posts
    // 0x474 (wParam 0 start, 1 end, lParam 0, or kRepairEndedUnfinished when the followed process
    // ended mid-repair) to target. False when the event cannot be had or
    // the watcher already runs.
    bool Start(HWND target);
    // Ends the thread and waits for it; returns at once when it does not run.
    void Stop();
    bool Running() const { return static_cast<bool>(thread_); }

private:
    static DWORD Entry(void *param);
    void Run(HANDLE signal, HANDLE stop, HWND target);

    // The watching thread: made by the plug-in's own starter, not the runtime's threads layer,
    // whose per-thread records outlive the library's unload.
    UniqueHandle thread_;
    UniqueHandle stopEvent_;
};

// Signals the cancel event (created when the component has not), gives the component 100 ms to
// see it, then lets go of the handle.
void CancelRunningRepair();

}  // namespace snvo
