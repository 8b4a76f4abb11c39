// The shared C++ runtime DLLs of the plug-in folder (libwinpthread-1, libgcc_s_dw2-1, libstdc++-6),
// on which the check modules, repair modules and the repair library are built. They are loaded
// once and pinned for the life of the process, so freeing a module never frees the runtime with it
// (a runtime freed and loaded again leaves its thread record, TLS index and pool behind each time).
#pragma once
#include <windows.h>

#include <string>

namespace snvo {

// Loads and pins the runtime DLLs from the plug-in folder; cheap after the first call. A missing
// DLL is logged once; the modules built on it then fail to load like any missing module.
void KeepSharedRuntimeLoaded();

// LoadLibraryW for our own modules (check, repair, remote-command modules, the repair library),
// with the shared runtime in place first.
HMODULE LoadPluginModule(const std::wstring &path);

}  // namespace snvo
