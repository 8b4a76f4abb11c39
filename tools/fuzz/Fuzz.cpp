// snvo_fuzz: hostile files through the plug-in's real entry points.
//
// Each case takes a seed file (tests/fuzz/seeds/<target>/), mutates it with simple byte-level
// mutations and drives it through the code that reads that file in the field: remote check and
// repair commands through ZEL_RemoteInvoke of a loaded SnvoMain.dll, the report index (read,
// append, delete and rebuild), report deletion, the catalogue, lastcheck.ini, the string table,
// the settings files, the update server's answer and the update manifest. Every case ends in one
// class: ok, clean error, crash, hang or history loss (a report reachable from the index before,
// or a report file, is gone afterwards without having been deleted on purpose).
//
// The parent runs the cases in child processes (itself, re-executed per batch) so a crash or a
// hang costs one case, not the run; it regenerates the failing input from the case number and
// keeps it under the output folder.
//
//   snvo_fuzz --plugin DIR --fakes DIR --seeds DIR --out DIR [--seed N] [--cases N | --minutes N]
//             [--targets a,b,...]
//   snvo_fuzz --plugin DIR --fakes DIR --seeds DIR --out DIR --replay TARGET FILE   (one kept input)
// Inputs kept in tests/fuzz/regress/<target>/ (beside the seeds folder) run first in every round.
//   snvo_fuzz --dump TARGET FIRST COUNT SEED SEEDS_DIR OUT_DIR                        (inputs of cases)
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/Win.h"
#include "ZelPlugin.h"
#include "engine/Catalog.h"
#include "base/PluginPaths.h"
#include "base/UiStrings.h"
#include "remote/RepairCommand.h"
#include "report/ReportIndex.h"
#include "ui/Gradient.h"
#include "ui/OverviewLogic.h"
#include "ui/Options.h"
#include "update/HttpClient.h"
#include "update/LibraryUpdate.h"
#include "update/Signature.h"
#include "update/UpdateManifest.h"

using namespace snvo;

