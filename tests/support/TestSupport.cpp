/*
 * Provides shared helpers for the tests. TempDir makes a folder that is unique per process and per
 * instance and removes the whole tree when it is destroyed. TempPluginFolder also points the
 * plug-in folder override at that folder for as long as it exists, and it can fill the folder from
 * the test binaries or from the built plug-in folder named by SNVO_PLUGIN_DIR. The remaining
 * functions write and read fixture files, copy and remove folder trees, and run a child process
 * whose combined output is captured in a temporary file.
 */
#include "TestSupport.h"

#include "base/PluginPaths.h"
#include "base/Encoding.h"
#include "base/Files.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace snvo::test {

namespace {
// Returns an empty string when the variable is unset or empty. Otherwise it returns a Windows path
// with a trailing backslash: "/opt/build/plugin" becomes "Z:\opt\build\plugin\".
std::wstring EnvPath(const wchar_t *name) {
    const wchar_t *v = _wgetenv(name);
    if (!v || !*v) return {};
    std::wstring unixPath = v;
    // Paths from the Linux side: Wine maps Z: to the root.
    std::wstring p = unixPath[0] == L'/' ? L"Z:" + unixPath : unixPath;
    for (auto &c : p)
        if (c == L'/') c = L'\\';
    if (p.back() != L'\\') p += L'\\';
    return p;
}
}  // namespace

