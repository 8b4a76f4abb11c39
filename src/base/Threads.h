// Threads the plug-in starts. Each one holds a reference to the module its code lives in, so a
// host that frees the library while the thread still runs (on a busy state of idle, on the
// run-ended notification, after a timeout) cannot pull the code out from under it: the last
// step of the thread drops the reference with FreeLibraryAndExitThread. The entry runs behind an
// exception barrier; an escaping exception becomes the thread's failure code and a log line.
#pragma once
#include <windows.h>

namespace snvo {

typedef DWORD (*ThreadEntry)(void *param);

// Starts entry(param) on a new thread. False when the thread could not be made; the caller keeps
// param then. When handleOut is given the caller receives the thread handle and closes it.
// name appears in the log line of an escaping exception.
bool StartModuleThread(ThreadEntry entry, void *param, const wchar_t *name, HANDLE *handleOut = nullptr);

// The code returned by a thread whose entry threw.
constexpr DWORD kThreadFailedByException = 0xE0000001;

}  // namespace snvo
