/*
 * Locates files and folders and moves files into quarantine. KnownFolder answers from shell and
 * system calls, or from "<FileRoot>\<Name>" when config.ini [Scan] FileRoot is set. The kFolders
 * table gives those names. ProgramOfCommand reduces a command line to its program file, probing
 * the disk with IsFile and searching the path through Resolve. QuarantineCopy and QuarantineMove
 * share QuarantineTarget for a collision-free name in the plug-in's "quarantine" folder.
 */
#include "ModKit.h"

#include <shlobj.h>

#include <vector>

namespace snvo::mod {

namespace {

struct FolderInfo {
    Folder which;
    const wchar_t *name;
};
const FolderInfo kFolders[] = {
    {Folder::Temp, L"Temp"},
    {Folder::WindowsTemp, L"WindowsTemp"},
    {Folder::Recent, L"Recent"},
    {Folder::Startup, L"Startup"},
    {Folder::CommonStartup, L"CommonStartup"},
    {Folder::Cookies, L"Cookies"},
    {Folder::History, L"History"},
    {Folder::InternetCache, L"InternetCache"},
    {Folder::LocalAppData, L"LocalAppData"},
    {Folder::AppData, L"AppData"},
    {Folder::Windows, L"Windows"},
    {Folder::Prefetch, L"Prefetch"},
};

// Keeps a drive root's backslash: "C:\Temp\\" becomes "C:\Temp", but "C:\" stays as it is because
// only sizes above 3 are trimmed.
std::wstring NoTrailingSlash(std::wstring p) {
    while (p.size() > 3 && p.back() == L'\\') p.pop_back();
    return p;
}

std::wstring ShellFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return NoTrailingSlash(path);
}

std::wstring WindowsFolder() {
    wchar_t path[MAX_PATH] = {};
    UINT n = GetWindowsDirectoryW(path, MAX_PATH);
    // A return of MAX_PATH or more means the buffer was too small, so "" is returned rather than a
    // cut path.
    return n && n < MAX_PATH ? NoTrailingSlash(path) : std::wstring();
}

bool Exists(const std::wstring &p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsFile(const std::wstring &p) {
    DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A program name without folder is looked up the way the system would start it.
std::wstring Resolve(const std::wstring &candidate) {
    // Any backslash means the path is taken as given. A bare name such as "notepad" is searched
    // with ".exe" appended, and it comes back unchanged when not found.
    if (candidate.find(L'\\') != std::wstring::npos) return candidate;
    wchar_t found[MAX_PATH] = {};
    if (SearchPathW(nullptr, candidate.c_str(), L".exe", MAX_PATH, found, nullptr)) return found;
    return candidate;
}

std::wstring VersionString(const std::wstring &path, const wchar_t *field) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
    struct Translation {
        WORD language;
        WORD codePage;
    } *translations = nullptr;
    UINT len = 0;
    std::vector<std::wstring> blocks;
    // Each language/code-page pair becomes a block name: language 0x0409 with code page 0x04b0
    // gives "040904b0". The file's own pairs are tried first, then the three fixed blocks, and the
    // first block holding a non-empty field wins.
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translations), &len)) {
        for (UINT i = 0; i < len / sizeof(Translation); ++i)
            blocks.push_back(FormatW(L"%04x%04x", translations[i].language, translations[i].codePage));
    }
    blocks.push_back(L"040904b0");
    blocks.push_back(L"080404b0");
    blocks.push_back(L"040904e4");
    for (const auto &block : blocks) {
        wchar_t *value = nullptr;
        UINT chars = 0;
        std::wstring query = L"\\StringFileInfo\\" + block + L"\\" + field;
        if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void **>(&value), &chars) && value && chars)
            return Trim(FieldText(value, chars));
    }
    return {};
}

std::wstring QuarantineTarget(const std::wstring &path) {
    std::wstring folder = PluginPath(L"quarantine");
    if (!EnsureDirectory(folder)) return {};
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::wstring name = FileNameOf(path);
    for (int n = 0; n < 100000; ++n) {
        std::wstring target =
            folder + L"\\" +
            FormatW(L"%04d%02d%02d%02d%02d%02d-%d-", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, n) +
            name;
        if (!Exists(target)) return target;
    }
    return {};
}

}  // namespace

std::wstring FileRoot() {
    std::wstring root = Trim(ConfigText(L"Scan", L"FileRoot"));
    return NoTrailingSlash(root);
}

