// Readers of the security knowledge files. Their formats are described in docs/knowledge-files.md.
#include "SecKit.h"

#include <cwctype>

namespace snvo::sec {

namespace {

// True only for exactly 32 hexadecimal digits, in either case; callers lowercase the text
// afterwards.
bool IsMd5(const std::wstring &s) {
    if (s.size() != 32) return false;
    for (wchar_t c : s)
        if (!iswxdigit(c)) return false;
    return true;
}

// "*" or "" -> -1; digits -> the number; anything else -> false.
bool ParseSize(const std::wstring &text, int64_t &size) {
    // An absent size means any size, stored as -1, which SignatureSet::Add and Match treat as a
    // wildcard.
    if (text.empty() || text == L"*") {
        size = -1;
        return true;
    }
    int64_t v = 0;
    for (wchar_t c : text) {
        // The bound is checked before each multiply: once v exceeds (INT64_MAX - 9) / 10, v * 10 +
        // 9 could overflow, so such text is refused. A sign, space or other character also fails,
        // e.g. "12a" or "-5".
        if (c < L'0' || c > L'9' || v > (INT64_MAX - 9) / 10) return false;
        v = v * 10 + (c - L'0');
    }
    size = v;
    return true;
}

// "key=value": false when the line has no '='.
bool SplitPair(const std::wstring &line, std::wstring &key, std::wstring &value) {
    // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". An empty key after
    // trimming fails, though key and value are already written.
    size_t eq = line.find(L'=');
    if (eq == std::wstring::npos) return false;
    key = mod::Trim(line.substr(0, eq));
    value = mod::Trim(line.substr(eq + 1));
    return !key.empty();
}

// Accepts only a relative path that stays below its root. Empty, rooted or drive-qualified text
// (any ':') is refused, as is a ".." part between backslashes or any ".." followed by a slash.
bool SafeRelative(const std::wstring &rel) {
    if (rel.empty() || rel[0] == L'\\' || rel[0] == L'/' || rel.find(L':') != std::wstring::npos) return false;
    for (const auto &part : SplitList(rel, L'\\'))
        if (part == L"..") return false;
    return rel.find(L"..\\") == std::wstring::npos && rel.find(L"../") == std::wstring::npos;
}

std::wstring LowerClsid(std::wstring clsid) {
    clsid = mod::Lower(mod::Trim(clsid));
    // A CLSID written without braces gets them, so "ABC" becomes "{abc}"; text already starting
    // with '{' is only trimmed and lowercased.
    if (!clsid.empty() && clsid.front() != L'{') clsid = L"{" + clsid + L"}";
    return clsid;
}

void BuiltInRules(BrowserKnowledge &k) {
    SettingRule url;
    // For start and search pages, script, local file, resource and executable targets are denied,
    // while about:, http and https pages are allowed.
    url.deny = {L"res://*", L"file:*", L"javascript:*", L"vbscript:*", L"*.exe", L"*.exe?*",
                L"*.hta",   L"*.bat",  L"*.cmd",        L"*.vbs",      L"*.scr"};
    url.allow = {L"about:*", L"http://*", L"https://*"};
    for (const wchar_t *key : {L"startpage", L"defaultstartpage", L"defaultpageurl", L"searchpage", L"searchbar"})
        k.rules[key] = url;
    k.rules[L"startpage"].defaultValue = L"about:blank";
    k.rules[L"startpage"].hasDefault = true;
    k.rules[L"defaultstartpage"].defaultValue = L"about:blank";
    k.rules[L"defaultstartpage"].hasDefault = true;
    k.rules[L"defaultpageurl"].defaultValue = L"about:blank";
    k.rules[L"defaultpageurl"].hasDefault = true;
    SettingRule empty;
    empty.deny = {L"*"};
    k.rules[L"windowtitle"] = empty;
    k.rules[L"proxyserver"] = SettingRule();
    SettingRule pac;
    pac.deny = {L"file:*", L"res://*", L"javascript:*"};
    k.rules[L"autoconfigurl"] = pac;
    k.protectedDomains = {L"*windowsupdate.com", L"*update.microsoft.com", L"*download.microsoft.com"};
}

}  // namespace

std::wstring KnowledgePath(const wchar_t *file) {
    return mod::PluginPath(std::wstring(L"common\\config\\check\\") + file);
}

// Groups lines under the nearest preceding "[name]" header, with the name trimmed. Lines before
// the first header are dropped, and repeated headers become separate sections. A file without
// [VERSION] yields no sections and false.
bool ReadSections(const std::wstring &path, std::vector<KnowledgeSection> &sections) {
    sections.clear();
    std::vector<std::wstring> lines;
    if (!mod::ReadKnowledgeLines(path, lines)) return false;
    for (const auto &line : lines) {
        if (line.size() >= 2 && line.front() == L'[' && line.back() == L']') {
            sections.push_back({mod::Trim(line.substr(1, line.size() - 2)), {}});
        } else if (!sections.empty()) {
            sections.back().lines.push_back(line);
        }
    }
    if (!FindSection(sections, L"VERSION")) {
        mod::Log(L"the knowledge file %s has no [VERSION] section; it is not used", path.c_str());
        sections.clear();
        return false;
    }
    return true;
}

// Matching is case-insensitive and the first match wins. The pointer is into the caller's vector
// and stays valid only while that vector is unchanged.
const KnowledgeSection *FindSection(const std::vector<KnowledgeSection> &sections, const wchar_t *name) {
    for (const auto &s : sections)
        if (EqualsNoCase(s.name, name)) return &s;
    return nullptr;
}

// Appends to products without clearing it; a file lacking [Products] still counts as read.
bool ReadProducts(const std::wstring &path, std::vector<Product> &products) {
    std::vector<KnowledgeSection> sections;
    if (!ReadSections(path, sections)) return false;
    const KnowledgeSection *list = FindSection(sections, L"Products");
    if (!list) return true;
    for (const auto &line : list->lines) {
        std::wstring name, fields;
        if (!SplitPair(line, name, fields)) {
            mod::Log(L"%s: product line without '=' skipped: %s", path.c_str(), line.c_str());
            continue;
        }
        Product p;
        p.name = name;
        // A line reads "name=patterns|services|processes", each list split on ';'. For example,
        // "Foo=a*;b*|svc" gives patterns a* and b*, service svc and no processes.
        size_t a = fields.find(L'|');
        size_t b = a == std::wstring::npos ? std::wstring::npos : fields.find(L'|', a + 1);
        p.patterns = SplitList(fields.substr(0, a), L';');
        if (a != std::wstring::npos)
            p.services =
                SplitList(fields.substr(a + 1, b == std::wstring::npos ? std::wstring::npos : b - a - 1), L';');
        if (b != std::wstring::npos) p.processes = SplitList(fields.substr(b + 1), L';');
        if (p.patterns.empty() && p.services.empty() && p.processes.empty()) {
            mod::Log(L"%s: product %s names nothing to look for; skipped", path.c_str(), name.c_str());
            continue;
        }
        products.push_back(std::move(p));
    }
    return true;
}

bool ReadTrustList(const std::wstring &path, TrustList &list) {
    std::vector<KnowledgeSection> sections;
    if (!ReadSections(path, sections)) return false;
    // Each list is the section's lines as read; a missing section leaves that field as it was.
    if (auto *s = FindSection(sections, L"TrustedCompanies")) list.companies = s->lines;
    if (auto *s = FindSection(sections, L"TrustedProcesses")) list.processes = s->lines;
    if (auto *s = FindSection(sections, L"SystemProcessNames")) list.impersonated = s->lines;
    return true;
}

// Expects "md5|size|name". Two bars are required, and everything after the second, further bars
// included, is the name. The size may be "*" or empty for any size.
bool ParseSignatureLine(const std::wstring &line, FileSignature &sig) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (int i = 0; i < 2; ++i) {
        size_t bar = line.find(L'|', start);
        if (bar == std::wstring::npos) return false;
        parts.push_back(mod::Trim(line.substr(start, bar - start)));
        start = bar + 1;
    }
    parts.push_back(mod::Trim(line.substr(start)));
    if (!IsMd5(parts[0]) || !ParseSize(parts[1], sig.size) || parts[2].empty()) return false;
    sig.md5 = mod::Lower(parts[0]);
    sig.name = parts[2];
    return true;
}

