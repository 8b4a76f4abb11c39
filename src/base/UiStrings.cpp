#include "base/UiStrings.h"

#include "base/PluginPaths.h"
#include "base/Encoding.h"

#include "base/Win.h"

#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>

namespace snvo {

namespace {
constexpr wchar_t kSection[] = L"SnvoMain";
constexpr size_t kTextChars = 1024;
std::atomic<int> gUseCount{0};

std::wstring TablePath() { return PluginPath(L"common\\config\\Resource.ini"); }

// Texts already read, valid while the file keeps its path, size and time of last write. A report
// asks for the same few keys once per check, and parsing the file each time was most of a
// writer's cost; an edited Resource.ini still shows at once.
struct TextCache {
    SrwLock lock;
    std::wstring path;
    FILETIME written{};
    ULONGLONG size = ~0ULL;
    bool exists = false;
    std::map<std::wstring, std::wstring> texts;
} gCache;

bool SameFile(const std::wstring &path, const WIN32_FILE_ATTRIBUTE_DATA &d, bool exists) {
    ULONGLONG size = (static_cast<ULONGLONG>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    return gCache.path == path && gCache.exists == exists &&
           (!exists || (gCache.size == size && CompareFileTime(&gCache.written, &d.ftLastWriteTime) == 0));
}
}  // namespace

void UiStringsLoad() {
    if (gUseCount.load() >= 1) return;
    ++gUseCount;
}

void UiStringsRelease() { --gUseCount; }

int UiStringsUseCount() { return gUseCount.load(); }

// The profile functions read a UTF-16 file with a byte-order mark as Unicode, so the shipped
// table can hold Chinese whatever the ANSI code page is.
std::wstring UiText(const wchar_t *key) {
    if (!key) return {};
    std::wstring path = TablePath();
    WIN32_FILE_ATTRIBUTE_DATA d{};
    bool exists = GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d) != 0;
    std::lock_guard<SrwLock> guard(gCache.lock);
    if (!SameFile(path, d, exists)) {
        gCache.texts.clear();
        gCache.path = path;
        gCache.exists = exists;
        gCache.size = (static_cast<ULONGLONG>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
        gCache.written = d.ftLastWriteTime;
    }
    auto found = gCache.texts.find(key);
    if (found != gCache.texts.end()) return found->second;
    wchar_t buffer[kTextChars] = {};
    DWORD n = GetPrivateProfileStringW(kSection, key, key, buffer, kTextChars, path.c_str());
    std::wstring text(buffer, n);
    gCache.texts.emplace(key, text);
    return text;
}

std::string UiTextA(const char *key) {
    if (!key) return {};
    std::wstring wide = UiText(AnsiToWide(key).c_str());
    return WideToAnsiLimited(wide, kTextChars - 1);
}

}  // namespace snvo
