// SnvoGeneral: the general-configuration checks "001001" (the computer's parts), "001002" (the
// system: version, browser version, page files, environment) and "001003" (name, description,
// workgroup, address). Each hands back one record.
#include <cwctype>
#include "ModKit.h"
#include "SizeText.h"

#include <initguid.h>
#include <devguid.h>
#include <functiondiscoverykeys_devpkey.h>
#include <lm.h>
#include <mmdeviceapi.h>
#include <mmsystem.h>

#include "base/Com.h"
#include "base/Win.h"

#include <algorithm>
#include <set>

using namespace snvo;
using snvo::general::SizeText;
using namespace snvo::mod;

namespace {

std::wstring NotFound() { return mod::UiText(L"GenNotFound"); }

// Skips empty parts and any part equal, ignoring case, to an earlier one, keeping the first
// spelling; {"A", "a", "", "B"} gives "A; B".
std::wstring Join(const std::vector<std::wstring> &parts, const wchar_t *separator = L"; ") {
    std::wstring out;
    std::set<std::wstring> seen;
    for (const auto &p : parts) {
        if (p.empty() || !seen.insert(Lower(p)).second) continue;
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

// Gives the names of the devices in setup class cls, or an empty list when listing fails.
std::vector<std::wstring> DeviceNames(const GUID &cls) {
    std::vector<DeviceInfo> devices;
    std::vector<std::wstring> names;
    if (ListDevices(&cls, devices))
        for (const auto &d : devices) names.push_back(d.name);
    return names;
}

// The core count is the number of subkeys under CentralProcessor, and the name comes from subkey
// "0", falling back to its Identifier. Only when no count was found and no mirror root is set does
// it ask the running system, so a redirected scan never mixes in the host's processor count.
std::wstring CpuText() {
    std::wstring name;
    int count = 0;
    if (auto key = OpenKey(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor")) {
        std::vector<std::wstring> cores = SubKeys(key.get());
        count = static_cast<int>(cores.size());
        if (auto first = OpenKey(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0")) {
            name = Trim(ReadString(first.get(), L"ProcessorNameString"));
            if (name.empty()) name = Trim(ReadString(first.get(), L"Identifier"));
        }
    }
    if (count == 0 && RegistryRoot().empty()) {
        SYSTEM_INFO si{};
        GetNativeSystemInfo(&si);
        count = static_cast<int>(si.dwNumberOfProcessors);
    }
    if (name.empty()) name = mod::UiText(L"GenUnknownCpu");
    // With a count, the count-aware "GenCpu" text gets both the name and the count; without one,
    // only the name is shown.
    return count > 0 ? mod::UiCount(L"GenCpu", count, name.c_str(), count) : name;
}

// Reports total and available physical memory of the running machine; this does not go through the
// registry mirror.
std::wstring MemoryText() {
    MEMORYSTATUSEX ms{};
    ms.dwLength = sizeof(ms);
    if (!GlobalMemoryStatusEx(&ms)) return mod::UiText(L"GenNoMemoryInfo");
    return mod::UiFormat(L"GenMemory", SizeText(ms.ullTotalPhys).c_str(), SizeText(ms.ullAvailPhys).c_str());
}

// Combines disk drive device names with the fixed volumes. Each volume is listed by letter with
// its total size, and the sizes are summed; C: at 100 GB and D: at 400 GB give a total of 500 GB.
std::wstring DiskText() {
    std::vector<std::wstring> disks = DeviceNames(GUID_DEVCLASS_DISKDRIVE);
    std::vector<std::wstring> volumes;
    uint64_t total = 0;
    wchar_t drives[512] = {};
    // Passing 511 for the 512-character buffer keeps a terminator. A result of 0 (failure) or 512
    // or more (buffer too small) skips the loop. The buffer holds zero-terminated root paths
    // followed by an empty one.
    DWORD n = GetLogicalDriveStringsW(511, drives);
    for (const wchar_t *d = drives; n && n < 512 && *d; d += wcslen(d) + 1) {
        if (GetDriveTypeW(d) != DRIVE_FIXED) continue;
        ULARGE_INTEGER size{};
        // A volume whose size cannot be read is left out of both the list and the total.
        if (!GetDiskFreeSpaceExW(d, nullptr, &size, nullptr)) continue;
        total += size.QuadPart;
        volumes.push_back(FormatW(L"%c: %s", d[0], SizeText(size.QuadPart).c_str()));
    }
    std::wstring text = Join(disks);
    if (!volumes.empty()) {
        std::wstring summary = mod::UiFormat(L"GenDiskTotal", SizeText(total).c_str(), Join(volumes, L", ").c_str());
        text = text.empty() ? summary : mod::UiFormat(L"GenDiskAndVolumes", text.c_str(), summary.c_str());
    }
    return text.empty() ? NotFound() : text;
}

// Walks the display adapters; mirroring drivers are not counted as video cards. For each adapter
// attached to the desktop, the first monitor on it is named and given the current width, height,
// colour depth and refresh rate. With no monitors found the primary screen size is used, and with
// no adapters the display device class.
void DisplayTexts(std::wstring &display, std::wstring &video) {
    std::vector<std::wstring> monitors, adapters;
    DISPLAY_DEVICEW adapter{};
    adapter.cb = sizeof(adapter);
    for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &adapter, 0); ++i) {
        if (!(adapter.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER)) adapters.push_back(Trim(adapter.DeviceString));
        if (adapter.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) {
            DISPLAY_DEVICEW monitor{};
            monitor.cb = sizeof(monitor);
            std::wstring name = EnumDisplayDevicesW(adapter.DeviceName, 0, &monitor, 0) ? Trim(monitor.DeviceString)
                                                                                        : mod::UiText(L"GenMonitor");
            if (name.empty()) name = mod::UiText(L"GenMonitor");
            DEVMODEW mode{};
            mode.dmSize = sizeof(mode);
            if (EnumDisplaySettingsW(adapter.DeviceName, ENUM_CURRENT_SETTINGS, &mode))
                name = mod::UiFormat(L"GenMonitorMode", name.c_str(), static_cast<int>(mode.dmPelsWidth),
                                     static_cast<int>(mode.dmPelsHeight), static_cast<int>(mode.dmBitsPerPel),
                                     static_cast<int>(mode.dmDisplayFrequency));
            monitors.push_back(name);
        }
        // The structure is reset and cb restored before each call, so fields from the previous
        // adapter cannot carry over.
        adapter = DISPLAY_DEVICEW{};
        adapter.cb = sizeof(adapter);
    }
    if (monitors.empty()) {
        int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        if (w > 0 && h > 0) monitors.push_back(mod::UiFormat(L"GenMonitorSize", w, h));
    }
    if (adapters.empty()) adapters = DeviceNames(GUID_DEVCLASS_DISPLAY);
    display = monitors.empty() ? NotFound() : Join(monitors);
    video = adapters.empty() ? NotFound() : Join(adapters);
}

// The names of the active audio outputs. False when the endpoint enumerator cannot be had at all
// (a system older than it), and only then does the caller ask the wave-out devices: every wave-out
// query of the multimedia library on a machine without an output keeps 12 bytes of its heap.
bool OutputEndpointNames(std::vector<std::wstring> &names) {
    // Declared first so it is destroyed last, after every ComPtr below has released its interface.
    ComScope com;
    if (!com.Usable()) return false;
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IMMDeviceEnumerator), reinterpret_cast<void **>(&enumerator))))
        return false;
    ComPtr<IMMDeviceCollection> outputs;
    UINT n = 0;
    // Once the enumerator exists, a failure to list the endpoints still returns true with no
    // names, so the wave-out fallback is not tried.
    if (FAILED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &outputs)) || FAILED(outputs->GetCount(&n)))
        return true;
    // At most 16 endpoints are read.
    for (UINT i = 0; i < n && i < 16; ++i) {
        ComPtr<IMMDevice> device;
        ComPtr<IPropertyStore> properties;
        if (FAILED(outputs->Item(i, &device)) || FAILED(device->OpenPropertyStore(STGM_READ, &properties))) continue;
        PROPVARIANT name;
        PropVariantInit(&name);
        // Only a non-null wide-string friendly name is used; PropVariantClear frees the value
        // either way.
        if (SUCCEEDED(properties->GetValue(PKEY_Device_FriendlyName, &name)) && name.vt == VT_LPWSTR && name.pwszVal)
            names.push_back(Trim(name.pwszVal));
        PropVariantClear(&name);
    }
    return true;
}

