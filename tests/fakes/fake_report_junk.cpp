// A junk-file check module for the repair tests: three junk files of 1 MiB, 2 MiB and 1.5 MiB.
#include "SnvoCheckModule.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {
// Both counters are read back through FakeJunkChecks and FakeJunkReleases, so a test can tell
// whether each check's list was handed back to ReleaseJunk.
int gChecks = 0;
int gReleases = 0;
}  // namespace

extern "C" __declspec(dllexport) int __cdecl CheckJunk(void **result, SnvoProgressFn, int *count, int param) {
    ++gChecks;
    // 1 << 20 is 1048576 bytes (1 MiB), 2 << 20 is 2 MiB and 3 << 19 is 1572864 bytes (1.5 MiB).
    static const long long kSizes[] = {1 << 20, 2 << 20, 3 << 19};
    SNVO_JUNKFILE_RECORD *head = nullptr;
    // Walks the sizes from last to first and puts each new record at the head, so the finished
    // list runs in kSizes order: 1 MiB, 2 MiB, 1.5 MiB.
    for (int i = 2; i >= 0; --i) {
        auto *r = static_cast<SNVO_JUNKFILE_RECORD *>(std::calloc(1, sizeof(SNVO_JUNKFILE_RECORD)));
        std::wcscpy(r->type, L"temp");
        std::wcscpy(r->data, L"C:\\junk.tmp");
        r->sizeBytes = kSizes[i];
        r->next = head;
        head = r;
    }
    *result = head;
    if (count) *count = 3;
    // A nonzero param reports failure but still hands out the three records and the count, so a
    // caller must release them on failure too.
    return param == 0 ? 0 : 1;
}

extern "C" __declspec(dllexport) void __cdecl ReleaseJunk(void *result) {
    ++gReleases;
    auto *r = static_cast<SNVO_JUNKFILE_RECORD *>(result);
    while (r) {
        auto *next = r->next;
        std::free(r);
        r = next;
    }
}

extern "C" __declspec(dllexport) int __cdecl FakeJunkChecks() { return gChecks; }
extern "C" __declspec(dllexport) int __cdecl FakeJunkReleases() { return gReleases; }
