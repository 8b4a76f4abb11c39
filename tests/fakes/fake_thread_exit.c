/* Check modules that misbehave with the thread they are called on: one ends it with ExitThread,
   one kills it with TerminateThread, one does not return until the test lets it (the named event
   "SnvoFakeHangRelease", or a minute). */
#include "SnvoCheckModule.h"

#include <windows.h>

__declspec(dllexport) int __cdecl CheckExitThread(void **result, SnvoProgressFn progress, int *count, int param) {
    (void)result, (void)progress, (void)count, (void)param;
    ExitThread(3);
}

__declspec(dllexport) int __cdecl CheckTerminateSelf(void **result, SnvoProgressFn progress, int *count, int param) {
    (void)result, (void)progress, (void)count, (void)param;
    TerminateThread(GetCurrentThread(), 3);
    return 0;
}

__declspec(dllexport) int __cdecl CheckHang(void **result, SnvoProgressFn progress, int *count, int param) {
    (void)progress, (void)param;
    HANDLE release = CreateEventW(NULL, TRUE, FALSE, L"SnvoFakeHangRelease");
    if (release) {
        WaitForSingleObject(release, 60000);
        CloseHandle(release);
    }
    *result = NULL;
    *count = 0;
    return 0;
}

__declspec(dllexport) void __cdecl ReleaseNothing(void *result) { (void)result; }