// Tries the media device class first, then the active audio endpoints, and asks the wave-out
// devices only when the endpoint enumerator itself is unavailable.
std::wstring SoundText() {
    std::vector<std::wstring> names = DeviceNames(GUID_DEVCLASS_MEDIA);
    if (names.empty() && !OutputEndpointNames(names)) {
        // Some systems list no media class; the wave-out devices still name the sound hardware.
        // The multimedia library is loaded only here, and then kept: it opens the audio driver
        // cache's registry keys when it loads and never closes them, so loading it per check (or
        // importing it, which loads it with every load of this module) costs keys on every run.
        typedef UINT(WINAPI * NumDevsFn)();
        typedef MMRESULT(WINAPI * DevCapsFn)(UINT_PTR, LPWAVEOUTCAPSW, UINT);
        HMODULE winmm = LoadLibraryW(L"winmm.dll");
        HMODULE pinned = nullptr;
        // GET_MODULE_HANDLE_EX_FLAG_PIN keeps the module loaded until the process ends, whatever
        // later unloads are requested, so the LoadLibraryW handle is not freed.
        if (winmm) GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"winmm.dll", &pinned);
        auto numDevs = snvo::GetProc<NumDevsFn>(winmm, "waveOutGetNumDevs");
        auto devCaps = snvo::GetProc<DevCapsFn>(winmm, "waveOutGetDevCapsW");
        // If either function is missing, n is 0 and no wave-out device is asked; at most 16 are
        // read.
        UINT n = numDevs && devCaps ? numDevs() : 0;
        for (UINT i = 0; i < n && i < 16; ++i) {
            WAVEOUTCAPSW caps{};
            if (devCaps(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR) names.push_back(Trim(FieldText(caps.szPname)));
        }
    }
    std::wstring text = Join(names);
    return text.empty() ? NotFound() : text;
}

