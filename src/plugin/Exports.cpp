// The plug-in's export table (see SnvoMain.def): undecorated __cdecl names.
#include "base/Log.h"
#include "plugin/App.h"
#include "plugin/StaticRuntime.h"
#include "plugin/ZelExport.h"
#include "remote/RemoteInvoke.h"

#include <windows.h>

#include <new>

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        // Nothing heavy under the loader lock: the application starts on the first export call.
        // Thread notifications stay on: the runtime frees each finished thread's record in them.
        snvo::TheApp().SetInstance(instance);
    } else if (reason == DLL_THREAD_DETACH) {
        snvo::ReleaseThreadCopies();
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        snvo::TheApp().Shutdown();
        snvo::ReleaseStaticRuntime(instance);
    }
    return TRUE;
}

__declspec(dllexport) CZelBase *__cdecl GetZelExportObject() {
    // Start-up failing (no memory) still hands out the object: its operations have barriers.
    try {
        snvo::TheApp().EnsureStarted();
    } catch (...) {
        snvo::WriteLog(L"Start-up failed in GetZelExportObject.");
    }
    return &snvo::TheExport();
}

__declspec(dllexport) void __cdecl StartupSanovo(HWND, DWORD) {}

__declspec(dllexport) void __cdecl InitGDI() {}

__declspec(dllexport) int __cdecl ZEL_RemoteInvoke(InvokeMethod *method, InvokeResult *result) {
    try {
        snvo::TheApp().EnsureStarted();
        return snvo::RemoteInvoke(method, result);
    } catch (const std::bad_alloc &) {
        snvo::WriteLog(L"Out of memory in ZEL_RemoteInvoke; the command is refused.");
    } catch (...) {
        snvo::WriteLog(L"Unexpected error in ZEL_RemoteInvoke; the command is refused.");
    }
    if (result) result->resultCode = ZEL_INVOKE_REFUSED;
    return -1;
}
}
