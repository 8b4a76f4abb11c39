/* A host that stays up all day: it loads SnvoMain.dll once from a copy of the built plug-in
 * folder, runs check commands back to back through ZEL_RemoteInvoke (every run loads and frees
 * each shipped check module once), then loads and frees the plug-in itself many times, and
 * measures what the process holds after a warm-up and at the end: heap in use, committed private
 * memory, handles, threads, the next free TLS index and the loaded modules.
 *
 *   longlived_host <built plug-in folder> [--runs N] [--cycles N] [--bench]
 *
 * Without --bench it fails (exit 1) when anything grows beyond the limits below; with --bench it
 * only prints the growth per run and per load/free cycle.
 */
#include "ZelPlugin.h"
#include "HostTree.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

/* One fast item per shipped check module (each well under 100 ms here), so every run loads and
 * frees six module DLLs. The slow scans (trojans, full virus scan) are left out. */
static const wchar_t *const kItems[][2] = {
    {L"001", L"001001"}, {L"002", L"002001"}, {L"003", L"003001"},
    {L"004", L"004002"}, {L"005", L"005003"}, {L"006", L"006007"},
};
#define ITEM_COUNT (sizeof(kItems) / sizeof(kItems[0]))

/* What may grow. A run or a load/free cycle that leaks at all leaks at least one handle, one
 * thread or one TLS index every time, or some heap blocks (a runtime's thread record was two
 * handles, 19 KB and a TLS index per module load). The slack absorbs what is created once and
 * kept: Wine's lazily started services, a cached code page table, heap blocks of the last run that
 * the next one reuses. Over 200 runs a leak of one handle in ten runs already exceeds it.
 * Heap caches fill during the first hundred runs or so (Wine's profile and registry caches, the
 * allocator's own lists), so the heap is judged over the second half of the runs only: a leak
 * of 64 bytes a run shows there as clearly as anywhere, a cache that filled early does not. */
#define SLACK_HANDLES 12
#define SLACK_THREADS 2
#define SLACK_TLS 1
#define SLACK_HEAP_BYTES (16 * 1024)
#define PER_RUN_HEAP_BYTES 64
/* Known growth the limits name rather than hide: a load and free of the plug-in leaves two
 * 20-byte mutexes of the static runtime's own, made on first use and never destroyed: the
 * unwinder's registration lock and the threads layer's lock of its spare-record list. Nothing
 * outside the runtime can reach them. A leak of anything else (a handle, a thread, a TLS index, a
 * module) still fails at once. */
#define KNOWN_RUN_HEAP_BYTES 0
#define KNOWN_CYCLE_HANDLES 0
#define KNOWN_CYCLE_HEAP_BYTES 40

typedef struct Sample {
    long long heapBusy;
    long long privateCommitted;
    int heaps;
    int handles;
    int threads;
    int tls;
    int modules;
} Sample;

static wchar_t gBuiltDir[MAX_PATH];
static wchar_t gPluginDir[MAX_PATH];
static HANDLE gHandBack;
static InvokeResult gResult;
static int gHandBacks;

static void ToWindowsPath(const wchar_t *in, wchar_t *out) {
    if (in[0] == L'/')
        swprintf(out, MAX_PATH, L"Z:%ls", in);
    else
        wcsncpy(out, in, MAX_PATH - 1);
    for (wchar_t *p = out; *p; ++p)
        if (*p == L'/') *p = L'\\';
    size_t n = wcslen(out);
    if (n && out[n - 1] != L'\\') wcscat(out, L"\\");
}

/* ---- what the process holds ---------------------------------------------------------------- */

static long long HeapBusyBytes(int *heapCount) {
    HANDLE heaps[256];
    DWORD n = GetProcessHeaps(256, heaps);
    if (n > 256) n = 256;
    long long busy = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY e;
        memset(&e, 0, sizeof(e));
        while (HeapWalk(heaps[i], &e))
            if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += e.cbData;
        HeapUnlock(heaps[i]);
    }
    *heapCount = (int)n;
    return busy;
}

static long long PrivateCommitted(void) {
    long long total = 0;
    MEMORY_BASIC_INFORMATION mbi;
    for (char *p = (char *)0x10000; (ULONG_PTR)p < 0x7FFF0000UL; p = (char *)mbi.BaseAddress + mbi.RegionSize) {
        if (!VirtualQuery(p, &mbi, sizeof(mbi)) || mbi.RegionSize == 0) break;
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) total += (long long)mbi.RegionSize;
    }
    return total;
}