// Adds to whatever the set already holds; malformed lines are logged and skipped rather than
// failing the load.
bool SignatureSet::Load(const std::wstring &path) {
    std::vector<KnowledgeSection> sections;
    if (!ReadSections(path, sections)) return false;
    const KnowledgeSection *list = FindSection(sections, L"Signatures");
    if (!list) return true;
    for (const auto &line : list->lines) {
        FileSignature sig;
        if (ParseSignatureLine(line, sig))
            Add(sig);
        else
            mod::Log(L"%s: malformed signature skipped: %s", path.c_str(), line.c_str());
    }
    return true;
}

// Sizes feed the prefilter in WantsSize. byMd5_ is searched with equal_range, so one hash can
// carry several sizes, and count_ counts every call, duplicates included.
void SignatureSet::Add(const FileSignature &sig) {
    if (sig.size < 0)
        anySize_ = true;
    else
        sizes_.insert(sig.size);
    byMd5_.emplace(sig.md5, sig);
    ++count_;
}

bool SignatureSet::WantsSize(int64_t size) const {
    // Files too large to hash in a bounded scan are only matched by an exact size.
    constexpr int64_t kAnySizeLimit = 64ll * 1024 * 1024;
    return sizes_.count(size) || (anySize_ && size <= kAnySizeLimit);
}

