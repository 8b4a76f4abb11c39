/*
 * Resolves the plug-in folder. A test override wins when one is set; otherwise the folder of the
 * module that holds this code is used, computed on first use and cached.
 */
#include "host/PluginPaths.h"

#include "platform/Encoding.h"

#include <windows.h>

#include <mutex>

namespace snvo {

namespace {
std::mutex gOverrideLock;
std::wstring gOverride;

std::wstring ModuleFolder() {
    HMODULE self = nullptr;
    // The module is looked up by the address of one of its own functions, so this gives the
    // library's folder rather than the host executable's; the reference count is left unchanged.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ModuleFolder), &self);
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    std::wstring p(path, n);
    size_t cut = p.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring() : p.substr(0, cut + 1);
}
}  // namespace

std::wstring GetPluginFolder() {
    {
        std::lock_guard<std::mutex> lock(gOverrideLock);
        // The override is checked under the lock on every call, so setting or clearing it takes
        // effect at once.
        if (!gOverride.empty()) return gOverride;
    }
    static const std::wstring folder = ModuleFolder();
    return folder;
}

void GetPluginFolder(wchar_t *buffer260) { CopyBounded(buffer260, MAX_PATH, GetPluginFolder().c_str()); }

std::wstring PluginPath(const std::wstring &relative) { return GetPluginFolder() + relative; }

void SetPluginFolderOverride(const std::wstring &folder) {
    std::lock_guard<std::mutex> lock(gOverrideLock);
    gOverride = folder;
    // A trailing backslash is added so PluginPath can append relative paths directly.
    if (!gOverride.empty() && gOverride.back() != L'\\') gOverride += L'\\';
}

}  // namespace snvo
