// The thread-local variables of the plug-in's static C++ runtime (each thread's exception state,
// call_once's slot) are emulated: the compiler turns each into a control object and asks
// __emutls_get_address for the calling thread's copy. The runtime's own emulation keys its copies
// through the threads layer, and the first key it makes initialises that layer's key-table lock:
// a condition variable of two semaphores, which nothing releases when the library is freed. A host
// that loads and frees the plug-in collected two semaphores and about 850 bytes per load. These
// definitions take the place of the runtime's (the linker takes an archive member only for a
// symbol still undefined): one Win32 TLS index, every thread's copies listed, all of it released
// when the library is freed.
#include "plugin/StaticRuntime.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The compiler's control object of one thread-local variable.
struct EmulatedObject {
    uintptr_t size;
    uintptr_t align;
    union {
        uintptr_t offset;  // 1-based slot number, 0 until the first access
        void *ptr;
    } loc;
    void *templ;  // initial bytes, or null for zeros
};

// One thread's copies, by slot number; listed so that an unload frees threads still running.
struct ThreadCopies {
    ThreadCopies *next;
    ThreadCopies *prev;
    uintptr_t count;
    void **slots;
};

SRWLOCK gLock = SRWLOCK_INIT;
DWORD gIndex = TLS_OUT_OF_INDEXES;
uintptr_t gSlots = 0;
ThreadCopies *gThreads = nullptr;

void *NewCopy(const EmulatedObject *obj) {
    uintptr_t align = obj->align > sizeof(void *) ? obj->align : sizeof(void *);
    void *raw = malloc(obj->size + align - 1 + sizeof(void *));
    if (!raw) abort();
    uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + sizeof(void *) + align - 1) & ~(align - 1);
    void *copy = reinterpret_cast<void *>(start);
    static_cast<void **>(copy)[-1] = raw;
    if (obj->templ)
        memcpy(copy, obj->templ, obj->size);
    else
        memset(copy, 0, obj->size);
    return copy;
}

void FreeCopies(ThreadCopies *t) {
    for (uintptr_t i = 0; i < t->count; ++i)
        if (t->slots[i]) free(static_cast<void **>(t->slots[i])[-1]);
    free(t->slots);
    free(t);
}

void Unlist(ThreadCopies *t) {
    if (t->prev)
        t->prev->next = t->next;
    else
        gThreads = t->next;
    if (t->next) t->next->prev = t->prev;
}

// The calling thread's slot table, grown to hold slot number offset.
ThreadCopies *CopiesFor(uintptr_t offset) {
    auto *t = static_cast<ThreadCopies *>(TlsGetValue(gIndex));
    if (t && t->count >= offset) return t;
    uintptr_t count = offset + 8;
    auto **slots = static_cast<void **>(calloc(count, sizeof(void *)));
    if (!slots) abort();
    if (!t) {
        t = static_cast<ThreadCopies *>(calloc(1, sizeof(ThreadCopies)));
        if (!t) abort();
        AcquireSRWLockExclusive(&gLock);
        t->next = gThreads;
        if (gThreads) gThreads->prev = t;
        gThreads = t;
        ReleaseSRWLockExclusive(&gLock);
        TlsSetValue(gIndex, t);
    }
    if (t->slots) memcpy(slots, t->slots, t->count * sizeof(void *));
    free(t->slots);
    t->slots = slots;
    t->count = count;
    return t;
}

}  // namespace

extern "C" void *__emutls_get_address(void *control) {
    auto *obj = static_cast<EmulatedObject *>(control);
    // Callers read GetLastError after code that throws; TlsGetValue would clear it.
    DWORD lastError = GetLastError();
    uintptr_t offset = __atomic_load_n(&obj->loc.offset, __ATOMIC_ACQUIRE);
    if (offset == 0) {
        AcquireSRWLockExclusive(&gLock);
        if (gIndex == TLS_OUT_OF_INDEXES) gIndex = TlsAlloc();
        offset = obj->loc.offset;
        if (offset == 0) {
            offset = ++gSlots;
            __atomic_store_n(&obj->loc.offset, offset, __ATOMIC_RELEASE);
        }
        ReleaseSRWLockExclusive(&gLock);
        if (gIndex == TLS_OUT_OF_INDEXES) abort();
    }
    ThreadCopies *t = CopiesFor(offset);
    void *&slot = t->slots[offset - 1];
    if (!slot) slot = NewCopy(obj);
    SetLastError(lastError);
    return slot;
}

extern "C" void __emutls_register_common(void *control, uintptr_t size, uintptr_t align, void *templ) {
    auto *obj = static_cast<EmulatedObject *>(control);
    if (obj->size < size) {
        obj->size = size;
        obj->templ = nullptr;
    }
    if (obj->align < align) obj->align = align;
    if (templ && size == obj->size) obj->templ = templ;
}

namespace snvo {

void ReleaseThreadCopies() {
    if (gIndex == TLS_OUT_OF_INDEXES) return;
    DWORD lastError = GetLastError();
    auto *t = static_cast<ThreadCopies *>(TlsGetValue(gIndex));
    if (t) {
        TlsSetValue(gIndex, nullptr);
        AcquireSRWLockExclusive(&gLock);
        Unlist(t);
        ReleaseSRWLockExclusive(&gLock);
        FreeCopies(t);
    }
    SetLastError(lastError);
}

void ReleaseAllThreadCopies() {
    AcquireSRWLockExclusive(&gLock);
    ThreadCopies *t = gThreads;
    gThreads = nullptr;
    DWORD index = gIndex;
    gIndex = TLS_OUT_OF_INDEXES;
    ReleaseSRWLockExclusive(&gLock);
    while (t) {
        ThreadCopies *next = t->next;
        FreeCopies(t);
        t = next;
    }
    if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
}

}  // namespace snvo
