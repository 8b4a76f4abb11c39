/* The probe's remote-command module: writes a small report and sets the remote status. */
#include "probe_common.h"

__declspec(dllexport) int __cdecl MRN_RemoteInvoke(const wchar_t *cmdFile, const wchar_t *reportPath, int *status) {
    char cmd[MAX_PATH], report[MAX_PATH];
    WideCharToMultiByte(CP_UTF8, 0, cmdFile, -1, cmd, MAX_PATH, NULL, NULL);
    WideCharToMultiByte(CP_UTF8, 0, reportPath, -1, report, MAX_PATH, NULL, NULL);
    ProbeLog("remote cmd=%s", cmd);
    FILE *f = _wfopen(reportPath, L"wb");
    if (f) {
        fputs("<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\n<Operation done=\"1\" />\n", f);
        fclose(f);
    }
    *status = 12;
    return 0;
}
