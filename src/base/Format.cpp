/*
 * Writes 64-bit integers as decimal text through std::to_chars, which needs no locale and no
 * format string.
 */
#include "base/Format.h"

#include <charconv>

namespace snvo {

void AppendDecimal(std::string &out, int64_t value) {
    char digits[20];  // "-9223372036854775808"
    out.append(digits, std::to_chars(digits, digits + sizeof(digits), value).ptr);
}

std::string DecimalA(int64_t value) {
    std::string out;
    AppendDecimal(out, value);
    return out;
}

}  // namespace snvo
