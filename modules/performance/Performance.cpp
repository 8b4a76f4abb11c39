// SnvoPerformance: disk space ("006001"), processes ("006002"), registry junk ("006003"), junk
// files ("006004"), start-up entries ("006005"), browser traces ("006006") and application
// traces ("006007"). Nothing here changes the machine; the Fix0060xx modules do.
#include "DiskSpace.h"
#include "PerfScan.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>

using namespace snvo;
using namespace snvo::mod;
using namespace snvo::perf;

namespace {

// Length of the pause between the two CPU-time readings in Check006002; each process's share is
// measured over this window, so a larger value gives steadier percentages but slows the check by
// the same amount.
constexpr DWORD kSampleMs = 200;
// Each scanning check creates its own Deadline with this budget, so the limit applies to one check
// at a time, not to all checks together.
constexpr DWORD kScanBudgetMs = 10000;  // per scan: the whole default check stays well under a minute

// Shared prologue of every check: null output pointers give -1 before anything is scanned,
// otherwise both outputs are cleared so that an early return of 0 still hands back an empty, valid
// result.
template <typename T>
int Begin(void **result, int *count) {
    if (!result || !count) return -1;
    *result = nullptr;
    *count = 0;
    return 0;
}

// Returns the root paths such as "C:\" of fixed disks only, so removable, network and optical
// drives never appear in the disk-space report.
std::vector<std::wstring> FixedDrives() {
    std::vector<std::wstring> roots;
    wchar_t drives[512] = {};
    // The call returns the length of the double-null-terminated list without its final null, or
    // the size it needs when the buffer is too small; n must be nonzero and below 512, otherwise
    // the loop is skipped and no roots are returned.
    DWORD n = GetLogicalDriveStringsW(511, drives);
    // Each root is a null-terminated string stored right after the previous one, and an empty
    // string ends the list.
    for (const wchar_t *d = drives; n && n < 512 && *d; d += wcslen(d) + 1)
        if (GetDriveTypeW(d) == DRIVE_FIXED) roots.push_back(d);
    return roots;
}

// Joins the two 32-bit halves into one 64-bit count of 100-nanosecond units, so time differences
// can be taken by plain subtraction.
uint64_t FileTimeValue(const FILETIME &t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// Returns the account name, without its domain, that owns the process token, or "" on any failure,
// such as a process whose token cannot be opened.
std::wstring ProcessUser(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    UniqueHandle owner(token);
    DWORD size = 0;
    // The first call only asks for the buffer size; a size of 0 means the query failed outright.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<BYTE> buf(size);
    if (!GetTokenInformation(token, TokenUser, buf.data(), size, &size)) return {};
    auto *user = reinterpret_cast<TOKEN_USER *>(buf.data());
    wchar_t name[256] = {}, domain[256] = {};
    DWORD nameLen = 256, domainLen = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, user->User.Sid, name, &nameLen, domain, &domainLen, &use)) return {};
    return name;
}

// One process across both sampling passes: cpuTime holds the kernel plus user time read in the
// first pass, timed says that reading succeeded, and handle stays open from the first pass until
// the second pass takes ownership of it.
struct ProcessSample {
    DWORD pid = 0;
    std::wstring name;
    std::wstring user;
    uint64_t cpuTime = 0;
    uint64_t workingSet = 0;
    bool timed = false;
    HANDLE handle = nullptr;
};

}  // namespace

// ----- 006001 --------------------------------------------------------------------------------

