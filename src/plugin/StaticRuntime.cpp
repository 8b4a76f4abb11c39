#include "plugin/StaticRuntime.h"

#include <pthread.h>

#include <cstdlib>
#include <vector>

// Both are ours only through the static link: the runtime's emergency exception pool, and the
// threads layer's TLS callback, which frees a thread's record on DLL_THREAD_DETACH.
namespace __gnu_cxx {
void __freeres();
}
extern "C" PIMAGE_TLS_CALLBACK __xl_f;

namespace snvo {

void ReleaseStaticRuntimeNow(HINSTANCE self);

namespace {

// TlsAlloc hands out at most 64 plus 1,024 expansion indexes.
constexpr DWORD kTlsIndexes = 1088;

}  // namespace

namespace {

HINSTANCE gUnloadingSelf = nullptr;

// Static destructors run after DllMain's detach step, and some of them use the threads layer
// again (making the unloading thread's record anew). This object is constructed before every
// other static object of the library, so its destructor runs after all of theirs: the last word.
struct LastToGo {
    ~LastToGo() {
        if (gUnloadingSelf) ReleaseStaticRuntimeNow(gUnloadingSelf);
    }
};
LastToGo gLastToGo __attribute__((init_priority(101)));

}  // namespace

void ReleaseStaticRuntime(HINSTANCE self) { gUnloadingSelf = self; }

void ReleaseStaticRuntimeNow(HINSTANCE self) {
    __gnu_cxx::__freeres();
    ReleaseAllThreadCopies();
    if (!__xl_f) return;
    // The threads layer keeps its TLS index to itself. It is found as the one slot of this thread
    // that holds the thread's record after the record is made and is empty once the layer's own
    // thread-detach step has freed it; nothing else runs on this thread in between.
    (void)pthread_self();
    std::vector<void *> before(kTlsIndexes);
    for (DWORD i = 0; i < kTlsIndexes; ++i) before[i] = TlsGetValue(i);
    __xl_f(self, DLL_THREAD_DETACH, nullptr);
    DWORD found = TLS_OUT_OF_INDEXES;
    int changed = 0;
    for (DWORD i = 0; i < kTlsIndexes; ++i) {
        if (before[i] && !TlsGetValue(i)) {
            found = i;
            ++changed;
        }
    }
    if (changed != 1) return;
    TlsFree(found);
    // The detach step does not free the record: it files it in the layer's list of spare records
    // for the next thread to reuse, a list that goes with the library. The slot still named it,
    // and the layer's own once-calls that made it have all run, so nothing takes it again.
    free(before[found]);
}

}  // namespace snvo
