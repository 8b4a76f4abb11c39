// Fix005007.dll: puts a browser setting back to its safe default, after a backup: registry values
// are exported to "backup\", the hosts file is copied there; hijacking hosts lines are commented
// out rather than deleted.
#include "FixCommon.h"

namespace snvo::sec {

namespace {

bool SetString(HKEY hive, const wchar_t *path, const wchar_t *name, const std::wstring &text) {
    UniqueHKey key = mod::OpenKey(hive, path, KEY_READ | KEY_SET_VALUE);
    return key && RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool DeleteValue(HKEY hive, const wchar_t *path, const wchar_t *name) {
    UniqueHKey key = mod::OpenKey(hive, path, KEY_READ | KEY_SET_VALUE);
    return key && RegDeleteValueW(key.get(), name) == ERROR_SUCCESS;
}

bool Backup(const BrowserSetting &s, const wchar_t *value) {
    return mod::ExportKey(s.hive, s.path, mod::NewBackupFile(std::wstring(L"005007-") + s.key), value);
}

std::wstring HostsBackupPath() {
    std::wstring folder = mod::PluginPath(L"backup");
    EnsureDirectory(folder);
    SYSTEMTIME t;
    GetLocalTime(&t);
    for (int n = 0;; ++n) {
        std::wstring p = folder + FormatW(L"\\hosts-%04d%02d%02d%02d%02d%02d-%d.bak", t.wYear, t.wMonth, t.wDay,
                                          t.wHour, t.wMinute, t.wSecond, n);
        if (GetFileAttributesW(p.c_str()) == INVALID_FILE_ATTRIBUTES) return p;
    }
}

bool RepairHosts(const BrowserKnowledge &k) {
    std::wstring file = HostsFile();
    std::string bytes;
    if (!ReadWholeFile(file, bytes)) return false;
    std::wstring backup = HostsBackupPath();
    if (!CopyFileW(file.c_str(), backup.c_str(), TRUE)) {
        mod::Log(L"cannot back up %s (error %lu)", file.c_str(), GetLastError());
        return false;
    }
    // Line by line on the bytes, so every untouched line keeps its exact form and ending.
    std::string out;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        size_t next = end == std::string::npos ? bytes.size() : end + 1;
        std::string line = bytes.substr(start, next - start);
        if (IsHijackHostsLine(AnsiToWide(line), k.protectedDomains)) out += "# ";
        out += line;
        start = next;
    }
    return WriteFileAtomically(file, out);
}

int RestoreSetting(const std::wstring &name) {
    const BrowserSetting *s = FindBrowserSetting(name);
    if (!s) {
        mod::Log(L"%s is no browser setting this repair knows; left alone", name.c_str());
        return SNVO_REPAIR_NOTHING_TO_DO;
    }
    BrowserKnowledge k;
    ReadBrowserKnowledge(k);  // the built-in rules stand in when the file is unusable
    if (!EvaluateSetting(*s, k).needsRepair) return SNVO_REPAIR_NOTHING_TO_DO;
    bool ok = false;
    switch (s->kind) {
        case SettingKind::Url:
        case SettingKind::MustBeEmpty:
        case SettingKind::AutoConfig: {
            if (!Backup(*s, s->value)) return SNVO_REPAIR_FAILED;
            const SettingRule *rule = RuleFor(*s, k);
            // A default that itself breaks the rule (a bad library file) is never written back.
            if (rule && rule->hasDefault && !rule->defaultValue.empty() && !RuleWantsRepair(rule, rule->defaultValue))
                ok = SetString(s->hive, s->path, s->value, rule->defaultValue);
            else
                ok = DeleteValue(s->hive, s->path, s->value);
            break;
        }
        case SettingKind::Proxy: {
            if (!Backup(*s, L"ProxyEnable") || !Backup(*s, s->value)) return SNVO_REPAIR_FAILED;
            UniqueHKey key = mod::OpenKey(s->hive, s->path, KEY_READ | KEY_SET_VALUE);
            DWORD off = 0;
            ok = key && RegSetValueExW(key.get(), L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&off),
                                       sizeof(off)) == ERROR_SUCCESS;
            break;
        }
        case SettingKind::Hosts:
            ok = RepairHosts(k);
            break;
    }
    if (!ok || EvaluateSetting(*s, k).needsRepair) return SNVO_REPAIR_FAILED;
    return SNVO_REPAIR_DONE;
}

}  // namespace

}  // namespace snvo::sec

SNVO_MODULE_EXPORT int FixItemByName(SNVO_REPAIR_RECORD *head) {
    return snvo::sec::RepairEach(head, L"005007", snvo::sec::RestoreSetting);
}
