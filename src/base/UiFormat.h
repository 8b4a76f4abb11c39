// UI texts used as formats, and the singular and plural forms of a counted text. The string
// table is a data file beside the plug-in, so a text is handed to printf only when its
// placeholders fit the arguments.
#pragma once
#include "base/Encoding.h"

#include <cstdint>
#include <string>

namespace snvo {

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
template <typename... A>
std::string FormatUiA(const std::string &format, A... args) {
    const char kinds[] = {detail::FormatKind(args)..., '\0'};
    if (!FormatFits(format.c_str(), kinds)) {
        detail::LogUnfitFormat(AnsiToWide(format));
        return format;
    }
    return FormatA(format.c_str(), args...);
}
template <typename... A>
std::wstring FormatUiW(const std::wstring &format, A... args) {
    const char kinds[] = {detail::FormatKind(args)..., '\0'};
    if (!FormatFits(format.c_str(), kinds)) {
        detail::LogUnfitFormat(format);
        return format;
    }
    return FormatW(format.c_str(), args...);
}

// The text for a count of n: the key's "One" form when n is 1 and the table has one (English
// "1 problem"), else the key's own text, which languages without a singular form keep alone.
// lookup(key) answers the key itself for a key the table lacks, as every UI text lookup does.
template <typename Lookup>
std::wstring CountText(Lookup &&lookup, const std::wstring &key, int64_t n) {
    if (n == 1) {
        std::wstring one = key + L"One";
        std::wstring text = lookup(one.c_str());
        if (text != one) return text;
    }
    return lookup(key.c_str());
}

}  // namespace snvo
