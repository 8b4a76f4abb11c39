/* The probe's fake check module: fixed, known records for a handful of checks. */
#include "SnvoCheckModule.h"
#include "probe_common.h"

#include <stddef.h>

#define EXPORT __declspec(dllexport)

/* "003001": two programs; reports progress and passes the observer's answer on. */
EXPORT int __cdecl CheckSoft(void **result, SnvoProgressFn progress, int *count, int param) {
    SNVO_SOFTWARE_RECORD *a = calloc(1, sizeof *a), *b = calloc(1, sizeof *b);
    COPY(a->name, L"Editor");
    COPY(a->company, L"Vendor A");
    COPY(b->name, L"Player");
    /* A company field without its terminator: the writer must stop at the field's width. */
    for (int i = 0; i < 261; ++i) b->company[i] = L'Z';
    a->next = b;
    *result = a;
    *count = 2;
    int answer = progress ? progress((uintptr_t)L"scanning programs", 11, 12, 13, 14, 0, NULL, 0, NULL) : -1;
    ProbeLog("check CheckSoft param=%d progress=%d", param, answer);
    return 0;
}
EXPORT void __cdecl ReleaseSoft(void *r) {
    ProbeLog("release ReleaseSoft");
    FreeList(r, offsetof(SNVO_SOFTWARE_RECORD, next));
}

/* A check that fails with nothing found: the writer still runs with result "1", then the release. */
EXPORT int __cdecl CheckFail(void **result, SnvoProgressFn progress, int *count, int param) {
    *result = NULL;
    *count = 0;
    ProbeLog("check CheckFail param=%d", param);
    return 7;
}

/* "002002": three devices, one without a problem flag. */
EXPORT int __cdecl CheckDevices(void **result, SnvoProgressFn progress, int *count, int param) {
    SNVO_HARDWARE_RECORD *head = NULL, **tail = &head;
    int flags[3] = {1, 0, 3};
    for (int i = 0; i < 3; ++i) {
        SNVO_HARDWARE_RECORD *r = calloc(1, sizeof *r);
        swprintf(r->name, 257, L"Device %d", i);
        COPY(r->value, L"driver");
        swprintf(r->innerid, 258, L"PCI\\VEN_%d", i);
        r->flag = flags[i];
        *tail = r;
        tail = &r->next;
    }
    *result = head;
    *count = 3;
    ProbeLog("check CheckDevices param=%d", param);
    return 0;
}
EXPORT void __cdecl ReleaseDevices(void *r) {
    ProbeLog("release ReleaseDevices");
    FreeList(r, offsetof(SNVO_HARDWARE_RECORD, next));
}

/* "005008": three trojans, two cleared and one waiting for a restart. */
EXPORT int __cdecl CheckTrojan(void **result, SnvoProgressFn progress, int *count, int param) {
    SNVO_TROJAN_RECORD *head = NULL, **tail = &head;
    int states[3] = {0, 2, 0};
    for (int i = 0; i < 3; ++i) {
        SNVO_TROJAN_RECORD *r = calloc(1, sizeof *r);
        swprintf(r->name, 260, L"trojan%d", i);
        swprintf(r->path, 262, L"C:\\t\\%d.exe", i);
        r->state = states[i];
        *tail = r;
        tail = &r->next;
    }
    *result = head;
    *count = 40;
    return 0;
}
EXPORT void __cdecl ReleaseTrojan(void *r) { FreeList(r, offsetof(SNVO_TROJAN_RECORD, next)); }

/* "005001": a running firewall, an antivirus that is off, a tool that is missing. */
EXPORT int __cdecl CheckSecurityConfig(void **result, SnvoProgressFn progress, int *count, int param) {
    int types[3] = {1, 0, 2}, states[3] = {3, 1, 0};
    const wchar_t *names[3] = {L"Wall", L"Guard", L"Toolbox"};
    SNVO_SECCONFIG_RECORD *head = NULL, **tail = &head;
    for (int i = 0; i < 3; ++i) {
        SNVO_SECCONFIG_RECORD *r = calloc(1, sizeof *r);
        COPY(r->name, names[i]);
        r->type = types[i];
        r->state = states[i];
        *tail = r;
        tail = &r->next;
    }
    *result = head;
    *count = 3;
    return 0;
}
EXPORT void __cdecl ReleaseSecurityConfig(void *r) { FreeList(r, offsetof(SNVO_SECCONFIG_RECORD, next)); }

