#include "remote/RemoteInvoke.h"

namespace snvo {
int RemoteInvoke(InvokeMethod *method, InvokeResult *result) {
    if (result) result->resultCode = ZEL_INVOKE_REFUSED;
    return -1;
}
}  // namespace snvo
