/*
 * Converts between repair-key text and registry locations, and supplies the steps the repairs use
 * before removing anything. FormatKeyRef writes the text, marking the 64-bit HKLM view as
 * "HKLM64". ParseKeyRef reads such text and refuses any without a key path. BackupKeyRef exports a
 * key or value to a new backup file.
 */
#include "PerfScan.h"

namespace snvo::perf {

using namespace snvo::mod;

bool ParseKeyRef(const std::wstring &text, KeyRef &ref) {
    ref = KeyRef{};
    RegistryRef parsed;
    if (!ParseRegistryRef(text, parsed)) return false;
    ref.hive = parsed.hive;
    ref.view = parsed.view;
    ref.path = parsed.path;
    ref.value = parsed.value;
    ref.hasValue = parsed.hasValue;
    // A repair key never names a whole hive.
    return !ref.path.empty() && ref.path.find(L"\\\\") == std::wstring::npos;
}

std::wstring FormatKeyRef(HKEY hive, REGSAM view, const std::wstring &path, const wchar_t *value) {
    // For example, HKLM, KEY_WOW64_64KEY, "SOFTWARE\X" and "V" give "HKLM64\SOFTWARE\X|V".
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
    // substr(9) removes the nine characters of "SOFTWARE\".
    if (hive == HKEY_LOCAL_MACHINE && view == KEY_WOW64_32KEY && IsWow64() && StartsWithNoCase(p, L"SOFTWARE\\"))
        p = L"SOFTWARE\\WOW6432Node\\" + p.substr(9);
    return HiveName(hive, true) + L"\\" + p;
}

std::vector<REGSAM> MachineViews() {
    // Both views are returned only for a process under WOW64 with no registry root set; otherwise
    // a single 0 means the default view.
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
    // The error is saved before SetFileAttributesW can change the last error.
    DWORD error = GetLastError();
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) SetFileAttributesW(path.c_str(), a);
    Log(L"cannot delete %s (error %lu)", path.c_str(), error);
    return false;
}

}  // namespace snvo::perf