// Returns the first name whose hash matches and whose size is a wildcard or equal to size. An
// empty result means the size was not wanted, the hash failed or nothing matched.
std::wstring SignatureSet::Match(const std::wstring &path, int64_t size) const {
    if (!WantsSize(size)) return {};
    std::wstring md5 = Md5OfFile(path);
    if (md5.empty()) return {};
    auto range = byMd5_.equal_range(md5);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second.size < 0 || it->second.size == size) return it->second.name;
    return {};
}

// Turns "key" or "key|value" into the hive name, a backslash, the subkey and the optional
// "|value". Only the first bar splits; a bar with an empty value, or a key naming just a hive, is
// refused.
bool CanonicalRegistryFinding(const std::wstring &text, std::wstring &canonical) {
    std::wstring key = text, value;
    size_t bar = text.find(L'|');
    if (bar != std::wstring::npos) {
        key = mod::Trim(text.substr(0, bar));
        value = mod::Trim(text.substr(bar + 1));
        if (value.empty()) return false;
    }
    HKEY hive = nullptr;
    std::wstring sub;
    if (!mod::SplitKeyPath(mod::Trim(key), hive, sub) || sub.empty()) return false;
    canonical = mod::HiveName(hive) + L"\\" + sub;
    if (!value.empty()) canonical += L"|" + value;
    return true;
}

// Reads both library files into one list, numbered from 1 across the files in reading order.
// *complete turns false when either file is unreadable, and the result is true if at least one was
// read.
bool ReadSpyLibrary(std::vector<SpyEntry> &entries, bool *complete) {
    entries.clear();
    bool any = false;
    if (complete) *complete = true;
    int index = 0;
    for (const wchar_t *file : {L"SpyLib.dat", L"SpyLib1.dat"}) {
        std::wstring path = KnowledgePath(file);
        std::vector<KnowledgeSection> sections;
        if (!ReadSections(path, sections)) {
            if (complete) *complete = false;
            continue;
        }
        any = true;
        for (const auto &section : sections) {
            // Only [Entry] sections hold entries. Within one, a repeated scalar key keeps its last
            // value, File and Registry lines accumulate, and unknown keys are ignored.
            if (!EqualsNoCase(section.name, L"Entry")) continue;
            SpyEntry e;
            for (const auto &line : section.lines) {
                std::wstring key, value;
                if (!SplitPair(line, key, value)) continue;
                if (EqualsNoCase(key, L"Name"))
                    e.name = value;
                else if (EqualsNoCase(key, L"Type"))
                    e.type = value;
                else if (EqualsNoCase(key, L"Function"))
                    e.function = value;
                else if (EqualsNoCase(key, L"Character"))
                    e.character = value;
                else if (EqualsNoCase(key, L"Company"))
                    e.company = value;
                else if (EqualsNoCase(key, L"Description"))
                    e.description = value;
                else if (EqualsNoCase(key, L"File")) {
                    std::vector<std::wstring> parts;
                    size_t start = 0;
                    for (;;) {
                        size_t bar = value.find(L'|', start);
                        parts.push_back(mod::Trim(
                            value.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start)));
                        if (bar == std::wstring::npos) break;
                        start = bar + 1;
                    }
                    SpyFile f;
                    // A file line is "relative|size|md5" with exactly three parts. The relative
                    // part must stay below a scan root, and the size may be "*" for any size.
                    if (parts.size() == 3 && SafeRelative(parts[0]) && ParseSize(parts[1], f.size) && IsMd5(parts[2])) {
                        f.relative = parts[0];
                        f.md5 = mod::Lower(parts[2]);
                        e.files.push_back(f);
                    } else {
                        mod::Log(L"%s: malformed file signature skipped: %s", path.c_str(), value.c_str());
                    }
                } else if (EqualsNoCase(key, L"Registry")) {
                    std::wstring canonical;
                    if (CanonicalRegistryFinding(value, canonical)) {
                        size_t bar = canonical.find(L'|');
                        SpyRegistry r;
                        r.key = canonical.substr(0, bar);
                        if (bar != std::wstring::npos) r.value = canonical.substr(bar + 1);
                        e.registry.push_back(r);
                    } else {
                        mod::Log(L"%s: malformed registry signature skipped: %s", path.c_str(), value.c_str());
                    }
                }
            }
            if (e.name.empty() || (e.files.empty() && e.registry.empty())) {
                mod::Log(L"%s: an entry without name or signature is skipped", path.c_str());
                continue;
            }
            // The index is taken only after an entry is accepted, so skipped entries leave no
            // gaps.
            e.index = ++index;
            entries.push_back(std::move(e));
        }
    }
    return any;
}

