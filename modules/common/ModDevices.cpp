#include "ModKit.h"
#include "base/DeviceInfoSet.h"

#include <objbase.h>
#include <cfgmgr32.h>
#include <setupapi.h>

namespace snvo::mod {

namespace {

std::wstring DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA &data, DWORD property) {
    DWORD type = 0, size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type, nullptr, 0, &size);
    if (size == 0 || (type != REG_SZ && type != REG_MULTI_SZ && type != REG_EXPAND_SZ)) return {};
    std::vector<BYTE> buf(size + sizeof(wchar_t));
    if (!SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type, buf.data(), size, nullptr)) return {};
    return Trim(FieldText(reinterpret_cast<const wchar_t *>(buf.data()), size / sizeof(wchar_t)));
}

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
            d.problem = (status & DN_HAS_PROBLEM) && problem != 0;
            d.problemCode = d.problem ? problem : 0;
        }
        HKEY driver = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
        if (driver != INVALID_HANDLE_VALUE && driver) {
            UniqueHKey owner(driver);
            d.driverVersion = Trim(ReadString(driver, L"DriverVersion"));
        }
        if (d.name.empty()) d.name = d.instanceId;
        devices.push_back(std::move(d));
    }
    return true;
}

std::wstring ProblemText(ULONG code) {
    switch (code) {
        case 1:
            return L"设备未正确配置";
        case 3:
            return L"驱动程序可能已损坏";
        case 10:
            return L"设备无法启动";
        case 12:
            return L"可用资源不足";
        case 14:
            return L"需要重新启动计算机";
        case 18:
            return L"需要重新安装驱动程序";
        case 19:
            return L"注册表中的配置信息不完整或已损坏";
        case 21:
            return L"正在删除此设备";
        case 22:
            return L"设备已被禁用";
        case 24:
            return L"设备不存在或未正常工作";
        case 28:
            return L"未安装驱动程序";
        case 29:
            return L"设备已在固件中禁用";
        case 31:
            return L"设备工作不正常";
        case 32:
            return L"驱动程序服务已禁用";
        case 37:
            return L"驱动程序初始化失败";
        case 39:
            return L"驱动程序损坏或缺失";
        case 43:
            return L"设备报告了问题并已停止";
        case 52:
            return L"驱动程序未经数字签名";
        default:
            return FormatW(L"设备存在问题（代码 %lu）", code);
    }
}

}  // namespace snvo::mod
