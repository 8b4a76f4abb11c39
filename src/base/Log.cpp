#include "base/Log.h"

#include "base/PluginPaths.h"
#include "base/Encoding.h"

#include "base/Win.h"

#include <windows.h>

#include <cstdarg>
#include <mutex>
#include <cstdio>
#include <vector>

namespace snvo {

std::wstring LogFilePath() { return GetPluginFolder() + L"log\\snvomain.log"; }

namespace {
// Appends from several threads must not meet: Wine does not make appends to one file atomic.
SrwLock gLogLock;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE OpenLogForAppend(const std::wstring &path) {
    // FILE_APPEND_DATA makes every write land at the end of the file as one piece, so lines
    // from several threads and processes interleave whole.
    return CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A full volume can take the first part of a line and refuse the rest; a reader would then glue
// the next line to that part. The file is cut back to where the line began, provided nothing but
// this line's bytes lie past that point. The append handle cannot shorten the file, so a second
// one does, opened only for this rare case.
void CutPartialLine(const std::wstring &path, HANDLE appended, LONGLONG lineStart, size_t lineSize) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(appended, &size) || size.QuadPart <= lineStart ||
        size.QuadPart > lineStart + static_cast<LONGLONG>(lineSize))
        return;
    UniqueHandle f(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER start{};
    start.QuadPart = lineStart;
    if (f && SetFilePointerEx(f.get(), start, nullptr, FILE_BEGIN)) SetEndOfFile(f.get());
}
}  // namespace

namespace {
// The plug-in writes two lines per check item; opening and closing the file for each line was
// most of the engine's cost per item (measured: 1.7x a bare load-call-unload loop with it, 1.1-1.2x
// without). The plug-in therefore keeps the file open between lines; modules, which are loaded
// and freed per item and could not close it, open it per line as before.
bool gKeepOpen = false;
HANDLE gOpenLog = INVALID_HANDLE_VALUE;
std::wstring gOpenLogPath;

void CloseKeptLog() {
    if (gOpenLog != INVALID_HANDLE_VALUE) CloseHandle(gOpenLog);
    gOpenLog = INVALID_HANDLE_VALUE;
    gOpenLogPath.clear();
}
}  // namespace

void KeepLogOpen(bool keep) {
    std::lock_guard<SrwLock> guard(gLogLock);
    gKeepOpen = keep;
    if (!keep) CloseKeptLog();
}

void WriteLog(const wchar_t *text) {
    if (!text) return;
    std::wstring folder = GetPluginFolder() + L"log";
    std::wstring path = folder + L"\\snvomain.log";
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::string line =
        FormatA("[%d-%02d-%02d %02d:%02d:%02d] ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    line += WideToAnsi(text);
    line += "\r\n";
    std::lock_guard<SrwLock> guard(gLogLock);
    HANDLE f = INVALID_HANDLE_VALUE;
    if (gKeepOpen && gOpenLog != INVALID_HANDLE_VALUE && gOpenLogPath == path) f = gOpenLog;
    if (f == INVALID_HANDLE_VALUE) {
        if (gKeepOpen) CloseKeptLog();
        // The folder is made only when the file cannot be opened, since that is rare and each call
        // to the file system is costly.
        f = OpenLogForAppend(path);
        if (f == INVALID_HANDLE_VALUE) {
            CreateDirectoryW(folder.c_str(), nullptr);
            f = OpenLogForAppend(path);
            if (f == INVALID_HANDLE_VALUE) return;
        }
        if (gKeepOpen) gOpenLog = f, gOpenLogPath = path;
    }
    LARGE_INTEGER lineStart{};
    bool startKnown = GetFileSizeEx(f, &lineStart) != FALSE;
    DWORD written = 0;
    BOOL ok = WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    if ((!ok || written != line.size()) && startKnown) CutPartialLine(path, f, lineStart.QuadPart, line.size());
    if (f != gOpenLog) CloseHandle(f);
}

void WriteLogV(const wchar_t *prefix, const wchar_t *format, va_list args) {
    if (!format) return;
    std::wstring text = prefix ? prefix : L"";
    text += VFormatW(format, args);
    WriteLog(text);
}

void WriteLogF(const wchar_t *format, ...) {
    va_list args;
    va_start(args, format);
    WriteLogV(nullptr, format, args);
    va_end(args);
}

}  // namespace snvo
