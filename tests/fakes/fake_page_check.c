/* Check modules for the page tests: a slow item that reports progress, and a security
   configuration item that reports one product to install and one installed. */
#include "SnvoCheckModule.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

__declspec(dllexport) int __cdecl CheckSlow(void **result, SnvoProgressFn progress, int *count, int param) {
    (void)param;
    if (progress) progress((uintptr_t)L"step one", 0, 0, 0, 0, 0, NULL, 0, NULL);
    Sleep(300);
    *result = NULL;
    *count = 0;
    return 0;
}

__declspec(dllexport) void __cdecl ReleaseSlow(void *result) { (void)result; }

static void Put(wchar_t *field, size_t capacity, const wchar_t *text) {
    wcsncpy(field, text, capacity - 1);
    field[capacity - 1] = 0;
}

__declspec(dllexport) int __cdecl Check005001(void **result, SnvoProgressFn progress, int *count, int param) {
    (void)progress;
    (void)param;
    SNVO_SECCONFIG_RECORD *a = calloc(1, sizeof(*a)), *b = calloc(1, sizeof(*b));
    if (!a || !b) return 1;
    Put(a->name, 261, L"FireWall X");
    Put(a->status, 261, L"missing");
    Put(a->proposal, 784, L"Please Install it");
    /* the plug-in that installs it, right after the proposal's terminator */
    wcscpy(a->proposal + wcslen(a->proposal) + 1, L"0123456789ABCDEF0123456789ABCDEF");
    a->state = 0;
    a->next = b;
    Put(b->name, 261, L"Antivirus Y");
    Put(b->status, 261, L"running");
    Put(b->proposal, 784, L"Install nothing");
    b->state = 3;
    *result = a;
    *count = 2;
    return 0;
}

__declspec(dllexport) void __cdecl Release005001(void *result) {
    SNVO_SECCONFIG_RECORD *r = result;
    while (r) {
        SNVO_SECCONFIG_RECORD *next = r->next;
        free(r);
        r = next;
    }
}
