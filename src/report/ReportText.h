// Text helpers shared by the report documents: ANSI conversion of record fields, UI texts used as
// formats, and saving a document in the layout the report pages read.
#pragma once
#include <windows.h>

#include "platform/Encoding.h"

#include <tinyxml.h>

#include <cstdint>
#include <string>

namespace snvo {

// ANSI code page text of at most maxBytes bytes, cut on a character boundary.
std::string AnsiLimited(const std::wstring &text, size_t maxBytes);
// A fixed-width record field: read up to its terminator or its width, never beyond.
std::string AnsiField(const wchar_t *field, size_t width, size_t maxBytes = 1023);
// Shortens ANSI text to at most maxBytes without splitting a double-byte character.
void CutAnsi(std::string &text, size_t maxBytes);

std::string DecimalA(int64_t value);

// Whether a printf format carries conversions that fit the argument kinds, in order:
// 'i' 32-bit integer, 'L' 64-bit integer, 's' string. Extra arguments are allowed (printf
// ignores them); a missing or mistyped one is not, nor '*' widths or %n.
bool FormatFits(const char *format, const char *kinds);
bool FormatFits(const wchar_t *format, const char *kinds);

namespace detail {
constexpr char FormatKind(int) { return 'i'; }
constexpr char FormatKind(int64_t) { return 'L'; }
constexpr char FormatKind(const char *) { return 's'; }
constexpr char FormatKind(const wchar_t *) { return 's'; }
void LogUnfitFormat(const std::wstring &format);
}  // namespace detail

// A UI text used as a format. The table is a data file beside the plug-in: a text whose
// placeholders do not fit the arguments is logged and used as it stands, never handed to printf.
template <typename... A> std::string FormatUiA(const std::string &format, A... args) {
    const char kinds[] = {detail::FormatKind(args)..., '\0'};
    if (!FormatFits(format.c_str(), kinds)) {
        detail::LogUnfitFormat(AnsiToWide(format));
        return format;
    }
    return FormatA(format.c_str(), args...);
}
template <typename... A> std::wstring FormatUiW(const std::wstring &format, A... args) {
    const char kinds[] = {detail::FormatKind(args)..., '\0'};
    if (!FormatFits(format.c_str(), kinds)) {
        detail::LogUnfitFormat(format);
        return format;
    }
    return FormatW(format.c_str(), args...);
}

// The document as the report pages read it: declaration first, four spaces per level, CR LF.
std::string SerializeXml(const TiXmlDocument &doc);
// Written through a temporary file and an atomic replace.
bool SaveXml(const TiXmlDocument &doc, const std::wstring &path);
// Parses a file given by a wide path (TinyXML's own loader takes narrow paths only).
bool LoadXml(TiXmlDocument &doc, const std::wstring &path);

}  // namespace snvo
