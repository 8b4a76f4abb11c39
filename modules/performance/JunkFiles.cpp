// Junk files: temporary folders, browser caches, crash dumps, disk-check fragments and stray
// *.tmp files. The walk never follows junctions or symbolic links and never enters the plug-in
// folder, and the repair deletes only what this same rule set accepts.
#include "PerfScan.h"

namespace snvo::perf {

using namespace snvo::mod;

namespace {

// These are walk limits: how deep to recurse below a root, and how many files to collect before
// the scan stops.
constexpr int kMaxDepth = 12;
constexpr size_t kMaxFiles = 50000;

// Each root is one place to scan. Its kind (1 to 7, as assigned in Roots) is copied into every
// JunkFile found there.
struct JunkRoot {
    int kind;
    const wchar_t *typeKey;  // its folder name in the string table
    std::wstring folder;     // full path, no trailing backslash
    // When recursive is false, only files lying directly in the folder are taken.
    bool recursive;
    const wchar_t *extension;  // null: every file
};

// Returns the absolute path, or empty when the call fails or needs 4096 characters or more.
// Trailing backslashes are removed, except that a drive root such as "C:\" keeps its three
// characters.
std::wstring FullPath(const std::wstring &path) {
    wchar_t buf[4096];
    DWORD n = GetFullPathNameW(path.c_str(), 4096, buf, nullptr);
    if (n == 0 || n >= 4096) return {};
    std::wstring p(buf, n);
    while (p.size() > 3 && p.back() == L'\\') p.pop_back();
    return p;
}

// True only for strict descendants, compared case-insensitively on whole path parts: "C:\Temp"
// holds "C:\Temp\a" but not itself or "C:\Temp2\a". An empty folder holds nothing.
bool Under(const std::wstring &path, const std::wstring &folder) {
    return !folder.empty() && path.size() > folder.size() + 1 && StartsWithNoCase(path, folder + L"\\");
}

// Lists the direct subfolders that match the pattern. Reparse points are left out, so junctions
// and links are never followed.
std::vector<std::wstring> Subfolders(const std::wstring &folder, const wchar_t *pattern = L"*") {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW fd;
    UniqueFindHandle h(FindFirstFileW((folder + L"\\" + pattern).c_str(), &fd));
    if (!h) return out;
    do {
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            out.push_back(folder + L"\\" + name);
    } while (FindNextFileW(h.get(), &fd));
    return out;
}

// With a file root set, that root's Drive folder is the only root. Otherwise each fixed drive is
// returned as "C:", without a backslash.
std::vector<std::wstring> DriveRoots() {
    std::wstring sandbox = FileRoot();
    if (!sandbox.empty()) return {sandbox + L"\\Drive"};
    std::vector<std::wstring> roots;
    wchar_t drives[512] = {};
    // n is the length written. A result of 512 or more means the buffer was too small, so the loop
    // does not run and no drives are returned.
    DWORD n = GetLogicalDriveStringsW(511, drives);
    for (const wchar_t *d = drives; n && n < 512 && *d; d += wcslen(d) + 1)
        if (GetDriveTypeW(d) == DRIVE_FIXED) roots.push_back(std::wstring(d).substr(0, 2));
    return roots;
}

// Order matters: a root is dropped when it lies in or equals an earlier recursive root that takes
// every file.
std::vector<JunkRoot> Roots() {
    std::vector<JunkRoot> roots;
    auto add = [&](int kind, const wchar_t *typeKey, const std::wstring &folder, bool recursive, const wchar_t *ext) {
        if (folder.empty()) return;
        std::wstring full = FullPath(folder);
        // Rejects any path of three characters or fewer, such as "C:\".
        if (full.size() <= 3) return;  // never a whole drive recursively
        DWORD a = GetFileAttributesW(full.c_str());
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return;
        // A folder inside an earlier recursive root of every file is already covered.
        for (const auto &r : roots)
            if (r.recursive && !r.extension && (Under(full, r.folder) || EqualsNoCase(full, r.folder))) return;
        roots.push_back({kind, typeKey, full, recursive, ext});
    };
    add(1, L"JunkUserTemp", KnownFolder(Folder::Temp), true, nullptr);
    add(2, L"JunkSystemTemp", KnownFolder(Folder::WindowsTemp), true, nullptr);
    add(3, L"JunkIeCache", KnownFolder(Folder::InternetCache), true, nullptr);
    std::wstring local = KnownFolder(Folder::LocalAppData);
    if (!local.empty()) {
        for (const auto &profile : Subfolders(local + L"\\Google\\Chrome\\User Data")) {
            add(4, L"JunkBrowserCache", profile + L"\\Cache", true, nullptr);
            add(4, L"JunkBrowserCache", profile + L"\\Code Cache", true, nullptr);
        }
        for (const auto &profile : Subfolders(local + L"\\Mozilla\\Firefox\\Profiles"))
            add(4, L"JunkBrowserCache", profile + L"\\cache2", true, nullptr);
    }
    std::wstring windows = KnownFolder(Folder::Windows);
    if (!windows.empty()) {
        add(5, L"JunkMinidump", windows + L"\\Minidump", true, nullptr);
        // The Windows folder itself is scanned without recursion, and only for .tmp files.
        add(7, L"JunkTempFiles", windows, false, L".tmp");
    }
    for (const auto &drive : DriveRoots()) {
        // Each FOUND.* folder at a drive root, such as FOUND.000, is searched recursively for .chk
        // files.
        for (const auto &found : Subfolders(drive, L"FOUND.*")) add(6, L"JunkChkFragments", found, true, L".chk");
        // A sandbox drive folder is an ordinary folder, so it goes through add. A real root like
        // "C:" would be resolved against that drive's current folder by FullPath, so it is pushed
        // directly as a non-recursive root.
        if (!FileRoot().empty())
            add(7, L"JunkTempFiles", drive, false, L".tmp");
        else
            roots.push_back({7, L"JunkTempFiles", drive, false, L".tmp"});  // a drive root, files only
    }
    return roots;
}

// The walk and IsJunkFile share this rule. The suffix test ignores case, so "A.TMP" passes the
// ".tmp" filter.
bool Accepts(const JunkRoot &root, const std::wstring &name, DWORD attributes) {
    if (attributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (EqualsNoCase(name, L"desktop.ini") || EqualsNoCase(name, L"index.dat")) return false;
    return !root.extension || EndsWithNoCase(name, root.extension);
}

// Holds references to the caller's progress, deadline and result list. Once set, stop ends the
// whole scan, not just the current root.
struct Walk {
    Progress &progress;
    const Deadline &deadline;
    std::vector<JunkFile> &found;
    std::wstring plugin;
    std::wstring progressText = UiText(L"ProgressSysTrash");
    std::wstring type;  // the folder name of the root being walked
    bool stop = false;

    void Folder(const JunkRoot &root, const std::wstring &folder, int depth) {
        // The plug-in folder and everything under it are never entered.
        if (stop || Under(folder, plugin) || EqualsNoCase(folder, plugin)) return;
        WIN32_FIND_DATAW fd;
        UniqueFindHandle h(FindFirstFileW((folder + L"\\*").c_str(), &fd));
        if (!h) return;
        do {
            // Checked before every entry, even "." and "..": reaching 50000 files, an expired
            // deadline or a true Tick stops the scan.
            if (found.size() >= kMaxFiles || deadline.Expired() || progress.Tick(progressText)) {
                stop = true;
                return;
            }
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // A root is depth 0, and recursion continues only while depth is below 12, so the
                // deepest folder listed is at depth 12.
                if (root.recursive && depth < kMaxDepth && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                    Folder(root, path, depth + 1);
                continue;
            }
            // Paths of 1027 characters or more are skipped.
            if (!Accepts(root, name, fd.dwFileAttributes) || path.size() >= 1027) continue;
            JunkFile j;
            j.kind = root.kind;
            j.type = type;
            j.path = path;
            // Combines the two 32-bit halves of the size: high 1 and low 0 give 4294967296 bytes.
            j.size = (static_cast<int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
            found.push_back(std::move(j));
        } while (FindNextFileW(h.get(), &fd));
    }
};

std::wstring PluginFolderFull() { return FullPath(PluginFolder()); }

}  // namespace

void ScanJunkFiles(Progress &progress, const Deadline &deadline, std::vector<JunkFile> &found) {
    Walk walk{progress, deadline, found, PluginFolderFull()};
    for (const auto &root : Roots()) {
        walk.type = UiText(root.typeKey);
        walk.Folder(root, root.folder, 0);
        if (walk.stop) break;
    }
}

// Applies the walk's rules to one existing path without walking. This lets a repair confirm that a
// named file would still be reported.
bool IsJunkFile(const std::wstring &path) {
    std::wstring full = FullPath(path);
    if (full.empty()) return false;
    std::wstring plugin = PluginFolderFull();
    if (Under(full, plugin)) return false;
    DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    std::wstring name = FileNameOf(full);
    for (const auto &root : Roots()) {
        if (!Accepts(root, name, attributes)) continue;
        std::wstring folder = FolderOf(full);
        // For a non-recursive root, the file's own folder must equal the root.
        if (!root.recursive) {
            if (EqualsNoCase(folder, root.folder)) return true;
            continue;
        }
        if (!Under(full, root.folder)) continue;
        // Every folder between the root and the file must be a real folder, as in the walk.
        bool plain = true;
        int depth = 0;
        // depth counts the folders from the file's folder up to, but not including, the root: a
        // file in root\a\b gives 2, the same depth the walk gives that folder, so the limit of 12
        // agrees.
        for (std::wstring f = folder; plain && Under(f, root.folder); f = FolderOf(f), ++depth) {
            DWORD a = GetFileAttributesW(f.c_str());
            if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT)) plain = false;
        }
        if (plain && depth <= kMaxDepth) return true;
    }
    return false;
}

}  // namespace snvo::perf
