/* A host in which another plug-in got there first: before it loads SnvoMain.dll it has loaded
 * DLLs named like the common MinGW C++ runtime (libstdc++-6.dll, libgcc_s_dw2-1.dll,
 * libwinpthread-1.dll) from a folder of their own, exporting none of the runtime. Windows binds a
 * later import of such a name to the DLL already loaded, whatever its folder; our modules must
 * not be among those imports. It then runs one item of every check module through
 * ZEL_RemoteInvoke, with one catalogue entry pointed at a module whose check throws, and calls
 * that module's repair with a record whose repair throws.
 *
 *   foreign_runtime_host <built plug-in folder> <folder of the foreign DLLs> <throwing module>
 */
#include "SnvoRepairModule.h"
#include "ZelPlugin.h"
#include "HostTree.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static int gPassed, gFailed;
#define CHECK(cond)                                                  \
    do {                                                             \
        if (cond) {                                                  \
            ++gPassed;                                               \
        } else {                                                     \
            ++gFailed;                                               \
            printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond); \
            fflush(stdout);                                          \
        }                                                            \
    } while (0)

static const wchar_t *const kForeignDlls[] = {L"libwinpthread-1.dll", L"libgcc_s_dw2-1.dll", L"libstdc++-6.dll"};
#define FOREIGN_COUNT (sizeof(kForeignDlls) / sizeof(kForeignDlls[0]))

/* One item of each shipped check module, and 001002, whose catalogue entry is pointed at the
 * throwing module. */
static const char *const kModuleItems[] = {"001001", "002001", "003001", "004002", "005003", "006007"};
#define MODULE_ITEM_COUNT (sizeof(kModuleItems) / sizeof(kModuleItems[0]))

static wchar_t gPluginDir[MAX_PATH];
static wchar_t gHardwareModule[MAX_PATH];
static HANDLE gHandBack;
static InvokeResult gResult;

static void ToWindowsPath(const wchar_t *in, wchar_t *out, int folder) {
    if (in[0] == L'/')
        swprintf(out, MAX_PATH, L"Z:%ls", in);
    else
        wcsncpy(out, in, MAX_PATH - 1);
    for (wchar_t *p = out; *p; ++p)
        if (*p == L'/') *p = L'\\';
    size_t n = wcslen(out);
    if (folder && n && out[n - 1] != L'\\') wcscat(out, L"\\");
}

static char *ReadAll(const wchar_t *path, long *size) {
    FILE *f = _wfopen(path, L"rb");
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *data = malloc((size_t)n + 1);
    if (data && fread(data, 1, (size_t)n, f) != (size_t)n) {
        free(data);
        data = NULL;
    }
    fclose(f);
    if (data) data[n] = 0;
    if (size) *size = n;
    return data;
}

