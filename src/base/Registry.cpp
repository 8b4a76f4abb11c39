/*
 * Reads and writes registry values named by one full path, parses the modules' hive-and-path
 * references, and wraps one key in RegistryKey for reads. The full-path functions split the path
 * with SplitRegistryPath, open the key and answer small error codes. RegistryKey keeps the last
 * Win32 result in lastResult and opens its key again on every call.
 */
#include "base/Registry.h"

#include "base/Encoding.h"
#include "base/Win.h"

#include <cwchar>
#include <vector>

namespace snvo {

namespace {
// ParseRegistryKey accepts only the entries that have a short name, and RegistryHiveName names
// only those.
struct RootName {
    const wchar_t *name;
    const wchar_t *shortName;  // null where the modules' references have none
    HKEY key;
};
// The plug-in's full paths try the long names in this order, each only at the very start.
const RootName kRoots[] = {
    {L"HKEY_CLASSES_ROOT", L"HKCR", HKEY_CLASSES_ROOT},
    {L"HKEY_CURRENT_CONFIG", nullptr, HKEY_CURRENT_CONFIG},
    {L"HKEY_CURRENT_USER", L"HKCU", HKEY_CURRENT_USER},
    {L"HKEY_LOCAL_MACHINE", L"HKLM", HKEY_LOCAL_MACHINE},
    {L"HKEY_USERS", L"HKU", HKEY_USERS},
    {L"HKEY_DYN_DATA", nullptr, HKEY_DYN_DATA},
};
}  // namespace

int SplitRegistryPath(const wchar_t *path, wchar_t *subkey, wchar_t *name, HKEY *root) {
    if (root) *root = nullptr;
    if (!path) return 1;
    HKEY found = nullptr;
    for (const RootName &r : kRoots) {
        size_t len = wcslen(r.name);
        // This is a prefix match: the root name only has to start the path.
        if (wcsncmp(path, r.name, len) == 0) {
            found = r.key;
            break;
        }
    }
    if (!found) return 1;
    if (root) *root = found;
    const wchar_t *first = wcschr(path, L'\\');
    const wchar_t *last = wcsrchr(path, L'\\');
    std::wstring sub;
    // The subkey lies between the first and last backslash, and the value name after the last one.
    // HKEY_LOCAL_MACHINE\SOFTWARE\A\B gives SOFTWARE\A and B, while HKEY_CURRENT_USER\X gives an
    // empty subkey and value X under the root itself.
    if (first) {
        sub.assign(first + 1);
        size_t cut = sub.find_last_of(L'\\');
        sub = cut == std::wstring::npos ? std::wstring() : sub.substr(0, cut);
    }
    if (subkey) CopyBounded(subkey, MAX_PATH, sub.c_str());
    if (name) CopyBounded(name, MAX_PATH, last ? last + 1 : L"");
    return 0;
}

int SetRegistryDword(const wchar_t *path, DWORD value) {
    wchar_t subkey[MAX_PATH], name[MAX_PATH];
    HKEY root = nullptr;
    if (SplitRegistryPath(path, subkey, name, &root) != 0) return 1;
    HKEY raw = nullptr;
    if (RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &raw, nullptr) !=
        ERROR_SUCCESS)
        return 2;
    UniqueHKey key(raw);
    if (RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof(value)) !=
        ERROR_SUCCESS)
        return 3;
    return 0;
}

int ReadRegistryString(const wchar_t *path, wchar_t *buffer, DWORD bufferBytes) {
    wchar_t subkey[MAX_PATH], name[MAX_PATH];
    HKEY root = nullptr;
    if (SplitRegistryPath(path, subkey, name, &root) != 0) return 1;
    HKEY raw = nullptr;
    if (RegOpenKeyExW(root, subkey, 0, KEY_READ, &raw) != ERROR_SUCCESS) return 2;
    UniqueHKey key(raw);
    DWORD type = 0, size = bufferBytes;
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size) != ERROR_SUCCESS)
        return 3;
    // Terminate within the buffer even when the stored string carries no terminator.
    size_t chars = bufferBytes / sizeof(wchar_t);
    // size is in bytes, so a 10-byte value gets its terminator at character 5, and a value filling
    // the buffer loses its last character to the terminator. The buffer is terminated even when
    // the type check then answers 4.
    if (chars > 0) buffer[std::min<size_t>(size / sizeof(wchar_t), chars - 1)] = L'\0';
    if (type != REG_SZ && type != REG_EXPAND_SZ) return 4;
    return 0;
}

int ReadRegistryDword(const wchar_t *path, DWORD *value) {
    wchar_t subkey[MAX_PATH], name[MAX_PATH];
    HKEY root = nullptr;
    if (SplitRegistryPath(path, subkey, name, &root) != 0) return 1;
    HKEY raw = nullptr;
    if (RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) return 2;
    UniqueHKey key(raw);
    DWORD type = 0, data = 0, size = sizeof(data);
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE *>(&data), &size) != ERROR_SUCCESS)
        return 3;
    // A value of more than four bytes already fails the query above and answers 3.
    if (type != REG_DWORD || size != sizeof(data)) return 4;
    if (value) *value = data;
    return 0;
}

