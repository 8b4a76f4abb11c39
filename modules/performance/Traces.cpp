// Usage traces: what the browser (typed addresses, cookies, history) and the shell and common
// programs (recent documents, run dialog, open/save dialogs, recent-file lists, the Recent
// folder) remember. Removing a registry trace keeps the key's MRU order list consistent.
#include "PerfScan.h"

#include <algorithm>

namespace snvo::perf {

using namespace snvo::mod;

namespace {

// Caps the traces added per source. AddValues counts per key. AddFolder hands AddFiles one counter
// for a whole folder tree. Values or files skipped for any reason do not count.
constexpr size_t kMaxPerSource = 1000;
// Deepest level AddFiles enters. AddFolder starts at kMaxDepth minus its maxDepth. With maxDepth 2
// the walk starts at 2 and enters subfolders at 3 and 4, while a folder at 5 returns at once. So
// maxDepth is the number of subfolder levels searched.
constexpr int kMaxDepth = 4;

const wchar_t kTypedUrls[] = L"Software\\Microsoft\\Internet Explorer\\TypedURLs";
const wchar_t kRecentDocs[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs";
// Run-dialog entries end in "\1", which AddValues trims off.
const wchar_t kRunMruKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU";
// Parent of the open/save dialog lists. Each list is scanned together with its direct subkeys, and
// IsTraceRegistryKey accepts exactly those.
const wchar_t kComDlg[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32";
const wchar_t *const kDialogLists[] = {L"OpenSavePidlMRU", L"LastVisitedPidlMRU", L"OpenSaveMRU", L"LastVisitedMRU",
                                       L"CIDSizeMRU"};
// Scanned without subkeys and accepted only as these exact paths.
const wchar_t *const kAppLists[] = {
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Wordpad\\Recent File List",
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Paint\\Recent File List",
    L"Software\\Microsoft\\MediaPlayer\\Player\\RecentFileList",
};

// Values that hold a list's order rather than an entry. The scan skips them, IsTraceKey refuses
// them, and FixOrderList rewrites them.
bool IsOrderList(const std::wstring &name) {
    return EqualsNoCase(name, L"MRUList") || EqualsNoCase(name, L"MRUListEx");
}

// Readable text of a value: strings as they are, binary values by their leading UTF-16 name.
std::wstring ValueText(const RegValue &v) {
    // Binary data must be at least 4 bytes (two UTF-16 characters) and is read over size/2
    // characters. A control character or a text under two characters gives an empty result, so the
    // caller falls back to a label.
    if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) return v.Text();
    if (v.type != REG_BINARY || v.data.size() < 4) return {};
    std::wstring s = FieldText(reinterpret_cast<const wchar_t *>(v.data.data()), v.data.size() / 2);
    for (wchar_t c : s)
        if (c < 32) return {};
    return s.size() >= 2 ? s : std::wstring();
}

// Key references and file paths of 266 characters or more are not reported at all; they are never
// shortened.
bool Fits(const std::wstring &key) { return key.size() < 266; }

// Adds one trace per named value of a key under HKEY_CURRENT_USER; a missing key adds nothing.
// fallbackLabel names a value whose text cannot be read.
void AddValues(const std::wstring &path, int kind, const wchar_t *type, std::vector<Trace> &found,
               const wchar_t *fallbackLabel = nullptr) {
    auto key = OpenKey(HKEY_CURRENT_USER, path);
    if (!key) return;
    size_t added = 0;
    for (const RegValue &v : Values(key.get())) {
        if (added >= kMaxPerSource) break;
        // The unnamed default value and the order lists are never traces.
        if (v.name.empty() || IsOrderList(v.name)) continue;
        Trace t;
        t.kind = kind;
        t.type = type;
        t.data = ValueText(v);
        // For example, "cmd\1" is shown as "cmd".
        if (kind == kRunMru && t.data.size() >= 2 && t.data.compare(t.data.size() - 2, 2, L"\\1") == 0)
            t.data.resize(t.data.size() - 2);
        // An unreadable value is labelled with fallbackLabel, or else the generic record text,
        // plus the value name.
        if (t.data.empty())
            t.data = UiFormat(L"TraceItemOf", fallbackLabel ? fallbackLabel : UiText(L"TraceRecord").c_str(),
                              v.name.c_str());
        // IsTraceKey and RemoveTrace later parse this reference, so it must carry hive, path and
        // value name.
        t.key = FormatKeyRef(HKEY_CURRENT_USER, 0, path, v.name.c_str());
        if (!Fits(t.key)) continue;
        found.push_back(std::move(t));
        ++added;
    }
}

// Recursively adds each file below folder as a trace: its name becomes the data and its full path
// the key. The shared added counter caps the whole tree, and the deadline is checked before every
// entry.
void AddFiles(const std::wstring &folder, int kind, const wchar_t *type, int depth, size_t &added,
              const Deadline &deadline, std::vector<Trace> &found) {
    if (folder.empty() || depth > kMaxDepth) return;
    WIN32_FIND_DATAW fd;
    UniqueFindHandle h(FindFirstFileW((folder + L"\\*").c_str(), &fd));
    if (!h) return;
    do {
        // This returns from this level only. Each outer level returns at its own next entry,
        // because it checks the same counter.
        if (added >= kMaxPerSource || deadline.Expired()) return;
        std::wstring name = fd.cFileName;
        // Inside a do-while, continue still runs FindNextFileW in the loop condition.
        if (name == L"." || name == L"..") continue;
        std::wstring path = folder + L"\\" + name;
        // Reparse points (junctions, links) are neither entered nor reported; IsTraceKey refuses
        // paths through them the same way.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            AddFiles(path, kind, type, depth + 1, added, deadline, found);
            continue;
        }
        if (EqualsNoCase(name, L"desktop.ini") || EqualsNoCase(name, L"index.dat") || !Fits(path)) continue;
        Trace t;
        t.kind = kind;
        t.type = type;
        t.data = name;
        t.key = path;
        found.push_back(std::move(t));
        ++added;
    } while (FindNextFileW(h.get(), &fd));
}

// maxDepth is how many subfolder levels below the known folder are searched. Each folder gets a
// fresh counter.
void AddFolder(Folder which, int kind, const wchar_t *type, int maxDepth, const Deadline &deadline,
               std::vector<Trace> &found) {
    size_t added = 0;
    AddFiles(KnownFolder(which), kind, type, kMaxDepth - maxDepth, added, deadline, found);
}

// The folders whose files IsTraceKey accepts; these match the folders each scan walks.
std::vector<std::wstring> TraceFolders(bool browser) {
    std::vector<std::wstring> folders;
    if (browser) {
        folders.push_back(KnownFolder(Folder::Cookies));
        folders.push_back(KnownFolder(Folder::History));
    } else {
        folders.push_back(KnownFolder(Folder::Recent));
    }
    return folders;
}

// Registry keys whose values are traces, for the repair's check of what a key names.
bool IsTraceRegistryKey(const std::wstring &path, bool browser) {
    // The browser check accepts only the typed-address key itself, never a subkey.
    if (browser) return EqualsNoCase(path, kTypedUrls);
    if (EqualsNoCase(path, kRunMruKey) || EqualsNoCase(path, kRecentDocs)) return true;
    for (const wchar_t *list : kAppLists)
        if (EqualsNoCase(path, list)) return true;
    // True only one level below parent. "RecentDocs\.txt" passes; "RecentDocs" and
    // "RecentDocs\.txt\x" do not.
    auto directChild = [&](const std::wstring &parent) {
        std::wstring prefix = parent + L"\\";
        return StartsWithNoCase(path, prefix) && path.size() > prefix.size() &&
               path.find(L'\\', prefix.size()) == std::wstring::npos;
    };
    if (directChild(kRecentDocs)) return true;
    for (const wchar_t *list : kDialogLists) {
        std::wstring base = std::wstring(kComDlg) + L"\\" + list;
        if (EqualsNoCase(path, base) || directChild(base)) return true;
    }
    return false;
}

// Resolves "." and ".." parts, so "Recent\..\x" cannot pass the prefix test. Returns empty on
// failure, or when n >= 4096, meaning the buffer was too small.
std::wstring FullPath(const std::wstring &path) {
    wchar_t buf[4096];
    DWORD n = GetFullPathNameW(path.c_str(), 4096, buf, nullptr);
    return n == 0 || n >= 4096 ? std::wstring() : std::wstring(buf, n);
}

// Drops the removed value's entry from the key's order list, so the list names no missing value.
void FixOrderList(HKEY key, const std::wstring &removed) {
    RegValue list;
    // MRUList holds one letter per value name, so only single-character names can be in it.
    // Removing "b" from "cab" leaves "ca", which is written back with its terminating null.
    if (ReadValue(key, L"MRUList", list) && (list.type == REG_SZ) && removed.size() == 1) {
        std::wstring letters = list.Text();
        letters.erase(std::remove(letters.begin(), letters.end(), removed[0]), letters.end());
        RegSetValueExW(key, L"MRUList", 0, REG_SZ, reinterpret_cast<const BYTE *>(letters.c_str()),
                       static_cast<DWORD>((letters.size() + 1) * sizeof(wchar_t)));
    }
    // MRUListEx holds DWORD indices, and a value whose name is all digits is that index. Removing
    // value "3" turns {3,0,2} into {0,2}.
    if (ReadValue(key, L"MRUListEx", list) && list.type == REG_BINARY && !removed.empty() &&
        std::all_of(removed.begin(), removed.end(), [](wchar_t c) { return iswdigit(c); })) {
        DWORD index = wcstoul(removed.c_str(), nullptr, 10);
        // Bytes beyond the last whole DWORD are dropped by the division.
        std::vector<DWORD> order(list.data.size() / sizeof(DWORD));
        memcpy(order.data(), list.data.data(), order.size() * sizeof(DWORD));
        order.erase(std::remove(order.begin(), order.end(), index), order.end());
        RegSetValueExW(key, L"MRUListEx", 0, REG_BINARY, reinterpret_cast<const BYTE *>(order.data()),
                       static_cast<DWORD>(order.size() * sizeof(DWORD)));
    }
}

}  // namespace

// The result of the first Report is ignored, so typed addresses are always scanned. A true Report
// before cookies or history stops the scan there. Cookies are searched two subfolder levels deep,
// history the full depth.
void ScanBrowserTraces(Progress &progress, const Deadline &deadline, std::vector<Trace> &found) {
    progress.Report(mod::UiText(L"ProgressTypedUrls"));
    AddValues(kTypedUrls, kTypedUrl, UiText(L"TraceTypedUrl").c_str(), found);
    if (progress.Report(mod::UiText(L"ProgressCookies"))) return;
    AddFolder(Folder::Cookies, kCookie, UiText(L"TraceCookie").c_str(), 2, deadline, found);
    if (progress.Report(mod::UiText(L"ProgressHistory"))) return;
    AddFolder(Folder::History, kHistory, UiText(L"TraceHistory").c_str(), kMaxDepth, deadline, found);
}

// Scans RecentDocs and its direct subkeys, RunMRU, each dialog list and its direct subkeys, the
// program lists, then Recent one subfolder level deep. This is the same scope that
// IsTraceRegistryKey and TraceFolders accept.
void ScanAppTraces(Progress &progress, const Deadline &deadline, std::vector<Trace> &found) {
    progress.Report(mod::UiText(L"ProgressRecentDocs"));
    AddValues(kRecentDocs, kRecentDoc, UiText(L"TraceRecentDoc").c_str(), found);
    if (auto key = OpenKey(HKEY_CURRENT_USER, kRecentDocs))
        for (const auto &sub : SubKeys(key.get()))
            AddValues(std::wstring(kRecentDocs) + L"\\" + sub, kRecentDoc, UiText(L"TraceRecentDoc").c_str(), found);
    AddValues(kRunMruKey, kRunMru, UiText(L"TraceRunMru").c_str(), found);
    if (progress.Report(mod::UiText(L"ProgressDialogMru"))) return;
    for (const wchar_t *list : kDialogLists) {
        std::wstring base = std::wstring(kComDlg) + L"\\" + list;
        // The list name labels unreadable values of the base key; each subkey's name labels its
        // own values.
        AddValues(base, kDialogMru, UiText(L"TraceDialogMru").c_str(), found, list);
        if (auto key = OpenKey(HKEY_CURRENT_USER, base))
            for (const auto &sub : SubKeys(key.get()))
                AddValues(base + L"\\" + sub, kDialogMru, UiText(L"TraceDialogMru").c_str(), found, sub.c_str());
    }
    for (const wchar_t *list : kAppLists) AddValues(list, kAppRecentFile, UiText(L"TraceAppRecent").c_str(), found);
    if (progress.Report(mod::UiText(L"ProgressRecentShortcuts"))) return;
    AddFolder(Folder::Recent, kRecentShortcut, UiText(L"TraceRecentShortcut").c_str(), 1, deadline, found);
}

// A registry reference must name a non-empty, non-order value under HKEY_CURRENT_USER in an
// accepted key. Anything else is treated as a file path that must lie strictly below a trace
// folder with no reparse point in between.
bool IsTraceKey(const std::wstring &key, bool browser) {
    KeyRef ref;
    if (ParseKeyRef(key, ref))
        return ref.hive == HKEY_CURRENT_USER && ref.hasValue && !ref.value.empty() && !IsOrderList(ref.value) &&
               IsTraceRegistryKey(ref.path, browser);
    std::wstring full = FullPath(key);
    if (full.empty()) return false;
    for (const auto &folder : TraceFolders(browser)) {
        std::wstring root = FullPath(folder);
        // The trailing backslash keeps "Recent2\x" from matching "Recent" and excludes the root
        // folder itself.
        if (root.empty() || !StartsWithNoCase(full, root + L"\\")) continue;
        // No folder on the way may be a junction, as in the scan.
        bool plain = true;
        // Climbs from the file's folder up to, but not including, the root. A folder whose
        // attributes cannot be read does not stop the check.
        for (std::wstring f = FolderOf(full); plain && f.size() > root.size(); f = FolderOf(f)) {
            DWORD a = GetFileAttributesW(f.c_str());
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) plain = false;
        }
        if (plain) return true;
    }
    return false;
}

