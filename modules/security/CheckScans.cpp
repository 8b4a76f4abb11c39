// 005008 trojans, 005009 quick and 005010 full virus scan: files matched by Viruslib.dat, found
// over bounded roots and moved into the quarantine folder.
#include "Checks.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <new>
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

// What a walk knows of a file before it looks inside.
struct FileFacts {
    DWORD attributes;
    FILETIME lastWrite;
    int64_t size;
};
using FileFilter = std::function<bool(const FileFacts &)>;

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
    if (path.size() <= folder.size() || path[folder.size()] != L'\\' || !mod::StartsWithNoCase(path, folder)) return -1;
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

// What makes a folder the same folder whatever path reached it: its file index or, on a file
// system that numbers nothing, its final path. Folders are compared only within one walk, which
// never crosses a junction or mount point, so they all lie on the walk's root volume.
struct FolderId {
    uint64_t index = 0;
    std::wstring finalPath;
    bool operator==(const FolderId &o) const { return index == o.index && finalPath == o.finalPath; }
};

// A folder's entries read through its own handle: the listing costs less than a find handle's
// under Wine, and its "." entry carries the folder's index, so knowing the folder costs nothing.
class FolderListing {
public:
    explicit FolderListing(const std::wstring &folder)
        : h_(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    bool Open() const { return static_cast<bool>(h_); }

    // The next entry, "." and ".." included; null at the end.
    const FILE_ID_BOTH_DIR_INFO *Next() {
        if (entry_ && entry_->NextEntryOffset) {
            entry_ = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(reinterpret_cast<const BYTE *>(entry_) +
                                                                     entry_->NextEntryOffset);
            return entry_;
        }
        if (!buffer_) buffer_.reset(new (std::nothrow) uint64_t[kBufferBytes / sizeof(uint64_t)]);
        if (!buffer_ ||
            !GetFileInformationByHandleEx(h_.get(), restart_ ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                                          buffer_.get(), kBufferBytes))
            return entry_ = nullptr;
        restart_ = false;
        return entry_ = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(buffer_.get());
    }

    // The folder's identity from the "." entry of the first batch, else asked of the handle.
    bool Identify(FolderId &id) {
        for (const FILE_ID_BOTH_DIR_INFO *e = entry_; e;) {
            if (e->FileNameLength == sizeof(wchar_t) && e->FileName[0] == L'.' && e->FileId.QuadPart) {
                id.index = static_cast<uint64_t>(e->FileId.QuadPart);
                return true;
            }
            if (!e->NextEntryOffset) break;
            e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(reinterpret_cast<const BYTE *>(e) + e->NextEntryOffset);
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(h_.get(), &info) && (info.nFileIndexHigh || info.nFileIndexLow)) {
            id.index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
            return true;
        }
        wchar_t buf[4096];
        DWORD n = GetFinalPathNameByHandleW(h_.get(), buf, 4096, FILE_NAME_NORMALIZED);
        if (n == 0 || n >= 4096) return false;
        id.finalPath = mod::Lower(std::wstring(buf, n));
        return true;
    }

private:
    static constexpr DWORD kBufferBytes = 16384;
    UniqueHandle h_;
    std::unique_ptr<uint64_t[]> buffer_;
    const FILE_ID_BOTH_DIR_INFO *entry_ = nullptr;
    bool restart_ = true;
};

// Walks folders and examines files, each file once. Memory stays bounded by the depth of the tree
// and the number of roots, whatever the number of files: a folder is recognised by its identity
// only while it is on the path being walked down (a link back up is not followed), and a file that
// an earlier root or an explicit file already covered is recognised by where it lies.
class Scanner {
public:
    using OnMatch = std::function<bool(const std::wstring &path, const std::wstring &name)>;

    Scanner(const SignatureSet &sigs, mod::Progress &progress, Limits limits, OnMatch onMatch)
        : sigs_(sigs),
          progress_(progress),
          limits_(limits),
          deadline_(limits.maxMs),
          onMatch_(std::move(onMatch)),
          quarantine_(QuarantineFolder()),
          scanningPrefix_(mod::UiText(L"ScanningFile")) {
        // The table cannot keep a trailing space; a Latin prefix needs one before the path.
        if (!scanningPrefix_.empty() && scanningPrefix_.back() < 0x80) scanningPrefix_ += L' ';
    }

    // Files examined so far.
    int Examined() const { return examined_; }
    bool Finished() const { return finished_; }