SNVO_MODULE_EXPORT int __cdecl Check006001(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"006001", result, count, [&]() -> int {
        if (Begin<SNVO_DISK_RECORD>(result, count)) return -1;
        Progress p(progress);
        p.Report(mod::UiText(L"ProgressDiskSpace"));
        RecordList<SNVO_DISK_RECORD> list;
        for (const std::wstring &root : FixedDrives()) {
            ULARGE_INTEGER freeToCaller{}, total{}, freeTotal{};
            // Drives whose free space cannot be read are left out rather than reported with zeros.
            if (!GetDiskFreeSpaceExW(root.c_str(), &freeToCaller, &total, &freeTotal)) continue;
            auto *r = list.Add();
            // A null from Add stops the list where it is; the records already added are still
            // returned.
            if (!r) break;
            // Only the drive letter and colon, e.g. "C:" from "C:\".
            CopyField(r->name, root.substr(0, 2));
            wchar_t label[MAX_PATH + 1] = {}, fs[64] = {};
            GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, fs, 64);
            // Volumes without a label show a generic local-disk text; the file system name, when
            // known, is added as a note, e.g. "Data" with "NTFS".
            std::wstring vol = label[0] ? std::wstring(label) : mod::UiText(L"DiskLocal");
            if (fs[0]) vol = mod::WithNote(vol, fs);
            CopyField(r->vol, vol);
            r->totalBytes = static_cast<int64_t>(total.QuadPart);
            // Free space of the whole volume, not the caller's quota-limited share held in
            // freeToCaller.
            r->freeBytes = static_cast<int64_t>(freeTotal.QuadPart);
            // Status and advice both follow this one LowDiskSpace verdict, so the two columns
            // cannot disagree.
            bool low = LowDiskSpace(r->freeBytes, r->totalBytes);
            CopyField(r->status, low ? mod::UiText(L"DiskSpaceLow") : mod::UiText(L"DiskSpaceOk"));
            CopyField(r->proposal, low ? mod::UiText(L"DiskSpaceLowAdvice") : mod::UiText(L"NothingToDo"));
        }
        *count = list.Size();
        *result = list.Release();
        return 0;
    });
}

SNVO_MODULE_EXPORT void __cdecl Release006001(void *result) { FreeRecords(static_cast<SNVO_DISK_RECORD *>(result)); }

// ----- 006002 --------------------------------------------------------------------------------

