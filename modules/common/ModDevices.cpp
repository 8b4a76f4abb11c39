/*
 * Lists present devices through SetupAPI and turns configuration-manager problem codes into UI
 * text. ListDevices walks one device information set and fills a DeviceInfo for each device,
 * reading string properties with DeviceProperty and class names with ClassText. ClassText keeps a
 * per-call cache keyed by class GUID, so each class is described once. ProblemText is separate and
 * reads only the UI string table.
 */
#include "ModKit.h"
#include "base/DeviceInfoSet.h"

#include <objbase.h>
#include <cfgmgr32.h>
#include <setupapi.h>

namespace snvo::mod {

namespace {

// Asks for the size first, then reads, and returns "" for non-string properties. The buffer has
// one extra zeroed wchar_t so the text stays terminated even when the stored value lacks a
// terminator.
std::wstring DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA &data, DWORD property) {
    DWORD type = 0, size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type, nullptr, 0, &size);
    if (size == 0 || (type != REG_SZ && type != REG_MULTI_SZ && type != REG_EXPAND_SZ)) return {};
    std::vector<BYTE> buf(size + sizeof(wchar_t));
    if (!SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type, buf.data(), size, nullptr)) return {};
    return Trim(FieldText(reinterpret_cast<const wchar_t *>(buf.data()), size / sizeof(wchar_t)));
}

// The cache key is the GUID's "{...}" text. An empty result is cached too, so a class without a
// description is not asked for again.
std::wstring ClassText(const GUID &guid, std::map<std::wstring, std::wstring> &cache, HDEVINFO set,
                       SP_DEVINFO_DATA &data) {
    wchar_t key[64] = {};
    StringFromGUID2(guid, key, 64);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    wchar_t text[LINE_LEN + 1] = {};
    std::wstring result;
    if (SetupDiGetClassDescriptionW(&guid, text, LINE_LEN, nullptr)) result = Trim(text);
    if (result.empty()) result = DeviceProperty(set, data, SPDRP_CLASS);
    cache[key] = result;
    return result;
}

}  // namespace

bool ListDevices(const GUID *setupClass, std::vector<DeviceInfo> &devices) {
    // A null class lists every class; either way only devices present now are returned.
    DWORD flags = DIGCF_PRESENT | (setupClass ? 0 : DIGCF_ALLCLASSES);
    UniqueDeviceInfoSet owner(SetupDiGetClassDevsW(setupClass, nullptr, nullptr, flags));
    if (!owner) {
        Log(L"SetupDiGetClassDevs failed (error %lu)", GetLastError());
        return false;
    }
    HDEVINFO set = owner.get();
    std::map<std::wstring, std::wstring> classCache;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
        DeviceInfo d;
        d.name = DeviceProperty(set, data, SPDRP_FRIENDLYNAME);
        if (d.name.empty()) d.name = DeviceProperty(set, data, SPDRP_DEVICEDESC);
        d.className = ClassText(data.ClassGuid, classCache, set, data);
        wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
        if (SetupDiGetDeviceInstanceIdW(set, &data, id, MAX_DEVICE_ID_LEN, nullptr)) d.instanceId = id;
        ULONG status = 0, problem = 0;
        if (CM_Get_DevNode_Status(&status, &problem, data.DevInst, 0) == CR_SUCCESS) {
            d.statusKnown = true;
            // A problem counts only when the node has the DN_HAS_PROBLEM flag and a nonzero code;
            // otherwise problemCode stays 0.
            d.problem = (status & DN_HAS_PROBLEM) && problem != 0;
            d.problemCode = d.problem ? problem : 0;
        }
        HKEY driver = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
        if (driver != INVALID_HANDLE_VALUE && driver) {
            UniqueHKey owner(driver);
            d.driverVersion = Trim(ReadString(driver, L"DriverVersion"));
        }
        // The instance id is the last fallback, so a device with neither a friendly name nor a
        // description is still named.
        if (d.name.empty()) d.name = d.instanceId;
        devices.push_back(std::move(d));
    }
    return true;
}

std::wstring ProblemText(ULONG code) {
    // The codes with a text of their own; the table names them "DeviceProblem<code>".
    static const ULONG kKnown[] = {1, 3, 10, 12, 14, 18, 19, 21, 22, 24, 28, 29, 31, 32, 37, 39, 43, 52};
    // A code with a text of its own, e.g. 43, maps to "DeviceProblem43". Any other code, e.g. 45,
    // goes into the generic "DeviceProblemCode" format.
    for (ULONG known : kKnown)
        if (code == known) return UiText(FormatW(L"DeviceProblem%lu", code).c_str());
    return UiFormat(L"DeviceProblemCode", static_cast<int>(code));
}

}  // namespace snvo::mod
