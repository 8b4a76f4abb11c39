// 005008 trojans, 005009 quick and 005010 full virus scan: files matched by Viruslib.dat, found
// over bounded roots and moved into the quarantine folder.
#include "Checks.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace snvo::sec {

namespace {

struct Limits {
    int maxFiles;
    DWORD maxMs;
};

Limits LimitsFor(int files, int seconds) {
    Limits l;
    l.maxFiles = ScanSetting(L"ScanMaxFiles", files);
    l.maxMs = static_cast<DWORD>(ScanSetting(L"ScanMaxSeconds", seconds)) * 1000;
    return l;
}

using FileFilter = std::function<bool(const WIN32_FIND_DATAW &)>;

// Strips trailing backslashes, a drive root included ("C:\" -> "C:"), so that "inside" is one
// comparison against "<folder>\".
std::wstring Bare(std::wstring path) {
    while (!path.empty() && path.back() == L'\\') path.pop_back();
    return path;
}

// The absolute form of a path ("..", "." and forward slashes resolved), without trailing backslash.
std::wstring Absolute(const std::wstring &path) {
    wchar_t buf[4096];
    DWORD n = GetFullPathNameW(path.c_str(), 4096, buf, nullptr);
    return n && n < 4096 ? Bare(std::wstring(buf, n)) : Bare(path);
}

// Levels of path below folder (0: the folder itself); -1 when path is not the folder or inside it.
int LevelsBelow(const std::wstring &path, const std::wstring &folder) {
    if (EqualsNoCase(path, folder)) return 0;
    if (path.size() <= folder.size() || path[folder.size()] != L'\\' ||
        !mod::StartsWithNoCase(path, folder))
        return -1;
    return static_cast<int>(std::count(path.begin() + folder.size(), path.end(), L'\\'));
}

// True when every folder below `from` down to `to` (inclusive) is a plain folder, so a walk from
// `from` reached `to` (walks never pass a junction or link).
bool PlainPath(const std::wstring &from, const std::wstring &to) {
    for (size_t pos = from.size(); pos != std::wstring::npos && pos < to.size();) {
        size_t next = to.find(L'\\', pos + 1);
        DWORD a = GetFileAttributesW(to.substr(0, next).c_str());
        if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
        pos = next;
    }
    return true;
}

// What makes a folder the same folder whatever path reached it: the volume and the file index,
// or, on a file system that numbers nothing, its final path.
struct FolderId {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    std::wstring finalPath;
    bool operator==(const FolderId &o) const {
        return volume == o.volume && indexHigh == o.indexHigh && indexLow == o.indexLow && finalPath == o.finalPath;
    }
};

bool IdentifyFolder(const std::wstring &folder, FolderId &id) {
    UniqueHandle h(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h || !GetFileInformationByHandle(h.get(), &info)) return false;
    id.volume = info.dwVolumeSerialNumber;
    id.indexHigh = info.nFileIndexHigh;
    id.indexLow = info.nFileIndexLow;
    if (id.indexHigh || id.indexLow) return true;
    wchar_t buf[4096];
    DWORD n = GetFinalPathNameByHandleW(h.get(), buf, 4096, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= 4096) return false;
    id.finalPath = mod::Lower(std::wstring(buf, n));
    return true;
}

// Walks folders and examines files, each file once. Memory stays bounded by the depth of the tree
// and the number of roots, whatever the number of files: a folder is recognised by its identity
// only while it is on the path being walked down (a link back up is not followed), and a file that
// an earlier root or an explicit file already covered is recognised by where it lies.
class Scanner {
public:
    using OnMatch = std::function<bool(const std::wstring &path, const std::wstring &name)>;

    Scanner(const SignatureSet &sigs, mod::Progress &progress, Limits limits, OnMatch onMatch)
        : sigs_(sigs), progress_(progress), limits_(limits), deadline_(limits.maxMs), onMatch_(std::move(onMatch)),
          quarantine_(QuarantineFolder()) {}

    // Files examined so far.
    int Examined() const { return examined_; }
    bool Finished() const { return finished_; }

