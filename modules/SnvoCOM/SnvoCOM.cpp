// The repair library: repairs the checks and items a command string names, against the last
// check report, with the same repair code the plug-in uses, and writes the repair report.
#include "ZelPlugin.h"
#include "base/Log.h"
#include "base/Encoding.h"
#include "remote/RepairCommand.h"

#include <windows.h>

extern "C" __declspec(dllexport) int __cdecl ExecuteRepair(const wchar_t *command, const wchar_t *xmlPath) {
    if (!command || !xmlPath) return -1;
    try {
        std::wstring report = snvo::LastCheckReportPath();
        snvo::WriteLogF(L"ExecuteRepair (cmd=%s report=%s)", command, report.c_str());
        return snvo::ExecuteRepairCommand(command, report, xmlPath) < 0 ? -1 : 0;
    } catch (...) {
        // Nothing may cross the library boundary.
        snvo::WriteLog(L"ExecuteRepair failed with an exception.");
        return -1;
    }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