    void File(const std::wstring &path) {
        if (Stop() || path.empty()) return;
        WIN32_FILE_ATTRIBUTE_DATA a;
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a) ||
            (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return;
        size_t slash = path.rfind(L'\\');
        std::wstring folder = mod::Lower(path.substr(0, slash == std::wstring::npos ? 0 : slash + 1));
        std::wstring name = mod::Lower(path.substr(slash == std::wstring::npos ? 0 : slash + 1));
        if (!explicit_[folder].insert(name).second) return;
        FileFacts facts{a.dwFileAttributes, a.ftLastWriteTime, (int64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow};
        if (WalkedAlready(path, facts)) return;
        Examine(path, facts.size);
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
        FolderListing listing(folder);
        if (!listing.Open()) return;
        const FILE_ID_BOTH_DIR_INFO *e = listing.Next();
        FolderId id;
        bool identified = e && listing.Identify(id);
        if (identified && std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) {
            mod::Log(L"%s leads back to a folder above it; not walked again", folder.c_str());
            return;
        }
        std::wstring base = folder.back() == L'\\' ? folder : folder + L"\\";
        std::vector<const Root *> covering = Covering(walk, folder, depth);
        auto named = explicit_.empty() ? explicit_.end() : explicit_.find(mod::Lower(base));
        if (identified) ancestors_.push_back(std::move(id));
        for (; e; e = listing.Next()) {
            std::wstring name(e->FileName, e->FileNameLength / sizeof(wchar_t));
            if (name == L"." || name == L"..") continue;
            if (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // Junctions and links would lead into places scanned already, or round in circles.
                if (!(e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && depth < walk.root.maxDepth)
                    WalkFolder(walk, base + name, depth + 1);
                if (Stop()) break;
                continue;
            }
            FILETIME written;
            written.dwLowDateTime = e->LastWriteTime.LowPart;
            written.dwHighDateTime = static_cast<DWORD>(e->LastWriteTime.HighPart);
            FileFacts facts{e->FileAttributes, written, e->EndOfFile.QuadPart};
            if (walk.root.filter && !walk.root.filter(facts)) continue;
            if (named != explicit_.end() && named->second.count(mod::Lower(name))) continue;
            if (Accepted(covering, facts)) continue;
            Examine(base + name, facts.size);
            if (Stop()) break;
        }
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

    static bool Accepted(const std::vector<const Root *> &roots, const FileFacts &facts) {
        for (const Root *r : roots)
            if (!r->filter || r->filter(facts)) return true;
        return false;
    }

    // Whether a walk of an earlier root examined this file already.
    bool WalkedAlready(const std::wstring &path, const FileFacts &facts) const {
        if (roots_.empty()) return false;
        std::wstring full = Absolute(path);
        std::wstring folder = full.substr(0, full.rfind(L'\\'));
        if (SamePath(folder, quarantine_) || IsInsideFolder(folder, quarantine_)) return false;
        for (const Root &r : roots_) {
            int levels = LevelsBelow(folder, r.full);
            if (levels >= 0 && levels <= r.maxDepth && (!r.filter || r.filter(facts)) && PlainPath(r.full, folder))
                return true;
        }
        return false;
    }

    bool Stop() {
        if (finished_) return true;
        if (progress_.Stopped() || examined_ >= limits_.maxFiles || deadline_.Expired()) {
            if (!progress_.Stopped()) mod::Log(L"scan bounded after %d files", examined_);
            finished_ = true;
        }
        return finished_;
    }

    void Examine(const std::wstring &path, int64_t size) {
        ++examined_;
        if (progress_.Tick(scanningPrefix_ + path)) return;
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
    std::wstring scanningPrefix_;                              // looked up once, not per file
    std::vector<Root> roots_;                                  // walked so far
    std::map<std::wstring, std::set<std::wstring>> explicit_;  // files examined by name, by folder (lower case)
    std::vector<FolderId> ancestors_;                          // the folders above the one being walked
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
    progress.Report(mod::UiText(L"VirusLibMissing"));
    return false;
}

}  // namespace

int CheckTrojans(void **result, mod::Progress &progress, int *count) {
    mod::RecordList<SNVO_TROJAN_RECORD> list;
    progress.Report(mod::UiText(L"TrojanScanning"));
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
    scanner.Folder(SystemFolder(), 0, [&](const FileFacts &facts) {
        ULARGE_INTEGER written;
        written.LowPart = facts.lastWrite.dwLowDateTime;
        written.HighPart = facts.lastWrite.dwHighDateTime;
        return written.QuadPart >= cutoff.QuadPart;
    });
    *count = scanner.Examined();
    *result = list.Release();
    return failed ? 1 : 0;
}

namespace {

int VirusScan(void **result, mod::Progress &progress, int *count, bool full) {
    mod::RecordList<SNVO_VIRUS_RECORD> list;
    progress.Report(mod::UiText(full ? L"FullVirusScanning" : L"QuickVirusScanning"));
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

int CheckQuickScan(void **result, mod::Progress &progress, int *count) {
    return VirusScan(result, progress, count, false);
}
int CheckFullScan(void **result, mod::Progress &progress, int *count) {
    return VirusScan(result, progress, count, true);
}

}  // namespace snvo::sec
