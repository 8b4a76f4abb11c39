#include "PerfScan.h"

namespace snvo::perf {

using namespace snvo::mod;

bool ParseKeyRef(const std::wstring &text, KeyRef &ref) {
    ref = KeyRef{};
    std::wstring keyText = text;
    size_t bar = text.find(L'|');
    if (bar != std::wstring::npos) {
        keyText = text.substr(0, bar);
        ref.value = text.substr(bar + 1);
        ref.hasValue = true;
    }
    size_t cut = keyText.find(L'\\');
    std::wstring hive = cut == std::wstring::npos ? keyText : keyText.substr(0, cut);
    std::wstring rest = cut == std::wstring::npos ? std::wstring() : keyText.substr(cut + 1);
    if (EqualsNoCase(hive, L"HKLM64")) {
        ref.hive = HKEY_LOCAL_MACHINE;
        ref.view = KEY_WOW64_64KEY;
        ref.path = rest;
    } else if (!SplitKeyPath(keyText, ref.hive, ref.path)) {
        return false;
    }
    while (!ref.path.empty() && ref.path.back() == L'\\') ref.path.pop_back();
    // A repair key never names a whole hive.
    return !ref.path.empty() && ref.path.find(L"\\\\") == std::wstring::npos;
}

std::wstring FormatKeyRef(HKEY hive, REGSAM view, const std::wstring &path, const wchar_t *value) {
    std::wstring text = (hive == HKEY_LOCAL_MACHINE && view == KEY_WOW64_64KEY) ? L"HKLM64" : HiveName(hive);
    text += L"\\" + path;
    if (value) text += std::wstring(L"|") + value;
    return text;
}

namespace {
bool IsWow64() {
    BOOL wow = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow) && wow;
}
}  // namespace

std::wstring DisplayKey(HKEY hive, REGSAM view, const std::wstring &path) {
    std::wstring p = path;
    if (hive == HKEY_LOCAL_MACHINE && view == KEY_WOW64_32KEY && IsWow64() && StartsWithNoCase(p, L"SOFTWARE\\"))
        p = L"SOFTWARE\\WOW6432Node\\" + p.substr(9);
    return HiveName(hive, true) + L"\\" + p;
}

std::vector<REGSAM> MachineViews() {
    if (RegistryRoot().empty() && IsWow64()) return {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
    return {0};
}

bool BackupKeyRef(const KeyRef &ref, const std::wstring &stem) {
    std::wstring file = NewBackupFile(stem);
    return ExportKey(ref.hive, ref.path, file, ref.hasValue ? ref.value.c_str() : nullptr, ref.view);
}

bool DeleteOneFile(const std::wstring &path) {
    DWORD a = GetFileAttributesW(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
    if (DeleteFileW(path.c_str())) return true;
    DWORD error = GetLastError();
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) SetFileAttributesW(path.c_str(), a);
    Log(L"cannot delete %s (error %lu)", path.c_str(), error);
    return false;
}

}  // namespace snvo::perf
