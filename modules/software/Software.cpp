// SnvoSoftware: installed programs ("003001") from the uninstall keys of the machine (both
// registry views) and of the user, without system components and updates.
#include "ModKit.h"

#include <algorithm>
#include <set>

using namespace snvo;
using namespace snvo::mod;

namespace {

// The uninstall key, read under each hive and view listed in sources below; each of its subkeys is
// one registered entry.
const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

struct Program {
    std::wstring name;
    std::wstring company;
};

// True for entries that are not programs of their own: a nonzero SystemComponent, any
// ParentKeyName, a ReleaseType containing "update" or "hotfix" in any letter case, or a key name
// of "KB" followed by a digit.
bool IsUpdate(HKEY key, const std::wstring &keyName) {
    DWORD system = 0;
    if (ReadDword(key, L"SystemComponent", system) && system != 0) return true;
    if (!ReadString(key, L"ParentKeyName").empty()) return true;
    std::wstring release = Lower(ReadString(key, L"ReleaseType"));
    if (release.find(L"update") != std::wstring::npos || release.find(L"hotfix") != std::wstring::npos) return true;
    // Patches registered as "KB123456" keys.
    return keyName.size() > 2 && StartsWithNoCase(keyName, L"KB") && iswdigit(keyName[2]);
}

}  // namespace

SNVO_MODULE_EXPORT int __cdecl Check003001(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"003001", result, count, [&]() -> int {
        // Both out-pointers are required, and they are cleared before anything is read, so every
        // later return starts from an empty result.
        if (!result || !count) return -1;
        *result = nullptr;
        *count = 0;
        Progress p(progress);
        p.Report(mod::UiText(L"ProgressSoftware"));
        struct Source {
            HKEY hive;
            REGSAM view;
        };
        const Source sources[] = {
            {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY}, {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, {HKEY_CURRENT_USER, 0}};
        std::vector<Program> programs;
        std::set<std::wstring> seen;
        // A nonempty RegistryRoot means registry reads are redirected; then the 64-bit source is
        // skipped and subkeys are opened without a view flag.
        bool redirected = !RegistryRoot().empty();
        for (const auto &s : sources) {
            // In the test sandbox both views are one key; read it once.
            if (redirected && s.view == KEY_WOW64_64KEY) continue;
            auto root = OpenKey(s.hive, kUninstall, KEY_READ, s.view);
            if (!root) continue;
            for (const std::wstring &sub : SubKeys(root.get())) {
                HKEY raw = nullptr;
                if (RegOpenKeyExW(root.get(), sub.c_str(), 0, KEY_READ | (redirected ? 0 : s.view), &raw) !=
                    ERROR_SUCCESS)
                    continue;
                UniqueHKey key(raw);
                std::wstring name = Trim(ReadString(key.get(), L"DisplayName"));
                if (name.empty() || IsUpdate(key.get(), sub)) continue;
                // Name and publisher are trimmed and compared without letter case, so "Foo " by
                // "ACME" and "foo" by "Acme" count as one program, and the first source read wins.
                std::wstring company = Trim(ReadString(key.get(), L"Publisher"));
                // On a 32-bit system both views are the same key: one entry per program.
                if (!seen.insert(Lower(name) + L"\n" + Lower(company)).second) continue;
                programs.push_back({name, company});
            }
            // Tick is asked after each source; a true answer ends the loop, leaving later hives
            // unread but keeping what was gathered so far.
            if (p.Tick(mod::UiText(L"ProgressSoftware"))) break;
        }
        // Sorted by name alone, ignoring case; programs with equal names keep no particular order
        // among themselves.
        std::sort(programs.begin(), programs.end(),
                  [](const Program &a, const Program &b) { return _wcsicmp(a.name.c_str(), b.name.c_str()) < 0; });
        RecordList<SNVO_SOFTWARE_RECORD> list;
        for (const auto &prog : programs) {
            auto *r = list.Add();
            // A null from Add ends the copy, so count reflects only the records already added.
            if (!r) break;
            // CopyField cuts each text to the record's field width and always terminates it.
            CopyField(r->name, prog.name);
            CopyField(r->company, prog.company);
        }
        *count = list.Size();
        *result = list.Release();
        return 0;
    });
}

// Frees a list handed out by Check003001, given the pointer exactly as it was returned.
SNVO_MODULE_EXPORT void __cdecl Release003001(void *result) {
    FreeRecords(static_cast<SNVO_SOFTWARE_RECORD *>(result));
}
