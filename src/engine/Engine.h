// The check engine: runs a list of catalogue items on one worker thread, one check module per
// item, and turns what the modules return into a saved, indexed report.
#pragma once
#include "engine/Catalog.h"

#include <windows.h>

#include <cstdint>

namespace snvo {

class CReportHelper;

// What the observer is told; the values are the contract with every observer.
// A nonzero answer to kRunBegins, kBeforeItem or kAfterItem stops the run; the answer to
// kModuleProgress goes back to the module.
enum CheckEvent : int { kRunBegins = 0, kBeforeItem = 1, kModuleProgress = 2, kAfterItem = 3, kRunEnded = 4 };
typedef int (*CheckObserver)(int code, const wchar_t *name, const wchar_t *id, uintptr_t value,
                             const wchar_t *reportPath, int a, int b, int c, int d, void *userData);

enum CheckRunMode { kRunFromUi = 0, kRunFromHost = 1 };

// Starts the worker. 0 started, -1 the job or the thread could not be made. The run list stays
// the caller's. When threadOut is given the caller receives the worker's handle and closes it;
// otherwise it is closed at once.
int ExecuteChecking(CheckItem *first, CheckObserver observer, void *userData, int mode, HANDLE *threadOut = nullptr);

// Runs one item into the report: 0 success, 1 the check failed or its module could not be loaded,
// 2 check function missing, 3 release function missing, -1 null item or (hardware checks) the host
// offers no plug-in lookup.
int RunCheckItem(CheckItem *item, CReportHelper *report);

// The engine's progress callback, as handed to check modules.
int __cdecl EngineProgress(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5, uintptr_t ignored,
                           const wchar_t *text, unsigned int style, int *answer);

}  // namespace snvo
