#include "host/SharedRuntime.h"

#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Files.h"

#include <atomic>

namespace snvo {

namespace {

// In dependency order: each one's imports are loaded before it. The names are ours
// (cmake/SnvoRuntime.cmake), so no other program's runtime of the common name is taken for them.
constexpr const wchar_t *kRuntimeDlls[] = {L"snvo-winpthread.dll", L"snvo-gcc_s_dw2.dll", L"snvo-stdc++.dll"};

// System libraries a check module needs on every run and the plug-in itself does not import. The
// device-setup library, loaded and freed with the hardware module on each run, leaves a 1,024-byte
// block behind every time; kept loaded, it allocates that block once.
constexpr const wchar_t *kKeptSystemDlls[] = {L"setupapi.dll"};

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
        for (const wchar_t *name : kKeptSystemDlls) {
            HMODULE pinned = nullptr;
            if (!LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) ||
                !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &pinned))
                WriteLogF(L"The system library %s cannot be kept loaded (error %lu).", name, GetLastError());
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