// Folders come in a fixed order, system folder first. Empty results and paths SamePath deems equal
// to an earlier one are left out, so each folder is searched once.
std::vector<std::wstring> SpyScanRoots() {
    std::vector<std::wstring> roots;
    auto add = [&roots](const std::wstring &p) {
        if (p.empty()) return;
        for (const auto &r : roots)
            if (SamePath(r, p)) return;
        roots.push_back(p);
    };
    add(SystemFolder());
    add(mod::KnownFolder(mod::Folder::Windows));
    for (const auto &p : ProgramFilesFolders()) add(p);
    add(CommonAppDataFolder());
    add(mod::KnownFolder(mod::Folder::AppData));
    add(mod::KnownFolder(mod::Folder::LocalAppData));
    add(mod::KnownFolder(mod::Folder::Temp));
    add(mod::KnownFolder(mod::Folder::Startup));
    add(mod::KnownFolder(mod::Folder::CommonStartup));
    return roots;
}

bool ReadBrowserKnowledge(BrowserKnowledge &k) {
    // The reset and the built-in rules come first, so a false return still leaves k holding the
    // built-in rules.
    k = BrowserKnowledge();
    BuiltInRules(k);
    std::wstring path = KnowledgePath(L"IEMLib.xml");
    std::vector<mod::XmlElement> elements;
    if (!mod::ReadKnowledgeXml(path, elements)) {
        mod::Log(L"IEMLib.xml unusable; the built-in browser rules apply");
        return false;
    }
    if (elements.empty() || !elements[0].Find(L"VersionNum")) {
        mod::Log(L"IEMLib.xml has no VersionNum on its root; the built-in browser rules apply");
        return false;
    }
    // elements is a flat list with depths, and parents[d] holds the latest element name at depth
    // d. For Allow at depth 3 under IEMLib/Settings/Setting, the parent is Setting.
    std::vector<std::wstring> parents(1, elements[0].name);
    std::wstring currentSetting;
    bool hostsReplaced = false;
    for (size_t i = 1; i < elements.size(); ++i) {
        const auto &e = elements[i];
        parents.resize(static_cast<size_t>(e.depth));
        parents.push_back(e.name);
        std::wstring parent = e.depth >= 1 ? parents[static_cast<size_t>(e.depth) - 1] : std::wstring();
        if (EqualsNoCase(parent, L"SafeAddons")) {
            if (EqualsNoCase(e.name, L"Addon") && !e.Attr(L"clsid").empty())
                k.safeClsids.push_back(LowerClsid(e.Attr(L"clsid")));
            else if (EqualsNoCase(e.name, L"Company") && !e.Attr(L"pattern").empty())
                k.safeCompanies.push_back(e.Attr(L"pattern"));
        } else if (EqualsNoCase(parent, L"Settings") && EqualsNoCase(e.name, L"Setting")) {
            // currentSetting stays set for the Allow and Deny children that follow. A Setting
            // without a name clears it, so its children are ignored.
            currentSetting = mod::Lower(e.Attr(L"name"));
            if (currentSetting.empty()) continue;
            SettingRule rule;
            if (const std::wstring *d = e.Find(L"default")) {
                rule.defaultValue = *d;
                rule.hasDefault = true;
            }
            // A Setting from the file replaces the built-in rule of that name wholesale, built-in
            // patterns and default included.
            k.rules[currentSetting] = rule;
        } else if (EqualsNoCase(parent, L"Setting") && !currentSetting.empty()) {
            std::wstring pattern = e.Attr(L"pattern");
            if (pattern.empty()) continue;
            if (EqualsNoCase(e.name, L"Allow")) k.rules[currentSetting].allow.push_back(pattern);
            if (EqualsNoCase(e.name, L"Deny")) k.rules[currentSetting].deny.push_back(pattern);
        } else if (EqualsNoCase(parent, L"Hosts") && EqualsNoCase(e.name, L"Protect") && !e.Attr(L"domain").empty()) {
            // The first Protect element discards the built-in domains and later ones append, so a
            // file without any keeps the built-ins.
            if (!hostsReplaced) k.protectedDomains.clear();
            hostsReplaced = true;
            k.protectedDomains.push_back(e.Attr(L"domain"));
        }
    }
    return true;
}

}  // namespace snvo::sec
