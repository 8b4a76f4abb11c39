// The shared C++ runtime DLLs of the plug-in folder (snvo-winpthread, snvo-gcc_s_dw2, snvo-stdc++),
// on which the check modules, repair modules and the repair library are built. They are loaded
// once and pinned for the life of the process, so freeing a module never frees the runtime with it
// (a runtime freed and loaded again leaves its thread record, TLS index and pool behind each time).
#pragma once
#include <windows.h>

#include "base/Encoding.h"
#include "base/Win.h"

#include <string>

namespace snvo {

// Loads and pins the runtime DLLs from the plug-in folder; cheap after the first call. A missing
// DLL is logged once; the modules built on it then fail to load like any missing module.
void KeepSharedRuntimeLoaded();

// The one way our own modules (check, repair and remote-command modules, the repair library) are
// loaded: by full path, with the shared runtime in place first and the module's own dependencies
// looked up beside it. A failure is logged with the path and the error.
UniqueModule OpenPluginModule(const std::wstring &path);

// A function of such a module named by a catalogue field (a wide text, at most 259 characters);
// null when it is missing.
template <typename Fn>
Fn ModuleFunction(const UniqueModule &module, const std::wstring &name) {
    if (!module || name.empty()) return nullptr;
    return GetProc<Fn>(module, WideToAnsiLimited(name, MAX_PATH - 1).c_str());
}

}  // namespace snvo
