/*
 * Checks that DecimalA and AppendDecimal turn signed 64-bit values into the same decimal text. The
 * values sit around the 32-bit limits and at both ends of int64_t. AppendDecimal must add to what
 * the string already holds, here "size=", not replace it.
 */
#include "base/Format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace snvo;

// Sizes of real disks and files pass 2^32; the numbers around it and both ends of the range.
TEST(Format, DecimalsAtAndAbove32Bits) {
    struct Case {
        int64_t value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {-1, "-1"},
        {2147483647, "2147483647"},
        {-2147483648LL, "-2147483648"},
        {4294967295LL, "4294967295"},
        {4294967296LL, "4294967296"},
        {4294967297LL, "4294967297"},
        {-4294967296LL, "-4294967296"},
        {9999999999LL, "9999999999"},
        {1000000000000000000LL, "1000000000000000000"},
        {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DecimalA(c.value), c.text);
        std::string appended = "size=";
        AppendDecimal(appended, c.value);
        EXPECT_EQ(appended, std::string("size=") + c.text);
    }
}
