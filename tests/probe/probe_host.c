/* A host written in C that knows the plug-in only through include/ZelPlugin.h. It copies
 * SnvoMain.dll into a plug-in folder of its own, loads it, and calls every operation by its
 * vtable slot with __thiscall, the way an MSVC-built host does.
 *
 *   probe_host <built plug-in folder> <folder of the probe's fake modules>
 */
#include "ZelPlugin.h"

#include <shlwapi.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

/* Tallies kept by CHECK; wmain prints both and exits with 1 when any check failed, so a failure
   never stops the run early. */
static int gPassed, gFailed;
/* Counts a failure and prints its file, line and condition text instead of aborting, so every
   later probe still runs; the do-while(0) wrapper lets it stand as one statement inside an
   unbraced if or else. */
#define CHECK(cond)                                                  \
    do {                                                             \
        if (cond) {                                                  \
            ++gPassed;                                               \
        } else {                                                     \
            ++gFailed;                                               \
            printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond); \
        }                                                            \
    } while (0)

/* Each pointer type matches one slot's argument list under thiscall: self travels in ECX, the rest
   on the stack, and the callee pops its own arguments, so calling a slot through the wrong type
   would leave the stack pointer off by the mismatched bytes. */
typedef int(__attribute__((thiscall)) * SlotP)(void *self, void *arg);
typedef int(__attribute__((thiscall)) * SlotV)(void *self);
typedef int(__attribute__((thiscall)) * SlotU)(void *self, DWORD a);
typedef int(__attribute__((thiscall)) * SlotUUU)(void *self, DWORD a, DWORD b, DWORD c);
typedef int(__attribute__((thiscall)) * SlotRemote)(void *self, const HelperFunctions *, InvokeMethod *,
                                                    InvokeResult *);
typedef void(__attribute__((thiscall)) * SlotNotify)(void *self, NotifyCallback cb);
typedef void(__attribute__((thiscall)) * SlotOpen)(void *self, DWORD reserved, const HelperFunctions *);

/* The plug-in's exported object, set once in wmain before any probe runs; every slot call passes
   it as the this pointer. */
static void *gObject;
/* Reads the object's first pointer-sized field as the vtable address, the layout an MSVC-built
   class uses, and returns it as an array indexed by slot number. */
static void **Vtable(void) { return *(void ***)gObject; }
static int CallP(int slot, void *arg) { return ((SlotP)Vtable()[slot])(gObject, arg); }
static int CallV(int slot) { return ((SlotV)Vtable()[slot])(gObject); }

/* The per-run folder that holds the copied plug-in and every file the probes write; it ends with a
   backslash, so relative names are appended directly. */
static wchar_t gPluginDir[MAX_PATH];
static wchar_t gFakeDir[MAX_PATH];
static wchar_t gBuiltDir[MAX_PATH];

/* Turns a command-line folder into a Windows folder ending in a backslash; for example
   "/tmp/build" becomes "Z:/tmp/build", then "Z:\tmp\build", then "Z:\tmp\build\". An empty input
   stays empty. */
static void ToWindowsPath(const wchar_t *in, wchar_t *out) {
    if (in[0] == L'/')
        swprintf(out, MAX_PATH, L"Z:%ls", in);
    else
        wcsncpy(out, in, MAX_PATH - 1);
    /* Flips every forward slash, so both Unix-style and mixed inputs end up with backslashes. */
    for (wchar_t *p = out; *p; ++p)
        if (*p == L'/') *p = L'\\';
    size_t n = wcslen(out);
    /* The trailing backslash lets callers build paths as "%ls" plus a bare file name. */
    if (n && out[n - 1] != L'\\') wcscat(out, L"\\");
}

/* Writes bytes to a path relative to gPluginDir, creating each missing parent folder first; if the
   file cannot be opened it returns quietly, and the probe that later reads the file fails its
   CHECK instead. */
static void WriteBytes(const wchar_t *rel, const void *data, size_t size) {
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls%ls", gPluginDir, rel);
    wchar_t dir[MAX_PATH];
    wcscpy(dir, path);
    PathRemoveFileSpecW(dir);
    /* Starts three characters in, past a drive root such as "C:\", then cuts the path at each
       backslash in turn to create every intermediate folder; CreateDirectoryW simply fails on
       folders that already exist, and that result is ignored. */
    for (wchar_t *p = dir + 3; *p; ++p)
        if (*p == L'\\') {
            *p = 0;
            CreateDirectoryW(dir, NULL);
            *p = L'\\';
        }
    /* The loop only creates folders that end at a backslash, so the last folder component is
       created here. */
    CreateDirectoryW(dir, NULL);
    FILE *f = _wfopen(path, L"wb");
    if (!f) return;
    fwrite(data, 1, size, f);
    fclose(f);
}

/* Writes UTF-16LE text with its FF FE byte-order mark and no terminator; for example "ab" becomes
   six bytes. This relies on wchar_t being two bytes, as it is on Windows. */
static void WriteUtf16(const wchar_t *rel, const wchar_t *text) {
    size_t n = wcslen(text);
    unsigned char *buf = malloc(2 + n * 2);
    buf[0] = 0xFF;
    buf[1] = 0xFE;
    memcpy(buf + 2, text, n * 2);
    WriteBytes(rel, buf, 2 + n * 2);
    free(buf);
}

/* Reads a DWORD under HKCU\Software\mrnsnvo. The value starts at 0xFFFF so that an absent value is
   not mistaken for the 0 the checks in wmain expect. */
static DWORD ReadMrnsnvo(const wchar_t *name) {
    DWORD v = 0xFFFF, size = sizeof(v);
    RegGetValueW(HKEY_CURRENT_USER, L"Software\\mrnsnvo", name, RRF_RT_REG_DWORD, NULL, &v, &size);
    return v;
}

/* Notification codes in arrival order; codes past the sixteenth are dropped, and each run resets
   gNotifyCount before it starts. */
static int gNotify[16], gNotifyCount;
/* The cdecl callback handed to the set-notify slot; it may be called from the plug-in's own
   threads, which is why WaitHandBack reads the count through a volatile access. */