SNVO_MODULE_EXPORT int __cdecl Check006002(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"006002", result, count, [&]() -> int {
        if (Begin<SNVO_PROCUSAGE_RECORD>(result, count)) return -1;
        Progress p(progress);
        p.Report(mod::UiText(L"ProgressProcesses"));
        // One snapshot fixes the process list; processes started after it are not sampled.
        UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot) {
            Log(L"CreateToolhelp32Snapshot failed (error %lu)", GetLastError());
            return 0;
        }
        std::vector<ProcessSample> samples;
        PROCESSENTRY32W pe{};
        pe.dwSize = sizeof(pe);
        for (BOOL ok = Process32FirstW(snapshot.get(), &pe); ok; ok = Process32NextW(snapshot.get(), &pe)) {
            ProcessSample s;
            s.pid = pe.th32ProcessID;
            // PID 0 has no executable of its own, so it gets a fixed name and is later reported as
            // the processors' idle share instead of being measured.
            s.name = s.pid == 0 ? std::wstring(L"System Idle Process") : std::wstring(pe.szExeFile);
            samples.push_back(std::move(s));
        }
        SYSTEM_INFO si{};
        GetNativeSystemInfo(&si);
        // Process CPU time is divided by wall time times processor count, so a process busy on
        // every core of a 4-processor machine reads 100, not 400; the fallback of 1 keeps the
        // divisor from being zero.
        const uint64_t cpus = si.dwNumberOfProcessors ? si.dwNumberOfProcessors : 1;

        FILETIME idle0{}, kernel0{}, user0{}, idle1{}, kernel1{}, user1{};
        // If the first system-times reading fails, the second one is not taken and the idle row
        // keeps its default CPU value.
        bool systemTimes = GetSystemTimes(&idle0, &kernel0, &user0) != 0;
        FILETIME now0{};
        GetSystemTimeAsFileTime(&now0);
        for (auto &s : samples) {
            if (s.pid == 0) continue;
            // The memory counters need VM read access; when it is refused, the limited handle
            // still allows CPU times, and the memory column falls back to the no-access text
            // later.
            s.handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, s.pid);
            if (!s.handle) s.handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, s.pid);
            if (!s.handle) continue;
            FILETIME c, e, k, u;
            if (GetProcessTimes(s.handle, &c, &e, &k, &u)) {
                s.cpuTime = FileTimeValue(k) + FileTimeValue(u);
                s.timed = true;
            }
        }
        // Everything measured lies on either side of this pause; process and system counters are
        // read both before and after it.
        Sleep(kSampleMs);
        FILETIME now1{};
        GetSystemTimeAsFileTime(&now1);
        if (systemTimes) systemTimes = GetSystemTimes(&idle1, &kernel1, &user1) != 0;
        // Elapsed time in 100 ns units, about 2,000,000 for the 200 ms pause, kept at least 1 so
        // the division below is never by zero even if the clock does not advance.
        const uint64_t wall = std::max<uint64_t>(FileTimeValue(now1) - FileTimeValue(now0), 1);

        RecordList<SNVO_PROCUSAGE_RECORD> list;
        for (auto &s : samples) {
            // Takes ownership of the handle opened in the first pass and closes it at the end of
            // each iteration, including the continue paths.
            UniqueHandle handle(s.handle);
            auto *r = list.Add();
            if (!r) break;
            CopyField(r->name, s.name);
            if (s.pid == 0) {
                // The idle process: the share of time the processors spent idle.
                if (systemTimes) {
                    // GetSystemTimes counts idle time inside kernel time, so the kernel plus user
                    // deltas are the whole processor time, and the idle share is rounded half up:
                    // idle 3,000,000 of busy 8,000,000 gives (300,000,000 + 4,000,000) / 8,000,000
                    // = 38.
                    uint64_t idle = FileTimeValue(idle1) - FileTimeValue(idle0);
                    uint64_t busy = (FileTimeValue(kernel1) - FileTimeValue(kernel0)) +
                                    (FileTimeValue(user1) - FileTimeValue(user0));
                    r->cpu = busy ? static_cast<int>(std::min<uint64_t>(100, (idle * 100 + busy / 2) / busy)) : 0;
                }
                CopyField(r->user, L"SYSTEM");
                CopyField(r->ram, L"0 K");
                continue;
            }
            // Processes that could not be opened still get a row, with the name only and the
            // no-access text in the memory column.
            if (!handle) {
                CopyField(r->ram, mod::UiText(L"ProcessNoAccess"));
                continue;
            }
            CopyField(r->user, ProcessUser(handle.get()));
            FILETIME c, e, k, u;
            if (s.timed && GetProcessTimes(handle.get(), &c, &e, &k, &u)) {
                // CPU used during the pause; the second reading uses the handle opened before the
                // pause, so both readings come from the same process object.
                uint64_t used = FileTimeValue(k) + FileTimeValue(u) - s.cpuTime;
                // Rounded half up and capped at 100: 1,000,000 units used over a wall time of
                // 2,000,000 on 4 processors gives (100,000,000 + 4,000,000) / 8,000,000 = 13.
                r->cpu = static_cast<int>(std::min<uint64_t>(100, (used * 100 + wall * cpus / 2) / (wall * cpus)));
            }
            PROCESS_MEMORY_COUNTERS pmc{};
            pmc.cb = sizeof(pmc);
            // Working set in whole kilobytes, truncated, e.g. 5,000,000 bytes prints "4882 K".
            if (GetProcessMemoryInfo(handle.get(), &pmc, sizeof(pmc)))
                CopyField(r->ram, FormatW(L"%I64u K", static_cast<uint64_t>(pmc.WorkingSetSize) / 1024));
            else
                CopyField(r->ram, mod::UiText(L"ProcessNoAccess"));
        }
        *count = list.Size();
        *result = list.Release();
        return 0;
    });
}

SNVO_MODULE_EXPORT void __cdecl Release006002(void *result) {
    FreeRecords(static_cast<SNVO_PROCUSAGE_RECORD *>(result));
}

// ----- 006003 --------------------------------------------------------------------------------

