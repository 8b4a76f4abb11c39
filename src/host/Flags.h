// The activity flags: set by the starter of a task, cleared at its end, read by the busy query
// and by starters that refuse to run beside another task. Written and read from several threads.
#pragma once
#include <atomic>

extern std::atomic<int> gIsMainWndOpen;
extern std::atomic<int> gIsChecking;
extern std::atomic<int> gIsRepairing;
extern std::atomic<int> gIsUpdating;
extern std::atomic<int> gIsQuickChecking;
extern std::atomic<int> gIsLoadingReport;
extern std::atomic<int> gIsDeletingReports;
extern std::atomic<int> gIsRemoteRepairing;
extern std::atomic<int> gIsDeleteConfirmOpen;

namespace snvo {
// Clears the seven flags that follow gIsMainWndOpen (at load and on Initialize).
void ResetActivityFlags();
}  // namespace snvo
