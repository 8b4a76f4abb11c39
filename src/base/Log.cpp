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

HANDLE OpenLogForAppend(const std::wstring &path) {
    // FILE_APPEND_DATA makes every write land at the end of the file as one piece, so lines
    // from several threads and processes interleave whole.
    return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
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
