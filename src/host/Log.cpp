#include "host/Log.h"

#include "host/PluginPaths.h"
#include "platform/Encoding.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace snvo {

std::wstring LogFilePath() { return GetPluginFolder() + L"log\\snvomain.log"; }

void WriteLog(const wchar_t *text) {
    if (!text) return;
    std::wstring folder = GetPluginFolder() + L"log";
    CreateDirectoryW(folder.c_str(), nullptr);
    // Binary append: the line already carries its "\r\n", which text mode would turn into "\r\r\n".
    // Each call opens and closes the file, so lines from several threads interleave whole.
    FILE *f = _wfopen((folder + L"\\snvomain.log").c_str(), L"ab");
    if (!f) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::string line = FormatA("[%d-%02d-%02d %02d:%02d:%02d] ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                               t.wSecond);
    line += WideToAnsi(text);
    line += "\r\n";
    fwrite(line.data(), 1, line.size(), f);
    fclose(f);
}

void WriteLogF(const wchar_t *format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = _vscwprintf(format, copy);
    va_end(copy);
    if (n >= 0) {
        std::vector<wchar_t> buf(static_cast<size_t>(n) + 1);
        _vsnwprintf(buf.data(), buf.size(), format, args);
        buf[static_cast<size_t>(n)] = L'\0';
        WriteLog(buf.data());
    }
    va_end(args);
}

}  // namespace snvo
