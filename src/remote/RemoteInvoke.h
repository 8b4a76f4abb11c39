// Remote invocation: check, repair and delegated runs commanded by the host through a command
// file. The call returns at once; the work runs on a thread of its own and its result files are
// handed to the host through the helper table's pfnSetRemoteResult.
#pragma once
#include "ZelPlugin.h"
#include "engine/Catalog.h"

#include <string>

namespace snvo {

// The body of the export ZEL_RemoteInvoke: 0 accepted, -1 refused or failed, 1 module name not found.
int RemoteInvoke(InvokeMethod *method, InvokeResult *result);
// Command files whose "version" starts with "1": check and repair runs.
int RemoteInvokeEx(InvokeMethod *method, InvokeResult *result);

// "005004-1-2/006003/": each PID's id, "-" and the id of each of its CIDs, then "/".
std::wstring BuildRepairCommand(const PidEntry *first);

// Handed by address to remote-command modules and copied into each check hand-back (8 at load).
int RemoteStatus();

}  // namespace snvo
