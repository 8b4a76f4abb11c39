/*
 * Checks a printf format against a string of argument kinds before a UI text is formatted.
 * FormatFitsT walks each conversion, skips its flags, width and precision, reads the size prefix
 * and matches the conversion letter against the next kind.
 */
#include "base/UiFormat.h"

#include "base/Log.h"

namespace snvo {

namespace {

template <typename C>
bool IsDigit(C c) {
    return c >= '0' && c <= '9';
}

template <typename C>
bool StartsWith(const C *p, const char *lit) {
    for (; *lit; ++lit, ++p)
        if (*p != static_cast<C>(*lit)) return false;
    return true;
}

template <typename C>
bool In(C c, const char *set) {
    for (; *set; ++set)
        if (c == static_cast<C>(*set)) return true;
    return false;
}

template <typename C>
bool FormatFitsT(const C *p, const char *kinds, bool wide) {
    if (!p) return false;
    size_t k = 0;
    // For example, "%d of %s" with kinds "is" fits, while "%I64d" with 'i' fails and so does a
    // trailing lone '%'. Kinds left over when the format ends are allowed.
    while (*p) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p && In(*p, "-+ #0")) ++p;
        // A '*' width or precision would take an extra argument from the list, so it never fits.
        if (*p == '*') return false;
        while (IsDigit(*p)) ++p;
        if (*p == '.') {
            ++p;
            if (*p == '*') return false;
            while (IsDigit(*p)) ++p;
        }
        bool is64 = false;
        char size = 0;
        if (StartsWith(p, "I64")) {
            is64 = true;
            p += 3;
        } else if (StartsWith(p, "ll")) {
            is64 = true;
            p += 2;
        } else if (StartsWith(p, "I32")) {
            p += 3;
        } else if (In(*p, "hlwL")) {
            size = static_cast<char>(*p++);
            if (size == 'h' && *p == 'h') ++p;
        }
        C conv = *p;
        if (!conv) return false;
        ++p;
        char kind = kinds[k];
        if (!kind) return false;  // more placeholders than arguments
        ++k;
        switch (kind) {
            case 'i':
                // 'c' counts as an integer kind, and any letter outside the lists, such as 'n',
                // rejects the format.
                if (!In(conv, "diouxXc") || is64 || size == 'L') return false;
                break;
            case 'L':
                if (!In(conv, "diouxX") || !is64) return false;
                break;
            case 's':
                // The argument is a string of the format's own width.
                if (conv != 's' || is64) return false;
                // A wide format rejects 'h' (a narrow string), and a narrow format rejects 'l' or
                // 'w' (a wide string).
                if (wide ? size == 'h' : (size == 'l' || size == 'w')) return false;
                break;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

bool FormatFits(const char *format, const char *kinds) { return FormatFitsT(format, kinds, false); }
bool FormatFits(const wchar_t *format, const char *kinds) { return FormatFitsT(format, kinds, true); }

void detail::LogUnfitFormat(const std::wstring &format) {
    WriteLog(L"UI text \"" + format + L"\" does not fit its arguments; it is written unformatted.");
}

}  // namespace snvo
