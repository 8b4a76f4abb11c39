// A module built like the shipped ones whose check and repair throw from inside their bodies, for
// the module boundary's test: the check throws after building part of its list, the repair throws
// for a record named "throw".
#include "ModKit.h"

#include <cwchar>
#include <stdexcept>

using namespace snvo::mod;

SNVO_MODULE_EXPORT int __cdecl Check001002(void **result, SnvoProgressFn progress, int *count, int) {
    return CheckExport(L"001002", result, count, [&]() -> int {
        RecordList<SNVO_PAGEFILE_RECORD> list;
        list.Add();
        *count = 1;
        throw std::runtime_error("a check that throws");
    });
}

SNVO_MODULE_EXPORT void __cdecl Release001002(void *result) {
    FreeRecords(static_cast<SNVO_PAGEFILE_RECORD *>(result));
}

SNVO_MODULE_EXPORT int __cdecl FixItemByName(SNVO_REPAIR_RECORD *head) {
    return RepairExport(L"boundary", head, [](SNVO_REPAIR_RECORD &r) -> int {
        if (std::wcscmp(r.name, L"throw") == 0) throw std::runtime_error("a repair that throws");
        return SNVO_REPAIR_DONE;
    });
}
