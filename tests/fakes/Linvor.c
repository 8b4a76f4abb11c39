/* A stand-in for the host's assistance library: records the call in %TEMP%\linvor_call.txt. */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

__declspec(dllexport) int __cdecl ZEL_SendAssistMsg(const wchar_t *id, const wchar_t *a, const wchar_t *b,
                                                    const wchar_t *c, const wchar_t *d) {
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    wcscat(path, L"linvor_call.txt");
    FILE *f = _wfopen(path, L"wb");
    if (!f) return 1;
    fwprintf(f, L"%ls|%ls|%ls|%ls|%ls", id, a, b, c, d);
    fclose(f);
    return 0;
}