SNVO_MODULE_EXPORT int __cdecl Check006003(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"006003", result, count, [&]() -> int {
        if (Begin<SNVO_REGJUNK_RECORD>(result, count)) return -1;
        Progress p(progress);
        // The budget starts before the scan; copying the findings into records afterwards does not
        // count against it.
        Deadline deadline(kScanBudgetMs);
        p.Report(mod::UiText(L"ProgressRegTrash"));
        std::vector<RegJunk> found;
        ScanRegistryJunk(p, deadline, found);
        RecordList<SNVO_REGJUNK_RECORD> list;
        for (const auto &j : found) {
            auto *r = list.Add();
            if (!r) break;
            CopyField(r->type, j.type);
            CopyField(r->path, j.display);
            CopyField(r->data, j.missing);
            // The KeyRef text and the kind are stored next to the user-facing columns, so the
            // entry can be located again from the record alone.
            CopyField(r->innerhide, j.key);
            r->innertype = j.kind;
        }
        *count = list.Size();
        *result = list.Release();
        return 0;
    });
}

SNVO_MODULE_EXPORT void __cdecl Release006003(void *result) { FreeRecords(static_cast<SNVO_REGJUNK_RECORD *>(result)); }

// ----- 006004 --------------------------------------------------------------------------------

SNVO_MODULE_EXPORT int __cdecl Check006004(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"006004", result, count, [&]() -> int {
        if (Begin<SNVO_JUNKFILE_RECORD>(result, count)) return -1;
        Progress p(progress);
        Deadline deadline(kScanBudgetMs);
        p.Report(mod::UiText(L"ProgressSysTrash"));
        std::vector<JunkFile> found;
        // Findings arrive already filtered by the scan's junk rules; this check only converts them
        // into records, in scan order.
        ScanJunkFiles(p, deadline, found);
        RecordList<SNVO_JUNKFILE_RECORD> list;
        for (const auto &j : found) {
            auto *r = list.Add();
            if (!r) break;
            CopyField(r->type, j.type);
            CopyField(r->data, j.path);
            r->sizeBytes = j.size;
            r->innertype = j.kind;
        }
        *count = list.Size();
        *result = list.Release();
        return 0;
    });
}

SNVO_MODULE_EXPORT void __cdecl Release006004(void *result) {
    FreeRecords(static_cast<SNVO_JUNKFILE_RECORD *>(result));
}

// ----- 006005 --------------------------------------------------------------------------------

