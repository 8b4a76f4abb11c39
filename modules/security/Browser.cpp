// Browser settings and add-on locations, shared by the checks and the repairs so both agree on
// what a setting or an add-on is called and where it lives.
#include "SecKit.h"

#include <cwctype>

namespace snvo::sec {

namespace {

const wchar_t kMain[] = L"Software\\Microsoft\\Internet Explorer\\Main";
const wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

std::vector<std::wstring> Tokens(const std::wstring &line) {
    std::vector<std::wstring> out;
    std::wstring cur;
    for (wchar_t c : line) {
        if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

}  // namespace

// No rule or an empty value never needs repair, and a deny match always does. Otherwise an empty
// allow list accepts everything, while a non-empty one demands a match.
bool RuleWantsRepair(const SettingRule *rule, const std::wstring &value) {
    if (!rule || value.empty()) return false;
    if (MatchesAny(rule->deny, value)) return true;
    return !rule->allow.empty() && !MatchesAny(rule->allow, value);
}

// Rules are looked up by the lower-cased setting key.
const SettingRule *RuleFor(const BrowserSetting &s, const BrowserKnowledge &k) {
    auto it = k.rules.find(mod::Lower(s.key));
    return it == k.rules.end() ? nullptr : &it->second;
}

const std::vector<BrowserSetting> &BrowserSettings() {
    // Each entry gives key, title text id, hive, key path, value name and kind. The hosts entry
    // has no registry location, and two entries use "Start Page" under different hives.
    static const std::vector<BrowserSetting> settings = {
        {L"StartPage", L"IeSetStartPage", HKEY_CURRENT_USER, kMain, L"Start Page", SettingKind::Url},
        {L"DefaultStartPage", L"IeSetDefaultStartPage", HKEY_LOCAL_MACHINE, kMain, L"Start Page", SettingKind::Url},
        {L"DefaultPageURL", L"IeSetDefaultPageUrl", HKEY_LOCAL_MACHINE, kMain, L"Default_Page_URL", SettingKind::Url},
        {L"SearchPage", L"IeSetSearchPage", HKEY_CURRENT_USER, kMain, L"Search Page", SettingKind::Url},
        {L"SearchBar", L"IeSetSearchBar", HKEY_CURRENT_USER, kMain, L"Search Bar", SettingKind::Url},
        {L"WindowTitle", L"IeSetWindowTitle", HKEY_CURRENT_USER, kMain, L"Window Title", SettingKind::MustBeEmpty},
        {L"ProxyServer", L"IeSetProxyServer", HKEY_CURRENT_USER, kInternetSettings, L"ProxyServer", SettingKind::Proxy},
        {L"AutoConfigURL", L"IeSetAutoConfig", HKEY_CURRENT_USER, kInternetSettings, L"AutoConfigURL",
         SettingKind::AutoConfig},
        {L"Hosts", L"IeSetHosts", nullptr, nullptr, nullptr, SettingKind::Hosts},
    };
    return settings;
}

std::wstring SettingTitle(const BrowserSetting &s) { return mod::UiText(s.titleKey); }

// Compares the trimmed name case-insensitively with each key and translated title; the first match
// wins.
const BrowserSetting *FindBrowserSetting(const std::wstring &name) {
    std::wstring n = mod::Trim(name);
    for (const auto &s : BrowserSettings())
        if (EqualsNoCase(n, s.key) || EqualsNoCase(n, SettingTitle(s))) return &s;
    return nullptr;
}

bool IsHijackHostsLine(const std::wstring &line, const std::vector<std::wstring> &protectedDomains) {
    // Text from the first '#' is ignored, so a line that RepairHosts prefixed with "# " is never
    // flagged again.
    std::wstring text = line.substr(0, line.find(L'#'));
    std::vector<std::wstring> t = Tokens(text);
    for (size_t i = 1; i < t.size(); ++i)
        if (MatchesAny(protectedDomains, t[i])) return true;
    return false;
}

SettingState EvaluateSetting(const BrowserSetting &s, const BrowserKnowledge &k) {
    SettingState st;
    const SettingRule *rule = RuleFor(s, k);
    switch (s.kind) {
        case SettingKind::Url:
        case SettingKind::MustBeEmpty:
        case SettingKind::AutoConfig: {
            UniqueHKey key = mod::OpenKey(s.hive, s.path);
            st.present = key && mod::ReadString(key.get(), s.value, st.current);
            // A missing value is not present and never needs repair. The trimmed text is judged.
            st.needsRepair = st.present && RuleWantsRepair(rule, mod::Trim(st.current));
            break;
        }
        case SettingKind::Proxy: {
            UniqueHKey key = mod::OpenKey(s.hive, s.path);
            DWORD enabled = 0;
            // A proxy counts only while ProxyEnable reads nonzero. Setting ProxyEnable to 0
            // therefore makes the setting absent and no longer in need of repair.
            if (key && mod::ReadDword(key.get(), L"ProxyEnable", enabled) && enabled) {
                st.current = mod::ReadString(key.get(), s.value);
                st.present = true;
                st.needsRepair = RuleWantsRepair(rule, mod::Trim(st.current));
            }
            break;
        }
        case SettingKind::Hosts: {
            std::wstring file = HostsFile();
            std::wstring text;
            // A missing hosts file is not present. A present but unreadable one is present with no
            // repair needed.
            if (file.empty() || GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) break;
            st.present = true;
            if (!mod::ReadKnowledgeText(file, text)) break;
            for (const auto &line : SplitList(text, L'\n'))
                if (IsHijackHostsLine(line, k.protectedDomains)) ++st.badHostsLines;
            st.needsRepair = st.badHostsLines > 0;
            break;
        }
    }
    return st;
}

const std::vector<AddonRoot> &AddonRoots() {
    // The last field says whether add-ons are value names under the root (toolbars, search hooks)
    // or one subkey each. ParseAddonPath takes the first root matching hive and path.
    static const std::vector<AddonRoot> roots = {
        {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects",
         AddonKind::Bho, false},
        {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects",
         AddonKind::Bho, false},
        {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Internet Explorer\\Toolbar", AddonKind::Toolbar, true},
        {HKEY_CURRENT_USER, L"Software\\Microsoft\\Internet Explorer\\Toolbar\\WebBrowser", AddonKind::Toolbar, true},
        {HKEY_CURRENT_USER, L"Software\\Microsoft\\Internet Explorer\\Toolbar\\ShellBrowser", AddonKind::Toolbar, true},
        {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Internet Explorer\\Extensions", AddonKind::Extension, false},
        {HKEY_CURRENT_USER, L"Software\\Microsoft\\Internet Explorer\\Extensions", AddonKind::Extension, false},
        {HKEY_CURRENT_USER, L"Software\\Microsoft\\Internet Explorer\\URLSearchHooks", AddonKind::SearchHook, true},
    };
    return roots;
}

std::vector<REGSAM> RegistryViews() {
    // The default view is always included. The 64-bit view is added only for a process running
    // under WOW64 when RegistryRoot is empty.
    std::vector<REGSAM> views = {0};
    BOOL wow64 = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64 && mod::RegistryRoot().empty())
        views.push_back(KEY_WOW64_64KEY);
    return views;
}

std::wstring AddonPath(const AddonRoot &root, const std::wstring &entry) {
    // "|" marks a value entry and "\" a subkey entry; ParseAddonPath reads this form back.
    return mod::HiveName(root.hive) + L"\\" + root.path + (root.asValues ? L"|" : L"\\") + entry;
}

bool IsClsidText(const std::wstring &text) {
    // Needs braces at both ends, at least one character between them, and no backslash.
    return text.size() >= 3 && text.front() == L'{' && text.back() == L'}' && text.find(L'\\') == std::wstring::npos;
}

bool ParseAddonPath(const std::wstring &regpath, AddonLocation &location) {
    std::wstring text = mod::Trim(regpath);
    HKEY hive = nullptr;
    std::wstring sub;
    size_t bar = text.find(L'|');
    std::wstring keyPart = bar == std::wstring::npos ? text : text.substr(0, bar);
    if (!mod::SplitKeyPath(keyPart, hive, sub)) return false;
    for (const auto &root : AddonRoots()) {
        if (root.hive != hive) continue;
        if (root.asValues) {
            // A value root needs a "|" and an exact, case-insensitive match of the key path.
            if (bar == std::wstring::npos || !EqualsNoCase(sub, root.path)) continue;
            std::wstring value = text.substr(bar + 1);
            // A matching root with a bad entry ends the search with false; no further roots are
            // tried.
            if (!IsClsidText(value)) return false;
            location.root = &root;
            location.entry = value;
            return true;
        }
        // Subkey roots reject paths that carry a "|".
        if (bar != std::wstring::npos) continue;
        std::wstring prefix = std::wstring(root.path) + L"\\";
        if (!mod::StartsWithNoCase(sub, prefix)) continue;
        std::wstring leaf = sub.substr(prefix.size());
        // Exactly one level below the root: an add-on's own key, never the root or a deeper key.
        if (!IsClsidText(leaf)) return false;
        location.root = &root;
        location.entry = leaf;
        return true;
    }
    return false;
}

}  // namespace snvo::sec