// Uses each non-loopback adapter's description, or its friendly name when the description is
// empty. The network device class is used only when that gives no names.
std::wstring NetworkCardText() {
    std::vector<AdapterInfo> adapters;
    std::vector<std::wstring> names;
    if (ListAdapters(adapters))
        for (const auto &a : adapters)
            if (!a.loopback) names.push_back(a.description.empty() ? a.name : a.description);
    if (names.empty()) names = DeviceNames(GUID_DEVCLASS_NET);
    std::wstring text = Join(names);
    return text.empty() ? NotFound() : text;
}

// Lists the CD-ROM device names and attaches the letters of every CD-ROM drive as a note, e.g.
// "D:, E:". With no device names, the letters alone are shown.
std::wstring CdromText() {
    std::vector<std::wstring> names = DeviceNames(GUID_DEVCLASS_CDROM);
    std::vector<std::wstring> letters;
    wchar_t drives[512] = {};
    DWORD n = GetLogicalDriveStringsW(511, drives);
    for (const wchar_t *d = drives; n && n < 512 && *d; d += wcslen(d) + 1)
        if (GetDriveTypeW(d) == DRIVE_CDROM) letters.push_back(FormatW(L"%c:", d[0]));
    std::wstring text = Join(names);
    if (!letters.empty()) {
        std::wstring drivesText = mod::UiFormat(L"GenCdromLetters", Join(letters, L", ").c_str());
        text = text.empty() ? drivesText : mod::WithNote(text, drivesText);
    }
    return text.empty() ? NotFound() : text;
}

// Mouse device names come first. Without them, system metrics tell whether a mouse is present and
// how many buttons it has.
std::wstring MouseText() {
    std::wstring text = Join(DeviceNames(GUID_DEVCLASS_MOUSE));
    if (!text.empty()) return text;
    if (!GetSystemMetrics(SM_MOUSEPRESENT)) return NotFound();
    int buttons = GetSystemMetrics(SM_CMOUSEBUTTONS);
    return buttons > 0 ? mod::UiCount(L"GenMouseButtons", buttons, buttons) : mod::UiText(L"GenMouse");
}

