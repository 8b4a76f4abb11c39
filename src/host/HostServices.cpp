/*
 * Connects the plug-in to host services in two ways: the helper table and notify callback that the
 * host hands over, and functions looked up by name in host libraries. StoreHelperFunctions writes
 * the table under an exclusive lock, and every reader takes a whole copy through HelperTable under
 * a shared lock, so no reader sees a half-written table. Each service checks its table entry or
 * looked-up function first and returns an empty, false or -1 result when it is absent.
 */
#include "host/HostServices.h"

#include "base/Registry.h"
#include "base/Encoding.h"
#include "base/Win.h"

#include <atomic>
#include <cstring>

HelperFunctions gHlperFunc = {};

namespace snvo {

namespace {
// Atomic, so NotifyHost can read the callback on any thread while SetNotifyCallback replaces it;
// while it is null, notifications are dropped.
std::atomic<NotifyCallback> gNotify{nullptr};

constexpr wchar_t kAssistPluginId[] = L"E19A4C2B7D3F4E8A96B1C05D2F7E3A48";

// Keeps the executable's path up to and including its last backslash, so a library name can be
// appended directly; a path with no backslash gives an empty folder.
std::wstring HostExeFolder() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    size_t cut = p.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring() : p.substr(0, cut + 1);
}
}  // namespace

namespace {
// The host replaces the table on its user-interface thread while workers call through it: every
// use takes one copy under this lock, then tests and calls the entries of that copy.
SRWLOCK gHelperLock = SRWLOCK_INIT;
}  // namespace

void StoreHelperFunctions(const HelperFunctions *table) {
    if (!table) return;
    AcquireSRWLockExclusive(&gHelperLock);
    // The whole table is overwritten at once, and a null table is ignored, which leaves the
    // previous copy in place.
    std::memcpy(&gHlperFunc, table, sizeof(HelperFunctions));
    ReleaseSRWLockExclusive(&gHelperLock);
}

HelperFunctions HelperTable() {
    AcquireSRWLockShared(&gHelperLock);
    // The copy is taken under the shared lock, so the caller can test and call its entries after
    // the lock is released.
    HelperFunctions copy = gHlperFunc;
    ReleaseSRWLockShared(&gHelperLock);
    return copy;
}

void SetNotifyCallback(NotifyCallback cb) { gNotify = cb; }

void NotifyHost(int code) {
    NotifyCallback cb = gNotify.load();
    if (cb) cb(code);
}

bool HostOffersGetPluginInfo() { return HelperTable().pfnGetPluginInfo != nullptr; }

bool HostOffersSetRemoteResult() { return HelperTable().pfnSetRemoteResult != nullptr; }

int HostGetPluginMainFile(const wchar_t *pluginId, std::wstring &mainFile) {
    mainFile.clear();
    HelperFunctions table = HelperTable();
    // -1 means the service is absent, which keeps it apart from the host's own nonzero results.
    if (!table.pfnGetPluginInfo) return -1;
    ZelInstalledPlugin info;
    // The record is zeroed so that fields the host does not fill read as empty text.
    std::memset(&info, 0, sizeof(info));
    int r = table.pfnGetPluginInfo(pluginId, &info);
    if (r == 0) mainFile = FieldText(info.mainFile);
    return r;
}

std::wstring HostGetUserId() {
    HelperFunctions table = HelperTable();
    if (!table.pfnGetUserInfo) return {};
    ZelUserInfo info;
    std::memset(&info, 0, sizeof(info));
    // The return value is not checked; if the host fills nothing, the zeroed record gives an empty
    // identifier.
    table.pfnGetUserInfo(0, &info);
    return FieldText(info.userId);
}

bool HostSetRemoteResult(InvokeMethod *method, InvokeResult *result) {
    HelperFunctions table = HelperTable();
    if (!table.pfnSetRemoteResult) return false;
    table.pfnSetRemoteResult(method, result);
    return true;
}

