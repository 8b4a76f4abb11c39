/*
 * Converts text between UTF-16 and byte code pages through the Win32 conversion calls, copies text
 * into fixed-width fields, formats printf-style text and decodes file bytes. The public ANSI and
 * UTF-8 helpers pass explicit lengths to the two private converters, so embedded NULs survive and
 * no terminator is added. DecodeText asks SniffByteOrderMark for a mark, decodes UTF-16 by hand
 * and hands UTF-8 or unmarked bytes to CodePageToWide.
 */
#include "base/Encoding.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

namespace snvo {

namespace {

// Measures first, then converts into a string of exactly that size; a null or empty input, or a
// zero or failed measure, gives an empty string.
std::string WideToCodePage(UINT cp, const wchar_t *text, int length) {
    if (!text || length == 0) return {};
    int n = WideCharToMultiByte(cp, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(cp, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring CodePageToWide(UINT cp, const char *text, int length) {
    if (!text || length == 0) return {};
    // A byte never makes more than one UTF-16 unit, in any code page: one call into room of that
    // size instead of a second pass to measure.
    size_t room = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    std::wstring out(room, L'\0');
    // A failed conversion returns 0 and leaves an empty string; otherwise the spare room is cut
    // back to the units written. With length -1 the terminator is converted too and counted in n.
    int n = MultiByteToWideChar(cp, 0, text, length, out.data(), static_cast<int>(room));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

}  // namespace

std::string WideToAnsi(const std::wstring &text) {
    return WideToCodePage(CP_ACP, text.c_str(), static_cast<int>(text.size()));
}
std::string WideToAnsi(const wchar_t *text) { return text ? WideToAnsi(std::wstring(text)) : std::string(); }
std::wstring AnsiToWide(const std::string &text) {
    return CodePageToWide(CP_ACP, text.c_str(), static_cast<int>(text.size()));
}
std::wstring AnsiToWide(const char *text) { return text ? AnsiToWide(std::string(text)) : std::wstring(); }
std::string WideToUtf8(const std::wstring &text) {
    return WideToCodePage(CP_UTF8, text.c_str(), static_cast<int>(text.size()));
}
std::wstring Utf8ToWide(const std::string &text) {
    return CodePageToWide(CP_UTF8, text.c_str(), static_cast<int>(text.size()));
}

// The whole text is converted once and returned when it fits, so the character-by-character path
// runs only for text that overflows.
std::string WideToAnsiLimited(const std::wstring &text, size_t maxBytes) {
    std::string all = WideToAnsi(text);
    if (all.size() <= maxBytes) return all;
    // Cut on a character boundary: convert character by character until the limit.
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // A high surrogate with a partner is converted together with it, since either half alone
        // does not map to a character.
        size_t len = (IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size()) ? 2 : 1;
        std::string piece = WideToCodePage(CP_ACP, text.c_str() + i, static_cast<int>(len));
        // The first character that does not fit ends the copy, even when later ones are shorter:
        // with maxBytes 3 and "aXb" where X takes two bytes, 'a' and X give 3 bytes and 'b' would
        // make 4, so the result is "aX".
        if (out.size() + piece.size() > maxBytes) break;
        out += piece;
        i += len;
    }
    return out;
}

std::wstring FieldText(const wchar_t *field, size_t width) {
    if (!field) return {};
    size_t n = 0;
    while (n < width && field[n] != L'\0') ++n;
    return std::wstring(field, n);
}

// Stops one short of capacity to keep room for the terminator: capacity 4 and "hello" give "hel";
// a null source writes just the terminator.
void CopyBounded(wchar_t *dst, size_t capacity, const wchar_t *src) {
    if (!dst || capacity == 0) return;
    size_t i = 0;
    if (src) {
        for (; i + 1 < capacity && src[i] != L'\0'; ++i) dst[i] = src[i];
    }
    dst[i] = L'\0';
}

void CopyBounded(char *dst, size_t capacity, const char *src) {
    if (!dst || capacity == 0) return;
    size_t i = 0;
    if (src) {
        for (; i + 1 < capacity && src[i] != '\0'; ++i) dst[i] = src[i];
    }
    dst[i] = '\0';
}

// Measures on a copy of args, because measuring consumes the list and the real formatting needs it
// again. n excludes the terminator, so the buffer holds n+1 and the text is cut back to n; a count
// of 0 or a format error of -1 gives an empty string.
std::wstring VFormatW(const wchar_t *format, va_list args) {
    if (!format) return {};
    va_list copy;
    va_copy(copy, args);
    int n = _vscwprintf(format, copy);
    va_end(copy);
    std::wstring out;
    if (n > 0) {
        std::vector<wchar_t> buf(static_cast<size_t>(n) + 1);
        _vsnwprintf(buf.data(), buf.size(), format, args);
        out.assign(buf.data(), static_cast<size_t>(n));
    }
    return out;
}

std::wstring FormatW(const wchar_t *format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring out = VFormatW(format, args);
    va_end(args);
    return out;
}

// The same two passes as VFormatW, for narrow text, with its own va_list copy for the measuring
// call.
std::string FormatA(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = _vscprintf(format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        _vsnprintf(buf.data(), buf.size(), format, args);
        out.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

std::wstring FormatDateTime(const SYSTEMTIME &t) {
    return FormatW(L"%d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

std::string FormatDateTimeA(const SYSTEMTIME &t) {
    return FormatA("%d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

bool EqualsNoCase(const std::wstring &a, const std::wstring &b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

// The three-byte UTF-8 mark is tested first; a null pointer or too few bytes leaves Ansi with a
// mark length of 0.
TextEncoding SniffByteOrderMark(const char *bytes, size_t size, size_t *markBytes) {
    auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    TextEncoding found = TextEncoding::Ansi;
    size_t mark = 0;
    if (bytes && size >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        found = TextEncoding::Utf8;
        mark = 3;
    } else if (bytes && size >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
        found = TextEncoding::Utf16Le;
        mark = 2;
    } else if (bytes && size >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
        found = TextEncoding::Utf16Be;
        mark = 2;
    }
    if (markBytes) *markBytes = mark;
    return found;
}

namespace {
// Looks only at text starting with "<?xml", and only within the declaration up to "?>", or the
// first 200 bytes when it has no end; the match ignores case, so "UTF-8" and "utf8" both count.
bool DeclaresUtf8(const std::string &bytes) {
    if (bytes.compare(0, 5, "<?xml") != 0) return false;
    size_t end = bytes.find("?>");
    std::string decl = bytes.substr(0, end == std::string::npos ? 200 : end);
    for (auto &c : decl) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return decl.find("utf-8") != std::string::npos || decl.find("utf8") != std::string::npos;
}
}  // namespace

std::wstring DecodeText(const std::string &bytes, UINT fallbackCodePage) {
    size_t mark = 0;
    TextEncoding encoding = SniffByteOrderMark(bytes.data(), bytes.size(), &mark);
    const char *body = bytes.data() + mark;
    size_t size = bytes.size() - mark;
    switch (encoding) {
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be: {
            // Half the body's size in units, so an odd trailing byte is never read. Each unit is
            // built from its two bytes in the mark's order, so the host's byte order does not
            // matter.
            std::wstring out(size / 2, L'\0');
            for (size_t i = 0; i < out.size(); ++i) {
                unsigned char a = static_cast<unsigned char>(body[2 * i]),
                              b = static_cast<unsigned char>(body[2 * i + 1]);
                out[i] = encoding == TextEncoding::Utf16Le ? static_cast<wchar_t>(a | (b << 8))
                                                           : static_cast<wchar_t>((a << 8) | b);
            }
            return out;
        }
        case TextEncoding::Utf8:
            return CodePageToWide(CP_UTF8, body, static_cast<int>(size));
        case TextEncoding::Ansi:
            break;
    }
    // Only reached without a mark, so the mark length is 0 and the whole byte string is the body.
    UINT cp = DeclaresUtf8(bytes) ? CP_UTF8 : fallbackCodePage;
    return CodePageToWide(cp, bytes.data(), static_cast<int>(bytes.size()));
}

// Low byte first for each unit, the order DecodeText reads for a little-endian mark.
std::string Utf16LeBytes(const std::wstring &text) {
    std::string out(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<char>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>((text[i] >> 8) & 0xFF);
    }
    return out;
}

}  // namespace snvo