    void File(const std::wstring &path) {
        if (Stop() || path.empty()) return;
        WIN32_FILE_ATTRIBUTE_DATA a;
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a) || (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return;
        size_t slash = path.rfind(L'\\');
        std::wstring folder = mod::Lower(path.substr(0, slash == std::wstring::npos ? 0 : slash + 1));
        std::wstring name = mod::Lower(path.substr(slash == std::wstring::npos ? 0 : slash + 1));
        if (!explicit_[folder].insert(name).second) return;
        WIN32_FIND_DATAW fd = {};
        fd.dwFileAttributes = a.dwFileAttributes;
        fd.ftCreationTime = a.ftCreationTime;
        fd.ftLastAccessTime = a.ftLastAccessTime;
        fd.ftLastWriteTime = a.ftLastWriteTime;
        fd.nFileSizeHigh = a.nFileSizeHigh;
        fd.nFileSizeLow = a.nFileSizeLow;
        if (WalkedAlready(path, fd)) return;
        Examine(path, (int64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow);
    }

    // Walks a folder down to maxDepth levels below it (0: its own files only); filter, when
    // given, decides per file whether it is worth looking at.
    void Folder(const std::wstring &folder, int maxDepth, const FileFilter &filter = nullptr) {
        if (Stop() || folder.empty()) return;
        Root root{Absolute(folder), maxDepth, filter};
        Walk walk{root, {}};
        std::wstring base = Bare(folder);
        for (const Root &earlier : roots_) {
            int below = LevelsBelow(root.full, earlier.full);
            if (below >= 0) {
                if (below <= earlier.maxDepth && PlainPath(earlier.full, root.full))
                    walk.overlaps.push_back({&earlier, below, {}});
                continue;
            }
            int above = LevelsBelow(earlier.full, root.full);
            if (above > 0) walk.overlaps.push_back({&earlier, -above, base + earlier.full.substr(root.full.size())});
        }
        ancestors_.clear();
        WalkFolder(walk, folder, 0);
        ancestors_.clear();
        if (!finished_) roots_.push_back(std::move(root));
    }

private:
    struct Root {
        std::wstring full;  // absolute, no trailing backslash
        int maxDepth;
        FileFilter filter;
    };
    // An earlier root that examined some files this walk meets: either this walk's root lies
    // `levels` below it, or it lies -levels below this walk's root, at `inside`.
    struct Overlap {
        const Root *root;
        int levels;
        std::wstring inside;
    };
    struct Walk {
        const Root &root;
        std::vector<Overlap> overlaps;
    };

    void WalkFolder(const Walk &walk, const std::wstring &folder, int depth) {
        if (Stop()) return;
        if (SamePath(folder, quarantine_) || IsInsideFolder(folder, quarantine_)) return;
        FolderId id;
        bool identified = IdentifyFolder(folder, id);
        if (identified && std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) {
            mod::Log(L"%s is a folder above itself; walked once", folder.c_str());
            return;
        }
        std::wstring base = folder.back() == L'\\' ? folder : folder + L"\\";
        WIN32_FIND_DATAW fd;
        UniqueFindHandle h(FindFirstFileExW((base + L"*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                            nullptr, 0));
        if (!h) return;
        std::vector<const Root *> covering = Covering(walk, folder, depth);
        auto named = explicit_.empty() ? explicit_.end() : explicit_.find(mod::Lower(base));
        if (identified) ancestors_.push_back(std::move(id));
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // Junctions and links would lead into places scanned already, or round in circles.
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth < walk.root.maxDepth)
                    WalkFolder(walk, base + name, depth + 1);
                if (Stop()) break;
                continue;
            }
            if (walk.root.filter && !walk.root.filter(fd)) continue;
            if (named != explicit_.end() && named->second.count(mod::Lower(name))) continue;
            if (Accepted(covering, fd)) continue;
            Examine(base + name, (int64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
            if (Stop()) break;
        } while (FindNextFileW(h.get(), &fd));
        if (identified) ancestors_.pop_back();
    }

    // The earlier roots whose walks examined the files of this folder (given their filters).
    std::vector<const Root *> Covering(const Walk &walk, const std::wstring &folder, int depth) const {
        std::vector<const Root *> out;
        for (const Overlap &o : walk.overlaps) {
            int levels = o.levels >= 0 ? o.levels + depth : LevelsBelow(Bare(folder), o.inside);
            if (levels >= 0 && levels <= o.root->maxDepth) out.push_back(o.root);
        }
        return out;
    }

    static bool Accepted(const std::vector<const Root *> &roots, const WIN32_FIND_DATAW &fd) {
        for (const Root *r : roots)
            if (!r->filter || r->filter(fd)) return true;
        return false;
    }

    // Whether a walk of an earlier root examined this file already.
    bool WalkedAlready(const std::wstring &path, const WIN32_FIND_DATAW &fd) const {
        if (roots_.empty()) return false;
        std::wstring full = Absolute(path);
        std::wstring folder = full.substr(0, full.rfind(L'\\'));
        if (SamePath(folder, quarantine_) || IsInsideFolder(folder, quarantine_)) return false;
        for (const Root &r : roots_) {
            int levels = LevelsBelow(folder, r.full);
            if (levels >= 0 && levels <= r.maxDepth && (!r.filter || r.filter(fd)) && PlainPath(r.full, folder))
                return true;
        }
        return false;
    }

    bool Stop() {
        if (finished_) return true;
        if (progress_.Stopped() || examined_ >= limits_.maxFiles || deadline_.Expired()) {
            if (!progress_.Stopped())
                mod::Log(L"scan bounded after %d files", examined_);
            finished_ = true;
        }
        return finished_;
    }

    void Examine(const std::wstring &path, int64_t size) {
        ++examined_;
        if (progress_.Tick(L"正在扫描：" + path)) return;
        if (!sigs_.WantsSize(size)) return;
        std::wstring name = sigs_.Match(path, size);
        if (!name.empty() && !onMatch_(path, name)) finished_ = true;
    }

    const SignatureSet &sigs_;
    mod::Progress &progress_;
    Limits limits_;
    mod::Deadline deadline_;
    OnMatch onMatch_;
    std::wstring quarantine_;
    std::vector<Root> roots_;                                      // walked so far
    std::map<std::wstring, std::set<std::wstring>> explicit_;      // files examined by name, by folder (lower case)
    std::vector<FolderId> ancestors_;                              // the folders above the one being walked
    int examined_ = 0;
    bool finished_ = false;
};

// Programs the machine starts by itself: the Run keys' targets.
std::vector<std::wstring> StartupTargets() {
    std::vector<std::wstring> out;
    const wchar_t *keys[] = {L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                             L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"};
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (REGSAM view : RegistryViews()) {
            if (view && hive != HKEY_LOCAL_MACHINE) continue;
            for (const wchar_t *path : keys) {
                UniqueHKey key = mod::OpenKey(hive, path, KEY_READ, view);
                for (const auto &v : mod::Values(key.get())) {
                    std::wstring program = mod::ProgramOfCommand(v.Text());
                    if (!program.empty()) out.push_back(program);
                }
            }
        }
    }
    return out;
}

bool LoadSignatures(SignatureSet &sigs, mod::Progress &progress) {
    if (sigs.Load(KnowledgePath(L"Viruslib.dat"))) return true;
    progress.Report(L"病毒特征库不可用");
    return false;
}

}  // namespace

int CheckTrojans(void **result, mod::Progress &progress, int *count) {
    mod::RecordList<SNVO_TROJAN_RECORD> list;
    progress.Report(L"正在查杀木马...");
    SignatureSet sigs;
    if (!LoadSignatures(sigs, progress)) return 1;
    bool failed = false;
    Scanner scanner(sigs, progress, LimitsFor(20000, 15), [&](const std::wstring &path, const std::wstring &name) {
        SNVO_TROJAN_RECORD *r = list.Add();
        if (!r) {
            failed = true;
            return false;
        }
        QuarantineOutcome q = QuarantineFinding(path, name);
        CopyField(r->name, name);
        CopyField(r->path, path);
        r->state = q.state;
        return true;
    });
    for (const auto &program : StartupTargets()) scanner.File(program);
    scanner.Folder(mod::KnownFolder(mod::Folder::Startup), 1);
    scanner.Folder(mod::KnownFolder(mod::Folder::CommonStartup), 1);
    scanner.Folder(mod::KnownFolder(mod::Folder::Temp), 2);
    // System-folder additions: its own files changed lately (a trojan drops itself there).
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER cutoff;
    cutoff.LowPart = now.dwLowDateTime;
    cutoff.HighPart = now.dwHighDateTime;
    cutoff.QuadPart -= static_cast<ULONGLONG>(ScanSetting(L"TrojanRecentDays", 30)) * 24ull * 3600ull * 10000000ull;
    scanner.Folder(SystemFolder(), 0, [&](const WIN32_FIND_DATAW &fd) {
        ULARGE_INTEGER written;
        written.LowPart = fd.ftLastWriteTime.dwLowDateTime;
        written.HighPart = fd.ftLastWriteTime.dwHighDateTime;
        return written.QuadPart >= cutoff.QuadPart;
    });
    *count = scanner.Examined();
    *result = list.Release();
    return failed ? 1 : 0;
}

namespace {

int VirusScan(void **result, mod::Progress &progress, int *count, bool full) {
    mod::RecordList<SNVO_VIRUS_RECORD> list;
    progress.Report(full ? L"正在全盘查杀病毒..." : L"正在快速查杀病毒...");
    SignatureSet sigs;
    if (!LoadSignatures(sigs, progress)) return 1;
    bool failed = false;
    Limits limits = full ? LimitsFor(2000000, 3600) : LimitsFor(30000, 15);
    Scanner scanner(sigs, progress, limits, [&](const std::wstring &path, const std::wstring &name) {
        SNVO_VIRUS_RECORD *r = list.Add();
        if (!r) {
            failed = true;
            return false;
        }
        QuarantineOutcome q = QuarantineFinding(path, name);
        CopyField(r->name, name);
        CopyField(r->path, path);
        CopyField(r->quarpath, q.quarPath);
        return true;
    });
    if (full) {
        for (const auto &root : FixedDriveRoots()) scanner.Folder(root, 64);
    } else {
        for (const auto &program : StartupTargets()) scanner.File(program);
        scanner.Folder(mod::KnownFolder(mod::Folder::Startup), 2);
        scanner.Folder(mod::KnownFolder(mod::Folder::CommonStartup), 2);
        scanner.Folder(mod::KnownFolder(mod::Folder::Temp), 3);
        scanner.Folder(DesktopFolder(), 3);
        scanner.Folder(DownloadsFolder(), 3);
    }
    *count = scanner.Examined();
    *result = list.Release();
    return failed ? 1 : 0;
}

}  // namespace

int CheckQuickScan(void **result, mod::Progress &progress, int *count) { return VirusScan(result, progress, count, false); }
int CheckFullScan(void **result, mod::Progress &progress, int *count) { return VirusScan(result, progress, count, true); }

}  // namespace snvo::sec
