// SnvoHardware: the devices of the machine ("002001") and those with a problem ("002002"), from
// the present devices that SetupAPI lists and the configuration manager's status of each.
#include "ModKit.h"

using namespace snvo;
using namespace snvo::mod;

namespace {

// Shared body of both device checks. With onlyProblems set, only devices flagged with a problem
// become records, but unknown statuses are still counted over every listed device. It returns -1
// only for null out pointers or a failed allocation.
int CheckDevices(void **result, SnvoProgressFn progress, int *count, bool onlyProblems) {
    if (!result || !count) return -1;
    *result = nullptr;
    *count = 0;
    Progress p(progress);
    p.Report(mod::UiText(L"ProgressDevices"));
    std::vector<DeviceInfo> devices;
    if (!ListDevices(nullptr, devices)) {
        // No device list at all: one record saying so, never a failed check.
        auto *r = NewRecord<SNVO_HARDWARE_RECORD>();
        if (!r) return -1;
        CopyField(r->name, mod::UiText(L"HwDevices"));
        CopyField(r->value, mod::UiText(L"HwNoDeviceList"));
        *result = r;
        return 0;
    }
    RecordList<SNVO_HARDWARE_RECORD> list;
    int unknownStatus = 0;
    for (const auto &d : devices) {
        if (!d.statusKnown) ++unknownStatus;
        if (onlyProblems && !d.problem) continue;
        // A true Tick ends the loop early, and the records made so far are still returned with
        // success.
        if (p.Tick(mod::UiText(L"ProgressDrivers"))) break;
        auto *r = list.Add();
        if (!r) break;
        CopyField(r->name, d.className.empty() ? mod::UiText(L"HwOtherDevice") : d.className);
        // The value is the device name, then a driver-version note if there is one, then the
        // problem text for problem devices, each added through WithNote in that order.
        std::wstring value = d.name;
        if (!d.driverVersion.empty())
            value = mod::WithNote(value, mod::UiFormat(L"HwDriverVersion", d.driverVersion.c_str()));
        if (d.problem) value = mod::WithNote(value, ProblemText(d.problemCode));
        CopyField(r->value, value);
        CopyField(r->innerid, d.instanceId);
        // A flag of 1 marks a problem device and 0 marks any other.
        r->flag = d.problem ? 1 : 0;
    }
    // Unknown statuses are only logged. The count is then set to the number of devices listed, not
    // the number of records made: 40 devices with 2 problems under onlyProblems give two records
    // and a count of 40.
    if (unknownStatus > 0)
        Log(L"the configuration manager gave no status for %d of %u devices", unknownStatus,
            static_cast<unsigned>(devices.size()));
    *count = static_cast<int>(devices.size());
    *result = list.Release();
    return 0;
}

}  // namespace

// Both device checks pass through CheckExport under their own id; 002001 reports every device and
// 002002 only the problem devices.
SNVO_MODULE_EXPORT int __cdecl Check002001(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"002001", result, count, [&]() -> int { return CheckDevices(result, progress, count, false); });
}
SNVO_MODULE_EXPORT void __cdecl Release002001(void *result) {
    FreeRecords(static_cast<SNVO_HARDWARE_RECORD *>(result));
}

SNVO_MODULE_EXPORT int __cdecl Check002002(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"002002", result, count, [&]() -> int { return CheckDevices(result, progress, count, true); });
}
SNVO_MODULE_EXPORT void __cdecl Release002002(void *result) {
    FreeRecords(static_cast<SNVO_HARDWARE_RECORD *>(result));
}
