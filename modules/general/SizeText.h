// A size as the computer record shows it: GB with one decimal from 1 GiB on, whole MB below.
#pragma once
#include <cstdint>
#include <string>

#include "base/Encoding.h"

namespace snvo::general {

inline std::wstring SizeText(uint64_t bytes) {
    const double gib = static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0);
    if (gib >= 1.0) return FormatW(L"%.1f GB", gib);
    return FormatW(L"%I64u MB", bytes / (1024 * 1024));
}

}  // namespace snvo::general
