#include "host/SharedRuntime.h"

#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Files.h"

#include <atomic>

namespace snvo {

namespace {

// In dependency order: each one's imports are loaded before it.
constexpr const wchar_t *kRuntimeDlls[] = {L"libwinpthread-1.dll", L"libgcc_s_dw2-1.dll", L"libstdc++-6.dll"};

std::atomic<int> gRuntimePinned{0};

// The plug-in folder first; a program that carries the runtime beside itself (the test programs,
// a host built with the same runtime) serves as well.
std::wstring FindRuntimeDll(const wchar_t *name) {
    std::wstring path = PluginPath(name);
    if (FileExists(path)) return path;
    wchar_t exe[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return path;
    std::wstring beside = FolderOf(exe) + L"\\" + name;
    return FileExists(beside) ? beside : path;
}
SRWLOCK gRuntimeLock = SRWLOCK_INIT;

}  // namespace

void KeepSharedRuntimeLoaded() {
    if (gRuntimePinned.load()) return;
    AcquireSRWLockExclusive(&gRuntimeLock);
    if (!gRuntimePinned.load()) {
        for (const wchar_t *name : kRuntimeDlls) {
            std::wstring path = FindRuntimeDll(name);
            HMODULE m =
                FileExists(path) ? LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) : nullptr;
            HMODULE pinned = nullptr;
            if (!m || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, path.c_str(), &pinned))
                WriteLogF(L"The shared runtime %s cannot be loaded (error %lu); modules built on it will not load.",
                          path.c_str(), GetLastError());
        }
        gRuntimePinned = 1;
    }
    ReleaseSRWLockExclusive(&gRuntimeLock);
}

UniqueModule OpenPluginModule(const std::wstring &path) {
    KeepSharedRuntimeLoaded();
    UniqueModule m(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!m) WriteLogF(L"Cannot load the module %s (error %lu).", path.c_str(), GetLastError());
    return m;
}

}  // namespace snvo
