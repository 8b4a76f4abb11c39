/*
 * Runs module threads through a heap-held start block. StartModuleThread takes a reference on its
 * own module and hands the block to Trampoline. Trampoline frees the block, runs the entry behind
 * RunGuarded and drops the reference as the thread's last step.
 */
#include "base/Threads.h"

#include "base/Log.h"

#include <exception>
#include <new>

namespace snvo {

namespace {

struct ThreadStart {
    ThreadEntry entry;
    void *param;
    const wchar_t *name;
    HMODULE self;
};

// Without the unchanged-refcount flag, this lookup adds a reference that the thread later gives
// back. It answers null when the lookup fails, and the thread then runs without a reference.
HMODULE ReferenceOwnModule() {
    HMODULE self = nullptr;
    // The address of this function lies in the module that must stay loaded.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void *>(&ReferenceOwnModule)), &self))
        return nullptr;
    return self;
}

DWORD RunGuarded(const ThreadStart &start) {
    try {
        return start.entry(start.param);
    } catch (const std::bad_alloc &) {
        WriteLogF(L"Out of memory in the %s thread; it stops.", start.name ? start.name : L"worker");
    } catch (const std::exception &e) {
        WriteLogF(L"Unexpected error in the %s thread (%hs); it stops.", start.name ? start.name : L"worker", e.what());
    } catch (...) {
        WriteLogF(L"Unexpected error in the %s thread; it stops.", start.name ? start.name : L"worker");
    }
    return kThreadFailedByException;
}

DWORD WINAPI Trampoline(LPVOID raw) {
    // The block is copied and freed before the entry runs, so nothing leaks even when the thread
    // ends in FreeLibraryAndExitThread.
    ThreadStart start = *static_cast<ThreadStart *>(raw);
    delete static_cast<ThreadStart *>(raw);
    DWORD rc = RunGuarded(start);
    if (start.self) FreeLibraryAndExitThread(start.self, rc);
    return rc;
}

}  // namespace

bool StartModuleThread(ThreadEntry entry, void *param, const wchar_t *name, HANDLE *handleOut) {
    if (handleOut) *handleOut = nullptr;
    if (!entry) return false;
    auto *start = new (std::nothrow) ThreadStart{entry, param, name, ReferenceOwnModule()};
    if (!start) return false;
    HMODULE self = start->self;
    HANDLE h = CreateThread(nullptr, 0, Trampoline, start, 0, nullptr);
    // On failure, both the block and the reference taken for it are given back, and param stays
    // the caller's.
    if (!h) {
        delete start;
        if (self) FreeLibrary(self);
        return false;
    }
    if (handleOut)
        *handleOut = h;
    else
        CloseHandle(h);
    return true;
}

}  // namespace snvo
