// SnvoRepairModule.h - the contract between SnvoMain and its repair (resolution) modules.
//
// A repair module is the DLL named by a catalogue item's "resolutiondll". It exports
//
//   int FixItemByName(SNVO_REPAIR_RECORD *head);   (__cdecl)
//
// called with a list of records, one per item to repair, whose names come from the check
// report. The module repairs what each record names and sets its result code. The return
// value is not used.
#ifndef SNVO_REPAIR_MODULE_H
#define SNVO_REPAIR_MODULE_H

#include <stddef.h>
#include <wchar.h>

#ifdef __cplusplus
#define SNVO_REPAIR_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define SNVO_REPAIR_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#define SNVO_REPAIR_DONE 0
#define SNVO_REPAIR_NOTHING_TO_DO 1
#define SNVO_REPAIR_FAILED 2

#pragma pack(push, 4)
typedef struct SNVO_REPAIR_RECORD {
    wchar_t name[260];
    unsigned char notRead1[4];
    int result;  // 0 repaired, 1 nothing to do, any other value failed
    unsigned char notRead2[8];
    struct SNVO_REPAIR_RECORD *next;
} SNVO_REPAIR_RECORD;
#pragma pack(pop)
SNVO_REPAIR_STATIC_ASSERT(sizeof(SNVO_REPAIR_RECORD) == 540, "repair record size");
SNVO_REPAIR_STATIC_ASSERT(offsetof(SNVO_REPAIR_RECORD, result) == 524, "REPAIR.result");
SNVO_REPAIR_STATIC_ASSERT(offsetof(SNVO_REPAIR_RECORD, next) == 536, "REPAIR.next");

typedef int(__cdecl *FixItemByNameFn)(SNVO_REPAIR_RECORD *head);

#ifdef __cplusplus
}
#endif

#endif
