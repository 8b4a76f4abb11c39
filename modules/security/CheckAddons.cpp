// 005006: browser add-ons (helper objects, toolbars, extension buttons, search hooks).
#include "Checks.h"

#include <set>

namespace snvo::sec {

namespace {

// Maps an addon kind to its display text; a value outside the four cases falls through to an empty
// string.
std::wstring KindText(AddonKind kind) {
    switch (kind) {
        case AddonKind::Bho:
            return mod::UiText(L"AddonBho");
        case AddonKind::Toolbar:
            return mod::UiText(L"AddonToolbar");
        case AddonKind::Extension:
            return mod::UiText(L"AddonExtension");
        case AddonKind::SearchHook:
            return mod::UiText(L"AddonSearchHook");
    }
    return {};
}

struct ClassInfo {
    std::wstring name;
    std::wstring file;
};

// Returns an empty ClassInfo when the text is not a CLSID or the class key is missing under this
// view. Otherwise name is the class key's default value, and file is the InprocServer32 default
// value reduced to its program path. File stays empty when that subkey is absent.
ClassInfo LookUpClass(const std::wstring &clsid, REGSAM view) {
    ClassInfo info;
    if (!IsClsidText(clsid)) return info;
    UniqueHKey cls = mod::OpenKey(HKEY_CLASSES_ROOT, L"CLSID\\" + clsid, KEY_READ, view);
    if (!cls) return info;
    info.name = mod::ReadString(cls.get(), nullptr);
    UniqueHKey server = mod::OpenKey(HKEY_CLASSES_ROOT, L"CLSID\\" + clsid + L"\\InprocServer32", KEY_READ, view);
    if (server) info.file = mod::ProgramOfCommand(mod::ReadString(server.get(), nullptr));
    return info;
}

struct Addon {
    // Points at the AddonRoots() element the addon was found under; its kind and path are read
    // again when the record is filled.
    const AddonRoot *root = nullptr;
    std::wstring entry;  // subkey or value name
    // Starts equal to entry; for extension buttons it is replaced by a well-formed ClsidExtension
    // value.
    std::wstring clsid;
    std::wstring name;
    REGSAM view = 0;
};

std::vector<Addon> CollectAddons() {
    std::vector<Addon> out;
    std::set<std::wstring> seen;
    for (REGSAM view : RegistryViews()) {
        for (const auto &root : AddonRoots()) {
            // Non-zero registry views are applied only to HKEY_LOCAL_MACHINE roots, so a root in
            // another hive is read only when view is 0.
            if (view && root.hive != HKEY_LOCAL_MACHINE) continue;
            UniqueHKey key = mod::OpenKey(root.hive, root.path, KEY_READ, view);
            if (!key) continue;
            std::vector<std::wstring> entries;
            // Some roots list addons as value names and others as subkeys; either way each name is
            // a candidate CLSID.
            if (root.asValues) {
                for (const auto &v : mod::Values(key.get())) entries.push_back(v.name);
            } else {
                entries = mod::SubKeys(key.get());
            }
            for (const auto &entry : entries) {
                if (!IsClsidText(entry)) continue;  // "CmdMapping" and other bookkeeping
                Addon a;
                a.root = &root;
                a.entry = entry;
                a.view = view;
                a.clsid = entry;
                // An extension button's own key names it. ClsidExtension names the class that does
                // the work, and the label is ButtonText, falling back to MenuText.
                if (root.kind == AddonKind::Extension) {
                    HKEY sub = nullptr;
                    if (RegOpenKeyExW(key.get(), entry.c_str(), 0, KEY_READ, &sub) == ERROR_SUCCESS) {
                        UniqueHKey owner(sub);
                        std::wstring inner = mod::ReadString(sub, L"ClsidExtension");
                        if (IsClsidText(inner)) a.clsid = inner;
                        a.name = mod::ReadString(sub, L"ButtonText");
                        if (a.name.empty()) a.name = mod::ReadString(sub, L"MenuText");
                    }
                } else if (root.kind == AddonKind::Bho) {
                    HKEY sub = nullptr;
                    if (RegOpenKeyExW(key.get(), entry.c_str(), 0, KEY_READ, &sub) == ERROR_SUCCESS) {
                        UniqueHKey owner(sub);
                        a.name = mod::ReadString(sub, nullptr);
                    }
                }
                // The duplicate key is built from root and entry only, not from the view. So an
                // entry visible through several views is kept once, from the first view that lists
                // it.
                std::wstring id = mod::Lower(AddonPath(root, entry));
                if (!seen.insert(id).second) continue;
                out.push_back(a);
            }
        }
    }
    return out;
}

}  // namespace

int CheckAddons(void **result, mod::Progress &progress, int *count) {
    mod::RecordList<SNVO_IEPLUGIN_RECORD> list;
    progress.Report(mod::UiText(L"ProgressAddons"));
    BrowserKnowledge knowledge;
    // An unreadable knowledge file makes the result 1, but every addon is still listed.
    int rc = ReadBrowserKnowledge(knowledge) ? 0 : 1;
    const std::wstring safe = mod::SecurityText();
    const std::wstring unknown = mod::UiText(L"AddonUnknown"), suspicious = mod::UiText(L"AddonSuspicious"),
                       checking = mod::UiText(L"ProgressAddon");
    std::wstring temp = mod::KnownFolder(mod::Folder::Temp);

    int checked = 0;
    for (const auto &a : CollectAddons()) {
        ++checked;
        ClassInfo info = LookUpClass(a.clsid, a.view);
        // The display name falls back from the registered class name, to the name read during
        // collection, to the CLSID itself.
        std::wstring name = !info.name.empty() ? info.name : !a.name.empty() ? a.name : a.clsid;
        if (progress.Tick(FormatUiW(checking, name.c_str()))) break;
        SNVO_IEPLUGIN_RECORD *r = list.Add();
        if (!r) return 1;
        bool fileExists = !info.file.empty() && GetFileAttributesW(info.file.c_str()) != INVALID_FILE_ATTRIBUTES;
        std::wstring company = fileExists ? mod::FileCompany(info.file) : std::wstring();
        std::wstring description = fileExists ? mod::FileDescription(info.file) : std::wstring();
        // With no readable file, the description says why: no InprocServer32 path was registered,
        // or the registered path does not exist.
        if (!fileExists) description = mod::UiText(info.file.empty() ? L"AddonNoFile" : L"AddonFileMissing");

        std::wstring level;
        bool listed = false;
        for (const auto &c : knowledge.safeClsids) listed = listed || EqualsNoCase(c, a.clsid);
        // The order matters: a missing file or a file in the temporary folder is suspicious even
        // when its CLSID or company is on the safe lists. For example, a listed CLSID whose DLL
        // lies in the temp folder is rated suspicious.
        if (!fileExists || IsInsideFolder(info.file, temp))
            level = suspicious;
        else if (listed || (!company.empty() && MatchesAny(knowledge.safeCompanies, company)))
            level = safe;
        else
            level = unknown;

        CopyField(r->name, name);
        CopyField(r->type, KindText(a.root->kind));
        CopyField(r->level, level);
        CopyField(r->desc, description);
        CopyField(r->company, company);
        CopyField(r->filepath, info.file);
        CopyField(r->regpath, AddonPath(*a.root, a.entry));
        // Carries the numeric AddonKind alongside its localized text in type.
        r->innertype = static_cast<int>(a.root->kind);
    }
    *count = checked;
    *result = list.Release();
    return rc;
}

}  // namespace snvo::sec
