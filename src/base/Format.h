// Decimal numbers for the narrow texts of reports and INI files, without printf's parsing.
#pragma once
#include <cstdint>
#include <string>

namespace snvo {

// Appends value in decimal, with a minus sign when negative; every 64-bit value, both ends included.
void AppendDecimal(std::string &out, int64_t value);
std::string DecimalA(int64_t value);

}  // namespace snvo