// Builds the product name, the service pack and "version.build" from the CurrentVersion key;
// CurrentVersion 6.1 with build 7601 gives a version note of 6.1.7601. GetVersionExW is used only
// when the registry gave no version and no mirror root is set. The product defaults to "Windows".
std::wstring OsText() {
    std::wstring product, csd, version, build;
    if (auto key = OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion")) {
        product = Trim(ReadString(key.get(), L"ProductName"));
        csd = Trim(ReadString(key.get(), L"CSDVersion"));
        version = Trim(ReadString(key.get(), L"CurrentVersion"));
        build = Trim(ReadString(key.get(), L"CurrentBuildNumber"));
        if (build.empty()) build = Trim(ReadString(key.get(), L"CurrentBuild"));
    }
    if (version.empty() && RegistryRoot().empty()) {
        OSVERSIONINFOW vi{};
        vi.dwOSVersionInfoSize = sizeof(vi);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (GetVersionExW(&vi)) {
#pragma GCC diagnostic pop
            version = FormatW(L"%lu.%lu", vi.dwMajorVersion, vi.dwMinorVersion);
            build = FormatW(L"%lu", vi.dwBuildNumber);
            if (csd.empty()) csd = vi.szCSDVersion;
        }
    }
    std::wstring text = product.empty() ? std::wstring(L"Windows") : product;
    if (!csd.empty()) text += L" " + csd;
    if (!version.empty())
        text = mod::WithNote(text,
                             mod::UiFormat(L"GenVersion", (build.empty() ? version : version + L"." + build).c_str()));
    return text;
}

std::wstring IeVersionText() {
    if (auto key = OpenKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer")) {
        // Newer versions keep the real number in svcVersion and a fixed "9.11..." in Version.
        std::wstring v = Trim(ReadString(key.get(), L"svcVersion"));
        // A missing key or empty values fall through to TextNotInstalled.
        if (v.empty()) v = Trim(ReadString(key.get(), L"Version"));
        if (!v.empty()) return v;
    }
    return mod::UiText(L"TextNotInstalled");
}

// One page-file entry: "C:\pagefile.sys 1024 2048", "?:\pagefile.sys" or "C:\pagefile.sys".
bool ParsePageFile(const std::wstring &entry, std::wstring &drive, int64_t &initial, int64_t &maximum) {
    std::wstring e = Trim(entry);
    if (e.empty()) return false;
    // Splits on spaces; runs of spaces give no empty tokens.
    std::vector<std::wstring> tokens;
    size_t p = 0;
    while (p < e.size()) {
        while (p < e.size() && e[p] == L' ') ++p;
        size_t b = p;
        while (p < e.size() && e[p] != L' ') ++p;
        if (p > b) tokens.push_back(e.substr(b, p - b));
    }
    // A path with spaces: the last two tokens are sizes only when both are numbers.
    auto isNumber = [](const std::wstring &t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    };
    initial = maximum = 0;
    // "C:\pagefile.sys 1024 2048" gives the tokens path, 1024 and 2048, so initial is 1024 and
    // maximum 2048. With fewer than three tokens, or a non-numeric tail, both sizes stay 0.
    if (tokens.size() >= 3 && isNumber(tokens[tokens.size() - 1]) && isNumber(tokens[tokens.size() - 2])) {
        initial = _wtoi64(tokens[tokens.size() - 2].c_str());
        maximum = _wtoi64(tokens[tokens.size() - 1].c_str());
    }
    // The drive is the first two characters when the second is ':', so "?:\pagefile.sys" gives
    // "?:". Otherwise it is only the first character.
    drive = e.size() >= 2 && e[1] == L':' ? e.substr(0, 2) : e.substr(0, 1);
    return true;
}

// Frees the whole 001002 result: the page-file list through FreeRecords, each environment record
// together with its value, and then the record itself. A null record is ignored.
void FreeSystemRecord(SNVO_SYSTEM_RECORD *r) {
    if (!r) return;
    FreeRecords(r->pageFiles);
    for (SNVO_ENVVAR_RECORD *e = r->envVars; e;) {
        SNVO_ENVVAR_RECORD *next = e->next;
        free(e->value);
        free(e);
        e = next;
    }
    free(r);
}