bool EnumInstalledPlugins(std::vector<InstalledPlugin> &out) {
    typedef int(__cdecl * FirstFn)(HANDLE *, ZelInstalledPlugin *, int);
    typedef int(__cdecl * NextFn)(HANDLE, ZelInstalledPlugin *);
    typedef int(__cdecl * CloseFn)(HANDLE);
    out.clear();
    // The library is loaded by bare name, so the system search order picks the copy; UniqueModule
    // frees it on every return path.
    UniqueModule lib(LoadLibraryW(L"Plumex.dll"));
    if (!lib) return false;
    auto first = snvo::GetProc<FirstFn>(lib.get(), "ZEL_GetFirstInstalledPluginEx");
    auto next = snvo::GetProc<NextFn>(lib.get(), "ZEL_GetNextInstalledPlugin");
    auto close = snvo::GetProc<CloseFn>(lib.get(), "ZEL_CloseInstalledHandle");
    if (!first || !next || !close) return false;
    HANDLE handle = nullptr;
    ZelInstalledPlugin info;
    std::memset(&info, 0, sizeof(info));
    // Enumeration stops at the first nonzero result, and the record is zeroed after each entry so
    // the next call fills a clean record.
    for (int r = first(&handle, &info, 0); r == 0; r = next(handle, &info)) {
        out.push_back({FieldText(info.id), FieldText(info.mainFile)});
        std::memset(&info, 0, sizeof(info));
    }
    close(handle);
    return true;
}

std::wstring HostInstallFolder() {
    std::wstring folder;
    // The machine root is tried before the user root, and the first read that succeeds with
    // non-empty text wins.
    for (const wchar_t *root : {L"HKEY_LOCAL_MACHINE\\", L"HKEY_CURRENT_USER\\"}) {
        wchar_t buffer[MAX_PATH] = {};
        if (ReadRegistryString((std::wstring(root) + kHostInstallKey + L"\\path").c_str(), buffer, sizeof(buffer)) ==
                0 &&
            buffer[0]) {
            folder = buffer;
            break;
        }
    }
    // The trailing backslash lets callers append a library name directly, as in folder + library.
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    return folder;
}

int HostIsPluginInstalled(const wchar_t *pluginId) {
    typedef int(__cdecl * Fn)(const wchar_t *, int);
    std::wstring folder = HostInstallFolder();
    if (folder.empty()) return -1;
    auto f = LoadFunction<Fn>((folder + L"Plumex.dll").c_str(), "ZEL_IsPluginInstalled");
    if (!f.fn) return -1;
    // Any nonzero answer becomes 1, so callers see only -1, 0 or 1.
    return f.fn(pluginId, 0) != 0 ? 1 : 0;
}

int HostDownloadAndInstallPlugin(const wchar_t *pluginId, ZelInstallProgressFn progress, HWND window) {
    typedef int(__cdecl * Fn)(const wchar_t *, int, int, int, ZelInstallProgressFn, HWND);
    std::wstring folder = HostInstallFolder();
    if (folder.empty()) return -1;
    auto f = LoadFunction<Fn>((folder + L"Plumex.dll").c_str(), "ZEL_DownloadAndInstallPlugin");
    if (!f.fn) return -1;
    // The identifier is copied into a writable buffer of 264 characters, bounded by CopyBounded,
    // before it is passed to the library.
    wchar_t id[264] = {};
    CopyBounded(id, 264, pluginId);
    return f.fn(id, 0, 0, 0, progress, window);
}

bool HostSendAssistMsg(const std::wstring &pluginName) {
    typedef int(__cdecl * Fn)(const wchar_t *, const wchar_t *, const wchar_t *, const wchar_t *, const wchar_t *);
    // The assistance session the call starts lives in the library: it stays loaded, taken once
    // however often the button is pressed or the plug-in is loaded again.
    const std::wstring path = HostExeFolder() + L"Linvor.Dll";
    // An already loaded copy is reused; the handle is never freed, so the library stays loaded.
    HMODULE library = GetModuleHandleW(path.c_str());
    if (!library) library = LoadLibraryW(path.c_str());
    auto fn = GetProc<Fn>(library, "ZEL_SendAssistMsg");
    if (!fn) return false;
    fn(kAssistPluginId, pluginName.c_str(), L"", pluginName.c_str(), pluginName.c_str());
    return true;
}

std::wstring HostGetHelpUrl(int topic) {
    typedef int(__cdecl * Fn)(const wchar_t *, wchar_t *, int);
    auto f = LoadFunction<Fn>((HostExeFolder() + L"Querel.dll").c_str(), "QRLGetHelpUrl");
    if (!f.fn) return {};
    wchar_t url[1024] = {};
    std::wstring topicText = std::to_wstring(topic);
    // A zero return means the topic has no address, and it gives an empty result.
    if (!f.fn(topicText.c_str(), url, 1024)) return {};
    // Termination is forced in case the library fills all 1024 characters.
    url[1023] = L'\0';
    return url;
}

}  // namespace snvo