static void __cdecl OnNotify(int code) {
    if (gNotifyCount < 16) gNotify[gNotifyCount++] = code;
}

/* Probes the synchronous slots in an order that matters: the notify callback is registered before
   the main window opens, so notify 1 is caught, and the view exists before the close queries test
   it. */
static void ProbeHostInterface(void) {
    /* Slot 4: the six fixed texts and the integer, nothing beyond byte 1555. */
    unsigned char buf[sizeof(PluginInfo) + 8];
    /* Fills the buffer with 0xCD, including eight spare bytes, so any byte the plug-in leaves
       unwritten keeps a recognisable value. */
    memset(buf, 0xCD, sizeof(buf));
    CHECK(CallP(ZEL_SLOT_GET_PLUGIN_INFO, buf) == 0);
    PluginInfo *info = (PluginInfo *)buf;
    CHECK(wcscmp(info->name, L"name") == 0 && wcscmp(info->version, L"version") == 0);
    CHECK(wcscmp(info->desc, L"desc") == 0 && wcscmp(info->vendor, L"vendor") == 0);
    CHECK(wcscmp(info->url, L"url") == 0 && wcscmp(info->str, L"str") == 0);
    /* The integer occupies bytes 1552 through 1555 and must hold 1. */
    CHECK(*(int *)(buf + 1552) == 1);
    /* Every byte from 1556 to the end of the buffer must still read 0xCD, showing that the plug-in
       writes nothing after the integer. */
    for (size_t i = 1556; i < sizeof(buf); ++i) CHECK(buf[i] == 0xCD);
    CHECK(CallP(ZEL_SLOT_GET_PLUGIN_INFO, NULL) == 1);

    /* Slot 1: the name from the probe's own string table. */
    PluginNameRecord name;
    memset(&name, 0, sizeof(name));
    /* The name comes from the PluginName entry of the Resource.ini that wmain wrote before loading
       the plug-in. */
    CHECK(CallP(ZEL_SLOT_INITIALIZE, &name) == 0);
    CHECK(wcscmp(name.pluginName, L"探针插件") == 0);
    CHECK(CallP(ZEL_SLOT_INITIALIZE, NULL) == 1);

    /* Slots 2 and 3 take their arguments off the stack and answer 0. */
    CHECK(((SlotU)Vtable()[ZEL_SLOT_RESERVED_A])(gObject, 1) == 0);
    /* Both reserved slots must pop exactly one and three DWORDs respectively; any other count
       would shift the stack under every later call. */
    CHECK(((SlotUUU)Vtable()[ZEL_SLOT_RESERVED_B])(gObject, 1, 2, 3) == 0);

    /* Slot 5. */
    HelperFunctions table;
    /* An all-zero table, which the later open-main-window call also receives. */
    memset(&table, 0, sizeof(table));
    /* A NULL table is answered with 1, and a real table, even an empty one, with 0. */
    CHECK(CallP(ZEL_SLOT_SET_HELPER_FUNCTIONS, NULL) == 1);
    CHECK(CallP(ZEL_SLOT_SET_HELPER_FUNCTIONS, &table) == 0);

    /* Slot 8. */
    RemotePagePath page;
    memset(&page, 0, sizeof(page));
    CHECK(CallP(ZEL_SLOT_GET_REMOTE_PAGE_PATH, &page) == 0);
    wchar_t expected[MAX_PATH];
    /* The expected page folder is built from the folder the DLL was loaded from, and the
       comparison ignores case. */
    swprintf(expected, MAX_PATH, L"%lscommon\\html\\remotecheck", gPluginDir);
    CHECK(_wcsicmp(page.folder, expected) == 0);
    CHECK(wcscmp(page.fileName, L"Sanovo.htm") == 0);

    /* Slots 10, 7, 6, 11: idle, views, busy and close queries. */
    CHECK(CallV(ZEL_SLOT_GET_BUSY_STATE) == 0);
    ((SlotNotify)Vtable()[ZEL_SLOT_SET_NOTIFY_CALLBACK])(gObject, OnNotify);
    HWND host = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, NULL, NULL, NULL, NULL);
    ViewRequest view;
    memset(&view, 0, sizeof(view));
    /* The test sets a sentinel in the unused field so it can verify that the plug-in leaves that
       field untouched. */
    view.kind = 1;
    view.parent = host;
    view.unused = 0x12345678;
    CHECK(CallP(ZEL_SLOT_SHOW_VIEW, &view) == 0);
    CHECK(view.view != NULL && view.height > 0 && view.unused == 0x12345678);
    /* On a second show with the view field cleared, the test expects the same panel handle back:
       the existing view is reused rather than created again. */
    HWND panel = view.view;
    view.view = NULL;
    CallP(ZEL_SLOT_SHOW_VIEW, &view);
    CHECK(view.view == panel);

    /* The main window opens behind the browser gate; Wine reports a recent browser. */
    ((SlotOpen)Vtable()[ZEL_SLOT_OPEN_MAIN_WINDOW])(gObject, 0, &table);
    /* Opening the main window must send exactly one notification, code 1, and must turn the busy
       state from 0 to 1. */
    CHECK(gNotifyCount == 1 && gNotify[0] == 1);
    CHECK(CallV(ZEL_SLOT_GET_BUSY_STATE) == 1);
    /* A close request of 1 is a query: while the plug-in is busy it answers -1 and the panel
       survives. A request of 0 closes the view, destroys the panel and clears the busy state,
       after which the same query answers 0. */
    CloseRequest query = {1};
    CHECK(CallP(ZEL_SLOT_CLOSE_VIEWS, &query) == -1);
    CHECK(IsWindow(panel));
    CloseRequest close = {0};
    CHECK(CallP(ZEL_SLOT_CLOSE_VIEWS, &close) == 0);
    CHECK(!IsWindow(panel));
    CHECK(CallV(ZEL_SLOT_GET_BUSY_STATE) == 0);
    CHECK(CallP(ZEL_SLOT_CLOSE_VIEWS, &query) == 0);
    /* Destroys the parent window the test created for the view. */
    DestroyWindow(host);
}

