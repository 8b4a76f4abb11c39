// The guards of function-local statics in the plug-in. The static C++ runtime's guards wait on a
// recursive mutex of its threads layer, created on first use and never destroyed, so every load
// and free of the plug-in left that mutex behind on the heap. These take the runtime's place (the
// linker takes an archive member only for a symbol still undefined) and wait on a slim lock and a
// condition variable that own no memory and no kernel object.
//
// The guard is the compiler's 64-bit word: byte 0 says "initialised" (the compiler's own inline
// test reads it), byte 1 "being initialised", bytes 4 to 7 the initialising thread, so that a
// static whose initialiser reaches itself again stops the process instead of waiting for ever.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

namespace {

SRWLOCK gGuardLock = SRWLOCK_INIT;
CONDITION_VARIABLE gGuardDone = CONDITION_VARIABLE_INIT;

struct GuardBytes {
    uint8_t done;
    uint8_t busy;
    uint8_t unused[2];
    DWORD owner;
};
static_assert(sizeof(GuardBytes) == 8, "the compiler's guard word is 64 bits");

GuardBytes *Bytes(void *guard) { return static_cast<GuardBytes *>(guard); }

}  // namespace

extern "C" int __cxa_guard_acquire(int64_t *guard) {
    GuardBytes *g = Bytes(guard);
    if (__atomic_load_n(&g->done, __ATOMIC_ACQUIRE)) return 0;
    DWORD self = GetCurrentThreadId();
    AcquireSRWLockExclusive(&gGuardLock);
    for (;;) {
        if (g->done) {
            ReleaseSRWLockExclusive(&gGuardLock);
            return 0;
        }
        if (!g->busy) {
            g->busy = 1;
            g->owner = self;
            ReleaseSRWLockExclusive(&gGuardLock);
            return 1;
        }
        if (g->owner == self) abort();
        SleepConditionVariableSRW(&gGuardDone, &gGuardLock, INFINITE, 0);
    }
}

extern "C" void __cxa_guard_release(int64_t *guard) {
    GuardBytes *g = Bytes(guard);
    AcquireSRWLockExclusive(&gGuardLock);
    g->busy = 0;
    g->owner = 0;
    __atomic_store_n(&g->done, 1, __ATOMIC_RELEASE);
    ReleaseSRWLockExclusive(&gGuardLock);
    WakeAllConditionVariable(&gGuardDone);
}

// The initialiser threw: the next caller tries again.
extern "C" void __cxa_guard_abort(int64_t *guard) {
    GuardBytes *g = Bytes(guard);
    AcquireSRWLockExclusive(&gGuardLock);
    g->busy = 0;
    g->owner = 0;
    ReleaseSRWLockExclusive(&gGuardLock);
    WakeAllConditionVariable(&gGuardDone);
}