std::wstring KnownFolder(Folder which) {
    std::wstring root = FileRoot();
    // With a sandbox root, every folder maps to "<root>\<Name>" whether it exists or not, and no
    // system call is made.
    if (!root.empty()) {
        for (const auto &f : kFolders)
            if (f.which == which) return root + L"\\" + f.name;
        return {};
    }
    switch (which) {
        case Folder::Temp: {
            wchar_t path[MAX_PATH + 1] = {};
            DWORD n = GetTempPathW(MAX_PATH + 1, path);
            // GetTempPathW returns the length without the terminator, so values up to MAX_PATH fit
            // the MAX_PATH+1 buffer.
            return n && n <= MAX_PATH ? NoTrailingSlash(path) : std::wstring();
        }
        case Folder::WindowsTemp: {
            std::wstring w = WindowsFolder();
            return w.empty() ? w : w + L"\\Temp";
        }
        case Folder::Recent:
            return ShellFolder(CSIDL_RECENT);
        case Folder::Startup:
            return ShellFolder(CSIDL_STARTUP);
        case Folder::CommonStartup:
            return ShellFolder(CSIDL_COMMON_STARTUP);
        case Folder::Cookies:
            return ShellFolder(CSIDL_COOKIES);
        case Folder::History:
            return ShellFolder(CSIDL_HISTORY);
        case Folder::InternetCache:
            return ShellFolder(CSIDL_INTERNET_CACHE);
        case Folder::LocalAppData:
            return ShellFolder(CSIDL_LOCAL_APPDATA);
        case Folder::AppData:
            return ShellFolder(CSIDL_APPDATA);
        case Folder::Windows:
            return WindowsFolder();
        case Folder::Prefetch: {
            std::wstring w = WindowsFolder();
            return w.empty() ? w : w + L"\\Prefetch";
        }
    }
    return {};
}

std::wstring ExpandEnv(const std::wstring &text) {
    if (text.find(L'%') == std::wstring::npos) return text;
    // The first call reports the needed size including the terminator. A failure at either call,
    // or a result larger than the buffer, returns the input unchanged.
    DWORD n = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (n == 0) return text;
    std::vector<wchar_t> buf(n + 1);
    DWORD m = ExpandEnvironmentStringsW(text.c_str(), buf.data(), n + 1);
    if (m == 0 || m > n + 1) return text;
    return buf.data();
}

std::wstring ProgramOfCommand(const std::wstring &command) {
    std::wstring text = Trim(ExpandEnv(command));
    if (text.empty()) return {};
    if (text[0] == L'"') {
        size_t end = text.find(L'"', 1);
        std::wstring inner = text.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
        return Resolve(Trim(inner));
    }
    // Unquoted paths may hold spaces: the shortest prefix ending at a space that names a file
    // wins, as the system's own start-up would find it.
    for (size_t pos = text.find(L' '); pos != std::wstring::npos; pos = text.find(L' ', pos + 1)) {
        std::wstring candidate = text.substr(0, pos);
        if (IsFile(candidate)) return candidate;
        if (IsFile(candidate + L".exe")) return candidate + L".exe";
    }
    if (IsFile(text)) return text;
    // A missing program: cut after the first ".exe" that ends a word, so that a path with spaces
    // is still named whole.
    std::wstring lower = Lower(text);
    for (size_t pos = lower.find(L".exe"); pos != std::wstring::npos; pos = lower.find(L".exe", pos + 1)) {
        size_t end = pos + 4;
        // ".exe" counts only at the end of the text or before a space, so "C:\My App\x.exe /s"
        // yields "C:\My App\x.exe" even when that file is missing.
        if (end == lower.size() || lower[end] == L' ') return Resolve(text.substr(0, end));
    }
    size_t space = text.find(L' ');
    std::wstring first = space == std::wstring::npos ? text : text.substr(0, space);
    // "rundll32.exe x.dll,Entry" and the like: a comma ends the program name too.
    return Resolve(first);
}

std::wstring FileCompany(const std::wstring &path) { return VersionString(path, L"CompanyName"); }
std::wstring FileDescription(const std::wstring &path) { return VersionString(path, L"FileDescription"); }

std::wstring QuarantineCopy(const std::wstring &path) {
    std::wstring target = QuarantineTarget(path);
    // CopyFileW is told to fail when the target exists, so an earlier quarantine copy is never
    // overwritten. On any failure the error is logged and "" returned.
    if (target.empty() || !CopyFileW(path.c_str(), target.c_str(), TRUE)) {
        Log(L"cannot copy %s into quarantine (error %lu)", path.c_str(), GetLastError());
        return {};
    }
    return target;
}

std::wstring QuarantineMove(const std::wstring &path) {
    std::wstring target = QuarantineTarget(path);
    if (target.empty()) return {};
    DWORD attributes = GetFileAttributesW(path.c_str());
    // Clears the read-only attribute first. MOVEFILE_COPY_ALLOWED lets the move cross volumes as
    // copy-then-delete, and MOVEFILE_WRITE_THROUGH makes the call return only once that is done.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!MoveFileExW(path.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
        Log(L"cannot move %s into quarantine (error %lu)", path.c_str(), GetLastError());
        return {};
    }
    return target;
}

}  // namespace snvo::mod