/* GetProcessHandleCount answers 0 under Wine: ask about every handle value instead. */
/* Handle values are handed out lowest free first, so the table is dense: the scan stops after a
 * long run of unused values (each question is a round trip to the server). */
#define HANDLE_GAP (4 * 2048)
static int HandleCount(void) {
    int n = 0;
    DWORD flags;
    for (ULONG_PTR h = 4, last = 0; h < 0x40000 && h - last < HANDLE_GAP; h += 4)
        if (GetHandleInformation((HANDLE)h, &flags)) {
            ++n;
            last = h;
        }
    return n;
}

#ifndef HANDLE_GAP
#define HANDLE_GAP (4 * 2048)
#endif
/* The handles a phase left behind, by type: what a leak report names. */
typedef LONG(NTAPI *NtQueryObjectFn)(HANDLE, int, void *, ULONG, ULONG *);
#define HANDLE_SLOTS (0x40000 / 4)
static unsigned char *HandleMap(void) {
    unsigned char *map = calloc(HANDLE_SLOTS, 1);
    DWORD flags;
    for (ULONG_PTR h = 4, last = 0; h < 0x40000 && h - last < HANDLE_GAP; h += 4)
        if (GetHandleInformation((HANDLE)h, &flags)) {
            map[h / 4] = 1;
            last = h;
        }
    return map;
}

static void PrintNewHandles(const unsigned char *before) {
    NtQueryObjectFn query = (NtQueryObjectFn)(void *)GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject");
    unsigned char *now = HandleMap();
    wchar_t names[16][64];
    int counts[16], kinds = 0, shown = 0;
    for (ULONG_PTR i = 1; i < HANDLE_SLOTS; ++i) {
        if (!now[i] || before[i]) continue;
        union {
            UNICODE_STRING name;
            unsigned char raw[1024];
        } info;
        wchar_t type[64] = L"?";
        if (query && query((HANDLE)(i * 4), 2 /* ObjectTypeInformation */, &info, sizeof(info), NULL) == 0)
            swprintf(type, 64, L"%.*ls", (int)(info.name.Length / 2), info.name.Buffer);
        if (shown++ < 8) {
            wchar_t name[300] = L"";
            if (query && query((HANDLE)(i * 4), 1 /* ObjectNameInformation */, &info, sizeof(info), NULL) == 0 &&
                info.name.Buffer)
                swprintf(name, 300, L"%.*ls", (int)(info.name.Length / 2), info.name.Buffer);
            printf("  new handle 0x%lx: %ls %ls\n", (unsigned long)(i * 4), type, name);
        }
        int k = 0;
        while (k < kinds && wcscmp(names[k], type)) ++k;
        if (k == kinds && kinds < 16) {
            wcscpy(names[kinds], type);
            counts[kinds++] = 0;
        }
        if (k < kinds) ++counts[k];
    }
    for (int k = 0; k < kinds; ++k) printf("  new handles of type %ls: %d\n", names[k], counts[k]);
    free(now);
}

