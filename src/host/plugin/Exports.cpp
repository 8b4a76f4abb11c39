// The plug-in's export table (see SnvoMain.def): undecorated __cdecl names.
#include "host/plugin/App.h"
#include "host/plugin/StaticRuntime.h"
#include "host/plugin/ZelExport.h"
#include "remote/RemoteInvoke.h"

#include <windows.h>

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        // Nothing heavy under the loader lock: the application starts on the first export call.
        // Thread notifications stay on: the runtime frees each finished thread's record in them.
        snvo::TheApp().SetInstance(instance);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        snvo::TheApp().Shutdown();
        snvo::ReleaseStaticRuntime(instance);
    }
    return TRUE;
}

__declspec(dllexport) CZelBase *__cdecl GetZelExportObject() {
    snvo::TheApp().EnsureStarted();
    return &snvo::TheExport();
}

__declspec(dllexport) void __cdecl StartupSanovo(HWND, DWORD) {}

__declspec(dllexport) void __cdecl InitGDI() {}

__declspec(dllexport) int __cdecl ZEL_RemoteInvoke(InvokeMethod *method, InvokeResult *result) {
    snvo::TheApp().EnsureStarted();
    return snvo::RemoteInvoke(method, result);
}

}
