/* The probe's own repair library: records the command string it is handed. */
#include "probe_common.h"

__declspec(dllexport) int __cdecl ExecuteRepair(const wchar_t *command, const wchar_t *xmlPath) {
    char cmd[1100];
    WideCharToMultiByte(CP_UTF8, 0, command, -1, cmd, sizeof cmd, NULL, NULL);
    ProbeLog("library cmd=%s", cmd);
    FILE *f = _wfopen(xmlPath, L"wb");
    if (f) {
        fputs("<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\n<RepairReport version=\"1.1\" />\n", f);
        fclose(f);
    }
    return 0;
}
