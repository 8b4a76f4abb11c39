// The engine's cost per catalogue item, against loading, calling and unloading the same no-op
// module by hand.
#include "base/Win.h"
#include "Bench.h"
#include "SnvoCheckModule.h"
#include "TestSupport.h"
#include "engine/Engine.h"
#include "base/Log.h"
#include "base/Encoding.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace snvo;
using namespace snvo::bench;

namespace {

// A manual-reset event: once set, it stays set for the wait that follows, even if the observer
// fires first.
struct Done {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Done() { CloseHandle(event); }
};

// Only code 4 is acted on. It sets the event reached through the user pointer, and run() waits for
// that event.
int Observer(int code, const wchar_t *, const wchar_t *, uintptr_t, const wchar_t *, int, int, int, int, void *user) {
    if (code == 4) SetEvent(static_cast<Done *>(user)->event);
    return 0;
}

}  // namespace

SNVO_BENCH(EngineOverhead) {
    test::TempPluginFolder folder;
    if (!folder.CopyTestBinary(L"fake_bench_noop.dll", L"noop.dll")) {
        std::printf("  fake_bench_noop.dll missing\n");
        return;
    }
    // Every item names the same module and functions, chained through next into one list of 1000,
    // so the engine does the same work 1000 times.
    const int kItems = 1000;
    std::vector<CheckItem> items(kItems);
    for (int i = 0; i < kItems; ++i) {
        CheckItem &item = items[i];
        // Zeroed first, so every field not set below is empty.
        std::memset(&item, 0, sizeof(item));
        CopyField(item.id, L"003001");
        CopyField(item.name, L"noop");
        CopyField(item.dllname, L"noop.dll");
        CopyField(item.funcname, L"CheckNoop");
        CopyField(item.releasefunc, L"ReleaseNoop");
        item.next = i + 1 < kItems ? &items[i + 1] : nullptr;
    }
    // Waiting on the observer's event puts the whole run inside the timed region, not just the
    // call that starts it.
    auto run = [&] {
        Done done;
        ExecuteChecking(items.data(), Observer, &done, kRunFromUi);
        WaitForSingleObject(done.event, INFINITE);
    };
    std::wstring path = folder.Path() + L"noop.dll";
    // The baseline is the least one item takes by hand: load the module, look up both exports,
    // check, release and free.
    auto byHand = [&] {
        for (int i = 0; i < kItems; ++i) {
            HMODULE m = LoadLibraryW(path.c_str());
            auto check = snvo::GetProc<SnvoCheckFn>(m, "CheckNoop");
            auto release = snvo::GetProc<SnvoReleaseFn>(m, "ReleaseNoop");
            void *result = nullptr;
            int count = 0;
            check(&result, nullptr, &count, 0);
            release(result);
            FreeLibrary(m);
        }
    };
    // The engine as the plug-in runs it: with the log kept open between lines.
    KeepLogOpen(true);
    // In turns, so that other work on the machine slows both alike.
    Pair p = Compare(
        3, [] {}, run, byHand);
    // Puts the log back to closing between lines once both have been timed.
    KeepLogOpen(false);
    // p.ours is seconds for all items, so dividing by kItems and multiplying by 1e6 gives
    // microseconds per item; for example, 0.5 s gives 500 us.
    std::printf("  (%d items; %.1f us per item against %.1f us)\n", kItems, p.ours / kItems * 1e6,
                p.baseline / kItems * 1e6);
    // The figure is ok when the engine takes at most 1.3 times as long as the hand-written loop.
    ReportRatio("engine overhead per catalogue item", p.ours, p.baseline, 1.3);
}
