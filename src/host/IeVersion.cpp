/*
 * Implements the browser-version gate by trying three registry locations in order and passing the
 * first value that can be read to the text test.
 */
#include "host/IeVersion.h"

#include "base/Win.h"

#include <windows.h>

#include <cwchar>

namespace snvo {

bool IeVersionTextPasses(const std::wstring &version) {
    // Textual on purpose: the host framework's own gate compares this way and users rely on it.
    return lstrcmpiW(version.c_str(), L"5.5") >= 0;
}

bool IsIeVersionSufficient() {
    static const struct {
        const wchar_t *key;
        const wchar_t *value;
    } kSources[] = {
        {L"SOFTWARE\\Microsoft\\Internet Explorer", L"Version"},
        {L"SOFTWARE\\Microsoft\\Internet Explorer\\Version Vector", L"IE"},
        {L"SOFTWARE\\Microsoft\\Internet Explorer\\Main", L"Wizard_Version"},
    };
    for (const auto &s : kSources) {
        HKEY raw = nullptr;
        // A key that cannot be opened, or a value that cannot be read, moves on to the next
        // source.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, s.key, 0, KEY_READ, &raw) != ERROR_SUCCESS) continue;
        UniqueHKey key(raw);
        wchar_t buffer[128] = {};  // 256 bytes
        // One character is held back from the size given, so the zeroed last character keeps the
        // text terminated even when the stored value lacks a terminator.
        DWORD size = sizeof(buffer) - sizeof(wchar_t);
        DWORD type = 0;
        if (RegQueryValueExW(key.get(), s.value, nullptr, &type, reinterpret_cast<BYTE *>(buffer), &size) !=
            ERROR_SUCCESS)
            continue;
        return IeVersionTextPasses(buffer);
    }
    return false;
}

}  // namespace snvo
