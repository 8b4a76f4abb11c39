// When a volume counts as low on space: under 1 GiB left, or under a tenth of its size.
#pragma once
#include <cstdint>

namespace snvo::perf {

inline bool LowDiskSpace(int64_t freeBytes, int64_t totalBytes) {
    constexpr int64_t kGiB = 1024LL * 1024 * 1024;
    return freeBytes < kGiB || (totalBytes > 0 && freeBytes * 10 < totalBytes);
}

}  // namespace snvo::perf
