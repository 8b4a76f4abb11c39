/*
 * Finds the plug-in folder from the path of the binary holding this code and caches it under one
 * lock. SetPluginFolderLevels sets how many folders to cut, and a test override, when set, wins
 * over the cache. The cache is dropped only when the level count changes.
 */
#include "base/PluginPaths.h"

#include "base/Encoding.h"

#include "base/Win.h"

#include <windows.h>

#include <mutex>

namespace snvo {

namespace {
// Plain data only: the base is linked into binaries on two C++ runtimes, and nothing here may need
// a destructor that runs at unload.
SrwLock gLock;
wchar_t gOverride[MAX_PATH] = {};
wchar_t gFolder[MAX_PATH] = {};
bool gFolderKnown = false;
int gLevels = 0;

std::wstring FolderOfBinary(int levels) {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&FolderOfBinary), &self);
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    std::wstring p(path, n);
    for (int i = 0; i <= levels; ++i) {
        size_t cut = p.find_last_of(L'\\');
        if (cut == std::wstring::npos) return {};
        p.resize(cut);
    }
    return p + L"\\";
}
}  // namespace

std::wstring GetPluginFolder() {
    std::lock_guard<SrwLock> lock(gLock);
    if (gOverride[0]) return gOverride;
    // An empty result is cached too, until the level count changes.
    if (!gFolderKnown) {
        CopyBounded(gFolder, MAX_PATH, FolderOfBinary(gLevels).c_str());
        gFolderKnown = true;
    }
    return gFolder;
}

void GetPluginFolder(wchar_t *buffer260) { CopyBounded(buffer260, MAX_PATH, GetPluginFolder().c_str()); }

std::wstring PluginPath(const std::wstring &relative) { return GetPluginFolder() + relative; }

void SetPluginFolderLevels(int levelsAboveBinary) {
    std::lock_guard<SrwLock> lock(gLock);
    if (levelsAboveBinary < 0) levelsAboveBinary = 0;
    if (levelsAboveBinary == gLevels) return;
    gLevels = levelsAboveBinary;
    gFolderKnown = false;
}

void SetPluginFolderOverride(const std::wstring &folder) {
    std::wstring f = folder;
    if (!f.empty() && f.back() != L'\\') f += L'\\';
    std::lock_guard<SrwLock> lock(gLock);
    CopyBounded(gOverride, MAX_PATH, f.c_str());
}

}  // namespace snvo