// Reads the server comment value. It is empty when the key or the value is absent, and the caller
// then shows TextNotSet.
std::wstring ComputerDescription() {
    if (auto key = OpenKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Parameters"))
        return Trim(ReadString(key.get(), L"srvcomment"));
    return {};
}

// Join information comes first: a domain member is shown through GenDomain, and a workgroup name
// as is. The name is copied before its buffer is freed. Otherwise the workstation's LAN group is
// used, and finally GenNoWorkgroup.
std::wstring WorkgroupText() {
    LPWSTR name = nullptr;
    NETSETUP_JOIN_STATUS status = NetSetupUnknownStatus;
    if (NetGetJoinInformation(nullptr, &name, &status) == NERR_Success && name) {
        std::wstring text = name;
        NetApiBufferFree(name);
        if (status == NetSetupDomainName) return mod::UiFormat(L"GenDomain", text.c_str());
        if (!text.empty()) return text;
    }
    WKSTA_INFO_100 *info = nullptr;
    if (NetWkstaGetInfo(nullptr, 100, reinterpret_cast<LPBYTE *>(&info)) == NERR_Success && info) {
        std::wstring text = info->wki100_langroup ? info->wki100_langroup : L"";
        NetApiBufferFree(info);
        if (!text.empty()) return text;
    }
    return mod::UiText(L"GenNoWorkgroup");
}

// Collects the non-loopback IPv4 addresses with their "/prefix" removed, drops duplicates and
// joins them with ", ".
std::wstring IpText() {
    std::vector<AdapterInfo> adapters;
    std::vector<std::wstring> ips;
    if (ListAdapters(adapters))
        for (const auto &a : adapters) {
            if (a.loopback) continue;
            for (const auto &addr : a.addresses) ips.push_back(addr.substr(0, addr.find(L'/')));
        }
    std::wstring text = Join(ips, L", ");
    return text.empty() ? mod::UiText(L"GenNoIp") : text;
}

}  // namespace

// Builds one SNVO_PC_RECORD with nine text fields and reports a count of 9; the record is released
// with Release001001. Both outputs are reset first, so a failure after that point leaves null and
// 0. Returns -1 when result or count is null or the record cannot be allocated. progress gets a
// message before each group of queries.
SNVO_MODULE_EXPORT int __cdecl Check001001(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"001001", result, count, [&]() -> int {
        if (!result || !count) return -1;
        *result = nullptr;
        *count = 0;
        auto *r = NewRecord<SNVO_PC_RECORD>();
        if (!r) return -1;
        Progress p(progress);
        p.Report(mod::UiText(L"ProgressCpuMemory"));
        CopyField(r->cpu, CpuText());
        CopyField(r->memory, MemoryText());
        p.Report(mod::UiText(L"ProgressDisks"));
        CopyField(r->hardDisk, DiskText());
        p.Report(mod::UiText(L"ProgressDisplay"));
        std::wstring display, video;
        DisplayTexts(display, video);
        CopyField(r->display, display);
        CopyField(r->videoCard, video);
        p.Report(mod::UiText(L"ProgressOtherDevices"));
        CopyField(r->soundCard, SoundText());
        CopyField(r->networkCard, NetworkCardText());
        CopyField(r->cdrom, CdromText());
        CopyField(r->mouse, MouseText());
        *result = r;
        *count = 9;
        return 0;
    });
}

SNVO_MODULE_EXPORT void __cdecl Release001001(void *result) { free(result); }

// Names under which programs keep passwords, tokens and keys.
static bool LooksLikeSecret(const std::wstring &name) {
    std::wstring upper = name;
    for (auto &c : upper) c = static_cast<wchar_t>(towupper(c));
    for (const wchar_t *word : {L"PASSWORD", L"PASSWD", L"PWD", L"SECRET", L"TOKEN", L"CREDENTIAL", L"API_KEY",
                                L"APIKEY", L"PRIVATE_KEY", L"ACCESS_KEY", L"AUTH"}) {
        if (upper.find(word) != std::wstring::npos && upper != L"OLDPWD" && upper != L"PWD") return true;
    }
    return false;
}

