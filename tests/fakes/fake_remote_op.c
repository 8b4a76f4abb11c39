/* A remote-command module whose operation takes a while: long enough for a host to free the
   plug-in while the operation thread still runs. */
#include "ZelPlugin.h"

#include <stdio.h>
#include <windows.h>

__declspec(dllexport) int __cdecl MRN_RemoteInvoke(const wchar_t *cmdFile, const wchar_t *reportPath, int *status) {
    (void)cmdFile;
    Sleep(400);
    FILE *f = _wfopen(reportPath, L"wb");
    if (f) {
        fputs("<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<Operation done=\"1\" />\n", f);
        fclose(f);
    }
    if (status) *status = 12;
    return 0;
}
