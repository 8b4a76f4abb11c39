// Registry values given as one full path: root name, subkey, value name.
#pragma once
#include <windows.h>

#include <string>

namespace snvo {

// 0 and the three outputs filled (buffers of 260 characters), or 1 when the path does not begin
// with a known root name (root set to 0, the other outputs untouched).
int SplitRegistryPath(const wchar_t *path, wchar_t *subkey, wchar_t *name, HKEY *root);
// 0 written; 1 unknown root; 2 the key could not be opened or created; 3 the value could not be written.
int SetRegistryDword(const wchar_t *path, DWORD value);
// Reads HKEY_LOCAL_MACHINE\SOFTWARE\Calvenor\Vantor3.0\OEMCode into 100 characters.
// 0 read and a string; 1 unknown root; 2 key missing; 3 value missing or too large; 4 not a string.
int ReadOemCode(wchar_t *buffer100);
int ReadRegistryString(const wchar_t *path, wchar_t *buffer, DWORD bufferBytes);  // same codes, any path
// The REG_DWORD at a full path: 0 read; 1 unknown root; 2 key missing; 3 value missing; 4 not a DWORD.
int ReadRegistryDword(const wchar_t *path, DWORD *value);

// Key references as the modules' knowledge files, reports and repairs write them:
// "<hive>\<path>" or "<hive>\<path>|<value name>". The hive is a long ("HKEY_LOCAL_MACHINE") or
// short ("HKLM", "HKCU", "HKCR", "HKU") name in any letter case, or "HKLM64" for the 64-bit view
// of HKEY_LOCAL_MACHINE. Trailing backslashes of the path are dropped.
struct RegistryRef {
    HKEY hive = nullptr;
    REGSAM view = 0;  // KEY_WOW64_64KEY for "HKLM64", else 0
    std::wstring path;
    std::wstring value;
    bool hasValue = false;  // a '|' was present (the value name may still be empty: the default value)
};
// Only the hive and path: the whole text is the key, a '|' in it is part of a key name.
bool ParseRegistryKey(const std::wstring &text, RegistryRef &ref);
// The key and, after the first '|', the value name.
bool ParseRegistryRef(const std::wstring &text, RegistryRef &ref);
// "HKLM", "HKCU", "HKCR", "HKU" (short) or "HKEY_LOCAL_MACHINE"... (long); "" for other keys.
std::wstring RegistryHiveName(HKEY hive, bool longForm = false);

// A small value class over one key: used to read the system proxy settings.
class RegistryKey {
public:
    RegistryKey() { Reset(); }
    void Reset();
    // Creates or opens the key with full access, flushes it when the flush flag is 0, closes it
    // and remembers the subkey. 1 done, 0 failed.
    int Create(const std::wstring &subkey);
    DWORD ValueType(const std::wstring &name);
    std::wstring ReadString(const std::wstring &name, const std::wstring &defaultValue);
    DWORD ReadDword(const std::wstring &name, DWORD defaultValue);

    LONG lastResult = ERROR_SUCCESS;
    HKEY root = HKEY_CURRENT_USER;
    int flushFlag = 1;
    std::wstring subkey;
};

}  // namespace snvo
