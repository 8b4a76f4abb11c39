// 005008 trojans, 005009 quick and 005010 full virus scan: files matched by Viruslib.dat, found
// over bounded roots and moved into the quarantine folder.
#include "Checks.h"

#include <functional>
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
        Examine(path, (int64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow);
    }

    // Walks a folder down to maxDepth levels below it (0: its own files only); filter, when
    // given, decides per file whether it is worth looking at.
    void Folder(const std::wstring &folder, int maxDepth,
                const std::function<bool(const WIN32_FIND_DATAW &)> &filter = nullptr) {
        Walk(folder, 0, maxDepth, filter);
    }

private:
    void Walk(const std::wstring &folder, int depth, int maxDepth,
              const std::function<bool(const WIN32_FIND_DATAW &)> &filter) {
        if (Stop() || folder.empty() || depth > maxDepth) return;
        if (SamePath(folder, quarantine_) || IsInsideFolder(folder, quarantine_)) return;
        std::wstring base = folder.back() == L'\\' ? folder : folder + L"\\";
        WIN32_FIND_DATAW fd;
        UniqueFindHandle h(FindFirstFileExW((base + L"*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                            nullptr, 0));
        if (!h) return;
        std::vector<std::wstring> subfolders;
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = base + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // Junctions and links would lead into places scanned already, or round in circles.
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) subfolders.push_back(full);
                continue;
            }
            if (filter && !filter(fd)) continue;
            Examine(full, (int64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
            if (Stop()) return;
        } while (FindNextFileW(h.get(), &fd));
        for (const auto &sub : subfolders) Walk(sub, depth + 1, maxDepth, filter);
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
        if (!seen_.insert(mod::Lower(path)).second) return;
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
    std::set<std::wstring> seen_;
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
