// A repair module for the repair tests. Each record's result follows its name: "ok..." repaired,
// "none..." nothing to do, anything else failed. It also reverses the list it is handed, as a
// careless module might, to show the caller keeps its own order.
#include "SnvoRepairModule.h"

#include <cwchar>

namespace {
int gCalls = 0;
int gLastCount = -1;
}  // namespace

extern "C" __declspec(dllexport) int __cdecl FixItemByName(SNVO_REPAIR_RECORD *head) {
    ++gCalls;
    int n = 0;
    SNVO_REPAIR_RECORD *reversed = nullptr;
    for (SNVO_REPAIR_RECORD *r = head; r;) {
        ++n;
        if (std::wcsncmp(r->name, L"ok", 2) == 0)
            r->result = SNVO_REPAIR_DONE;
        else if (std::wcsncmp(r->name, L"none", 4) == 0)
            r->result = SNVO_REPAIR_NOTHING_TO_DO;
        else
            r->result = SNVO_REPAIR_FAILED;
        SNVO_REPAIR_RECORD *next = r->next;
        r->next = reversed;
        reversed = r;
        r = next;
    }
    gLastCount = n;
    return 0;
}

extern "C" __declspec(dllexport) int __cdecl FakeRepairCalls() { return gCalls; }
extern "C" __declspec(dllexport) int __cdecl FakeRepairLastCount() { return gLastCount; }
