// Shared test helpers: temporary plug-in folders, file access and fixtures paths.
#pragma once
#include <windows.h>

#include <string>

namespace snvo::test {

// A fresh temporary folder, removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::wstring &Path() const { return path_; }  // ends in a backslash
    std::wstring operator/(const std::wstring &rel) const { return path_ + rel; }

private:
    std::wstring path_;
};

// A temporary plug-in folder: the process's plug-in folder points at it while the object lives.
class TempPluginFolder : public TempDir {
public:
    TempPluginFolder();
    ~TempPluginFolder();
    // Copies a file from the test binaries' folder (tests/bin), e.g. a fake module DLL, to rel.
    bool CopyTestBinary(const std::wstring &name, const std::wstring &rel) const;
    // Copies a file or folder of the built plug-in folder (build/plugin).
    bool CopyFromBuiltPlugin(const std::wstring &rel) const;
};

std::wstring TestBinFolder();      // folder of the running test executable, with backslash
std::wstring BuiltPluginFolder();  // build/plugin as a Windows path, with backslash
std::wstring SourceFolder();       // the repository, as a Windows path, with backslash
void WriteTextFile(const std::wstring &path, const std::string &bytes);
std::string ReadTextFile(const std::wstring &path);
void WriteUtf16File(const std::wstring &path, const std::wstring &text);  // with BOM
bool RemoveTree(const std::wstring &path);
bool CopyTree(const std::wstring &from, const std::wstring &to);
// Runs a command line in a folder with its output going to a file, and answers its exit code, or
// -1 when it could not start or did not end within `ms` (it is then ended). A file, not a pipe:
// a process the child starts (Wine's desktop process, the first time one is needed) may inherit
// the write end, and a pipe read to its end would then wait for ever.
int RunCaptured(const std::wstring &commandLine, const std::wstring &folder, std::string &output, DWORD ms = 120000);

}  // namespace snvo::test
