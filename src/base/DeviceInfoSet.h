// The owner of a SetupAPI device information set (apart from Win.h: setupapi.h brings in the
// common controls' header, which most files have no use for).
#pragma once
#include <windows.h>
#include <setupapi.h>

#include "base/Win.h"

namespace snvo {

struct DeviceInfoSetTraits {
    using Handle = HDEVINFO;
    static HDEVINFO Invalid() { return INVALID_HANDLE_VALUE; }
    static void Free(HDEVINFO h) { SetupDiDestroyDeviceInfoList(h); }
};
using UniqueDeviceInfoSet = ScopedHandle<DeviceInfoSetTraits>;

}  // namespace snvo