/* "006001": two volumes; the sums are divided once, not each volume. */
EXPORT int __cdecl CheckDisks(void **result, SnvoProgressFn progress, int *count, int param) {
    SNVO_DISK_RECORD *a = calloc(1, sizeof *a), *b = calloc(1, sizeof *b);
    COPY(a->name, L"C:");
    a->totalBytes = 1610612736LL; /* 1.5 GiB */
    a->freeBytes = 536870912LL;   /* 0.5 GiB */
    COPY(b->name, L"D:");
    b->totalBytes = 1610612736LL;
    b->freeBytes = 1073741824LL; /* 1 GiB */
    a->next = b;
    *result = a;
    *count = 2;
    return 0;
}
EXPORT void __cdecl ReleaseDisks(void *r) { FreeList(r, offsetof(SNVO_DISK_RECORD, next)); }

/* "006002": the idle process never counts towards the CPU sum. */
EXPORT int __cdecl CheckProcs(void **result, SnvoProgressFn progress, int *count, int param) {
    const wchar_t *names[3] = {L"System Idle Process", L"a.exe", L"b.exe"};
    int cpu[3] = {90, 4, 3};
    SNVO_PROCUSAGE_RECORD *head = NULL, **tail = &head;
    for (int i = 0; i < 3; ++i) {
        SNVO_PROCUSAGE_RECORD *r = calloc(1, sizeof *r);
        COPY(r->name, names[i]);
        r->cpu = cpu[i];
        COPY(r->ram, L"1 MB");
        *tail = r;
        tail = &r->next;
    }
    *result = head;
    *count = 3;
    return 0;
}
EXPORT void __cdecl ReleaseProcs(void *r) { FreeList(r, offsetof(SNVO_PROCUSAGE_RECORD, next)); }

/* "006004": three junk files of known sizes. */
EXPORT int __cdecl CheckJunk(void **result, SnvoProgressFn progress, int *count, int param) {
    long long sizes[3] = {1024, 2048, 3 * 1048576LL};
    SNVO_JUNKFILE_RECORD *head = NULL, **tail = &head;
    for (int i = 0; i < 3; ++i) {
        SNVO_JUNKFILE_RECORD *r = calloc(1, sizeof *r);
        COPY(r->type, L"temp");
        swprintf(r->data, 1027, L"C:\\temp\\junk%d.tmp", i);
        r->sizeBytes = sizes[i];
        r->innertype = 1;
        *tail = r;
        tail = &r->next;
    }
    *result = head;
    *count = 3;
    ProbeLog("check CheckJunk param=%d progress=%s", param, progress ? "set" : "null");
    return 0;
}
EXPORT void __cdecl ReleaseJunk(void *r) {
    ProbeLog("release ReleaseJunk");
    FreeList(r, offsetof(SNVO_JUNKFILE_RECORD, next));
}

/* "006005": start-up entries; the parameter comes back as the first entry's name. */
EXPORT int __cdecl CheckStartup(void **result, SnvoProgressFn progress, int *count, int param) {
    SNVO_STARTUP_RECORD *a = calloc(1, sizeof *a), *b = calloc(1, sizeof *b);
    swprintf(a->name, 261, L"param=%d", param);
    COPY(a->level, L"安全");
    COPY(b->name, L"unknown.exe");
    COPY(b->level, L"未知");
    a->next = b;
    *result = a;
    *count = 2;
    ProbeLog("check CheckStartup param=%d", param);
    return 0;
}
EXPORT void __cdecl ReleaseStartup(void *r) { FreeList(r, offsetof(SNVO_STARTUP_RECORD, next)); }

/* A module whose release function is missing: "releasefunc" names nothing. */
EXPORT int __cdecl CheckNoRelease(void **result, SnvoProgressFn progress, int *count, int param) {
    ProbeLog("check CheckNoRelease");
    return 0;
}