// The counter is shared by all instances and is increased atomically, so two folders never get the
// same name within a process. CreateDirectoryW fails on a name that already exists, such as one
// left by an earlier run, and the loop then tries the next number. After 1000 failures it throws.
TempDir::TempDir() {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    static LONG counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::wstring p = std::wstring(base) + L"snvo_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                         std::to_wstring(InterlockedIncrement(&counter)) + L"\\";
        if (CreateDirectoryW(p.c_str(), nullptr)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() { RemoveTree(path_); }

// Points the plug-in folder override at this temporary folder. The destructor resets the override
// with an empty path.
TempPluginFolder::TempPluginFolder() { SetPluginFolderOverride(Path()); }
TempPluginFolder::~TempPluginFolder() { SetPluginFolderOverride(L""); }

// Copies a file from the folder of the running test executable to rel under this folder, creating
// the parent folders and overwriting any existing file.
bool TempPluginFolder::CopyTestBinary(const std::wstring &name, const std::wstring &rel) const {
    std::wstring target = Path() + rel;
    EnsureDirectory(FolderOf(target));
    return CopyFileW((TestBinFolder() + name).c_str(), target.c_str(), FALSE) != 0;
}

bool TempPluginFolder::CopyFromBuiltPlugin(const std::wstring &rel) const {
    std::wstring from = BuiltPluginFolder() + rel;
    std::wstring to = Path() + rel;
    // A directory is copied as a whole tree. Anything else is copied as a single file.
    if (DirectoryExists(from)) {
        if (!CopyTree(from, to)) return false;
        // The built folder also holds what `./snvo check` runs wrote there; a test's copy starts
        // with no history of its own.
        const std::wstring reports = Path() + L"common\\Reports\\";
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((reports + L"*.xml").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do DeleteFileW((reports + fd.cFileName).c_str());
            while (FindNextFileW(h, &fd));
            FindClose(h);
        }
        // The XML reports and the two index files of the reports folder are removed from the copy.
        for (const wchar_t *name : {L"Reports.ini", L"lastcheck.ini"}) DeleteFileW((reports + name).c_str());
        return true;
    }
    EnsureDirectory(FolderOf(to));
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

// Keeps the trailing backslash. If the path has no backslash, npos + 1 wraps to 0 and the result
// is empty.
std::wstring TestBinFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path);
    return p.substr(0, p.find_last_of(L'\\') + 1);
}

std::wstring BuiltPluginFolder() {
    std::wstring folder = EnvPath(L"SNVO_PLUGIN_DIR");
    // Without it every path below would start at the current drive's root, and a tree copy
    // from there copies the whole file system into the test's folder.
    if (folder.empty()) {
        fprintf(stderr, "SNVO_PLUGIN_DIR is not set: run the tests through ctest or set it to build/plugin\n");
        fflush(stderr);
        abort();
    }
    return folder;
}
std::wstring SourceFolder() { return EnvPath(L"SNVO_SOURCE_DIR"); }

// Binary mode writes the bytes unchanged, with no line-ending translation.
void WriteTextFile(const std::wstring &path, const std::string &bytes) {
    EnsureDirectory(FolderOf(path));
    FILE *f = _wfopen(path.c_str(), L"wb");
    if (!f) throw std::runtime_error("cannot write test file");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string ReadTextFile(const std::wstring &path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

void WriteUtf16File(const std::wstring &path, const std::wstring &text) {
    // The UTF-16 little-endian byte order mark comes first, followed by the raw wchar_t bytes of
    // the text.
    std::string bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char *>(text.data()), text.size() * sizeof(wchar_t));
    WriteTextFile(path, bytes);
}

// An empty path is refused. The result reports only whether the top folder itself was removed.
bool RemoveTree(const std::wstring &path) {
    if (path.empty()) return false;
    std::wstring dir = path;
    if (dir.back() == L'\\') dir.pop_back();
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = dir + L"\\" + name;
            // A link to a folder is removed as a link, never walked: it may lead back up the tree
            // or out of it.
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                // A link to a folder is removed with RemoveDirectoryW. If that fails, DeleteFileW
                // is tried instead.
                if (!RemoveDirectoryW(full.c_str())) DeleteFileW(full.c_str());
            } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(full);
            } else {
                ForceDeleteFile(full);
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    return RemoveDirectoryW(dir.c_str()) != 0;
}

int RunCaptured(const std::wstring &commandLine, const std::wstring &folder, std::string &output, DWORD ms) {
    static LONG serial = 0;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring outPath = std::wstring(temp) + L"snvo_out_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                 std::to_wstring(InterlockedIncrement(&serial)) + L".txt";
    // The handle is inheritable, which the child needs because CreateProcessW is called with
    // bInheritHandles TRUE.
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return -1;
    STARTUPINFOW si{sizeof(si)};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command-line buffer, so it gets a modifiable copy.
    std::wstring line = commandLine;
    bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  folder.empty() ? nullptr : folder.c_str(), &si, &pi);
    // The parent's copy is closed once the child holds its own, so only the child keeps the file
    // open for writing.
    CloseHandle(out);
    DWORD code = static_cast<DWORD>(-1);
    if (started) {
        // If the child does not finish within ms, it is terminated and given up to 5 seconds to
        // exit. The code then stays at -1, and the function returns -1.
        if (WaitForSingleObject(pi.hProcess, ms) == WAIT_OBJECT_0)
            GetExitCodeProcess(pi.hProcess, &code);
        else
            TerminateProcess(pi.hProcess, 99), WaitForSingleObject(pi.hProcess, 5000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    output = ReadTextFile(outPath);
    DeleteFileW(outPath.c_str());
    return started ? static_cast<int>(code) : -1;
}

bool CopyTree(const std::wstring &from, const std::wstring &to) {
    // A drive's root or an empty source is never a fixture; copying it fills the disk.
    if (from.size() <= 3 || to.empty()) return false;
    std::wstring src = from, dst = to;
    if (src.back() == L'\\') src.pop_back();
    if (dst.back() == L'\\') dst.pop_back();
    EnsureDirectory(dst);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((src + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = CopyTree(src + L"\\" + name, dst + L"\\" + name) && ok;
        else
            ok = CopyFileW((src + L"\\" + name).c_str(), (dst + L"\\" + name).c_str(), FALSE) && ok;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return ok;
}

}  // namespace snvo::test