bool ParseRegistryKey(const std::wstring &text, RegistryRef &ref) {
    ref = RegistryRef{};
    size_t cut = text.find(L'\\');
    std::wstring head = cut == std::wstring::npos ? text : text.substr(0, cut);
    if (EqualsNoCase(head, L"HKLM64")) {
        ref.hive = HKEY_LOCAL_MACHINE;
        ref.view = KEY_WOW64_64KEY;
    } else {
        for (const RootName &r : kRoots) {
            if (r.shortName && (EqualsNoCase(head, r.name) || EqualsNoCase(head, r.shortName))) {
                ref.hive = r.key;
                break;
            }
        }
    }
    if (!ref.hive) return false;
    // A text without a backslash names the hive itself, with an empty path.
    ref.path = cut == std::wstring::npos ? std::wstring() : text.substr(cut + 1);
    while (!ref.path.empty() && ref.path.back() == L'\\') ref.path.pop_back();
    return true;
}

bool ParseRegistryRef(const std::wstring &text, RegistryRef &ref) {
    // Only the first '|' splits: HKLM\A|B|C gives key HKLM\A and value name B|C, and HKLM\A| gives
    // an empty value name with hasValue set.
    size_t bar = text.find(L'|');
    if (!ParseRegistryKey(bar == std::wstring::npos ? text : text.substr(0, bar), ref)) return false;
    if (bar != std::wstring::npos) {
        ref.value = text.substr(bar + 1);
        ref.hasValue = true;
    }
    return true;
}

std::wstring RegistryHiveName(HKEY hive, bool longForm) {
    // HKEY_CURRENT_CONFIG and HKEY_DYN_DATA have no short name, so both give an empty text.
    for (const RootName &r : kRoots)
        if (r.key == hive && r.shortName) return longForm ? r.name : r.shortName;
    return {};
}

int ReadOemCode(wchar_t *buffer100) {
    return ReadRegistryString(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Calvenor\\Vantor3.0\\OEMCode", buffer100, 200);
}

// The defaults are HKEY_CURRENT_USER, no subkey and a flush flag of 1, which leaves Create without
// a flush.
void RegistryKey::Reset() {
    lastResult = ERROR_SUCCESS;
    root = HKEY_CURRENT_USER;
    flushFlag = 1;
    subkey.clear();
}

int RegistryKey::Create(const std::wstring &sub) {
    HKEY raw = nullptr;
    lastResult =
        RegCreateKeyExW(root, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &raw, nullptr);
    // The subkey is remembered only on success. The key is closed at once, and the readers open it
    // again by subkey.
    if (lastResult != ERROR_SUCCESS) return 0;
    if (flushFlag == 0) RegFlushKey(raw);
    RegCloseKey(raw);
    subkey = sub;
    return 1;
}

DWORD RegistryKey::ValueType(const std::wstring &name) {
    HKEY raw = nullptr;
    lastResult = RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE, &raw);
    if (lastResult != ERROR_SUCCESS) return 0;
    UniqueHKey key(raw);
    DWORD type = 0;
    lastResult = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, nullptr);
    return lastResult == ERROR_SUCCESS ? type : 0;
}

std::wstring RegistryKey::ReadString(const std::wstring &name, const std::wstring &defaultValue) {
    HKEY raw = nullptr;
    lastResult = RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE, &raw);
    if (lastResult != ERROR_SUCCESS) return defaultValue;
    UniqueHKey key(raw);
    DWORD type = 0, size = 0;
    lastResult = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
    if (lastResult != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return defaultValue;
    // The size comes from a first query. The buffer gets two zeroed characters more, and the
    // second query is offered all but the last, so the text stays terminated: 10 bytes give 7
    // characters, 12 bytes of them offered. A value that has grown past that in between fails the
    // query and gives the default.
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 2, L'\0');
    DWORD bytes = static_cast<DWORD>((buf.size() - 1) * sizeof(wchar_t));
    lastResult =
        RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(buf.data()), &bytes);
    if (lastResult != ERROR_SUCCESS) return defaultValue;
    return std::wstring(buf.data());
}

DWORD RegistryKey::ReadDword(const std::wstring &name, DWORD defaultValue) {
    HKEY raw = nullptr;
    lastResult = RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE, &raw);
    if (lastResult != ERROR_SUCCESS) return defaultValue;
    UniqueHKey key(raw);
    DWORD type = 0, value = 0, size = sizeof(value);
    lastResult = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE *>(&value), &size);
    // A type other than REG_DWORD gives the default with lastResult still ERROR_SUCCESS.
    if (lastResult != ERROR_SUCCESS || type != REG_DWORD) return defaultValue;
    return value;
}

}  // namespace snvo