/* ---- check, repair and delegated runs through slot 9 ------------------------------------ */

static HANDLE gHandBack;
/* Copies of what the plug-in hands back through pfnSetRemoteResult, read by the run probes once
   gHandBack is signalled. */
static InvokeResult gResult;
static InvokeMethod gResultMethod;
static int gHandBacks;
/* The module path answered for the one installed-plugin id; SetUpRunFiles points it at
   mods\probe_check.dll. */
static wchar_t gHardwareModule[MAX_PATH];

/* Copies the handed-back records and counts them before signalling, so the waiting test thread
   sees complete values; the method pointer may be NULL, in which case the previous method copy is
   kept. */
static int __cdecl ProbeSetRemoteResult(InvokeMethod *method, InvokeResult *result) {
    gResult = *result;
    if (method) gResultMethod = *method;
    ++gHandBacks;
    SetEvent(gHandBack);
    return 0;
}

/* Answers only one plug-in id; the hardware item 002002 names no dllname in funs.xml, and the test
   expects it to be checked through the module returned here. Any other id gets 1. */
static int __cdecl ProbeGetPluginInfo(const wchar_t *id, ZelInstalledPlugin *info) {
    if (wcscmp(id, L"7C41D09E55B24F1A9E3B2D6F80A1C4E7") != 0) return 1;
    wcscpy(info->mainFile, gHardwareModule);
    return 0;
}

/* The helper table passed to slot 9 on each run; ProbeRuns fills in its two callbacks. */
static HelperFunctions gTable;

/* Reads a whole file into a zero-filled buffer two bytes longer than the file, so the contents end
   in a terminator whether read as char or as UTF-16 text. Returns NULL if the file cannot be
   opened, the caller frees the buffer, and size is optional. */
