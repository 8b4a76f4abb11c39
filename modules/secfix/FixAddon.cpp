// Fix005006.dll: switches a browser add-on off by moving its registry entry under
// "<same hive>\Software\mrnsnvo\Backup\005006\<list>\" (after exporting it to "backup\"), from
// where it can be moved back.
#include "FixCommon.h"

namespace snvo::sec {

namespace {

// The entry's list name is appended under the same hive. For example, entries of a
// "...\URLSearchHooks" root go to "...\005006\URLSearchHooks".
const wchar_t kBackupKey[] = L"Software\\mrnsnvo\\Backup\\005006\\";

// Copies all values, then each subkey recursively. A failing value or subkey makes the result
// false, but copying goes on, so a false result can leave a partial copy.
bool CopyKeyTree(HKEY from, HKEY to) {
    bool ok = true;
    for (const auto &v : mod::Values(from)) ok = mod::WriteValue(to, v) && ok;
    for (const auto &sub : mod::SubKeys(from)) {
        HKEY src = nullptr, dst = nullptr;
        if (RegOpenKeyExW(from, sub.c_str(), 0, KEY_READ, &src) != ERROR_SUCCESS) {
            ok = false;
            continue;
        }
        UniqueHKey srcOwner(src);
        if (RegCreateKeyExW(to, sub.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &dst, nullptr) !=
            ERROR_SUCCESS) {
            ok = false;
            continue;
        }
        UniqueHKey dstOwner(dst);
        ok = CopyKeyTree(src, dst) && ok;
    }
    return ok;
}

std::wstring ListName(const AddonRoot &root) {
    std::wstring path = root.path;
    // With no backslash, find_last_of gives npos, and npos + 1 wraps to 0, giving the whole path.
    return path.substr(path.find_last_of(L'\\') + 1);
}

// true: moved; false: failed. Sets present when the entry exists in this view.
bool MoveEntry(const AddonLocation &loc, REGSAM view, bool &present) {
    // A missing root key or entry returns true and leaves present unset, meaning there is nothing
    // in this view.
    const AddonRoot &root = *loc.root;
    UniqueHKey rootKey = mod::OpenKey(root.hive, root.path, KEY_READ | KEY_WRITE, view);
    if (!rootKey) return true;
    std::wstring backupPath = kBackupKey + ListName(root);
    // Order matters: export to file, copy into the backup key, then delete. The original goes only
    // after both backups succeeded.
    if (root.asValues) {
        mod::RegValue value;
        if (!mod::ReadValue(rootKey.get(), loc.entry.c_str(), value)) return true;
        present = true;
        if (!mod::ExportKey(root.hive, root.path, mod::NewBackupFile(L"005006"), loc.entry.c_str(), view)) return false;
        UniqueHKey backup = mod::CreateKey(root.hive, backupPath);
        if (!backup || !mod::WriteValue(backup.get(), value)) return false;
        return RegDeleteValueW(rootKey.get(), loc.entry.c_str()) == ERROR_SUCCESS;
    }
    HKEY entry = nullptr;
    if (RegOpenKeyExW(rootKey.get(), loc.entry.c_str(), 0, KEY_READ, &entry) != ERROR_SUCCESS) return true;
    UniqueHKey entryOwner(entry);
    present = true;
    std::wstring entryPath = std::wstring(root.path) + L"\\" + loc.entry;
    if (!mod::ExportKey(root.hive, entryPath, mod::NewBackupFile(L"005006"), nullptr, view)) return false;
    std::wstring target = backupPath + L"\\" + loc.entry;
    mod::DeleteKeyTree(root.hive, target);  // an older copy of the same add-on gives way
    UniqueHKey backup = mod::CreateKey(root.hive, target);
    if (!backup || !CopyKeyTree(entry, backup.get())) return false;
    // The entry's handle is closed before its tree is deleted.
    entryOwner.reset();
    return mod::DeleteKeyTree(root.hive, entryPath, view);
}

// Tries each registry view. The result is nothing to do when no view holds the entry, and failed
// when any view holding it could not be moved.
int DisableAddon(const std::wstring &regpath) {
    AddonLocation loc;
    if (!ParseAddonPath(regpath, loc)) {
        mod::Log(L"%s is no browser add-on entry; left alone", regpath.c_str());
        return SNVO_REPAIR_NOTHING_TO_DO;
    }
    bool anyPresent = false, allMoved = true;
    for (REGSAM view : RegistryViews()) {
        // The extra 64-bit view is used only for HKEY_LOCAL_MACHINE roots; HKEY_CURRENT_USER
        // entries are moved in the default view alone.
        if (view && loc.root->hive != HKEY_LOCAL_MACHINE) continue;
        bool present = false;
        bool moved = MoveEntry(loc, view, present);
        anyPresent = anyPresent || present;
        if (present && !moved) allMoved = false;
    }
    if (!anyPresent) return SNVO_REPAIR_NOTHING_TO_DO;
    return allMoved ? SNVO_REPAIR_DONE : SNVO_REPAIR_FAILED;
}

}  // namespace

}  // namespace snvo::sec

SNVO_MODULE_EXPORT int FixItemByName(SNVO_REPAIR_RECORD *head) {
    return snvo::sec::RepairEach(head, L"005006", snvo::sec::DisableAddon);
}
