// Remote invocation: check, repair and delegated runs commanded by the host through a command file.
#pragma once
#include "ZelPlugin.h"

namespace snvo {
// The body of the export ZEL_RemoteInvoke: 0 accepted, -1 refused or failed, 1 module name not found.
int RemoteInvoke(InvokeMethod *method, InvokeResult *result);
}  // namespace snvo
