/*
 * Defines the shared activity flags, all starting at 0. ResetActivityFlags clears the task flags
 * and leaves the main-window and delete-confirmation flags as they are.
 */
#include "host/Flags.h"

std::atomic<int> gIsMainWndOpen{0};
std::atomic<int> gIsChecking{0};
std::atomic<int> gIsRepairing{0};
std::atomic<int> gIsUpdating{0};
std::atomic<int> gIsQuickChecking{0};
std::atomic<int> gIsLoadingReport{0};
std::atomic<int> gIsDeletingReports{0};
std::atomic<int> gIsRemoteRepairing{0};
std::atomic<int> gIsDeleteConfirmOpen{0};

namespace snvo {
void ResetActivityFlags() {
    gIsChecking = 0;
    gIsRepairing = 0;
    gIsUpdating = 0;
    gIsQuickChecking = 0;
    gIsLoadingReport = 0;
    gIsDeletingReports = 0;
    gIsRemoteRepairing = 0;
}
}  // namespace snvo