static int WriteAll(const wchar_t *path, const char *data, size_t n) {
    FILE *f = _wfopen(path, L"wb");
    if (!f) return 0;
    int ok = fwrite(data, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

/* The catalogue is in the ANSI code page; the attributes replaced are ASCII. */
static int PointItemAtThrowingModule(void) {
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%lscommon\\config\\funs.xml", gPluginDir);
    long n = 0;
    char *xml = ReadAll(path, &n);
    if (!xml) return 0;
    const char *from = "dllname=\"modules\\SnvoGeneral.dll\" funcname=\"Check001002\"";
    const char *to = "dllname=\"modules\\boundary_check.dll\" funcname=\"Check001002\"";
    char *at = strstr(xml, from);
    int ok = 0;
    if (at) {
        size_t head = (size_t)(at - xml), tail = (size_t)n - head - strlen(from);
        char *out = malloc((size_t)n + strlen(to) + 1);
        if (out) {
            memcpy(out, xml, head);
            memcpy(out + head, to, strlen(to));
            memcpy(out + head + strlen(to), at + strlen(from), tail);
            ok = WriteAll(path, out, head + strlen(to) + tail);
            free(out);
        }
    }
    free(xml);
    return ok;
}

/* ---- the host side -------------------------------------------------------------------------- */

static int __cdecl HostSetRemoteResult(InvokeMethod *method, InvokeResult *result) {
    (void)method;
    if (result) gResult = *result;
    SetEvent(gHandBack);
    return 0;
}

static int __cdecl HostGetPluginInfo(const wchar_t *id, ZelInstalledPlugin *info) {
    if (!id || !info || wcscmp(id, L"7C41D09E55B24F1A9E3B2D6F80A1C4E7") != 0) return 1;
    wcsncpy(info->mainFile, gHardwareModule, 259);
    return 0;
}

typedef int(__attribute__((thiscall)) * SlotP)(void *self, const void *arg);
typedef int(__attribute__((thiscall)) * SlotV)(void *self);

static void **Vtable(void *object) { return *(void ***)object; }

/* The item's element in the result report, up to the end of its tag. */
static int ItemResult(const char *xml, const char *id) {
    char key[32];
    snprintf(key, sizeof key, "id=\"%s\"", id);
    const char *at = strstr(xml, key);
    if (!at) return -1;
    const char *end = strchr(at, '>');
    const char *result = strstr(at, " result=\"");
    if (!end || !result || result > end) return -1;
    return atoi(result + 9);
}

static int ForeignDllsStillFirst(const wchar_t *foreignDir) {
    int ok = 1;
    for (size_t i = 0; i < FOREIGN_COUNT; ++i) {
        HMODULE m = GetModuleHandleW(kForeignDlls[i]);
        wchar_t path[MAX_PATH] = L"";
        if (m) GetModuleFileNameW(m, path, MAX_PATH);
        if (!m || _wcsnicmp(path, foreignDir, wcslen(foreignDir)) != 0 || !GetProcAddress(m, "ForeignRuntimeStub")) {
            printf("the foreign %ls is not the one loaded (%ls)\n", kForeignDlls[i], path);
            ok = 0;
        }
    }
    return ok;
}

/* Our runtime, from the plug-in folder: what the modules were bound to. */
static int OwnRuntimeFromPluginFolder(void) {
    static const wchar_t *const own[] = {L"snvo-winpthread.dll", L"snvo-gcc_s_dw2.dll", L"snvo-stdc++.dll"};
    int ok = 1;
    for (size_t i = 0; i < sizeof(own) / sizeof(own[0]); ++i) {
        HMODULE m = GetModuleHandleW(own[i]);
        wchar_t path[MAX_PATH] = L"";
        if (m) GetModuleFileNameW(m, path, MAX_PATH);
        if (!m || _wcsnicmp(path, gPluginDir, wcslen(gPluginDir)) != 0) {
            printf("%ls is not loaded from the plug-in folder (%ls)\n", own[i], path);
            ok = 0;
        }
    }
    return ok;
}

static void RepairThroughThrowingModule(void) {
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%lsmodules\\boundary_check.dll", gPluginDir);
    HMODULE m = LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    CHECK(m != NULL);
    if (!m) return;
    FixItemByNameFn fix = (FixItemByNameFn)(void *)GetProcAddress(m, "FixItemByName");
    CHECK(fix != NULL);
    if (fix) {
        SNVO_REPAIR_RECORD records[3];
        memset(records, 0, sizeof(records));
        const wchar_t *names[3] = {L"first", L"throw", L"last"};
        for (int i = 0; i < 3; ++i) {
            wcscpy(records[i].name, names[i]);
            records[i].result = -1;
            records[i].next = i < 2 ? &records[i + 1] : NULL;
        }
        /* The throwing record fails alone; the one after it is still repaired. */
        CHECK(fix(records) == 3);
        CHECK(records[0].result == SNVO_REPAIR_DONE);
        CHECK(records[1].result == SNVO_REPAIR_FAILED);
        CHECK(records[2].result == SNVO_REPAIR_DONE);
    }
    FreeLibrary(m);
}

int wmain(int argc, wchar_t **argv) {
    if (argc < 4) {
        printf("usage: foreign_runtime_host <built plug-in folder> <foreign DLL folder> <throwing module>\n");
        return 2;
    }
    wchar_t builtDir[MAX_PATH], foreignDir[MAX_PATH], throwing[MAX_PATH];
    ToWindowsPath(argv[1], builtDir, 1);
    ToWindowsPath(argv[2], foreignDir, 1);
    ToWindowsPath(argv[3], throwing, 0);

    /* The other plug-in's runtime, loaded first, by full path, in dependency order. */
    for (size_t i = 0; i < FOREIGN_COUNT; ++i) {
        wchar_t path[MAX_PATH];
        swprintf(path, MAX_PATH, L"%ls%ls", foreignDir, kForeignDlls[i]);
        if (!LoadLibraryW(path)) {
            printf("cannot load the foreign %ls (error %lu)\n", path, GetLastError());
            return 2;
        }
    }

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    for (unsigned n = 0;; ++n) {
        swprintf(gPluginDir, MAX_PATH, L"%lsforeign_%lu_%u\\", temp, GetCurrentProcessId(), n);
        if (GetFileAttributesW(gPluginDir) == INVALID_FILE_ATTRIBUTES || n > 1000) break;
    }
    wchar_t throwingCopy[MAX_PATH];
    swprintf(throwingCopy, MAX_PATH, L"%lsmodules\\boundary_check.dll", gPluginDir);
    if (!CopyTree(builtDir, gPluginDir, 1) || !CopyFileW(throwing, throwingCopy, FALSE) ||
        !PointItemAtThrowingModule()) {
        printf("cannot prepare the plug-in folder %ls\n", gPluginDir);
        return 2;
    }
    swprintf(gHardwareModule, MAX_PATH, L"%lsmodules\\SnvoHardware.dll", gPluginDir);

    wchar_t cmd[MAX_PATH];
    swprintf(cmd, MAX_PATH, L"%lsforeign_cmd.xml", gPluginDir);
    FILE *f = _wfopen(cmd, L"wb");
    if (!f) return 2;
    fprintf(f,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SnvoCmd version=\"1.0\" name=\"foreign_chk\">\n"
            " <Command value=\"check\" caller=\"foreign\"/>\n <PID id=\"001\"><CID id=\"001001\"/><CID "
            "id=\"001002\"/></PID>\n");
    for (size_t i = 1; i < MODULE_ITEM_COUNT; ++i)
        fprintf(f, " <PID id=\"%.3s\"><CID id=\"%s\"/></PID>\n", kModuleItems[i], kModuleItems[i]);
    fprintf(f, "</SnvoCmd>\n");
    fclose(f);

    wchar_t dll[MAX_PATH];
    swprintf(dll, MAX_PATH, L"%lsSnvoMain.dll", gPluginDir);
    HMODULE plugin = LoadLibraryW(dll);
    CHECK(plugin != NULL);
    if (!plugin) return 1;
    GetZelExportObjectFn get = (GetZelExportObjectFn)(void *)GetProcAddress(plugin, "GetZelExportObject");
    ZelRemoteInvokeFn invoke = (ZelRemoteInvokeFn)(void *)GetProcAddress(plugin, "ZEL_RemoteInvoke");
    void *object = get ? (void *)get() : NULL;
    CHECK(object != NULL && invoke != NULL);
    if (!object || !invoke) return 1;
    HelperFunctions table;
    memset(&table, 0, sizeof(table));
    table.pfnSetRemoteResult = HostSetRemoteResult;
    table.pfnGetPluginInfo = HostGetPluginInfo;
    PluginNameRecord name;
    memset(&name, 0, sizeof(name));
    ((SlotP)Vtable(object)[ZEL_SLOT_INITIALIZE])(object, &name);
    ((SlotP)Vtable(object)[ZEL_SLOT_SET_HELPER_FUNCTIONS])(object, &table);

    gHandBack = CreateEventW(NULL, FALSE, FALSE, NULL);
    InvokeMethod method;
    memset(&method, 0, sizeof(method));
    wcsncpy(method.szCmdXmlInfo, cmd, 259);
    InvokeResult accepted;
    memset(&accepted, 0, sizeof(accepted));
    CHECK(invoke(&method, &accepted) == 0 && accepted.resultCode == ZEL_INVOKE_ACCEPTED);
    CHECK(WaitForSingleObject(gHandBack, 120000) == WAIT_OBJECT_0);
    for (int i = 0; i < 2000 && ((SlotV)Vtable(object)[ZEL_SLOT_GET_BUSY_STATE])(object) != 0; ++i) Sleep(1);

    char *xml = ReadAll(gResult.szResultXmlPath, NULL);
    CHECK(xml != NULL);
    if (xml) {
        /* Each module loaded and its check ran: a module that cannot be loaded leaves its item out
           of the report. Whether the check found what it needs on this machine is not asked. */
        for (size_t i = 0; i < MODULE_ITEM_COUNT; ++i) {
            int r = ItemResult(xml, kModuleItems[i]);
            if (r < 0) printf("item %s is missing from the report\n", kModuleItems[i]);
            CHECK(r >= 0);
        }
        /* The throw came back as a failed item, with nothing handed out. */
        CHECK(strstr(xml, "id=\"001002\" totalchecked=\"0\" result=\"1\"") != NULL);
        free(xml);
    }
    CHECK(OwnRuntimeFromPluginFolder());
    CHECK(ForeignDllsStillFirst(foreignDir));
    RepairThroughThrowingModule();

    CloseRequest close = {0};
    ((SlotP)Vtable(object)[ZEL_SLOT_CLOSE_VIEWS])(object, &close);
    FreeLibrary(plugin);
    DeleteTree(gPluginDir);
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed ? 1 : 0;
}