// Builds the system record: OS and browser text, a linked list of page files and a linked list of
// environment variables. The reported count is 3 plus the number of variables. Allocation failures
// inside either list end that list but still return the record.
SNVO_MODULE_EXPORT int __cdecl Check001002(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"001002", result, count, [&]() -> int {
        if (!result || !count) return -1;
        *result = nullptr;
        *count = 0;
        auto *r = NewRecord<SNVO_SYSTEM_RECORD>();
        if (!r) return -1;
        Progress p(progress);
        p.Report(mod::UiText(L"ProgressOs"));
        CopyField(r->os, OsText());
        CopyField(r->ieVersion, IeVersionText());

        p.Report(mod::UiText(L"ProgressVirtualMemory"));
        // pageTail always points at the next link to fill, so each append is constant-time and
        // keeps the registry's order.
        SNVO_PAGEFILE_RECORD **pageTail = &r->pageFiles;
        if (auto key = OpenKey(HKEY_LOCAL_MACHINE,
                               L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management")) {
            RegValue v;
            if (ReadValue(key.get(), L"PagingFiles", v) && (v.type == REG_MULTI_SZ || v.type == REG_SZ)) {
                // A multi-string keeps its inner terminators; a plain string ends at its first one.
                const auto *chars = reinterpret_cast<const wchar_t *>(v.data.data());
                std::wstring all = v.type == REG_MULTI_SZ ? std::wstring(chars, v.data.size() / 2)
                                                          : FieldText(chars, v.data.size() / 2);
                size_t start = 0;
                // Each '\0'-separated entry is parsed. Empty entries, including the multi-string's
                // closing terminator, are skipped because ParsePageFile returns false on them.
                while (start < all.size()) {
                    size_t end = all.find(L'\0', start);
                    if (end == std::wstring::npos) end = all.size();
                    std::wstring drive;
                    int64_t initial = 0, maximum = 0;
                    if (ParsePageFile(all.substr(start, end - start), drive, initial, maximum)) {
                        auto *pf = NewRecord<SNVO_PAGEFILE_RECORD>();
                        // The pages already linked stay in the record; only the rest of the list
                        // is lost.
                        if (!pf) break;
                        CopyField(pf->drive, drive);
                        pf->initialSize = initial;
                        pf->maximumSize = maximum;
                        *pageTail = pf;
                        pageTail = &pf->next;
                    }
                    start = end + 1;
                }
            }
        }

        p.Report(mod::UiText(L"ProgressEnvironment"));
        SNVO_ENVVAR_RECORD **envTail = &r->envVars;
        int vars = 0;
        // The block is one buffer of "name=value" strings ending in an empty string. It is freed
        // only after every name and value has been copied.
        if (wchar_t *block = GetEnvironmentStringsW()) {
            for (const wchar_t *e = block; *e; e += wcslen(e) + 1) {
                // "=C:=C:\..." entries are the per-drive current folders, not variables.
                if (e[0] == L'=') continue;
                const wchar_t *eq = wcschr(e, L'=');
                // An entry without '=' uses its whole text as the name, and no value is set.
                std::wstring name = eq ? std::wstring(e, eq - e) : std::wstring(e);
                auto *ev = NewRecord<SNVO_ENVVAR_RECORD>();
                if (!ev) break;
                CopyField(ev->name, name);
                // Reports are kept, copied and sent on: a value that looks like a credential is
                // shown only as present, never in the clear.
                if (eq) ev->value = _wcsdup(LooksLikeSecret(name) ? L"******" : eq + 1);
                *envTail = ev;
                envTail = &ev->next;
                ++vars;
            }
            FreeEnvironmentStringsW(block);
        }
        *result = r;
        *count = 3 + vars;
        return 0;
    });
}

SNVO_MODULE_EXPORT void __cdecl Release001002(void *result) {
    FreeSystemRecord(static_cast<SNVO_SYSTEM_RECORD *>(result));
}

// Fills the computer name, the description, the workgroup or domain, and the IP list; the count is
// 4 on success. Outputs are reset before any work, as in the other checks.
SNVO_MODULE_EXPORT int __cdecl Check001003(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"001003", result, count, [&]() -> int {
        if (!result || !count) return -1;
        *result = nullptr;
        *count = 0;
        auto *r = NewRecord<SNVO_NETINFO_RECORD>();
        if (!r) return -1;
        Progress p(progress);
        p.Report(mod::UiText(L"ProgressNetworkIdentity"));
        // The buffer is one character larger than the size passed, so it stays terminated. If
        // GetComputerNameW fails, computerName is left unset.
        wchar_t name[MAX_COMPUTERNAME_LENGTH + 2] = {};
        DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
        if (GetComputerNameW(name, &size)) CopyField(r->computerName, name);
        std::wstring description = ComputerDescription();
        CopyField(r->description, description.empty() ? mod::UiText(L"TextNotSet") : description);
        CopyField(r->workgroup, WorkgroupText());
        CopyField(r->ipAddress, IpText());
        *result = r;
        *count = 4;
        return 0;
    });
}

SNVO_MODULE_EXPORT void __cdecl Release001003(void *result) { free(result); }