static int ToolhelpCount(DWORD what) {
    HANDLE snap = CreateToolhelp32Snapshot(what, GetCurrentProcessId());
    if (snap == INVALID_HANDLE_VALUE) return -1;
    int n = 0;
    if (what == TH32CS_SNAPTHREAD) {
        THREADENTRY32 te;
        te.dwSize = sizeof(te);
        for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
            if (te.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    } else {
        MODULEENTRY32W me;
        me.dwSize = sizeof(me);
        for (BOOL ok = Module32FirstW(snap, &me); ok; ok = Module32NextW(snap, &me)) ++n;
    }
    CloseHandle(snap);
    return n;
}

/* The lowest free TLS index: a leaked index pushes it up for good. */
static int NextTlsIndex(void) {
    DWORD i = TlsAlloc();
    if (i == TLS_OUT_OF_INDEXES) return 9999;
    TlsFree(i);
    return (int)i;
}

static Sample Measure(int baselineThreads) {
    /* Worker threads end right after the hand-back; give them a moment to be gone. */
    for (int i = 0; i < 100 && baselineThreads > 0 && ToolhelpCount(TH32CS_SNAPTHREAD) > baselineThreads; ++i)
        Sleep(20);
    Sleep(50);
    Sample s;
    s.threads = ToolhelpCount(TH32CS_SNAPTHREAD);
    s.handles = HandleCount();
    s.tls = NextTlsIndex();
    s.modules = ToolhelpCount(TH32CS_SNAPMODULE);
    s.heapBusy = HeapBusyBytes(&s.heaps);
    s.privateCommitted = PrivateCommitted();
    return s;
}

static void PrintSample(const char *label, const Sample *s) {
    printf("%-28s heap %lld B in %d heaps, private %lld KB, %d handles, %d threads, TLS %d, %d modules\n", label,
           s->heapBusy, s->heaps, s->privateCommitted / 1024, s->handles, s->threads, s->tls, s->modules);
    fflush(stdout);
}

/* ---- the host side -------------------------------------------------------------------------- */

static int __cdecl HostSetRemoteResult(InvokeMethod *method, InvokeResult *result) {
    (void)method;
    if (result) gResult = *result;
    ++gHandBacks;
    SetEvent(gHandBack);
    return 0;
}

static wchar_t gHardwareModule[MAX_PATH];
/* The hardware checks come from "another installed plug-in"; ours is in modules\. */
static int __cdecl HostGetPluginInfo(const wchar_t *id, ZelInstalledPlugin *info) {
    if (!id || !info || wcscmp(id, L"7C41D09E55B24F1A9E3B2D6F80A1C4E7") != 0) return 1;
    wcsncpy(info->mainFile, gHardwareModule, 259);
    return 0;
}

static void __cdecl HostNotify(int code) { (void)code; }

typedef int(__attribute__((thiscall)) * SlotP)(void *self, const void *arg);
typedef int(__attribute__((thiscall)) * SlotV)(void *self);
typedef void(__attribute__((thiscall)) * SlotNotify)(void *self, NotifyCallback cb);

typedef struct Loaded {
    HMODULE module;
    void *object;
    ZelRemoteInvokeFn invoke;
} Loaded;

static HelperFunctions gTable;

static int CallP(Loaded *p, int slot, const void *arg) { return ((SlotP)(*(void ***)p->object)[slot])(p->object, arg); }
static int CallV(Loaded *p, int slot) { return ((SlotV)(*(void ***)p->object)[slot])(p->object); }

static int LoadPlugin(Loaded *p) {
    wchar_t dll[MAX_PATH];
    swprintf(dll, MAX_PATH, L"%lsSnvoMain.dll", gPluginDir);
    memset(p, 0, sizeof(*p));
    p->module = LoadLibraryW(dll);
    if (!p->module) return 0;
    GetZelExportObjectFn get = (GetZelExportObjectFn)(void *)GetProcAddress(p->module, "GetZelExportObject");
    p->invoke = (ZelRemoteInvokeFn)(void *)GetProcAddress(p->module, "ZEL_RemoteInvoke");
    p->object = get ? (void *)get() : NULL;
    if (!p->object || !p->invoke) {
        FreeLibrary(p->module);
        return 0;
    }
    PluginNameRecord name;
    memset(&name, 0, sizeof(name));
    CallP(p, ZEL_SLOT_INITIALIZE, &name);
    CallP(p, ZEL_SLOT_SET_HELPER_FUNCTIONS, &gTable);
    ((SlotNotify)(*(void ***)p->object)[ZEL_SLOT_SET_NOTIFY_CALLBACK])(p->object, HostNotify);
    return 1;
}

static void UnloadPlugin(Loaded *p) {
    CloseRequest close = {0};
    CallP(p, ZEL_SLOT_CLOSE_VIEWS, &close);
    FreeLibrary(p->module);
    memset(p, 0, sizeof(*p));
}

/* --items ID,ID narrows the runs to some of the items, to find which one leaks. */
static wchar_t gOnly[256];
static int Selected(const wchar_t *id) { return !gOnly[0] || wcsstr(gOnly, id) != NULL; }
static int gItemsPerRun = (int)ITEM_COUNT;

static int WriteCommandFile(const wchar_t *path) {
    FILE *f = _wfopen(path, L"wb");
    if (!f) return 0;
    fprintf(f,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SnvoCmd version=\"1.0\" name=\"longlived_chk\">\n"
            " <Command value=\"check\" caller=\"longlived\"/>\n");
    gItemsPerRun = 0;
    for (size_t i = 0; i < ITEM_COUNT; ++i)
        if (Selected(kItems[i][1]) && ++gItemsPerRun)
            fprintf(f, " <PID id=\"%ls\"><CID id=\"%ls\"/></PID>\n", kItems[i][0], kItems[i][1]);
    fprintf(f, "</SnvoCmd>\n");
    fclose(f);
    return 1;
}

/* The index and the reports grow with every run, and Wine's profile functions keep the index they
 * read in memory: that growth is the history the user keeps, not a leak. Each run therefore starts
 * from an empty reports folder, as after the user deleted the history. */
static void ForgetHistory(void) {
    wchar_t reports[MAX_PATH];
    swprintf(reports, MAX_PATH, L"%lscommon\\Reports\\", gPluginDir);
    DeleteTree(reports);
}

/* One check command through the export; 1 when it was accepted and handed back. */
static int RunOnce(Loaded *p, const wchar_t *cmd) {
    InvokeMethod method;
    memset(&method, 0, sizeof(method));
    wcsncpy(method.szCmdXmlInfo, cmd, 259);
    InvokeResult result;
    memset(&result, 0, sizeof(result));
    ResetEvent(gHandBack);
    if (p->invoke(&method, &result) != 0 || result.resultCode != ZEL_INVOKE_ACCEPTED) return 0;
    if (WaitForSingleObject(gHandBack, 60000) != WAIT_OBJECT_0) return 0;
    /* The checking flag is cleared right after the hand-back. */
    for (int i = 0; i < 2000 && CallV(p, ZEL_SLOT_GET_BUSY_STATE) != 0; ++i) Sleep(1);
    ForgetHistory();
    return 1;
}

/* Heap blocks by size: the sizes that a phase added say what leaked. */
#define SIZE_BUCKETS 4096
static int *BlockSizes(void) {
    int *hist = calloc(SIZE_BUCKETS, sizeof(int));
    HANDLE heaps[256];
    DWORD n = GetProcessHeaps(256, heaps);
    for (DWORD i = 0; i < n && i < 256; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY e;
        memset(&e, 0, sizeof(e));
        while (HeapWalk(heaps[i], &e))
            if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++hist[e.cbData < SIZE_BUCKETS ? e.cbData : SIZE_BUCKETS - 1];
        HeapUnlock(heaps[i]);
    }
    return hist;
}

static void PrintNewBlocks(const int *before, int runs) {
    int *now = BlockSizes();
    for (int size = 0; size < SIZE_BUCKETS; ++size)
        if (now[size] - before[size] >= runs / 2)
            printf("  heap blocks of %d%s bytes: %+d\n", size, size == SIZE_BUCKETS - 1 ? "+" : "",
                   now[size] - before[size]);
    free(now);
}

/* Wine's own cost of a thread that starts and ends: the baseline a run's worker thread adds to. */
static DWORD WINAPI EmptyThread(void *arg) {
    (void)arg;
    return 0;
}

typedef struct Growth {
    double handles, threads, tls, heapBytes, privateBytes, modules;
} Growth;

static Growth Per(const Sample *a, const Sample *b, int n);
static void PrintGrowth(const char *what, const Growth *g);
static Growth Per(const Sample *a, const Sample *b, int n) {
    Growth g;
    g.handles = (double)(b->handles - a->handles) / n;
    g.threads = (double)(b->threads - a->threads) / n;
    g.tls = (double)(b->tls - a->tls) / n;
    g.heapBytes = (double)(b->heapBusy - a->heapBusy) / n;
    g.privateBytes = (double)(b->privateCommitted - a->privateCommitted) / n;
    g.modules = (double)(b->modules - a->modules) / n;
    return g;
}

static void PrintGrowth(const char *what, const Growth *g) {
    printf(
        "growth per %s: %+.3f handles, %+.0f bytes heap, %+.0f bytes private, %+.3f threads, %+.3f TLS indexes, "
        "%+.3f modules\n",
        what, g->handles, g->heapBytes, g->privateBytes, g->threads, g->tls, g->modules);
    fflush(stdout);
}

static int gFailures;
static void Limit(const char *phase, const char *what, long long grew, long long allowed) {
    if (grew > allowed) {
        printf("FAILED %s: %s grew by %lld (allowed %lld)\n", phase, what, grew, allowed);
        ++gFailures;
    }
}

/* a..b the whole phase (n runs), half..b its second half (m runs). */
static void CheckLimits(const char *phase, const Sample *a, const Sample *half, const Sample *b, int m, int n,
                        int knownHandles, int knownHeap) {
    Limit(phase, "handles", b->handles - a->handles, SLACK_HANDLES + (long long)knownHandles * n);
    Limit(phase, "threads", b->threads - a->threads, SLACK_THREADS);
    Limit(phase, "TLS index", b->tls - a->tls, SLACK_TLS);
    Limit(phase, "heap bytes over the second half", b->heapBusy - half->heapBusy,
          SLACK_HEAP_BYTES + (long long)(PER_RUN_HEAP_BYTES + knownHeap) * m);
    Limit(phase, "modules", b->modules - a->modules, 0);
}

int wmain(int argc, wchar_t **argv) {
    if (argc < 2) {
        printf("usage: longlived_host <built plug-in folder> [--runs N] [--cycles N] [--bench]\n");
        return 2;
    }
    int runs = 210, cycles = 300, bench = 0;
    for (int i = 2; i < argc; ++i) {
        if (!wcscmp(argv[i], L"--runs") && i + 1 < argc)
            runs = _wtoi(argv[++i]);
        else if (!wcscmp(argv[i], L"--cycles") && i + 1 < argc)
            cycles = _wtoi(argv[++i]);
        else if (!wcscmp(argv[i], L"--bench"))
            bench = 1;
        else if (!wcscmp(argv[i], L"--items") && i + 1 < argc)
            wcsncpy(gOnly, argv[++i], 255);
    }
    if (runs < 20) runs = 20;
    if (cycles < 20) cycles = 20;
    ToWindowsPath(argv[1], gBuiltDir);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    /* A folder of this run's own: process numbers repeat, and an earlier run's reports would
       count as this run's growth. */
    for (unsigned n = 0;; ++n) {
        swprintf(gPluginDir, MAX_PATH, L"%lslonglived_%lu_%u\\", temp, GetCurrentProcessId(), n);
        if (GetFileAttributesW(gPluginDir) == INVALID_FILE_ATTRIBUTES || n > 1000) break;
    }
    if (!CopyTree(gBuiltDir, gPluginDir, 1)) {
        printf("cannot copy the plug-in folder %ls\n", gBuiltDir);
        return 2;
    }
    swprintf(gHardwareModule, MAX_PATH, L"%lsmodules\\SnvoHardware.dll", gPluginDir);
    wchar_t cmd[MAX_PATH];
    swprintf(cmd, MAX_PATH, L"%lslonglived_cmd.xml", gPluginDir);
    if (!WriteCommandFile(cmd)) return 2;
    gHandBack = CreateEventW(NULL, FALSE, FALSE, NULL);
    memset(&gTable, 0, sizeof(gTable));
    gTable.pfnSetRemoteResult = HostSetRemoteResult;
    gTable.pfnGetPluginInfo = HostGetPluginInfo;

    /* Phase 1: one plug-in, runs back to back. */
    Loaded p;
    if (!LoadPlugin(&p)) {
        printf("cannot load the plug-in from %ls\n", gPluginDir);
        return 2;
    }
    const int warmup = 10;
    DWORD t0 = GetTickCount();
    for (int i = 0; i < warmup; ++i)
        if (!RunOnce(&p, cmd)) {
            printf("FAILED: warm-up run %d was refused or not handed back\n", i);
            return 1;
        }
    printf("one run of %d items: %lu ms\n", gItemsPerRun, (GetTickCount() - t0) / warmup);
    for (int i = 0; i < 20; ++i) {
        HANDLE t = CreateThread(NULL, 0, EmptyThread, NULL, 0, NULL);
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
    Sample threadsBefore = Measure(0);
    for (int i = 0; i < runs; ++i) {
        HANDLE t = CreateThread(NULL, 0, EmptyThread, NULL, 0, NULL);
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
    Sample threadsAfter = Measure(threadsBefore.threads);
    Growth baseline = Per(&threadsBefore, &threadsAfter, runs);
    PrintGrowth("empty thread (baseline)", &baseline);

    Sample before = Measure(0);
    unsigned char *handlesBefore = HandleMap();
    int *blocksBefore = BlockSizes();
    if (!bench) PrintSample("runs: after warm-up", &before);
    int done = 0, halfDone = 0;
    Sample half = before;
    int *blocksHalf = NULL;
    for (int i = 0; i < runs; ++i) {
        if (!RunOnce(&p, cmd)) {
            printf("FAILED: run %d was refused or not handed back\n", i);
            ++gFailures;
            break;
        }
        ++done;
        if (i + 1 == runs / 2) {
            half = Measure(before.threads);
            halfDone = done;
            if (!bench) PrintSample("runs: half-way", &half);
            blocksHalf = BlockSizes();
        } else if (!bench && (i + 1) % 100 == 0 && i + 1 < runs) {
            Sample mid = Measure(before.threads);
            char label[64];
            snprintf(label, sizeof label, "runs: after %d", i + 1);
            PrintSample(label, &mid);
        }
    }
    Sample after = Measure(before.threads);
    if (!bench) {
        char label[64];
        snprintf(label, sizeof label, "runs: after %d", done);
        PrintSample(label, &after);
    }
    printf("%d runs, %d module loads, %d hand-backs\n", done, done * gItemsPerRun, gHandBacks);
    if (done > 0) {
        Growth g = Per(&before, &after, done);
        PrintGrowth("run", &g);
        if (done > halfDone) {
            Growth second = Per(&half, &after, done - halfDone);
            printf("heap growth per run over the second half: %+.0f bytes\n", second.heapBytes);
        }
        if (!bench) CheckLimits("runs", &before, &half, &after, done - halfDone, done, 0, KNOWN_RUN_HEAP_BYTES);
        if (!bench && after.handles > before.handles) PrintNewHandles(handlesBefore);
        if (!bench && blocksHalf && after.heapBusy - half.heapBusy > SLACK_HEAP_BYTES)
            PrintNewBlocks(blocksHalf, done - halfDone);
    }
    free(handlesBefore);
    free(blocksBefore);
    free(blocksHalf);
    UnloadPlugin(&p);

    /* Phase 2: the plug-in itself loaded and freed, as a host that unloads idle plug-ins does. */
    for (int i = 0; i < warmup; ++i) {
        if (!LoadPlugin(&p)) {
            printf("FAILED: load %d\n", i);
            return 1;
        }
        UnloadPlugin(&p);
    }
    Sample cyclesBefore = Measure(0);
    handlesBefore = HandleMap();
    blocksBefore = BlockSizes();
    if (!bench) PrintSample("cycles: after warm-up", &cyclesBefore);
    int cyclesDone = 0, cyclesHalfDone = 0;
    Sample cyclesHalf = cyclesBefore;
    int *cyclesBlocksHalf = NULL;
    t0 = GetTickCount();
    for (int i = 0; i < cycles; ++i) {
        if (!LoadPlugin(&p)) {
            printf("FAILED: load/free cycle %d could not load the plug-in\n", i);
            ++gFailures;
            break;
        }
        UnloadPlugin(&p);
        ++cyclesDone;
        if (i + 1 == cycles / 2) {
            cyclesHalf = Measure(cyclesBefore.threads);
            cyclesHalfDone = cyclesDone;
            cyclesBlocksHalf = BlockSizes();
        }
    }
    Sample cyclesAfter = Measure(cyclesBefore.threads);
    if (!bench) {
        char label[64];
        snprintf(label, sizeof label, "cycles: after %d", cyclesDone);
        PrintSample(label, &cyclesAfter);
    }
    printf("%d load/free cycles of the plug-in, %lu ms each\n", cyclesDone,
           cyclesDone ? (GetTickCount() - t0) / (DWORD)cyclesDone : 0UL);
    if (cyclesDone > 0) {
        Growth g = Per(&cyclesBefore, &cyclesAfter, cyclesDone);
        PrintGrowth("load/free cycle", &g);
        if (cyclesDone > cyclesHalfDone) {
            Growth second = Per(&cyclesHalf, &cyclesAfter, cyclesDone - cyclesHalfDone);
            printf("heap growth per cycle over the second half: %+.0f bytes\n", second.heapBytes);
        }
        if (!bench)
            CheckLimits("cycles", &cyclesBefore, &cyclesHalf, &cyclesAfter, cyclesDone - cyclesHalfDone, cyclesDone,
                        KNOWN_CYCLE_HANDLES, KNOWN_CYCLE_HEAP_BYTES);
        if (!bench && cyclesAfter.handles > cyclesBefore.handles) PrintNewHandles(handlesBefore);
        if (!bench && cyclesBlocksHalf && cyclesAfter.heapBusy - cyclesHalf.heapBusy > SLACK_HEAP_BYTES)
            PrintNewBlocks(cyclesBlocksHalf, cyclesDone - cyclesHalfDone);
    }
    free(handlesBefore);
    free(blocksBefore);
    free(cyclesBlocksHalf);

    DeleteTree(gPluginDir);
    if (bench) return 0;
    printf("%d passed, %d failed\n", gFailures ? 0 : 1, gFailures ? 1 : 0);
    return gFailures ? 1 : 0;
}