static char *ReadAll(const wchar_t *path, size_t *size) {
    FILE *f = _wfopen(path, L"rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *buf = calloc(1, (size_t)n + 2);
    fread(buf, 1, (size_t)n, f);
    fclose(f);
    if (size) *size = (size_t)n;
    return buf;
}

static char *ReadRel(const wchar_t *rel) {
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls%ls", gPluginDir, rel);
    return ReadAll(path, NULL);
}

/* Text in the ANSI code page, as the report holds it. */
static const char *A(const wchar_t *text) {
    /* Eight rotating static buffers let up to eight converted strings stay valid within one
       expression, as when A() appears twice inside a single CHECK. */
    static char bufs[8][512];
    static int next;
    char *b = bufs[next++ % 8];
    WideCharToMultiByte(CP_ACP, 0, text, -1, b, 512, NULL, NULL);
    return b;
}

/* A NULL haystack, from a file that could not be read, yields false, so the CHECK fails instead of
   crashing. */
static int Contains(const char *hay, const char *needle) { return hay && strstr(hay, needle) != NULL; }
/* a occurs, and before b. */
static int Before(const char *hay, const char *a, const char *b) {
    /* Compares only the first occurrence of each needle. */
    const char *pa = hay ? strstr(hay, a) : NULL, *pb = hay ? strstr(hay, b) : NULL;
    return pa && pb && pa < pb;
}
/* Counts matches that do not overlap, jumping past each one; for example "aa" in "aaa" counts 1. A
   NULL haystack gives 0. */
static int CountOf(const char *hay, const char *needle) {
    int n = 0;
    for (const char *p = hay; p && (p = strstr(p, needle)) != NULL; p += strlen(needle)) ++n;
    return n;
}

static void WriteAnsiFile(const wchar_t *rel, const wchar_t *text) {
    /* The first call returns the size including the terminator; the file is then written without
       the terminator, using strlen. */
    int n = WideCharToMultiByte(CP_ACP, 0, text, -1, NULL, 0, NULL, NULL);
    char *buf = malloc((size_t)n);
    WideCharToMultiByte(CP_ACP, 0, text, -1, buf, n, NULL, NULL);
    WriteBytes(rel, buf, strlen(buf));
    free(buf);
}

/* Creates only the immediate parent folder of the destination, which is enough for "mods\x" and
   for files placed at the top of the plug-in folder. */
static void CopyFake(const wchar_t *name, const wchar_t *rel) {
    wchar_t from[MAX_PATH], to[MAX_PATH];
    swprintf(from, MAX_PATH, L"%ls%ls", gFakeDir, name);
    swprintf(to, MAX_PATH, L"%ls%ls", gPluginDir, rel);
    wchar_t dir[MAX_PATH];
    wcscpy(dir, to);
    PathRemoveFileSpecW(dir);
    CreateDirectoryW(dir, NULL);
    CHECK(CopyFileW(from, to, FALSE));
}

/* Calls slot 9 with a command file; returns the result and leaves the code in *code. */
static int Invoke(const wchar_t *cmdRel, int *code) {
    InvokeMethod method;
    memset(&method, 0, sizeof(method));
    /* Fills hostData with 0x5A so the check after the hand-back can see that the host's bytes come
       back unchanged. */
    memset(method.hostData, 0x5A, sizeof(method.hostData));
    swprintf(method.szCmdXmlInfo, 260, L"%ls%ls", gPluginDir, cmdRel);
    InvokeResult result;
    memset(&result, 0, sizeof(result));
    /* Clears any leftover signal, so the next WaitHandBack waits for this run's own hand-back. */
    ResetEvent(gHandBack);
    int r = ((SlotRemote)Vtable()[ZEL_SLOT_REMOTE_INVOKE])(gObject, &gTable, &method, &result);
    *code = result.resultCode;
    /* The caller's record gets the code only. */
    CHECK(result.szResultXmlPath[0] == 0 && result.reserved[0] == 0);
    /* Across the probes, the result is 0 when a run is accepted, -1 when a check is already
       running, and 1 when the command names no module. */
    return r;
}

/* Waits for the hand-back, then for the run's own end: its flags clear and, for a repair, the host
   hears notify 4 right after the hand-back (notifies: how many notifications the run sends). */
static int WaitHandBack(int notifies) {
    /* Waits up to 60 s for the hand-back, then polls every 5 ms, about 20 s at most, first for the
       busy state to clear and then for the expected number of notifications; only the event wait
       decides the return value, and a poll that times out is caught by the later CHECKs. */
    int ok = WaitForSingleObject(gHandBack, 60000) == WAIT_OBJECT_0;
    for (int i = 0; i < 4000 && CallV(ZEL_SLOT_GET_BUSY_STATE) != 0; ++i) Sleep(5);
    for (int i = 0; i < 4000 && *(volatile int *)&gNotifyCount < notifies; ++i) Sleep(5);
    return ok;
}

static void ExpectNotify34(void) {
    /* Each check or repair run must send exactly codes 3 then 4; the count is reset for the next
       run. */
    CHECK(gNotifyCount == 2 && gNotify[0] == 3 && gNotify[1] == 4);
    gNotifyCount = 0;
}

/* Installs the fake modules and a catalogue whose items cover each case the report is expected to
   handle: an item with no dllname, a missing module, a failing check, a missing release function,
   and items that carry repair modules. */
static void SetUpRunFiles(void) {
    CopyFake(L"probe_check.dll", L"mods\\probe_check.dll");
    CopyFake(L"probe_fix.dll", L"mods\\probe_fix.dll");
    CopyFake(L"probe_remote.dll", L"mods\\probe_remote.dll");
    CopyFake(L"probe_com.dll", L"SnvoCOM.dll");
    /* Set here because the plug-in folder is only known at run time; ProbeGetPluginInfo returns
       this path. */
    swprintf(gHardwareModule, MAX_PATH, L"%lsmods\\probe_check.dll", gPluginDir);
    WriteAnsiFile(
        L"common\\config\\funs.xml",
        L"<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<Functions>\n"
        L" <Catalog id=\"002\" name=\"硬件\" default=\"1\">\n"
        L"  <item id=\"002002\" name=\"异常设备\" funcname=\"CheckDevices\" releasefunc=\"ReleaseDevices\" />\n"
        L" </Catalog>\n"
        L" <Catalog id=\"003\" name=\"软件\">\n"
        L"  <item id=\"003001\" name=\"已装软件\" dllname=\"mods\\probe_check.dll\" funcname=\"CheckSoft\" "
        L"releasefunc=\"ReleaseSoft\" />\n"
        L" </Catalog>\n"
        L" <Catalog id=\"005\" name=\"安全\">\n"
        L"  <item id=\"005001\" name=\"安全配置\" dllname=\"mods\\probe_check.dll\" funcname=\"CheckSecurityConfig\" "
        L"releasefunc=\"ReleaseSecurityConfig\" />\n"
        L"  <item id=\"005002\" name=\"补丁\" dllname=\"mods\\missing.dll\" funcname=\"CheckSoft\" "
        L"releasefunc=\"ReleaseSoft\" />\n"
        L"  <item id=\"005003\" name=\"共享\" dllname=\"mods\\probe_check.dll\" funcname=\"CheckFail\" "
        L"releasefunc=\"ReleaseSoft\" />\n"
        L"  <item id=\"005004\" name=\"进程\" dllname=\"mods\\probe_check.dll\" funcname=\"CheckSoft\" "
        L"releasefunc=\"ReleaseSoft\" resolutiondll=\"mods\\probe_fix.dll\" resolutionfunc=\"FixItemByName\" />\n"
        L"  <item id=\"005008\" name=\"木马\" dllname=\"mods\\probe_check.dll\" funcname=\"CheckTrojan\" "
        L"releasefunc=\"ReleaseTrojan\" />\n"
        L" </Catalog>\n"
        L" <Catalog id=\"006\" name=\"性能\">\n"
        L"  <item id=\"006001\" name=\"磁盘\" dllname=\"mods\\probe_check.dll\" funcname=\"CheckDisks\" "
        L"releasefunc=\"ReleaseDisks\" />\n"
        L"  <item id=\"006002\" name=\"进程占用\" dllname=\"mods\\probe_check.dll\" funcname=\"CheckProcs\" "
        L"releasefunc=\"ReleaseProcs\" />\n"
        L"  <item id=\"006003\" name=\"注册表\" dllname=\"mods\\probe_check.dll\" funcname=\"CheckSoft\" "
        L"releasefunc=\"ReleaseSoft\" resolutiondll=\"mods\\probe_fix.dll\" />\n"
        L"  <item id=\"006004\" name=\"垃圾\" dllname=\"mods\\probe_check.dll\" funcname=\"CheckJunk\" "
        L"releasefunc=\"ReleaseJunk\" resolutiondll=\"mods\\probe_fix.dll\" />\n"
        L"  <item id=\"006005\" name=\"启动项\" dllname=\"mods\\probe_check.dll\" funcname=\"CheckStartup\" "
        L"releasefunc=\"ReleaseStartup\" />\n"
        L"  <item id=\"006006\" name=\"无释放\" dllname=\"mods\\probe_check.dll\" funcname=\"CheckNoRelease\" "
        L"releasefunc=\"Nope\" />\n"
        L"  <item id=\"006099\" name=\"未知\" dllname=\"mods\\probe_check.dll\" funcname=\"CheckNoRelease\" "
        L"releasefunc=\"ReleaseSoft\" />\n"
        L" </Catalog>\n</Functions>\n");
    /* Replaces the short Resource.ini from wmain with the full set of format strings; for example,
       SurveyChk with 4, 58 and 10 yields the ErrMsg text checked at the end of the first run. */
    WriteUtf16(
        L"common\\config\\Resource.ini",
        L"[SnvoMain]\r\nPluginName=探针插件\r\nHit=probe\r\nSecurity=安全\r\n"
        L"SurveyChk=checked %d categories, %d items, %d problems\r\n"
        L"HardChk=硬件检查\r\nAbnormalityFixture=异常设备\r\nCountOfAbnormality=%d abnormal\r\n"
        L"CountOfTrojan=%d trojans, %d cleared\r\nTotalofDisk=%I64dG total, %I64dG free\r\n"
        L"UsedCpu=%d processes use %d%%\r\nCountOfSysTrash=%d files, %I64d KB\r\nCountOfSysTrash1=%d junk files\r\n"
        L"InstalledFirewall=FW installed;\r\nStartedFirewall=FW on;\r\nClosedFirewall=FW off;\r\n"
        L"InstalledAV=AV installed;\r\nStartedAV=AV on;\r\nClosedAV=AV off;\r\n"
        L"JunkCleaned=共清理 %I64d 个系统垃圾文件，共释放 %I64d M 磁盘空间。\r\n"
        L"RepairSuccess=repaired\r\nNoDealOption=nothing to do\r\nRepairFailed=failed\r\n");
    /* Names mods\probe_remote.dll under the [_op] section, the module the delegated operation
       probe expects to be reached. */
    WriteAnsiFile(L"common\\config\\revezez.ini", L"[_op]\r\nname=mods\\probe_remote.dll\r\n");
}

/* A check run whose caller is not "orv"; its report is expected in the ANSI code page at
   rmresult\Sanovo.xml. */
static void ProbeCheckRunOtherCaller(void) {
    WriteAnsiFile(
        L"cmd\\check.xml",
        L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SnvoCmd version=\"1.0\" name=\"probe_chk\">\n"
        L" <Command value=\"check\" caller=\"probe\"/>\n"
        L" <PID id=\"002\"/>\n <PID id=\"003\"><CID id=\"003001\"/></PID>\n"
        L" <PID id=\"005\"><CID id=\"005001\"/><CID id=\"005002\"/><CID id=\"005003\"/><CID id=\"005008\"/></PID>\n"
        L" <PID id=\"006\"><CID id=\"006001\"/><CID id=\"006002\"/><CID id=\"006004\"/><CID id=\"006005\"/>"
        L"<CID id=\"006006\"/><CID id=\"006099\"/></PID>\n</SnvoCmd>\n");
    int code = 0;
    gNotifyCount = 0;
    CHECK(Invoke(L"cmd\\check.xml", &code) == 0);
    CHECK(code == ZEL_INVOKE_ACCEPTED);
    /* A second command while the run holds the checking flag is refused. */
    int code2 = 0;
    /* Issued immediately, while the first run still holds the checking flag, so it must be refused
       without a second hand-back. */
    CHECK(Invoke(L"cmd\\check.xml", &code2) == -1);
    CHECK(code2 == ZEL_INVOKE_REFUSED);
    CHECK(WaitHandBack(2));
    CHECK(gHandBacks == 1);
    ExpectNotify34();

    wchar_t expectXml[MAX_PATH], expectDir[MAX_PATH];
    /* The HTML path handed back is the rmresult folder itself, while the XML path names the file
       inside it. */
    swprintf(expectDir, MAX_PATH, L"%lsrmresult", gPluginDir);
    swprintf(expectXml, MAX_PATH, L"%lsrmresult\\Sanovo.xml", gPluginDir);
    CHECK(_wcsicmp(gResult.szResultXmlPath, expectXml) == 0);
    CHECK(_wcsicmp(gResult.szResultHtmlPath, expectDir) == 0);
    CHECK(gResult.resultCode == 8);
    /* The method handed back still carries the 0x5A fill, checked at its first byte and at index
       1115. */
    CHECK(gResultMethod.hostData[0] == 0x5A && gResultMethod.hostData[1115] == 0x5A);

    char *xml = ReadAll(expectXml, NULL);
    CHECK(xml != NULL);
    /* The copy for another caller stays in the ANSI code page. */
    CHECK(Contains(xml, "encoding=\"gb2312\"") && Contains(xml, "standalone=\"yes\""));
    CHECK(Contains(xml, "<Report version=\"1.1\" orifile=\""));
    CHECK(Contains(xml, "succeed=\"9\" failed=\"3\""));
    CHECK(Before(xml, "<Hardware", "<Software") && Before(xml, "<Software", "<Security") &&
          Before(xml, "<Security", "<Performance") && Before(xml, "<Performance", "<ReportInfo") &&
          Before(xml, "<ReportInfo", "<Result"));
    /* 002002: only flagged devices, numbered from 0; from the module the host pointed at. */
    CHECK(Contains(xml, A(L"<HardwareDriverError name=\"异常设备\" id=\"002002\" totalchecked=\"3\" result=\"0\"")));
    /* Only flagged devices appear, and they keep their source indices, so Device 0 and Device 2
       are present while Device 1 is not. */
    CHECK(Contains(xml, "name=\"Device 0\"") && !Contains(xml, "name=\"Device 1\"") &&
          Contains(xml, "name=\"Device 2\""));
    CHECK(Contains(xml, "desc=\"2 abnormal\" value=\"2\""));
    /* 003001: a field without terminator is cut at its width. */
    {
        /* The fake module supplies a field with no terminator; the report must hold exactly 261
           'Z' characters, that field's width. */
        char zs[300];
        memset(zs, 'Z', 261);
        zs[261] = 0;
        char attr[320];
        snprintf(attr, sizeof attr, "company=\"%s\"", zs);
        CHECK(Contains(xml, attr));
    }
    /* Failed check: written with result 1; missing module and missing release: nothing. */
    CHECK(Contains(xml, "id=\"005003\" totalchecked=\"0\" result=\"1\""));
    /* Items whose module or release function is missing, and item 006099, must leave no trace in
       the report. */
    CHECK(!Contains(xml, "id=\"005002\"") && !Contains(xml, "id=\"006006\"") && !Contains(xml, "id=\"006099\""));
    CHECK(Contains(xml, "desc=\"3 trojans, 2 cleared\" value=\"2\""));
    /* 005001: the description from the state bits, its last ";" dropped, and the four flags. */
    CHECK(Contains(xml,
                   "desc=\"FW installed;FW on;AV installed;AV off\" antivirus=\"true\" antivirusrun=\"false\" "
                   "firewall=\"true\" firewallrun=\"true\""));
    CHECK(Contains(
        xml,
        "name=\"Toolbox\" status=\"\" proposal=\"\" type=\"ToolSoft\" innertype=\"2\" innerstatus=\"0\" fixed=\"0\""));
    CHECK(Contains(xml, "desc=\"3G total, 1G free\" space=\"3G\" free=\"1G\""));
    CHECK(Contains(xml, "desc=\"3 processes use 7%\" process=\"4\" cpu=\"7\""));
    CHECK(Contains(xml, "name=\"param=1128\""));
    CHECK(Contains(xml, "files=\"3\"") && Contains(xml, "space=\"3075\" per=\"KB\""));
    CHECK(Contains(xml, "-systrash.xml\" totalchecked=\"3\""));
    /* ReportInfo: four categories; 58 items and 10 problems over all rows. */
    CHECK(Contains(xml, "category=\"4\" items=\"58\" err=\"10\" noerr=\"48\""));
    CHECK(Contains(xml, "<Result id=\"99999\" cmdName=\"SanovoCheck\" DateTime=\""));
    CHECK(Contains(xml, "nResult=\"0\" ErrMsg=\"checked 4 categories, 58 items, 10 problems\" status=\"0\""));

    /* The junk-file report beside it, reached through the xml attribute. */
    {
        /* Finds the junk report's name by walking back from "-systrash.xml" to the opening quote,
           then copies the name plus the 13 characters of that suffix; the 40-character limit keeps
           the copy, at most 53 bytes, inside name[64] with its terminator. */
        const char *at = strstr(xml ? xml : "", "-systrash.xml");
        const char *start = at;
        while (start && start > xml && start[-1] != '"') --start;
        char name[64] = {0};
        if (at && at - start < 40) memcpy(name, start, (size_t)(at - start) + 13);
        wchar_t rel[MAX_PATH];
        swprintf(rel, MAX_PATH, L"common\\Reports\\%hs", name);
        char *junk = ReadRel(rel);
        CHECK(junk != NULL);
        CHECK(CountOf(junk, "<Item ") == 3 && Contains(junk, "desc=\"3 junk files\" value=\"3\""));
        CHECK(Contains(junk, "size=\"3145728\""));
        free(junk);
    }

    /* After this first run the index holds one entry, and the junk report is not indexed. */
    char *index = ReadRel(L"common\\Reports\\Reports.ini");
    CHECK(Contains(index, "count=1") && Contains(index, "flag0=0") &&
          Contains(index, "desc0=checked 4 categories, 58 items, 10 problems"));
    CHECK(!Contains(index, "systrash"));
    char *last = ReadRel(L"common\\Reports\\lastcheck.ini");
    /* The profile functions may write the file in UTF-16; compare in either form. */
    if (last && (unsigned char)last[0] == 0xFF) {
        /* Re-reads the file with its size, skips the two-byte mark and converts (n - 2) / 2 UTF-16
           units; for example, a 202-byte file yields 100 units. */
        size_t n = 0;
        free(last);
        wchar_t path[MAX_PATH];
        swprintf(path, MAX_PATH, L"%lscommon\\Reports\\lastcheck.ini", gPluginDir);
        char *raw = ReadAll(path, &n);
        last = calloc(1, n);
        WideCharToMultiByte(CP_ACP, 0, (wchar_t *)(raw + 2), (int)(n - 2) / 2, last, (int)n, NULL, NULL);
        free(raw);
    }
    CHECK(Contains(last, "TotalChecked=58") && Contains(last, "TotalErr=10") && Contains(last, "TotalOK=48"));
    CHECK(Contains(last, "TotalFixed=2") && Contains(last, "ReportFile=") && Contains(last, "time="));

    char *calls = ReadRel(L"mods\\calls.log");
    /* The startup check receives param=1128, the same value the report's entry name at 419
       carries. */
    CHECK(Contains(calls, "check CheckSoft param=0 progress=0") && Contains(calls, "check CheckStartup param=1128"));
    CHECK(CountOf(calls, "release ReleaseSoft") == 2 && CountOf(calls, "release ReleaseJunk") == 1);
    /* The item whose release function is missing must never have its check function called. */
    CHECK(!Contains(calls, "check CheckNoRelease"));
    char *log = ReadRel(L"log\\snvomain.log");
    CHECK(Contains(log, "ZEL_RemoteInvokeEx is being called (lpInvokeMethod->szCmdXmlInfo="));
    CHECK(Contains(log, "CMD mode is Check.") &&
          Contains(log, "Another checking is in progress, so return immediately."));
    CHECK(Contains(log, "About to start a new checking (") &&
          Contains(log, A(L"About to check (name:启动项 id:006005)...")));
    CHECK(Contains(log, A(L"check this item(name:启动项 id:006005) completed.")));
    CHECK(Contains(log, "About to call pfnSetRemoteResult (lpInvokeResult.szResultXmlPath=") &&
          Contains(log, "pfnSetRemoteResult returns.") && Contains(log, "All checking completed."));
    free(xml);
    free(index);
    free(last);
    free(calls);
    free(log);
}

/* An "orv" caller, with its PID nested inside Command; the report must be UTF-16 with a byte-order
   mark and a UTF-16 declaration. */
static void ProbeCheckRunOrvCaller(void) {
    WriteAnsiFile(
        L"cmd\\orv.xml",
        L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<orv version=\"1.0\" name=\"probe_chk\">\n"
        L" <Command value=\"CHECK\" caller=\"ORV\"><PID id=\"003\"><CID id=\"003001\"/></PID></Command>\n</orv>\n");
    int code = 0;
    gNotifyCount = 0;
    CHECK(Invoke(L"cmd\\orv.xml", &code) == 0 && code == ZEL_INVOKE_ACCEPTED);
    CHECK(WaitHandBack(2));
    ExpectNotify34();
    size_t n = 0;
    char *xml = ReadAll(gResult.szResultXmlPath, &n);
    CHECK(xml && n > 4 && (unsigned char)xml[0] == 0xFF && (unsigned char)xml[1] == 0xFE);
    const wchar_t *decl = L"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\" ?>";
    /* Compares the declaration's bytes starting right after the byte-order mark. */
    CHECK(xml && memcmp(xml + 2, decl, wcslen(decl) * 2) == 0);
    CHECK(xml && wcsstr((wchar_t *)(xml + 2), L"id=\"003001\"") != NULL);
    /* Two runs, two index entries. */
    char *index = ReadRel(L"common\\Reports\\Reports.ini");
    CHECK(Contains(index, "count=2"));
    free(index);
    free(xml);
}

/* An <Operation> command is delegated to the fake remote module, which writes the report and sets
   status 12; no notifications are expected and no index entry is added. */
static void ProbeDelegatedOperation(void) {
    WriteAnsiFile(L"cmd\\op.xml", L"<?xml version=\"1.0\"?>\n<Operation name=\"probe_x_op\"/>\n");
    int code = 0;
    gNotifyCount = 0;
    int before = gHandBacks;
    CHECK(Invoke(L"cmd\\op.xml", &code) == 0 && code == ZEL_INVOKE_ACCEPTED);
    /* Zero, because a delegated operation sends no notifications. */
    CHECK(WaitHandBack(0));
    CHECK(gHandBacks == before + 1);
    CHECK(gResult.resultCode == 12); /* the module's status */
    char *xml = ReadAll(gResult.szResultXmlPath, NULL);
    CHECK(Contains(xml, "<Operation done=\"1\" />"));
    char *index = ReadRel(L"common\\Reports\\Reports.ini");
    CHECK(Contains(index, "count=2")); /* not indexed */
    char *calls = ReadRel(L"mods\\calls.log");
    CHECK(Contains(calls, "remote cmd="));
    CHECK(gNotifyCount == 0);
    /* The operation's thread logs its end after the hand-back returns. */
    char *log = NULL;
    /* The log's final line is written after the hand-back returns, so the log is polled every 5 ms
       for up to about 20 s; free(NULL) on the first pass does nothing. */
    for (int i = 0; i < 4000; ++i) {
        free(log);
        log = ReadRel(L"log\\snvomain.log");
        if (Contains(log, "All operations completed.")) break;
        Sleep(5);
    }
    CHECK(Contains(log, "ZEL_RemoteInvoke is being called (lpInvokeMethod->szCmdXmlInfo=") &&
          Contains(log, "About to start a new operation (") && Contains(log, "All operations completed."));
    free(xml);
    free(index);
    free(calls);
    free(log);

    /* A command whose name leads to no module is refused with result 1. */
    WriteAnsiFile(L"cmd\\bad.xml", L"<?xml version=\"1.0\"?>\n<Operation name=\"nounderscore\"/>\n");
    /* A name that leads to no module is refused at once, with result 1 and no hand-back. */
    CHECK(Invoke(L"cmd\\bad.xml", &code) == 1 && code == ZEL_INVOKE_REFUSED);
    /* The next check hands back the remote status reset to 8. */
}

static void ProbeRepairs(void) {
    /* An "orv" item repair: PIDs in command order, the last item deciding the outcome. */
    WriteAnsiFile(L"cmd\\fix.xml",
                  L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<orv version=\"1.0\" name=\"probe_fix\">\n"
                  L" <Command value=\"repair\" caller=\"orv\">\n"
                  L"  <PID id=\"006004\"><CID id=\"1\" Name=\"anything\"/></PID>\n"
                  L"  <PID id=\"009999\"><CID id=\"1\" Name=\"ok-unknown\"/></PID>\n"
                  L"  <PID id=\"006003\"/>\n"
                  L"  <PID id=\"005004\"><CID id=\"1\" Name=\"ok-first\" DisplayName=\"ok-shown\"/><CID id=\"2\" "
                  L"Name=\"bad-second\"/>"
                  L"<CID id=\"3\" Name=\"none-third\"/></PID>\n"
                  L" </Command>\n</orv>\n");
    int code = 0;
    gNotifyCount = 0;
    /* The orv repair's report goes to orvresult\repairreport.xml, and the hand-back code must be
       2. */
    CHECK(Invoke(L"cmd\\fix.xml", &code) == 0 && code == ZEL_INVOKE_ACCEPTED);
    CHECK(WaitHandBack(2));
    ExpectNotify34();
    CHECK(gResult.resultCode == 2);
    wchar_t expectXml[MAX_PATH];
    swprintf(expectXml, MAX_PATH, L"%lsorvresult\\repairreport.xml", gPluginDir);
    CHECK(_wcsicmp(gResult.szResultXmlPath, expectXml) == 0);
    size_t n = 0;
    char *raw = ReadAll(expectXml, &n);
    CHECK(raw && (unsigned char)raw[0] == 0xFF && (unsigned char)raw[1] == 0xFE);
    /* The buffer allows two bytes per input byte for the ANSI form; conversion again skips the
       mark and uses (n - 2) / 2 units. */
    char *xml = calloc(1, n * 2 + 2);
    if (raw) WideCharToMultiByte(CP_ACP, 0, (wchar_t *)(raw + 2), (int)(n - 2) / 2, xml, (int)n * 2, NULL, NULL);
    CHECK(Contains(xml, "encoding=\"UTF-16\""));
    CHECK(Contains(xml, "<RepairReport version=\"1.1\">"));
    CHECK(Before(xml, "<PID id=\"006004\"", "<PID id=\"006003\"") &&
          Before(xml, "<PID id=\"006003\"", "<PID id=\"005004\""));
    /* The unknown check 009999 is dropped, while 006003, listed without CIDs, is written as an
       empty PID. */
    CHECK(!Contains(xml, "009999"));
    CHECK(Contains(xml, "<PID id=\"006003\" />"));
    /* The junk item's name is the JunkCleaned format filled with 3 files and 3 M. */
    CHECK(Contains(xml, A(L"name=\"共清理 3 个系统垃圾文件，共释放 3 M 磁盘空间。\" result=\"0\"")));
    /* Item results follow the fake names: ok 0, bad 2, none 1. The reported name is DisplayName
       when one is given, and that is also the name passed to the fix function, as 580 checks. */
    CHECK(Before(xml, "name=\"ok-shown\" result=\"0\"", "name=\"bad-second\" result=\"2\"") &&
          Before(xml, "name=\"bad-second\" result=\"2\"", "name=\"none-third\" result=\"1\""));
    CHECK(Contains(xml, "<Result id=\"99999\" cmdName=\"SanovoRepair\" DateTime=\""));
    /* The last item, none-third with result 1, decides the outcome: nResult 3 with the
       NoDealOption text. */
    CHECK(Contains(xml, "nResult=\"3\" ErrMsg=\"nothing to do\" status=\"0\""));
    char *calls = ReadRel(L"mods\\calls.log");
    /* The junk repair reruns its check with param 0 and no progress callback. */
    CHECK(Contains(calls, "fix ok-shown") && Contains(calls, "check CheckJunk param=0 progress=null"));
    char *log = ReadRel(L"log\\snvomain.log");
    CHECK(Contains(log, "CMD mode is Repair.") && Contains(log, A(L"Orv 系统垃圾清理 LoadLibrary Success.")));
    free(raw);
    free(xml);
    free(calls);
    free(log);

    /* Another caller: the repair library receives the command string. */
    WriteAnsiFile(L"cmd\\libfix.xml",
                  L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SnvoCmd version=\"1.0\" name=\"probe_fix\">\n"
                  L" <Command value=\"repair\" caller=\"console\"/>\n"
                  L" <PID id=\"005004\"><CID id=\"1\"/><CID id=\"2\"/></PID>\n <PID id=\"006003\"/>\n</SnvoCmd>\n");
    gNotifyCount = 0;
    /* A console caller: the repair library, copied as SnvoCOM.dll into the plug-in folder,
       receives the command string built from the PIDs and CIDs, and the result lands at
       rmresult\Sanovo.xml. */
    CHECK(Invoke(L"cmd\\libfix.xml", &code) == 0 && code == ZEL_INVOKE_ACCEPTED);
    CHECK(WaitHandBack(2));
    ExpectNotify34();
    CHECK(gResult.resultCode == 2);
    wchar_t libXml[MAX_PATH];
    swprintf(libXml, MAX_PATH, L"%lsrmresult\\Sanovo.xml", gPluginDir);
    CHECK(_wcsicmp(gResult.szResultXmlPath, libXml) == 0);
    calls = ReadRel(L"calls.log"); /* the library lives in the plug-in folder itself */
    CHECK(Contains(calls, "library cmd=005004-1-2/006003/"));
    log = ReadRel(L"log\\snvomain.log");
    CHECK(Contains(log, "repair cmd string=005004-1-2/006003/."));
    CHECK(Contains(log, "About to call pfnSetRemoteResult (lpInvokeResult.szResultXmlPath=") && Contains(log, ")..."));
    free(calls);
    free(log);
}

static void ProbeRuns(void) {
    /* An auto-reset event, so each hand-back releases exactly one wait. */
    gHandBack = CreateEventW(NULL, FALSE, FALSE, NULL);
    memset(&gTable, 0, sizeof(gTable));
    gTable.pfnSetRemoteResult = ProbeSetRemoteResult;
    gTable.pfnGetPluginInfo = ProbeGetPluginInfo;
    /* The runs share files and depend on order: the index count goes from 1 to 2 across the two
       checks and must stay at 2 after the delegated operation. */
    SetUpRunFiles();
    ProbeCheckRunOtherCaller();
    ProbeCheckRunOrvCaller();
    ProbeDelegatedOperation();
    ProbeRepairs();
}

int wmain(int argc, wchar_t **argv) {
    if (argc < 3) {
        printf("usage: probe_host <plugin dir> <fakes dir>\n");
        return 2;
    }
    /* Both folders come back ending in a backslash, ready for file names to be appended. */
    ToWindowsPath(argv[1], gBuiltDir);
    ToWindowsPath(argv[2], gFakeDir);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    /* A folder of this run's own: process numbers repeat (a fresh Wine prefix starts them low
       again), and a folder left by an earlier run would carry its reports into this one. */
    for (unsigned n = 0;; ++n) {
        swprintf(gPluginDir, MAX_PATH, L"%lsprobe_%lu_%u\\", temp, GetCurrentProcessId(), n);
        if (CreateDirectoryW(gPluginDir, NULL) || GetLastError() != ERROR_ALREADY_EXISTS || n > 1000) break;
    }
    wchar_t from[MAX_PATH], to[MAX_PATH];
    swprintf(from, MAX_PATH, L"%lsSnvoMain.dll", gBuiltDir);
    swprintf(to, MAX_PATH, L"%lsSnvoMain.dll", gPluginDir);
    if (!CopyFileW(from, to, FALSE)) {
        printf("cannot copy the plug-in\n");
        return 2;
    }
    /* A minimal resource file, so Initialize can report the plug-in name; SetUpRunFiles later
       replaces it with the full set. */
    WriteUtf16(L"common\\config\\Resource.ini",
               L"[SnvoMain]\r\nPluginName=探针插件\r\nHit=probe\r\n"
               L"SurveyChk=checked %d categories, %d items, %d problems\r\n");

    /* Plants hwnd = 99 before loading, so the check at 657 proves the plug-in resets it to 0; the
       0xFFFF default in ReadMrnsnvo makes absent values fail that check too. */
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\mrnsnvo", L"hwnd", REG_DWORD, &(DWORD){99}, 4);
    HMODULE plugin = LoadLibraryW(to);
    CHECK(plugin != NULL);
    if (!plugin) return 1;
    /* Cast through void * to turn the FARPROC into the export's own function type. */
    GetZelExportObjectFn get = (GetZelExportObjectFn)(void *)GetProcAddress(plugin, "GetZelExportObject");
    CHECK(get != NULL);
    gObject = get ? get() : NULL;
    CHECK(gObject != NULL);
    if (!gObject) return 1;
    CHECK(ReadMrnsnvo(L"hwnd") == 0 && ReadMrnsnvo(L"report_hwnd") == 0 && ReadMrnsnvo(L"Repairing") == 0);

    ProbeHostInterface();
    ProbeRuns();

    FreeLibrary(plugin);
    printf("%d passed, %d failed\n", gPassed, gFailed);
    /* The exit code is 1 when any CHECK failed and 0 otherwise; 2 was used earlier for setup
       errors. */
    return gFailed ? 1 : 0;
}