namespace {

using Bytes = std::string;

// ---- small file helpers ---------------------------------------------------------------------

bool ReadBytes(const std::wstring &path, Bytes &out) {
    // Reads the whole file in binary mode, 64 KiB at a time. out is cleared only after the file
    // has opened, so a failed open leaves it as it was and returns false.
    FILE *f = _wfopen(path.c_str(), L"rb");
    if (!f) return false;
    out.clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return true;
}

// Writes data in binary mode, replacing any earlier content. Success needs every byte written and
// a clean fclose, because buffered bytes may only fail to reach the disk at close.
bool WriteBytes(const std::wstring &path, const Bytes &data) {
    FILE *f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

bool Exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Creates each ancestor folder of dir from the left, starting at index 3 to step over a drive root
// such as C:\. Folders that already exist make CreateDirectoryW fail, and that failure is ignored.
void MakeDirs(const std::wstring &dir) {
    for (size_t i = 3; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == L'\\') CreateDirectoryW(dir.substr(0, i).c_str(), nullptr);
}

// Returns the plain files of dir, without subfolders, sorted by name, so picking a seed by index
// gives the same file on every run. A missing folder gives an empty list.
std::vector<std::wstring> ListFiles(const std::wstring &dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// Deletes the plain files of dir. Their attributes are reset first so that read-only files can be
// deleted too.
void ClearFolder(const std::wstring &dir) {
    for (const std::wstring &name : ListFiles(dir)) {
        std::wstring p = dir + L"\\" + name;
        SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(p.c_str());
    }
}

// Turns a slash-separated path into a Windows path. A leading slash maps to drive Z:, and trailing
// backslashes are dropped while more than a three-character root remains. For example, /tmp/out/
// becomes Z:\tmp\out.
std::wstring ToWindowsPath(std::wstring p) {
    if (!p.empty() && p[0] == L'/') p = L"Z:" + p;
    for (wchar_t &c : p)
        if (c == L'/') c = L'\\';
    while (p.size() > 3 && p.back() == L'\\') p.pop_back();
    return p;
}

// Lower-cases through the platform, so that snapshot paths and names compare without regard to
// case.
std::wstring Lower(std::wstring s) {
    CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

std::string Narrow(const std::wstring &w) {
    std::string out;
    // Keeps ASCII and turns every other unit into ?. It is used for status-file details and for
    // the narrow form of the @REPORTS@ value.
    for (wchar_t c : w) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// ---- cases ------------------------------------------------------------------------------------

struct Target {
    const wchar_t *name;
    int batch;        // cases per child process
    DWORD timeoutMs;  // one case longer than this is a hang
};
// The index into this table is the target number. Drive's switch, the --child argument and the
// per-target seed folders all depend on it, so a new target needs the same index everywhere.
const Target kTargets[] = {
    {L"command", 25, 30000},    {L"catalog", 100, 10000},   {L"index", 60, 10000},   {L"report", 100, 10000},
    {L"lastcheck", 200, 10000}, {L"resource", 100, 10000},  {L"config", 200, 10000}, {L"update", 200, 10000},
    {L"manifest", 200, 10000},  {L"signature", 200, 10000}, {L"reply", 100, 10000},
};

// A 64-bit generator whose whole state is s. Each Next adds a constant and mixes the sum, so a
// given start value always gives the same sequence. This is what lets a failing input be rebuilt
// from its case number.
struct Rng {
    uint64_t s;
    uint64_t Next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Reduces by remainder to the range [0, n). It returns 0 when n is 0, so an empty input never
    // divides by zero.
    size_t Below(size_t n) { return n ? static_cast<size_t>(Next() % n) : 0; }
};

// Fragments that Mutate splices in, aimed at the formats the targets read. They include XML markup
// and entities, INI sections and keys, path escapes, format specifiers, byte-order marks and other
// lead bytes, and numbers at or past integer limits.
const char *const kTokens[] = {
    "<a>",
    "</a>",
    "count=",
    "?>",
    "]]>",
    "<![CDATA[",
    "<!--",
    "-->",
    "<!DOCTYPE a [<!ENTITY x \"xxxxxxxx\">]>",
    "&x;",
    "&#0;",
    "&#xFFFF;",
    "&amp;",
    "&lt;",
    "\"",
    "'",
    "=",
    "\r\n",
    "\n",
    "[Reports]",
    "[LastCheck]",
    "[SnvoMain]",
    "[Update]",
    "[GradientFill]",
    "file0=",
    "date0=",
    "time0=",
    "count=-1",
    "count=2147483647",
    "count=99999",
    "count=0",
    "desc1=",
    "flag2=",
    "<PID id=\"",
    "<CID id=\"",
    "\"/>",
    "<Command value=\"",
    "caller=\"orv\"",
    "value=\"check\"",
    "value=\"repair\"",
    "version=\"1",
    "name=\"a_op\"",
    "name=\"x_chk\"",
    "xml=\"",
    "xml=\"Reports.ini\"",
    "xml=\"2026-01-03-10-00-00.xml\"",
    "Reports.ini",
    "..\\",
    "..\\..\\sentinel.txt",
    "\\\\?\\",
    "C:\\",
    "%s%s%s%n",
    "%d",
    "%I64d",
    "\xff\xfe",
    "\xfe\xff",
    "\xef\xbb\xbf",
    "\xd6\xd0",
    "\x81",
    ";",
    ";;;",
    "-",
    "/",
    "0",
    "-1",
    "4294967296",
    "<Item id=\"1\" newversion=\"1\" url=\"/",
    "<Catalog id=\"",
    "<item id=\"",
    "dllname=\"",
    "funcname=\"",
    "encoding=\"UTF-16\"",
    "encoding=\"gb2312\"",
    "encoding=\"bogus\"",
    "<?xml version=\"1.0\"?>",
};

struct Seed {
    std::wstring name;
    Bytes data;
};

// Loads every file of seedsDir\target as a seed and skips unreadable ones. ChildMain and Run treat
// an empty result as a setup error.
std::vector<Seed> LoadSeeds(const std::wstring &seedsDir, const wchar_t *target) {
    std::vector<Seed> seeds;
    std::wstring dir = seedsDir + L"\\" + target;
    for (const std::wstring &name : ListFiles(dir)) {
        Seed s;
        s.name = name;
        if (ReadBytes(dir + L"\\" + name, s.data)) seeds.push_back(std::move(s));
    }
    return seeds;
}

// A file counts as UTF-16 only when it starts with the little-endian mark FF FE.
bool IsUtf16(const Bytes &b) { return b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && b[1] == '\xFE'; }

// Follows each byte with a zero byte, so an ASCII token spliced into a UTF-16 seed becomes whole
// units. A byte above 127 also gets a zero high byte.
Bytes Widen(const char *token) {
    Bytes w;
    for (const char *p = token; *p; ++p) {
        w += *p;
        w += '\0';
    }
    return w;
}

// Applies one to four random edits in place, each at an offset from 0 to the current size. For
// UTF-16 input, half of the offsets are rounded down to an even byte so that insertions land on
// unit boundaries. After every edit the input is cut back to 2 MiB.
void Mutate(Bytes &b, Rng &rng) {
    const bool wide = IsUtf16(b);
    const size_t kMax = 2 * 1024 * 1024;
    int count = 1 + static_cast<int>(rng.Below(4));
    for (int m = 0; m < count; ++m) {
        size_t at = rng.Below(b.size() + 1);
        if (wide && rng.Below(2)) at &= ~static_cast<size_t>(1);
        switch (rng.Below(9)) {
            case 0:  // bit flip
                if (!b.empty()) b[rng.Below(b.size())] ^= static_cast<char>(1 << rng.Below(8));
                break;
            case 1: {  // insert random bytes
                size_t n = 1 + rng.Below(8);
                for (size_t i = 0; i < n; ++i)
                    b.insert(b.begin() + static_cast<long>(at), static_cast<char>(rng.Below(256)));
                break;
            }
            case 2:  // delete a range
                // erase shortens a count that runs past the end instead of failing. at is never
                // beyond the size, so the call is always in range.
                b.erase(at, 1 + rng.Below(64));
                break;
            case 3:  // truncate
                // at can equal the size, so a truncation may leave the input unchanged.
                b.resize(at);
                break;
            case 4: {  // duplicate a region, sometimes many times
                if (b.empty()) break;
                // len is 1 to 256 and never runs past the end. For example, with a 10-byte input
                // and from at 7, len is 1 to 3.
                size_t from = rng.Below(b.size()), len = 1 + rng.Below(std::min<size_t>(256, b.size() - from));
                Bytes region = b.substr(from, len);
                // Three times in four, the region is inserted once. Otherwise it is inserted 1 to
                // 200 times, stopping early once the input reaches kMax.
                size_t times = rng.Below(4) ? 1 : 1 + rng.Below(200);
                for (size_t i = 0; i < times && b.size() < kMax; ++i) b.insert(at, region);
                break;
            }
            case 5:
            case 6: {  // a known token
                const char *t = kTokens[rng.Below(sizeof kTokens / sizeof kTokens[0])];
                b.insert(at, wide ? Widen(t) : Bytes(t));
                break;
            }
            case 7: {  // a very long value
                // Lengths sit on either side of 260, the platform's MAX_PATH, and of 1024, plus
                // two larger ones, to reach fixed-size buffers.
                static const size_t kLengths[] = {259, 260, 261, 1024, 1025, 10241, 70000};
                size_t len = kLengths[rng.Below(7)];
                // The literal holds five characters plus its terminator, and Below(5) never
                // selects the terminator.
                char c = "A9%\xd6 "[rng.Below(5)];
                Bytes run(len, c);
                b.insert(at, wide ? Widen(run.c_str()) : run);
                break;
            }
            default: {  // deep nesting
                // Nests <a> to a depth of 64, 1000 or 20000. Half the time the matching closing
                // tags follow; otherwise the elements are left open.
                static const size_t kDepths[] = {64, 1000, 20000};
                size_t depth = kDepths[rng.Below(3)];
                Bytes open, close;
                for (size_t i = 0; i < depth; ++i) open += "<a>";
                if (rng.Below(2))
                    for (size_t i = 0; i < depth; ++i) close += "</a>";
                b.insert(at, (wide ? Widen(open.c_str()) : open) + (wide ? Widen(close.c_str()) : close));
                break;
            }
        }
        if (b.size() > kMax) b.resize(kMax);
    }
}

struct Input {
    std::wstring seedName;
    Bytes data;
    uint64_t choice;  // what else the case decides, drawn with the input
};

// Derives the generator state from the run seed, the target and the case number alone. The child,
// Keep and --dump therefore all build identical bytes for the same three values without passing
// inputs between processes. seeds must hold at least one entry.
Input Generate(const std::vector<Seed> &seeds, uint64_t seed, size_t target, uint64_t caseNo) {
    Rng rng{seed * 0x100000001B3ULL ^ (target + 1) * 0xA24BAED4963EE407ULL ^ caseNo * 0x9FB21C651E98DF25ULL};
    Input in;
    const Seed &s = seeds[rng.Below(seeds.size())];
    in.seedName = s.name;
    in.data = s.data;
    // choice is drawn right after the seed is picked and before any mutation, so the number of
    // mutations does not change it.
    in.choice = rng.Next();
    // One case in sixteen keeps its seed whole: the drivers must pass on good input.
    if (caseNo % 16 != 0) Mutate(in.data, rng);
    return in;
}

// ---- the work folder: a plug-in folder whose modules are fast fakes ------------------------

struct Work;
// Paths of the child's plug-in folder, its reports folder and the seeds folder. It also caches
// seed files so that each ResetState reads the disk only once per file.
struct Work {
    std::wstring dir, reports, seeds;
    std::map<std::wstring, Bytes> seedFiles;  // target\name -> bytes
};

// Replaces the @REPORTS@ placeholder with the reports path, first as narrow bytes and then as
// UTF-16 little-endian, so seeds in either encoding point at this run's folder. The wide loop
// resumes after each inserted value.
Bytes Substitute(Bytes b, const std::wstring &reports) {
    Bytes narrow = Narrow(reports);
    const std::string key = "@REPORTS@";
    for (size_t at; (at = b.find(key)) != Bytes::npos;) b.replace(at, key.size(), narrow);
    Bytes wideKey = Widen(key.c_str()), wideValue = Widen(narrow.c_str());
    for (size_t at = 0; (at = b.find(wideKey, at)) != Bytes::npos; at += wideValue.size())
        b.replace(at, wideKey.size(), wideValue);
    return b;
}

// Returns the cached bytes of seeds\target\name, reading the file on first use. A missing file is
// cached as empty bytes. The reference stays valid because map nodes never move.
const Bytes &SeedFile(Work &w, const std::wstring &target, const std::wstring &name) {
    std::wstring key = target + L"\\" + name;
    auto it = w.seedFiles.find(key);
    if (it == w.seedFiles.end()) {
        Bytes b;
        ReadBytes(w.seeds + L"\\" + key, b);
        it = w.seedFiles.emplace(key, b).first;
    }
    return it->second;
}

// The main report's file name, shared by ResetState, RunIndex and RunReport. kJunk is the same
// name with -systrash added, for its junk-file report.
const wchar_t kMain[] = L"2026-01-02-03-04-05.xml";
const wchar_t kJunk[] = L"2026-01-02-03-04-05-systrash.xml";

// The state every case starts from: three indexed reports, one with its junk-file report, the
// seed catalogue, string table and settings, and two sentinel files outside the reports folder.
void ResetState(Work &w) {
    // ClearFolder runs after MakeDirs, so reports left by the previous case, including ones a
    // mutation created, never reach the next snapshot.
    MakeDirs(w.reports);
    ClearFolder(w.reports);
    WriteBytes(w.reports + L"\\Reports.ini", Substitute(SeedFile(w, L"index", L"Reports.ini"), w.reports));
    Bytes report = Substitute(SeedFile(w, L"report", kMain), w.reports);
    WriteBytes(w.reports + L"\\" + kMain, report);
    WriteBytes(w.reports + L"\\" + kJunk, Substitute(SeedFile(w, L"report", kJunk), w.reports));
    // Two more reports share the main report's bytes, which gives the index seed several reachable
    // entries to lose.
    WriteBytes(w.reports + L"\\2026-01-03-10-00-00.xml", report);
    WriteBytes(w.reports + L"\\2026-01-03-09-00-00.xml", report);
    WriteBytes(w.reports + L"\\lastcheck.ini", Substitute(SeedFile(w, L"lastcheck", L"lastcheck.ini"), w.reports));
    // The settings files get raw seed bytes; only files under the reports folder go through
    // Substitute.
    WriteBytes(w.dir + L"\\common\\config\\funs.xml", SeedFile(w, L"catalog", L"funs.xml"));
    WriteBytes(w.dir + L"\\common\\config\\Resource.ini", SeedFile(w, L"resource", L"Resource.ini"));
    WriteBytes(w.dir + L"\\common\\config\\options.ini", SeedFile(w, L"config", L"options.ini"));
    WriteBytes(w.dir + L"\\common\\config\\check\\config.ini", SeedFile(w, L"config", L"config.ini"));
    WriteBytes(w.dir + L"\\sentinel.txt", "keep");
    WriteBytes(w.dir + L"\\common\\sentinel.txt", "keep");
}

// What the history oracle sees: the reports the index reaches (read with the platform's own
// profile functions), the files of the reports folder and the sentinels.
struct Snapshot {
    std::set<std::wstring> reachable, files;
    bool sentinels = true;
};

// Reads count from the [Reports] section and then the keys file0 to file(count-1), stopping at
// 2000 entries. A negative count reads nothing. Only paths that exist count as reachable, and
// every path and name is stored in lower case.
Snapshot Take(const Work &w) {
    Snapshot s;
    std::wstring ini = w.reports + L"\\Reports.ini";
    int count = static_cast<int>(GetPrivateProfileIntW(L"Reports", L"count", 0, ini.c_str()));
    for (int i = 0; i < count && i < 2000; ++i) {
        wchar_t path[600] = {};
        GetPrivateProfileStringW(L"Reports", (L"file" + std::to_wstring(i)).c_str(), L"", path, 600, ini.c_str());
        if (path[0] && Exists(path)) s.reachable.insert(Lower(path));
    }
    for (const std::wstring &name : ListFiles(w.reports)) s.files.insert(Lower(name));
    s.sentinels = Exists(w.dir + L"\\sentinel.txt") && Exists(w.dir + L"\\common\\sentinel.txt");
    return s;
}

// Empty when nothing was lost; else what was. allowed: names (lower case) deleted on purpose.
std::wstring Lost(const Snapshot &before, const Snapshot &after, const std::set<std::wstring> &allowedPaths,
                  const std::set<std::wstring> &allowedNames) {
    // Checks in a fixed order and reports the first failure it finds. First come the sentinels,
    // then every earlier reports-folder file not allowed by name (reports.ini.tmp is always
    // allowed), then every earlier reachable path not allowed by path.
    if (!after.sentinels) return L"a file outside the reports folder was deleted";
    for (const std::wstring &name : before.files)
        if (!after.files.count(name) && !allowedNames.count(name) && name != L"reports.ini.tmp")
            return L"report folder file lost: " + name;
    for (const std::wstring &path : before.reachable)
        if (!after.reachable.count(path) && !allowedPaths.count(path))
            return L"no longer reachable from the index: " + path;
    return {};
}

// ---- the plug-in, loaded once per child ------------------------------------------------------

HANDLE gHandBack;
// The callback the plug-in calls with a remote command's result. It only signals gHandBack, which
// RunCommand waits on.
int __cdecl HostSetRemoteResult(InvokeMethod *, InvokeResult *) {
    SetEvent(gHandBack);
    return 0;
}
std::wstring gHardware;
// Answers the plug-in's query for an installed plug-in for one fixed id only, giving the fake
// check module as its main file. Any other id or a null argument gets 1.
int __cdecl HostGetPluginInfo(const wchar_t *id, ZelInstalledPlugin *info) {
    if (!id || !info || wcscmp(id, L"7C41D09E55B24F1A9E3B2D6F80A1C4E7") != 0) return 1;
    wcsncpy(info->mainFile, gHardware.c_str(), 259);
    return 0;
}

// The loaded plug-in, kept for the whole child process, so that every command case in a batch uses
// the same instance.
struct Plugin {
    HMODULE module = nullptr;
    CZelBase *object = nullptr;
    ZelRemoteInvokeFn invoke = nullptr;
    HelperFunctions helpers{};
} gPlugin;

// Loads SnvoMain.dll from the work folder, and returns true at once when a module is already
// loaded. The helper table lives in gPlugin for the whole process and is handed over by address.
// gHandBack is an auto-reset event, so each SetEvent releases one wait.
bool LoadPlugin(const Work &w) {
    if (gPlugin.module) return true;
    gPlugin.module = LoadLibraryW((w.dir + L"\\SnvoMain.dll").c_str());
    if (!gPlugin.module) return false;
    auto get = snvo::GetProc<GetZelExportObjectFn>(gPlugin.module, "GetZelExportObject");
    gPlugin.invoke = snvo::GetProc<ZelRemoteInvokeFn>(gPlugin.module, "ZEL_RemoteInvoke");
    gPlugin.object = get ? get() : nullptr;
    if (!gPlugin.object || !gPlugin.invoke) return false;
    gHardware = w.dir + L"\\mods\\probe_check.dll";
    gPlugin.helpers.pfnSetRemoteResult = HostSetRemoteResult;
    gPlugin.helpers.pfnGetPluginInfo = HostGetPluginInfo;
    gPlugin.object->SetHelperFunctions(&gPlugin.helpers);
    gHandBack = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return true;
}

// ---- the drivers -----------------------------------------------------------------------------

enum Class { kOk, kError, kCrash, kHang, kLoss, kClassCount };
// Indexed by Class. Status lines carry the class number, and the parent maps it back through this
// table.
const char *const kClassNames[] = {"ok", "clean error", "crash", "hang", "history loss"};

struct Outcome {
    Class cls = kOk;
    std::wstring detail;
    bool fatal = false;  // the child cannot go on (the plug-in stays busy)
};

// Takes a fresh snapshot and compares it with before. It returns kLoss with the description when
// anything was lost, and the otherwise class when nothing was.
Outcome CheckLoss(const Snapshot &before, const Work &w, Class otherwise, const std::set<std::wstring> &paths = {},
                  const std::set<std::wstring> &names = {}) {
    Outcome o;
    o.detail = Lost(before, Take(w), paths, names);
    o.cls = o.detail.empty() ? otherwise : kLoss;
    return o;
}

// Writes the input as the command file and invokes the plug-in. An accepted command must hand back
// a result within 20 s and then go idle within 2000 polls of 5 ms, about 10 s. Either timeout is
// fatal for the child. A command that is not accepted must carry ZEL_INVOKE_REFUSED; it is then
// checked for loss and classed as a clean error.
Outcome RunCommand(Work &w, const Input &in) {
    Outcome o;
    if (!LoadPlugin(w)) return {kError, L"the plug-in does not load", true};
    std::wstring cmd = w.dir + L"\\cmd\\cmd.xml";
    MakeDirs(w.dir + L"\\cmd");
    WriteBytes(cmd, in.data);
    Snapshot before = Take(w);
    InvokeMethod method{};
    wcsncpy(method.szCmdXmlInfo, cmd.c_str(), 259);
    InvokeResult result{};
    // Clears any signal left by an earlier case, so the wait below sees only this command's
    // hand-back.
    ResetEvent(gHandBack);
    int r = gPlugin.invoke(&method, &result);
    if (r == 0 && result.resultCode == ZEL_INVOKE_ACCEPTED) {
        if (WaitForSingleObject(gHandBack, 20000) != WAIT_OBJECT_0)
            return {kHang, L"accepted, nothing handed back in 20 s", true};
        int i = 0;
        for (; i < 2000 && gPlugin.object->GetBusyState() != 0; ++i) Sleep(5);
        if (i == 2000) return {kHang, L"handed back, still busy 10 s later", true};
        o = CheckLoss(before, w, kOk);
    } else {
        if (result.resultCode != ZEL_INVOKE_REFUSED) return {kError, L"refused without code 16"};
        o = CheckLoss(before, w, kError);
    }
    return o;
}

// Writes the input as funs.xml and loads it through a narrow path in the active code page. The
// walk reads every id and dllname of every item. The seed check.xml command file is then parsed as
// well. A null catalogue counts as a clean error.
Outcome RunCatalog(Work &w, const Input &in) {
    std::wstring path = w.dir + L"\\common\\config\\funs.xml";
    WriteBytes(path, in.data);
    char narrow[MAX_PATH];
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, narrow, MAX_PATH, nullptr, nullptr);
    CheckCategory *first = LoadCatalog(narrow);
    size_t items = 0;
    for (CheckCategory *c = first; c; c = c->next)
        for (CheckItem *i = c->firstItem; i; i = i->next) items += wcslen(i->id) + wcslen(i->dllname);
    FreeCatalog(first);
    std::wstring cmd = w.seeds + L"\\command\\check.xml";
    FreeCheckItemList(GetCheckItemListFromCmdFile(cmd.c_str()));
    return {first ? kOk : kError, {}};
}

// Runs three stages on the written index. Reading the history must leave the index bytes and every
// report untouched. Appending a new report must lose nothing, and when it reports success the new
// report must be reachable. Deleting one reachable report and rebuilding may remove only that
// report and the junk-file report. A failed append or rebuild is a clean error, not ok.
Outcome RunIndex(Work &w, const Input &in) {
    std::wstring ini = w.reports + L"\\Reports.ini";
    Bytes data = Substitute(in.data, w.reports);
    WriteBytes(ini, data);
    // Reading changes nothing.
    Snapshot before = Take(w);
    {
        // The sums exist only to read every string that the grouping built.
        HistoryGroups groups = GroupHistory(ReadHistory());
        size_t chars = 0;
        for (const HistoryGroup &g : groups)
            for (const HistoryEntry &e : g.entries) chars += e.Label().size() + e.file.size();
    }
    Bytes now;
    ReadBytes(ini, now);
    if (now != data) return {kLoss, L"reading the history changed the index"};
    Outcome o = CheckLoss(before, w, kOk);
    if (o.cls != kOk) return o;
    // Appending keeps every entry and adds the new one.
    SYSTEMTIME t{};
    GetLocalTime(&t);
    std::wstring added = w.reports + L"\\2026-02-02-02-02-02.xml";
    WriteBytes(added, SeedFile(w, L"report", kMain));
    // before is taken after the new report file exists, so losing that file during the append is
    // caught too.
    before = Take(w);
    bool appended = AppendToIndex(t, added, L"fuzz run");
    o = CheckLoss(before, w, kOk);
    if (o.cls != kOk) return o;
    Snapshot afterAppend = Take(w);
    if (appended && !afterAppend.reachable.count(Lower(added)))
        return {kLoss, L"append reported success but the new report is not reachable"};
    // Deleting one report and rebuilding keeps the others.
    if (before.reachable.empty()) return {appended ? kOk : kError, {}};
    std::vector<std::wstring> list(before.reachable.begin(), before.reachable.end());
    // The victim is picked by in.choice from the sorted set, so a replay deletes the same report.
    // For example, with 3 reachable paths and a choice of 7, it takes the second.
    std::wstring victim = list[in.choice % list.size()];
    DeleteReport(victim);
    bool rebuilt = RebuildIndex({victim});
    std::wstring victimName = victim.substr(victim.find_last_of(L'\\') + 1);
    std::set<std::wstring> names = {victimName, Lower(kJunk)};
    // Compares with the state after appending, allowing the victim's path, the victim's name and
    // the junk-file report to disappear.
    o = CheckLoss(afterAppend, w, rebuilt && appended ? kOk : kError, {victim}, names);
    return o;
}

// Puts the input in place of the main report and deletes it. The file must be gone, and nothing
// other than it and its junk-file report may be lost.
Outcome RunReport(Work &w, const Input &in) {
    std::wstring path = w.reports + L"\\" + kMain;
    WriteBytes(path, Substitute(in.data, w.reports));
    Snapshot before = Take(w);
    DeleteReport(path);
    if (Exists(path)) return {kError, L"the report is still there"};
    // Only the report and a junk-file report of its own may go.
    std::set<std::wstring> names = {Lower(kMain), Lower(kJunk)};
    return CheckLoss(before, w, kOk, {Lower(path)}, names);
}

// Writes the input as lastcheck.ini and computes the overview from it. The case is a clean error
// only when neither a last-check text nor a last report path comes out.
Outcome RunLastCheck(Work &w, const Input &in) {
    std::wstring path = w.reports + L"\\lastcheck.ini";
    WriteBytes(path, Substitute(in.data, w.reports));
    snvo::ui::LastCheckTotals totals = snvo::ui::ReadLastCheck(path);
    snvo::ui::OverviewStats stats = snvo::ui::ComputeOverviewStats(totals, L"never");
    std::wstring report = snvo::LastCheckReportPath();
    return {stats.lastCheck.empty() && report.empty() ? kError : kOk, {}};
}

// Loads the input as the string table and reads a few keys in wide form and one in narrow form.
// The case is a clean error when every text is empty.
Outcome RunResource(Work &w, const Input &in) {
    WriteBytes(w.dir + L"\\common\\config\\Resource.ini", in.data);
    snvo::UiStringsLoad();
    size_t n = 0;
    for (const wchar_t *key : {L"PluginName", L"SurveyChk", L"CountOfTrojan", L"TotalofDisk", L"Missing"})
        n += snvo::UiText(key).size();
    n += snvo::UiTextA("SurveyChk").size();
    snvo::UiStringsRelease();
    return {n ? kOk : kError, {}};
}

Outcome RunConfig(Work &w, const Input &in) {
    // Cases from the options.ini seed replace options.ini; all others replace check\config.ini.
    // Everything is then read from whichever files are in place, but only ReadUserOptions decides
    // the class.
    bool options = in.seedName == L"options.ini";
    std::wstring config = w.dir + L"\\common\\config\\check\\config.ini";
    WriteBytes(options ? w.dir + L"\\common\\config\\options.ini" : config, in.data);
    snvo::ui::UserOptions o;
    int read = snvo::ui::ReadUserOptions(&o);
    size_t n = snvo::ReadUpdateSetting(L"checkurl").size() + snvo::ReadUpdateSetting(L"downloadserver").size() +
               snvo::ReadUpdateSetting(L"UnrarPwd").size();
    snvo::ui::GradientRecord g = snvo::ui::ReadGradientConfig(config);
    (void)g;
    (void)n;
    return {read ? kOk : kError, {}};
}

// Parses the input as the update server's answer. A failed parse must leave the item list empty.
Outcome RunUpdate(Work &, const Input &in) {
    std::vector<snvo::LibraryItem> items;
    bool ok = snvo::ParseUpdateResponse(in.data, items);
    if (!ok && !items.empty()) return {kError, L"a failed parse left items behind"};
    return {ok ? kOk : kError, {}};
}

// Reads the input as a manifest file. Any entry whose path IsSafeRelativePath rejects counts as a
// loss. An unread or refused manifest is a clean error.
Outcome RunManifest(Work &w, const Input &in) {
    std::wstring path = w.dir + L"\\temp\\Update.txt";
    MakeDirs(w.dir + L"\\temp");
    WriteBytes(path, in.data);
    snvo::Manifest m;
    bool ok = snvo::ReadManifest(path, m);
    for (const snvo::ManifestEntry &e : m.entries)
        if (!snvo::IsSafeRelativePath(e.relativePath))
            return {kLoss, L"the manifest let an unsafe path through: " + e.relativePath};
    return {ok && !m.refused ? kOk : kError, {}};
}

// The trusted-key file and the signature beside a library file: whatever either holds, nothing
// is read outside it, and bytes no private key made never verify.
Outcome RunSignature(Work &w, const Input &in) {
    snvo::UpdateKeyring keys;
    // added counts the keys AddPem accepted, and only that decides between ok and clean error. The
    // DER parses run for their own sake and their results are not checked.
    int added = keys.AddPem(in.data);
    std::vector<uint8_t> der, modulus, exponent;
    snvo::ParseRsaPublicKeyInfo(reinterpret_cast<const uint8_t *>(in.data.data()), in.data.size(), modulus, exponent);
    if (snvo::DecodeBase64(in.data, der)) snvo::ParseRsaPublicKeyInfo(der.data(), der.size(), modulus, exponent);
    const std::wstring dir = w.dir + L"\\temp";
    MakeDirs(dir);
    const std::wstring file = dir + L"\\lib.dat", signature = dir + L"\\lib.dat.sig";
    WriteBytes(file, "library bytes");
    WriteBytes(signature, in.data);
    std::wstring why;
    if (snvo::VerifyFileSignature(keys, file, signature, why))
        return {kLoss, L"bytes that are no signature verified against the key file"};
    return {added > 0 ? kOk : kError, {}};
}

// An oversized or endless server reply, as a download and as a manifest, against small caps: a
// reply over its cap is refused whole and leaves no file; one within it arrives byte for byte.
Outcome RunReply(Work &w, const Input &in) {
    // Both caps are 4096 bytes, and the manifest may keep at most 8 entries. An input of exactly
    // 4096 bytes counts as within the cap.
    constexpr uint64_t kCap = 4096;
    constexpr size_t kEntries = 8;
    const std::wstring dir = w.dir + L"\\temp";
    MakeDirs(dir);
    const std::wstring served = dir + L"\\reply.bin", got = dir + L"\\got.bin";
    WriteBytes(served, in.data);
    // got is deleted first, so a file found afterwards can only come from this download.
    DeleteFileW(got.c_str());
    snvo::TransferLimits limits;
    limits.maxBytes = kCap;
    unsigned rc = snvo::HttpDownload(L"file://" + served, got, limits);
    const bool over = in.data.size() > kCap;
    if (over && (rc != snvo::kDownloadTooLarge || Exists(got)))
        return {kLoss, L"a reply over its cap was taken (" + std::to_wstring(rc) + L")"};
    Bytes back;
    if (!over && (rc != snvo::kDownloadOk || !ReadBytes(got, back) || back != in.data))
        return {kLoss, L"a reply within its cap did not arrive whole"};
    snvo::Manifest m;
    bool read = snvo::ReadManifest(served, m, snvo::ManifestLimits{static_cast<int64_t>(kCap), kEntries});
    if (read && over) return {kLoss, L"a manifest over its cap was read"};
    if (m.entries.size() > kEntries) return {kLoss, L"a manifest kept more entries than allowed"};
    for (const snvo::ManifestEntry &e : m.entries)
        if (!snvo::IsLibraryTarget(e.relativePath))
            return {kLoss, L"the manifest let a target that is no library file through: " + e.relativePath};
    // Only replies within the cap also go through the update-answer parser.
    if (!over) {
        std::vector<snvo::LibraryItem> items;
        snvo::ParseUpdateResponse(in.data, items);
    }
    return {over ? kError : kOk, {}};
}

// Maps a target's index in kTargets to its driver. Every index from 10 upward runs RunReply.
Outcome Drive(size_t target, Work &w, const Input &in) {
    switch (target) {
        case 0:
            return RunCommand(w, in);
        case 1:
            return RunCatalog(w, in);
        case 2:
            return RunIndex(w, in);
        case 3:
            return RunReport(w, in);
        case 4:
            return RunLastCheck(w, in);
        case 5:
            return RunResource(w, in);
        case 6:
            return RunConfig(w, in);
        case 7:
            return RunUpdate(w, in);
        case 8:
            return RunManifest(w, in);
        case 9:
            return RunSignature(w, in);
        default:
            return RunReply(w, in);
    }
}

// Set by ChildMain to the thread that runs the cases, so the crash note can tell that thread from
// the plug-in's workers.
DWORD gMainThread;

// ---- child: one batch of one target ---------------------------------------------------------

// Where a crash happened, for the kept input's note: the faulting module and offset, the thread.
FILE *gStatus;
// Runs for an unhandled exception on whatever thread raised it. It writes an X line with the code,
// the module file name, the offset from that module's base and the thread. It then lets the search
// continue, so the process still ends as a crash. When no module holds the address, the name stays
// ? and the offset is the raw address.
LONG WINAPI OnUnhandled(EXCEPTION_POINTERS *info) {
    void *at = info->ExceptionRecord->ExceptionAddress;
    HMODULE module = nullptr;
    wchar_t name[MAX_PATH] = L"?";
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(at), &module))
        GetModuleFileNameW(module, name, MAX_PATH);
    const wchar_t *base = wcsrchr(name, L'\\');
    if (gStatus) {
        fprintf(gStatus, "X exception 0x%08lX at %ls+0x%lX on thread %lu%s\n", info->ExceptionRecord->ExceptionCode,
                base ? base + 1 : name,
                static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(at) - reinterpret_cast<ULONG_PTR>(module)),
                GetCurrentThreadId(),
                GetCurrentThreadId() == gMainThread ? " (the case's own thread)" : " (a worker thread)");
        fflush(gStatus);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Runs cases first to first+count-1 of one target, against the work folder. Before each case it
// restores the state and writes B n; after it, E n class detail. The parent reads these lines
// while the child runs, so a B without its E marks the case that crashed or hung. When inputFile
// is given, every case uses that file's bytes instead of generated ones.
int ChildMain(size_t target, uint64_t seed, uint64_t first, uint64_t count, const std::wstring &workDir,
              const std::wstring &seedsDir, const std::wstring &statusPath, const std::wstring &inputFile) {
    Work w;
    w.dir = workDir;
    w.reports = workDir + L"\\common\\Reports";
    w.seeds = seedsDir;
    snvo::SetPluginFolderOverride(workDir);
    std::vector<Seed> seeds = LoadSeeds(seedsDir, kTargets[target].name);
    if (seeds.empty()) return 2;
    FILE *status = _wfopen(statusPath.c_str(), L"ab");
    if (!status) return 2;
    gStatus = status;
    gMainThread = GetCurrentThreadId();
    SetUnhandledExceptionFilter(OnUnhandled);
    for (uint64_t n = first; n < first + count; ++n) {
        Input in;
        if (inputFile.empty()) {
            in = Generate(seeds, seed, target, n);
        } else {
            ReadBytes(inputFile, in.data);
            in.seedName = inputFile.substr(inputFile.find_last_of(L'\\') + 1);
            // Kept inputs carry a prefix before the seed name, as Keep names them. A name ending
            // in options.ini or config.ini is cut back to the plain name that RunConfig compares.
            for (const wchar_t *name : {L"options.ini", L"config.ini"})
                if (in.seedName.ends_with(name)) in.seedName = name;
        }
        ResetState(w);
        // The line is flushed before the case runs, so it is already on disk if the process dies
        // inside the case.
        fprintf(status, "B %llu\n", static_cast<unsigned long long>(n));
        fflush(status);
        Outcome o;
        try {
            o = Drive(target, w, in);
        } catch (...) {
            // An exception out of an entry point is a crash in a real host.
            o = {kCrash, L"an exception left the entry point"};
        }
        std::string detail = Narrow(o.detail);
        fprintf(status, "E %llu %d %s\n", static_cast<unsigned long long>(n), static_cast<int>(o.cls), detail.c_str());
        fflush(status);
        // A fatal outcome ends the batch, and the parent resumes with the next case in a fresh
        // child.
        if (o.fatal) break;
    }
    fclose(status);
    if (gPlugin.module && gPlugin.object) {
        CloseRequest close{0};
        gPlugin.object->CloseViews(&close);
    }
    // The plug-in stays loaded: a process that ends needs no unload, and a wedged worker thread
    // must not block the exit.
    ExitProcess(0);
}

// One kept input, run in this process: the reproducer of a report.
int Replay(const std::wstring &targetName, const std::wstring &file, const std::wstring &workDir,
           const std::wstring &seedsDir) {
    // Finds the target by name. An unknown name or unreadable file prints the usage and returns 2.
    // Otherwise the file runs once against a freshly reset state. The result is 1 for a crash,
    // hang or loss, and 0 for ok or a clean error.
    size_t target = 0;
    while (target < sizeof kTargets / sizeof kTargets[0] && targetName != kTargets[target].name) ++target;
    Input in;
    if (target == sizeof kTargets / sizeof kTargets[0] || !ReadBytes(file, in.data)) {
        printf("usage: --replay <target> <input file>\n");
        return 2;
    }
    in.seedName = file.substr(file.find_last_of(L'\\') + 1);
    for (const wchar_t *seedName : {L"options.ini", L"config.ini"})
        if (in.seedName.size() >= wcslen(seedName) && in.seedName.ends_with(seedName)) in.seedName = seedName;
    Work w;
    w.dir = workDir;
    w.reports = workDir + L"\\common\\Reports";
    w.seeds = seedsDir;
    snvo::SetPluginFolderOverride(workDir);
    ResetState(w);
    Outcome o = Drive(target, w, in);
    printf("%ls: %s %ls\n", kTargets[target].name, kClassNames[o.cls], o.detail.c_str());
    return o.cls == kCrash || o.cls == kHang || o.cls == kLoss ? 1 : 0;
}

// ---- parent -----------------------------------------------------------------------------------

bool CopyFileTo(const std::wstring &from, const std::wstring &to) {
    MakeDirs(to.substr(0, to.find_last_of(L'\\')));
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

// Builds the folder a child runs in. It holds the real SnvoMain.dll with whichever runtime DLLs
// sit beside it, the fake modules under mods and as SnvoCOM.dll, and a revezez.ini naming the fake
// remote module. Runtime DLLs that are absent are skipped; any other failed copy or write gives
// false.
bool PrepareWork(const std::wstring &work, const std::wstring &plugin, const std::wstring &fakes) {
    MakeDirs(work + L"\\common\\config\\check");
    bool ok = CopyFileTo(plugin + L"\\SnvoMain.dll", work + L"\\SnvoMain.dll");
    for (const wchar_t *dll : {L"snvo-gcc_s_dw2.dll", L"snvo-stdc++.dll", L"snvo-winpthread.dll"})
        if (Exists(plugin + L"\\" + dll)) ok &= CopyFileTo(plugin + L"\\" + dll, work + L"\\" + dll);
    ok &= CopyFileTo(fakes + L"\\probe_check.dll", work + L"\\mods\\probe_check.dll");
    ok &= CopyFileTo(fakes + L"\\probe_fix.dll", work + L"\\mods\\probe_fix.dll");
    ok &= CopyFileTo(fakes + L"\\probe_remote.dll", work + L"\\mods\\probe_remote.dll");
    ok &= CopyFileTo(fakes + L"\\probe_com.dll", work + L"\\SnvoCOM.dll");
    ok &= WriteBytes(work + L"\\common\\config\\revezez.ini", "[_op]\r\nname=mods\\probe_remote.dll\r\n");
    return ok;
}

// What a status file said: the last begun and last ended case numbers (-1 when none), the last X
// line, and each E line as its case number, class number and detail.
struct Status {
    long long lastBegun = -1, lastEnded = -1;
    std::string exception;
    std::vector<std::pair<long long, std::pair<int, std::string>>> ended;
};

// Only lines ending in a newline are read, so a line the child is still writing waits for the next
// poll. For example, "E 12 4 report folder file lost: x" gives case 12, class 4 (kLoss) and the
// text after the space.
Status ReadStatus(const std::wstring &path) {
    Status s;
    Bytes text;
    ReadBytes(path, text);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == Bytes::npos) break;
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        // A later B line overrides an earlier one, so lastBegun ends as the last case begun.
        if (line.size() > 2 && line[0] == 'B') s.lastBegun = atoll(line.c_str() + 2);
        if (line.size() > 2 && line[0] == 'X') s.exception = line.substr(2);
        if (line.size() > 2 && line[0] == 'E') {
            char *end = nullptr;
            long long n = strtoll(line.c_str() + 2, &end, 10);
            int cls = static_cast<int>(strtol(end, &end, 10));
            std::string detail = *end == ' ' ? end + 1 : end;
            s.ended.push_back({n, {cls, detail}});
            s.lastEnded = n;
        }
    }
    return s;
}

// The parent run: options from the command line, class counts per target, and next, the first case
// number not yet run for each target.
struct Parent {
    std::wstring exe, plugin, fakes, seeds, out, work;
    uint64_t seed = 1;
    long long casesPerTarget = 0;
    double minutes = 0;
    std::vector<size_t> targets;
    long long counts[sizeof kTargets / sizeof kTargets[0]][kClassCount] = {};
    long long next[sizeof kTargets / sizeof kTargets[0]] = {};

    std::wstring regressFile;  // the input of the batch when it comes from the regression folder

    // Records a crash, hang or loss. For a regression input it only prints, because that input is
    // already kept. Otherwise it rebuilds the input from seed, target and case number, and saves
    // it under crash, hang or loss, named from target, seed, case and seed file. A .txt note
    // beside it holds the class, the detail and the choice.
    void Keep(size_t target, long long n, Class cls, const std::string &detail, const std::vector<Seed> &seedList) {
        if (!regressFile.empty()) {
            printf("  %s %ls %ls: %s\n", kClassNames[cls], kTargets[target].name, regressFile.c_str(), detail.c_str());
            fflush(stdout);
            return;
        }
        Input in = Generate(seedList, seed, target, static_cast<uint64_t>(n));
        std::wstring dir = out + L"\\" + (cls == kCrash ? L"crash" : cls == kHang ? L"hang" : L"loss");
        MakeDirs(dir);
        std::wstring base = dir + L"\\" + kTargets[target].name + L"-seed" + std::to_wstring(seed) + L"-case" +
                            std::to_wstring(n) + L"-" + in.seedName;
        WriteBytes(base, in.data);
        WriteBytes(base + L".txt",
                   std::string(kClassNames[cls]) + ": " + detail + "\r\nchoice " + std::to_string(in.choice) + "\r\n");
        printf("  %s %ls case %lld (from %ls): %s\n", kClassNames[cls], kTargets[target].name, n, in.seedName.c_str(),
               detail.c_str());
        fflush(stdout);
    }

    // Runs cases [first, first + count) of a target, child after child, until all are classed.
    void RunBatch(size_t target, long long first, long long count, const std::vector<Seed> &seedList,
                  const std::wstring &inputFile = {}) {
        // Restarts children until every case is classed. After a crash or hang at case k, the next
        // child starts at k+1.
        long long end = first + count;
        while (first < end) {
            // One status file per child: a crashed child's file may still be open while the
            // debugger looks at it.
            std::wstring status = out + L"\\status-" + kTargets[target].name + L"-" + std::to_wstring(first) + L".txt";
            DeleteFileW(status.c_str());
            std::wstring cmdline = L"\"" + exe + L"\" --child " + std::to_wstring(target) + L" " +
                                   std::to_wstring(seed) + L" " + std::to_wstring(first) + L" " +
                                   std::to_wstring(end - first) + L" \"" + work + L"\" \"" + seeds + L"\" \"" + status +
                                   L"\"" + (inputFile.empty() ? L"" : L" \"" + inputFile + L"\"");
            STARTUPINFOW si{};
            si.cb = sizeof si;
            PROCESS_INFORMATION pi{};
            bool started = false;
            // Tries up to five times, one second apart, to start the child. If every attempt
            // fails, the whole run exits with 2.
            for (int attempt = 0; attempt < 5 && !started; ++attempt) {
                started =
                    CreateProcessW(exe.c_str(), cmdline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
                if (!started) {
                    printf("cannot start a child process (error %lu)\n", GetLastError());
                    fflush(stdout);
                    Sleep(1000);
                }
            }
            if (!started) exit(2);
            CloseHandle(pi.hThread);
            // watched is the case the child is inside, or -1 between cases. Starting from -2 makes
            // the first poll reset the clock. When the same state lasts longer than the timeout
            // plus 5 s, the child is killed; for example, a catalog case is killed after 15 s
            // without progress.
            long long watched = -2;
            DWORD since = GetTickCount();
            bool killed = false;
            while (WaitForSingleObject(pi.hProcess, 200) == WAIT_TIMEOUT) {
                Status s = ReadStatus(status);
                long long current = s.lastBegun > s.lastEnded ? s.lastBegun : -1;
                if (current != watched) {
                    watched = current;
                    since = GetTickCount();
                } else if (GetTickCount() - since > kTargets[target].timeoutMs + 5000) {
                    TerminateProcess(pi.hProcess, 0xDEAD);
                    WaitForSingleObject(pi.hProcess, 10000);
                    killed = true;
                    break;
                }
            }
            DWORD code = 0;
            GetExitCodeProcess(pi.hProcess, &code);
            CloseHandle(pi.hProcess);
            Status s = ReadStatus(status);
            for (auto &e : s.ended) {
                // Class numbers read from the file are clamped into range, so a garbled line
                // cannot index past counts.
                Class cls = static_cast<Class>(std::clamp(e.second.first, 0, kClassCount - 1));
                ++counts[target][cls];
                if (cls == kCrash || cls == kHang || cls == kLoss)
                    Keep(target, e.first, cls, e.second.second, seedList);
            }
            // The next start is one past the last ended case, or first when this child ended none.
            long long resume = s.lastEnded >= first ? s.lastEnded + 1 : first;
            // A case with a B line but no E line is a hang if the parent killed the child, and a
            // crash otherwise. It is counted, kept and skipped on restart.
            if (s.lastBegun > s.lastEnded) {
                // The child died or was stopped inside this case.
                Class cls = killed ? kHang : kCrash;
                char detail[64];
                snprintf(
                    detail, sizeof detail, killed ? "no end after %lu ms" : "exit code 0x%08lX",
                    killed ? static_cast<unsigned long>(kTargets[target].timeoutMs) : static_cast<unsigned long>(code));
                ++counts[target][cls];
                Keep(target, s.lastBegun, cls,
                     s.exception.empty() ? std::string(detail) : detail + (", " + s.exception), seedList);
                resume = s.lastBegun + 1;
            } else if (resume == first) {
                printf("a child for %ls ran no case (exit code 0x%08lX)\n", kTargets[target].name, code);
                exit(2);
            }
            DeleteFileW(status.c_str());
            first = resume;
        }
    }

    // Clears the kept-input folders, builds the work folder and loads the seeds, stopping with 2
    // if a chosen target has none. It runs the regression inputs, then rounds of batches, then
    // prints a table of classes per target. It returns 1 when any case crashed, hung or lost
    // history.
    int Run() {
        // The folder holds one run: inputs kept by an earlier run would read as this run's.
        for (const wchar_t *kept : {L"crash", L"hang", L"loss"}) ClearFolder(out + L"\\" + kept);
        work = out + L"\\work";
        if (!PrepareWork(work, plugin, fakes)) {
            printf("cannot assemble the work folder from %ls and %ls\n", plugin.c_str(), fakes.c_str());
            return 2;
        }
        std::vector<std::vector<Seed>> seedLists;
        for (const Target &t : kTargets) seedLists.push_back(LoadSeeds(seeds, t.name));
        for (size_t t : targets)
            if (seedLists[t].empty()) {
                printf("no seeds for %ls in %ls\n", kTargets[t].name, seeds.c_str());
                return 2;
            }
        DWORD start = GetTickCount();
        // Inputs that once failed (tests/fuzz/regress/<target>/) run first, every round.
        std::wstring regress = seeds.substr(0, seeds.find_last_of(L'\\')) + L"\\regress";
        for (size_t t : targets)
            for (const std::wstring &name : ListFiles(regress + L"\\" + kTargets[t].name)) {
                regressFile = regress + L"\\" + kTargets[t].name + L"\\" + name;
                RunBatch(t, 0, 1, seedLists[t], regressFile);
            }
        regressFile.clear();
        // timeLeft is false when no minute budget was given. With --cases set, the case count
        // alone decides and time is not checked.
        auto timeLeft = [&] { return minutes > 0 && (GetTickCount() - start) < minutes * 60000.0; };
        bool more = true;
        // Each round runs one batch per target, so every target advances evenly, and the loop ends
        // after a round that ran nothing. For example, with --cases 250 and a batch of 100,
        // catalog runs 100, then 100, then 50.
        while (more) {
            more = false;
            for (size_t t : targets) {
                if (casesPerTarget > 0) {
                    long long left = casesPerTarget - next[t];
                    if (left <= 0) continue;
                    long long n = std::min<long long>(left, kTargets[t].batch);
                    RunBatch(t, next[t], n, seedLists[t]);
                    next[t] += n;
                    more = true;
                } else if (timeLeft()) {
                    RunBatch(t, next[t], kTargets[t].batch, seedLists[t]);
                    next[t] += kTargets[t].batch;
                    more = true;
                }
            }
        }
        long long totals[kClassCount] = {};
        printf("%-10s %8s %8s %8s %8s %8s %8s\n", "target", "cases", "ok", "error", "crash", "hang", "loss");
        for (size_t t : targets) {
            long long sum = 0;
            for (int c = 0; c < kClassCount; ++c) {
                sum += counts[t][c];
                totals[c] += counts[t][c];
            }
            printf("%-10ls %8lld %8lld %8lld %8lld %8lld %8lld\n", kTargets[t].name, sum, counts[t][kOk],
                   counts[t][kError], counts[t][kCrash], counts[t][kHang], counts[t][kLoss]);
        }
        long long bad = totals[kCrash] + totals[kHang] + totals[kLoss];
        long long all = bad + totals[kOk] + totals[kError];
        printf("seed %llu, %.1f s; failing inputs in %ls\n", static_cast<unsigned long long>(seed),
               (GetTickCount() - start) / 1000.0, out.c_str());
        printf("fuzz: %lld passed, %lld failed\n", all - bad, bad);
        return bad ? 1 : 0;
    }
};

}  // namespace

int wmain(int argc, wchar_t **argv) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    // The --child arguments are positional, in the order RunBatch writes them: target, seed, first
    // case, count, work folder, seeds folder, status file and an optional input file.
    if ((args.size() == 8 || args.size() == 9) && args[0] == L"--child") {
        return ChildMain(static_cast<size_t>(_wtoi(args[1].c_str())), _wcstoui64(args[2].c_str(), nullptr, 10),
                         _wcstoui64(args[3].c_str(), nullptr, 10), _wcstoui64(args[4].c_str(), nullptr, 10), args[5],
                         args[6], args[7], args.size() == 9 ? args[8] : std::wstring());
    }
    Parent p;
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    p.exe = exe;
    std::wstring only, replayTarget, replayFile;
    // Options come as key-value pairs. --replay consumes one more argument, hence the extra step.
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::wstring &k = args[i], &v = args[i + 1];
        if (k == L"--plugin")
            p.plugin = ToWindowsPath(v);
        else if (k == L"--fakes")
            p.fakes = ToWindowsPath(v);
        else if (k == L"--seeds")
            p.seeds = ToWindowsPath(v);
        else if (k == L"--out")
            p.out = ToWindowsPath(v);
        else if (k == L"--seed")
            p.seed = _wcstoui64(v.c_str(), nullptr, 10);
        else if (k == L"--cases")
            p.casesPerTarget = _wtoi64(v.c_str());
        else if (k == L"--minutes")
            p.minutes = _wtof(v.c_str());
        else if (k == L"--targets")
            only = L"," + v + L",";
        else if (k == L"--replay" && i + 2 < args.size()) {
            replayTarget = v;
            replayFile = ToWindowsPath(args[i + 2]);
            ++i;
        }
    }
    // --dump TARGET FIRST COUNT DIR: the inputs of a range of cases, to replay a sequence by hand.
    if (args.size() == 7 && args[0] == L"--dump") {
        size_t t = 0;
        while (t < sizeof kTargets / sizeof kTargets[0] && args[1] != kTargets[t].name) ++t;
        if (t == sizeof kTargets / sizeof kTargets[0]) return 2;
        std::vector<Seed> seeds = LoadSeeds(ToWindowsPath(args[5]), kTargets[t].name);
        std::wstring dir = ToWindowsPath(args[6]);
        MakeDirs(dir);
        uint64_t seed = _wcstoui64(args[4].c_str(), nullptr, 10);
        for (uint64_t n = _wcstoui64(args[2].c_str(), nullptr, 10), e = n + _wcstoui64(args[3].c_str(), nullptr, 10);
             n < e; ++n) {
            Input in = Generate(seeds, seed, t, n);
            WriteBytes(dir + L"\\case" + std::to_wstring(n) + L"-" + in.seedName, in.data);
        }
        return 0;
    }
    // A replay builds its own work folder, replay under the output folder, and ends through
    // ExitProcess, like ChildMain.
    if (!replayTarget.empty() && !p.plugin.empty() && !p.fakes.empty() && !p.seeds.empty() && !p.out.empty()) {
        std::wstring work = p.out + L"\\replay";
        if (!PrepareWork(work, p.plugin, p.fakes)) return 2;
        int r = Replay(replayTarget, replayFile, work, p.seeds);
        fflush(stdout);
        ExitProcess(static_cast<UINT>(r));
    }
    if (p.plugin.empty() || p.fakes.empty() || p.seeds.empty() || p.out.empty() ||
        (!p.casesPerTarget && p.minutes <= 0)) {
        printf(
            "usage: snvo_fuzz --plugin DIR --fakes DIR --seeds DIR --out DIR [--seed N] (--cases N | --minutes N) "
            "[--targets a,b]\n");
        return 2;
    }
    // --targets is matched with commas on both sides, so a target name matches only whole, never
    // as part of a longer name.
    for (size_t t = 0; t < sizeof kTargets / sizeof kTargets[0]; ++t)
        if (only.empty() || only.find(L"," + std::wstring(kTargets[t].name) + L",") != std::wstring::npos)
            p.targets.push_back(t);
    MakeDirs(p.out);
    return p.Run();
}
