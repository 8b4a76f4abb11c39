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
