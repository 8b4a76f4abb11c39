#include "host/UiStrings.h"

#include "host/PluginPaths.h"
#include "platform/Encoding.h"

#include <windows.h>

#include <atomic>

namespace snvo {

namespace {
constexpr wchar_t kSection[] = L"SnvoMain";
constexpr size_t kTextChars = 1024;
std::atomic<int> gUseCount{0};

std::wstring TablePath() { return PluginPath(L"common\\config\\Resource.ini"); }
}  // namespace

void UiStringsLoad() {
    if (gUseCount.load() >= 1) return;
    ++gUseCount;
}

void UiStringsRelease() { --gUseCount; }

int UiStringsUseCount() { return gUseCount.load(); }

// The file is read on every call (nothing cached), so an edited Resource.ini shows at once.
// The profile functions read a UTF-16 file with a byte-order mark as Unicode, so the shipped
// table can hold Chinese whatever the ANSI code page is.
std::wstring UiText(const wchar_t *key) {
    if (!key) return {};
    wchar_t buffer[kTextChars] = {};
    DWORD n = GetPrivateProfileStringW(kSection, key, key, buffer, kTextChars, TablePath().c_str());
    return std::wstring(buffer, n);
}

std::string UiTextA(const char *key) {
    if (!key) return {};
    std::wstring wide = UiText(AnsiToWide(key).c_str());
    return WideToAnsiLimited(wide, kTextChars - 1);
}

}  // namespace snvo
