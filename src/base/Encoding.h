// Conversions between UTF-16 (inside), the ANSI code page (XML, narrow INI, log) and UTF-8,
// and bounded copies into the fixed-size fields of boundary records.
#pragma once
#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <string>

namespace snvo {

std::string WideToAnsi(const std::wstring &text);
std::string WideToAnsi(const wchar_t *text);
std::wstring AnsiToWide(const std::string &text);
std::wstring AnsiToWide(const char *text);
std::string WideToUtf8(const std::wstring &text);
std::wstring Utf8ToWide(const std::string &text);

// ANSI text of at most maxBytes bytes, never cutting a double-byte character in half.
std::string WideToAnsiLimited(const std::wstring &text, size_t maxBytes);

// Reads a fixed-width UTF-16 field of a record: up to the terminator, or the whole width when
// the field holds none. Never reads past the width.
std::wstring FieldText(const wchar_t *field, size_t width);
template <size_t N>
std::wstring FieldText(const wchar_t (&field)[N]) {
    return FieldText(field, N);
}

// Copies at most capacity-1 characters and always terminates. A null source gives "".
void CopyBounded(wchar_t *dst, size_t capacity, const wchar_t *src);
void CopyBounded(char *dst, size_t capacity, const char *src);
template <size_t N>
void CopyField(wchar_t (&dst)[N], const wchar_t *src) {
    CopyBounded(dst, N, src);
}
template <size_t N>
void CopyField(wchar_t (&dst)[N], const std::wstring &src) {
    CopyBounded(dst, N, src.c_str());
}

// printf-style formatting into a string (wide and narrow). %I64d works for both.
std::wstring FormatW(const wchar_t *format, ...);
std::wstring VFormatW(const wchar_t *format, va_list args);
std::string FormatA(const char *format, ...);

// "%d-%02d-%02d %02d:%02d:%02d"
std::wstring FormatDateTime(const SYSTEMTIME &t);
std::string FormatDateTimeA(const SYSTEMTIME &t);

bool EqualsNoCase(const std::wstring &a, const std::wstring &b);

// What a byte-order mark at the start of a text says. markBytes is the mark's length, 0 when
// there is none (the text is then Ansi, whatever it really holds).
enum class TextEncoding { Ansi, Utf8, Utf16Le, Utf16Be };
TextEncoding SniffByteOrderMark(const char *bytes, size_t size, size_t *markBytes);
// The text of a file's bytes: a byte-order mark decides (UTF-16 either order, UTF-8); without one
// an XML declaration naming UTF-8 means UTF-8; anything else is read in fallbackCodePage. An odd
// last byte of UTF-16 text is dropped.
std::wstring DecodeText(const std::string &bytes, UINT fallbackCodePage = CP_ACP);
// UTF-16 little-endian bytes of text (no mark).
std::string Utf16LeBytes(const std::wstring &text);

}  // namespace snvo