// Refuses anything IsTraceKey rejects. A missing value or file means nothing to do, and a
// directory fails.
int RemoveTrace(const std::wstring &key, bool browser) {
    if (!IsTraceKey(key, browser)) {
        Log(L"refusing to remove %s: not a trace this check reports", key.c_str());
        return SNVO_REPAIR_FAILED;
    }
    KeyRef ref;
    if (ParseKeyRef(key, ref)) {
        auto k = OpenKey(ref.hive, ref.path, KEY_READ | KEY_WRITE, ref.view);
        RegValue v;
        if (!k || !ReadValue(k.get(), ref.value.c_str(), v)) return SNVO_REPAIR_NOTHING_TO_DO;
        // A failed backup leaves the value in place.
        if (!BackupKeyRef(ref, L"trace")) return SNVO_REPAIR_FAILED;
        if (RegDeleteValueW(k.get(), ref.value.c_str()) != ERROR_SUCCESS) return SNVO_REPAIR_FAILED;
        // Runs only after the delete succeeded; its own outcome does not change the result.
        FixOrderList(k.get(), ref.value);
        return SNVO_REPAIR_DONE;
    }
    DWORD a = GetFileAttributesW(key.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return SNVO_REPAIR_NOTHING_TO_DO;
    if (a & FILE_ATTRIBUTE_DIRECTORY) return SNVO_REPAIR_FAILED;
    return DeleteOneFile(key) ? SNVO_REPAIR_DONE : SNVO_REPAIR_FAILED;
}

}  // namespace snvo::perf
