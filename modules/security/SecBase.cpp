/*
 * Resolves the folders, paths and processes the security checks read, while honouring the kit's
 * sandbox roots. Each folder getter first tries "<FileRoot>\<Name>" through Sandbox. Only when no
 * FileRoot is set does it fall back to environment variables, shell folder calls or the system
 * directory calls. Folders come back without a trailing backslash, so SamePath and IsInsideFolder
 * compare them consistently. The file also holds the case-insensitive wildcard matching and list
 * splitting used on knowledge text, and a process listing that pairs each snapshot entry with its
 * full image path.
 */
#include "SecKit.h"

#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>

namespace snvo::sec {

namespace {

// Stops at three characters so a drive root such as "C:\" keeps its backslash, while
// "C:\Windows\\" becomes "C:\Windows".
std::wstring NoTrailingSlash(std::wstring p) {
    while (p.size() > 3 && p.back() == L'\\') p.pop_back();
    return p;
}

// Empty when no FileRoot is configured, which the folder getters take as the signal to read the
// live machine.
std::wstring Sandbox(const wchar_t *name) {
    std::wstring root = mod::FileRoot();
    return root.empty() ? std::wstring() : root + L"\\" + name;
}

std::wstring Env(const wchar_t *name) {
    wchar_t buf[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(name, buf, MAX_PATH);
    // When the buffer is too small, n is the size needed including the terminator, so n >=
    // MAX_PATH means the value did not fit and yields "".
    return n && n < MAX_PATH ? NoTrailingSlash(buf) : std::wstring();
}

std::wstring Shell(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return NoTrailingSlash(path);
}

}  // namespace

// Greedy matching that remembers only the last '*' and backtracks to it on a mismatch, letting the
// star swallow one more character. For "a*c" against "abc", 'a' matches and the star is recorded
// with mark=1. Then 'c' fails against 'b', so ti becomes 2 and 'c' matches.
bool WildcardMatch(const std::wstring &pattern, const std::wstring &text) {
    std::wstring p = mod::Lower(pattern), t = mod::Lower(text);
    size_t pi = 0, ti = 0, star = std::wstring::npos, mark = 0;
    while (ti < t.size()) {
        if (pi < p.size() && (p[pi] == L'?' || p[pi] == t[ti])) {
            ++pi;
            ++ti;
        } else if (pi < p.size() && p[pi] == L'*') {
            star = pi++;
            mark = ti;
        } else if (star != std::wstring::npos) {
            pi = star + 1;
            ti = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == L'*') ++pi;
    return pi == p.size();
}

bool MatchesAny(const std::vector<std::wstring> &patterns, const std::wstring &text) {
    for (const auto &p : patterns)
        if (WildcardMatch(p, text)) return true;
    return false;
}

std::vector<std::wstring> SplitList(const std::wstring &text, wchar_t sep) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(sep, start);
        std::wstring piece =
            mod::Trim(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (!piece.empty()) parts.push_back(piece);
        // The last piece is pushed before leaving, so "a;;b;" yields {"a","b"}.
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return parts;
}

bool SamePath(const std::wstring &a, const std::wstring &b) {
    return EqualsNoCase(NoTrailingSlash(a), NoTrailingSlash(b));
}

bool IsInsideFolder(const std::wstring &path, const std::wstring &folder) {
    if (folder.empty()) return false;
    std::wstring f = NoTrailingSlash(folder);
    // The backslash added here keeps "C:\Prog" from counting as a folder holding "C:\Program
    // Files\x".
    if (f.back() != L'\\') f += L'\\';
    return mod::StartsWithNoCase(path, f);
}

int ScanSetting(const wchar_t *key, int fallback) { return mod::ConfigInt(L"Scan", key, fallback); }

bool Sandboxed() { return !mod::RegistryRoot().empty() || !mod::FileRoot().empty(); }

std::wstring SystemFolder() {
    std::wstring s = Sandbox(L"System");
    if (!s.empty()) return s;
    wchar_t path[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(path, MAX_PATH);
    return n && n < MAX_PATH ? NoTrailingSlash(path) : std::wstring();
}

std::vector<std::wstring> ProgramFilesFolders() {
    // Under a sandbox both paths are returned without checking that they exist.
    if (!mod::FileRoot().empty()) return {Sandbox(L"ProgramFiles"), Sandbox(L"ProgramFilesX86")};
    std::vector<std::wstring> out;
    // In a 64-bit process ProgramW6432 usually equals ProgramFiles; the seen check keeps only the
    // first of equal paths.
    for (const wchar_t *name : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"}) {
        std::wstring p = Env(name);
        bool seen = false;
        for (const auto &o : out) seen = seen || SamePath(o, p);
        if (!p.empty() && !seen) out.push_back(p);
    }
    return out;
}

std::wstring CommonAppDataFolder() {
    std::wstring s = Sandbox(L"CommonAppData");
    return s.empty() ? Shell(CSIDL_COMMON_APPDATA) : s;
}

std::wstring DesktopFolder() {
    std::wstring s = Sandbox(L"Desktop");
    return s.empty() ? Shell(CSIDL_DESKTOPDIRECTORY) : s;
}

std::wstring DownloadsFolder() {
    std::wstring s = Sandbox(L"Downloads");
    if (!s.empty()) return s;
    // The known-folder call is missing before Vista; the profile's "Downloads" is where it lives.
    using GetKnownFolderPathFn = HRESULT(WINAPI *)(REFGUID, DWORD, HANDLE, PWSTR *);
    static const GUID kDownloads = {0x374de290, 0x123f, 0x4565, {0x91, 0x64, 0x39, 0xc4, 0x92, 0x5e, 0x46, 0x7b}};
    HMODULE shell = GetModuleHandleW(L"shell32.dll");
    auto fn = GetProc<GetKnownFolderPathFn>(shell, "SHGetKnownFolderPath");
    if (fn) {
        PWSTR p = nullptr;
        if (SUCCEEDED(fn(kDownloads, 0, nullptr, &p)) && p) {
            std::wstring out = NoTrailingSlash(p);
            CoTaskMemFree(p);
            return out;
        }
        // Freed on failure as well, in case the call handed back memory anyway.
        if (p) CoTaskMemFree(p);
    }
    std::wstring profile = Shell(CSIDL_PROFILE);
    return profile.empty() ? profile : profile + L"\\Downloads";
}

std::vector<std::wstring> FixedDriveRoots() {
    if (!mod::FileRoot().empty()) return {Sandbox(L"Drive")};
    std::vector<std::wstring> roots;
    wchar_t buf[512] = {};
    // The buffer holds "C:\"-style strings, each NUL-terminated, with an extra NUL at the end.
    // When the list does not fit, the call returns the length needed, hence the n > 511 check.
    DWORD n = GetLogicalDriveStringsW(511, buf);
    if (n == 0 || n > 511) return roots;
    for (const wchar_t *p = buf; *p; p += wcslen(p) + 1)
        if (GetDriveTypeW(p) == DRIVE_FIXED) roots.push_back(NoTrailingSlash(p));
    return roots;
}

std::wstring HostsFile() {
    std::wstring sys = SystemFolder();
    return sys.empty() ? sys : sys + L"\\drivers\\etc\\hosts";
}

std::vector<std::wstring> RealSystemFolders() {
    std::vector<std::wstring> out;
    wchar_t path[MAX_PATH] = {};
    UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n && n < MAX_PATH) out.push_back(NoTrailingSlash(path));
    n = GetSystemWow64DirectoryW(path, MAX_PATH);
    if (n && n < MAX_PATH) out.push_back(NoTrailingSlash(path));
    n = GetWindowsDirectoryW(path, MAX_PATH);
    if (n && n < MAX_PATH) out.push_back(NoTrailingSlash(path));
    return out;
}

bool IsSystemProgram(const std::wstring &path) {
    if (path.empty()) return false;
    std::vector<std::wstring> folders = RealSystemFolders();
    // Every entry but the last counts at any depth below it.
    for (size_t i = 0; i + 1 < folders.size(); ++i)
        if (IsInsideFolder(path, folders[i])) return true;
    // The last entry counts only for files directly inside it. For example,
    // "C:\Windows\explorer.exe" leaves rest "explorer.exe" and matches, while
    // "C:\Windows\Temp\x.exe" does not.
    if (folders.empty() || !IsInsideFolder(path, folders.back())) return false;
    std::wstring rest = path.substr(NoTrailingSlash(folders.back()).size() + 1);
    return rest.find(L'\\') == std::wstring::npos;
}

std::wstring QuarantineFolder() { return mod::PluginPath(L"quarantine"); }

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> out;
    UniqueHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) {
        mod::Log(L"cannot list processes (error %lu)", GetLastError());
        return out;
    }
    PROCESSENTRY32W pe = {};
    pe.dwSize = sizeof(pe);
    for (BOOL ok = Process32FirstW(snap.get(), &pe); ok; ok = Process32NextW(snap.get(), &pe)) {
        ProcessEntry e;
        e.pid = pe.th32ProcessID;
        e.exe = FieldText(pe.szExeFile);
        // Pid 0 is skipped for the image lookup, so its path stays empty.
        if (e.pid != 0) e.path = ImagePathOf(e.pid);
        out.push_back(std::move(e));
    }
    return out;
}

std::wstring ImagePathOf(DWORD pid) {
    UniqueHandle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // Second attempt with the broader rights, for when the limited-information open fails.
    if (!h) h.reset(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!h) return {};
    std::vector<wchar_t> buf(32768);
    DWORD size = static_cast<DWORD>(buf.size());
    // size is both input and output: on success it holds the characters written, excluding the
    // terminator.
    if (QueryFullProcessImageNameW(h.get(), 0, buf.data(), &size)) return std::wstring(buf.data(), size);
    // Older systems: the first module of the process is its image.
    using ModuleFileNameFn = DWORD(WINAPI *)(HANDLE, HMODULE, LPWSTR, DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto fn = GetProc<ModuleFileNameFn>(kernel, "K32GetModuleFileNameExW");
    if (!fn) return {};
    // A null module handle asks for the process's main image; n is the length copied, or 0 on
    // failure.
    DWORD n = fn(h.get(), nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    return n ? std::wstring(buf.data(), n) : std::wstring();
}

}  // namespace snvo::sec
