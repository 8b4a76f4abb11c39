/* The probe's fake repair module: each record's result comes from its name's first word. */
#include "SnvoRepairModule.h"
#include "probe_common.h"

__declspec(dllexport) int __cdecl FixItemByName(SNVO_REPAIR_RECORD *head) {
    for (SNVO_REPAIR_RECORD *r = head; r; r = r->next) {
        char name[300];
        WideCharToMultiByte(CP_UTF8, 0, r->name, -1, name, sizeof name, NULL, NULL);
        ProbeLog("fix %s", name);
        if (wcsncmp(r->name, L"ok", 2) == 0)
            r->result = 0;
        else if (wcsncmp(r->name, L"none", 4) == 0)
            r->result = 1;
        else
            r->result = 2;
    }
    return 0;
}
