// The plug-in carries its own static copy of the C++ runtime (a host loads it by path and would not
// find runtime DLLs beside it). That copy's threads layer never cleans up after itself when the
// library is freed: it keeps the unloading thread's record (a thread and an event handle), its
// thread-local-storage index, and the runtime's exception pool. A host that loads and frees the
// plug-in again and again would run out of TLS indexes; this releases all three on unload.
#pragma once
#include <windows.h>

namespace snvo {

// Called from DllMain on DLL_PROCESS_DETACH by FreeLibrary (not at process exit).
void ReleaseStaticRuntime(HINSTANCE self);

// The runtime's thread-local copies (ThreadLocals.cpp): the calling thread's, from DllMain on
// DLL_THREAD_DETACH; every thread's and the TLS index, as the library is freed.
void ReleaseThreadCopies();
void ReleaseAllThreadCopies();

}  // namespace snvo
