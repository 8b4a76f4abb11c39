/* A stand-in for the host's plug-in manager library: two installed plug-ins, one installable. */
#include "ZelPlugin.h"

#include <string.h>
#include <wchar.h>

/* Cursor of the enumeration. The first-plugin call resets it and each next-plugin call moves it on
   by one before use, whatever handle is passed. */
static int gNext;
static const wchar_t *kIds[2] = {L"AAAA0000AAAA0000AAAA0000AAAA0000", L"BBBB1111BBBB1111BBBB1111BBBB1111"};

/* Answers 1 from index 2 up and leaves info untouched. Otherwise it zeroes the whole record before
   copying the id and main file, so every other field reads as zero. */
static int Fill(int index, ZelInstalledPlugin *info) {
    if (index >= 2) return 1;
    memset(info, 0, sizeof(*info));
    wcscpy(info->id, kIds[index]);
    wcscpy(info->mainFile, index == 0 ? L"C:\\plugins\\a.dll" : L"C:\\plugins\\b.dll");
    return 0;
}

/* The handle is always 1 and serves only as a token. */
__declspec(dllexport) int __cdecl ZEL_GetFirstInstalledPluginEx(HANDLE *handle, ZelInstalledPlugin *info,
                                                                int reserved) {
    (void)reserved;
    *handle = (HANDLE)(INT_PTR)1;
    gNext = 0;
    return Fill(0, info);
}

__declspec(dllexport) int __cdecl ZEL_GetNextInstalledPlugin(HANDLE handle, ZelInstalledPlugin *info) {
    (void)handle;
    /* Because of the pre-increment, the first next call gives index 1 (the second plugin). The
       call after that gives index 2 and returns 1, which ends the list. */
    return Fill(++gNext, info);
}

__declspec(dllexport) int __cdecl ZEL_CloseInstalledHandle(HANDLE handle) {
    (void)handle;
    return 0;
}

__declspec(dllexport) int __cdecl ZEL_IsPluginInstalled(const wchar_t *id, int reserved) {
    (void)reserved;
    /* Returns 1 only for the first id. Every other id, including the second listed one, answers 0. */
    return wcscmp(id, kIds[0]) == 0;
}

typedef int(__cdecl *ProgressFn)(void *record);
__declspec(dllexport) int __cdecl ZEL_DownloadAndInstallPlugin(const wchar_t *id, int a, int b, int c,
                                                               ProgressFn progress, HWND window) {
    (void)a;
    (void)b;
    (void)c;
    /* The second field is 5 for a 32-character id and 10 for any other length. The last field
       carries the window handle cut to an int. */
    int record[4] = {0, wcslen(id) == 32 ? 5 : 10, 0, (int)(INT_PTR)window};
    /* Passes on whatever the callback returns, or -1 when none is given. */
    return progress ? progress(record) : -1;
}