SNVO_MODULE_EXPORT int __cdecl Check006005(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"006005", result, count, [&]() -> int {
        if (Begin<SNVO_STARTUP_RECORD>(result, count)) return -1;
        Progress p(progress);
        std::vector<StartupEntry> entries;
        // The start-up scan takes no Deadline; only progress cancellation can cut it short.
        ScanStartup(p, entries);
        std::map<std::wstring, RunLibEntry> lib;
        // A missing or malformed RunLib leaves the map empty, so every entry whose program exists
        // falls to the unknown rating below.
        if (!LoadRunLib(lib)) Log(L"start-up knowledge unavailable; every entry is rated unknown");
        const std::wstring safe = SecurityText();
        RecordList<SNVO_STARTUP_RECORD> list;
        for (const auto &e : entries) {
            auto *r = list.Add();
            if (!r) break;
            CopyField(r->name, e.name);
            CopyField(r->cmdline, e.command);
            r->innertype = e.kind;
            // Whether the program file exists decides the rest: without it, company and
            // description cannot be read, and the entry is rated missing whatever the knowledge
            // base says.
            bool exists = !e.program.empty() && GetFileAttributesW(e.program.c_str()) != INVALID_FILE_ATTRIBUTES;
            std::wstring company = exists ? FileCompany(e.program) : std::wstring();
            std::wstring desc = exists ? FileDescription(e.program) : std::wstring();
            const RunLibEntry *known = nullptr;
            // Services are looked up first by "service:" plus their lower-case name, then, like
            // every other kind, by the lower-case file name of their program, e.g. "foo.exe".
            if (e.kind == kAutoService) {
                auto it = lib.find(L"service:" + Lower(e.name));
                if (it != lib.end()) known = &it->second;
            }
            if (!known && !e.program.empty()) {
                auto it = lib.find(Lower(FileNameOf(e.program)));
                if (it != lib.end()) known = &it->second;
            }
            std::wstring level;
            // The first matching rule wins: missing file, not in the knowledge base, maker
            // mismatch, then the stored level, where anything other than "safe" or "danger", such
            // as "optional", becomes may-disable.
            if (!exists) {
                level = mod::UiText(L"StartupFileMissing");
                if (desc.empty()) desc = mod::UiText(L"StartupFileMissingAdvice");
            } else if (!known) {
                level = mod::UiText(L"StartupUnknown");
            } else if (!known->company.empty() && !company.empty() && !EqualsNoCase(known->company, company)) {
                // A known name from an unexpected maker: someone may be borrowing the name.
                level = mod::UiText(L"StartupSuspicious");
                // Both company names must be non-empty to get here; an empty one on either side
                // skips this rule, and the description then names the company the file itself
                // reports.
                desc = mod::UiFormat(L"StartupWrongMaker", company.c_str());
            } else if (known->level == L"safe") {
                level = safe;
            } else if (known->level == L"danger") {
                level = mod::UiText(L"StartupDanger");
            } else {
                level = mod::UiText(L"StartupMayDisable");
            }
            // The knowledge-base description replaces the file's own, except for suspicious
            // entries, whose description must keep naming the unexpected maker.
            if (known && !known->desc.empty() && level != mod::UiText(L"StartupSuspicious")) desc = known->desc;
            // Services with no other description fall back to their display name.
            if (desc.empty() && e.kind == kAutoService) desc = e.display;
            // The company column prefers what the file reports and uses the knowledge base only
            // when the file gave none.
            if (company.empty() && known) company = known->company;
            CopyField(r->level, level);
            CopyField(r->desc, desc);
            CopyField(r->company, company);
        }
        *count = list.Size();
        *result = list.Release();
        return 0;
    });
}

SNVO_MODULE_EXPORT void __cdecl Release006005(void *result) { FreeRecords(static_cast<SNVO_STARTUP_RECORD *>(result)); }

// ----- 006006 / 006007 -------------------------------------------------------------------------

namespace {
// Shared body of the two trace checks: the browser flag picks which scan fills the list, and each
// record carries its repair key and kind the same way as the registry-junk records.
int TraceCheck(void **result, SnvoProgressFn progress, int *count, bool browser) {
    if (Begin<SNVO_TRACE_RECORD>(result, count)) return -1;
    Progress p(progress);
    Deadline deadline(kScanBudgetMs);
    std::vector<Trace> found;
    if (browser)
        ScanBrowserTraces(p, deadline, found);
    else
        ScanAppTraces(p, deadline, found);
    RecordList<SNVO_TRACE_RECORD> list;
    for (const auto &t : found) {
        auto *r = list.Add();
        if (!r) break;
        CopyField(r->type, t.type);
        CopyField(r->data, t.data);
        CopyField(r->innerhide, t.key);
        r->innertype = t.kind;
    }
    *count = list.Size();
    *result = list.Release();
    return 0;
}
}  // namespace

SNVO_MODULE_EXPORT int __cdecl Check006006(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"006006", result, count, [&]() -> int { return TraceCheck(result, progress, count, true); });
}
SNVO_MODULE_EXPORT void __cdecl Release006006(void *result) { FreeRecords(static_cast<SNVO_TRACE_RECORD *>(result)); }

SNVO_MODULE_EXPORT int __cdecl Check006007(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"006007", result, count, [&]() -> int { return TraceCheck(result, progress, count, false); });
}
SNVO_MODULE_EXPORT void __cdecl Release006007(void *result) { FreeRecords(static_cast<SNVO_TRACE_RECORD *>(result)); }
