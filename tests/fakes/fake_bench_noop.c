/* A check module that does nothing: what the engine's own cost is measured against. */
#include "SnvoCheckModule.h"

#include <stddef.h>

__declspec(dllexport) int __cdecl CheckNoop(void **result, SnvoProgressFn progress, int *count, int param) {
    (void)progress;
    (void)param;
    *result = NULL;
    *count = 0;
    return 0;
}

__declspec(dllexport) void __cdecl ReleaseNoop(void *result) { (void)result; }
