// The diagnostic log: one time-stamped line per call in log\snvomain.log under the plug-in folder.
#pragma once
#include <cstdarg>
#include <string>

namespace snvo {

// A null text writes nothing. The line is "[%d-%02d-%02d %02d:%02d:%02d] %s\r\n" with the text in
// the ANSI code page.
void WriteLog(const wchar_t *text);
inline void WriteLog(const std::wstring &text) { WriteLog(text.c_str()); }
// printf-style convenience.
void WriteLogF(const wchar_t *format, ...);
// The same with the arguments as a list, the line starting with prefix (null: none); the module
// kit's lines carry the module's name this way.
void WriteLogV(const wchar_t *prefix, const wchar_t *format, va_list args);
std::wstring LogFilePath();
// The plug-in keeps the log file open between lines (and closes it when it is freed); everything
// else opens it per line. A change of plug-in folder reopens it.
void KeepLogOpen(bool keep);

}  // namespace snvo
