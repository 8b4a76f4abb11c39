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

static int gPassed, gFailed;
#define CHECK(cond)                                                         \
    do {                                                                    \
        if (cond) {                                                         \
            ++gPassed;                                                      \
        } else {                                                            \
            ++gFailed;                                                      \
            printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond);        \
        }                                                                   \
    } while (0)

typedef int(__attribute__((thiscall)) * SlotP)(void *self, void *arg);
typedef int(__attribute__((thiscall)) * SlotV)(void *self);
typedef int(__attribute__((thiscall)) * SlotU)(void *self, DWORD a);
typedef int(__attribute__((thiscall)) * SlotUUU)(void *self, DWORD a, DWORD b, DWORD c);
typedef int(__attribute__((thiscall)) * SlotRemote)(void *self, const HelperFunctions *, InvokeMethod *, InvokeResult *);
typedef void(__attribute__((thiscall)) * SlotNotify)(void *self, NotifyCallback cb);
typedef void(__attribute__((thiscall)) * SlotOpen)(void *self, DWORD reserved, const HelperFunctions *);

static void *gObject;
static void **Vtable(void) { return *(void ***)gObject; }
static int CallP(int slot, void *arg) { return ((SlotP)Vtable()[slot])(gObject, arg); }
static int CallV(int slot) { return ((SlotV)Vtable()[slot])(gObject); }

static wchar_t gPluginDir[MAX_PATH];
static wchar_t gFakeDir[MAX_PATH];
static wchar_t gBuiltDir[MAX_PATH];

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

static void WriteBytes(const wchar_t *rel, const void *data, size_t size) {
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls%ls", gPluginDir, rel);
    wchar_t dir[MAX_PATH];
    wcscpy(dir, path);
    PathRemoveFileSpecW(dir);
    for (wchar_t *p = dir + 3; *p; ++p)
        if (*p == L'\\') {
            *p = 0;
            CreateDirectoryW(dir, NULL);
            *p = L'\\';
        }
    CreateDirectoryW(dir, NULL);
    FILE *f = _wfopen(path, L"wb");
    if (!f) return;
    fwrite(data, 1, size, f);
    fclose(f);
}

static void WriteUtf16(const wchar_t *rel, const wchar_t *text) {
    size_t n = wcslen(text);
    unsigned char *buf = malloc(2 + n * 2);
    buf[0] = 0xFF;
    buf[1] = 0xFE;
    memcpy(buf + 2, text, n * 2);
    WriteBytes(rel, buf, 2 + n * 2);
    free(buf);
}

static DWORD ReadMrnsnvo(const wchar_t *name) {
    DWORD v = 0xFFFF, size = sizeof(v);
    RegGetValueW(HKEY_CURRENT_USER, L"Software\\mrnsnvo", name, RRF_RT_REG_DWORD, NULL, &v, &size);
    return v;
}

static int gNotify[16], gNotifyCount;
static void __cdecl OnNotify(int code) {
    if (gNotifyCount < 16) gNotify[gNotifyCount++] = code;
}

static void ProbeHostInterface(void) {
    /* Slot 4: the six fixed texts and the integer, nothing beyond byte 1555. */
    unsigned char buf[sizeof(PluginInfo) + 8];
    memset(buf, 0xCD, sizeof(buf));
    CHECK(CallP(ZEL_SLOT_GET_PLUGIN_INFO, buf) == 0);
    PluginInfo *info = (PluginInfo *)buf;
    CHECK(wcscmp(info->name, L"name") == 0 && wcscmp(info->version, L"version") == 0);
    CHECK(wcscmp(info->desc, L"desc") == 0 && wcscmp(info->vendor, L"vendor") == 0);
    CHECK(wcscmp(info->url, L"url") == 0 && wcscmp(info->str, L"str") == 0);
    CHECK(*(int *)(buf + 1552) == 1);
    for (size_t i = 1556; i < sizeof(buf); ++i) CHECK(buf[i] == 0xCD);
    CHECK(CallP(ZEL_SLOT_GET_PLUGIN_INFO, NULL) == 1);

    /* Slot 1: the name from the probe's own string table. */
    PluginNameRecord name;
    memset(&name, 0, sizeof(name));
    CHECK(CallP(ZEL_SLOT_INITIALIZE, &name) == 0);
    CHECK(wcscmp(name.pluginName, L"探针插件") == 0);
    CHECK(CallP(ZEL_SLOT_INITIALIZE, NULL) == 1);

    /* Slots 2 and 3 take their arguments off the stack and answer 0. */
    CHECK(((SlotU)Vtable()[ZEL_SLOT_RESERVED_A])(gObject, 1) == 0);
    CHECK(((SlotUUU)Vtable()[ZEL_SLOT_RESERVED_B])(gObject, 1, 2, 3) == 0);

    /* Slot 5. */
    HelperFunctions table;
    memset(&table, 0, sizeof(table));
    CHECK(CallP(ZEL_SLOT_SET_HELPER_FUNCTIONS, NULL) == 1);
    CHECK(CallP(ZEL_SLOT_SET_HELPER_FUNCTIONS, &table) == 0);

    /* Slot 8. */
    RemotePagePath page;
    memset(&page, 0, sizeof(page));
    CHECK(CallP(ZEL_SLOT_GET_REMOTE_PAGE_PATH, &page) == 0);
    wchar_t expected[MAX_PATH];
    swprintf(expected, MAX_PATH, L"%lscommon\\html\\remotecheck", gPluginDir);
    CHECK(_wcsicmp(page.folder, expected) == 0);
    CHECK(wcscmp(page.fileName, L"Sanovo.htm") == 0);

    /* Slots 10, 7, 6, 11: idle, views, busy and close queries. */
    CHECK(CallV(ZEL_SLOT_GET_BUSY_STATE) == 0);
    ((SlotNotify)Vtable()[ZEL_SLOT_SET_NOTIFY_CALLBACK])(gObject, OnNotify);
    HWND host = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, NULL, NULL, NULL, NULL);
    ViewRequest view;
    memset(&view, 0, sizeof(view));
    view.kind = 1;
    view.parent = host;
    view.unused = 0x12345678;
    CHECK(CallP(ZEL_SLOT_SHOW_VIEW, &view) == 0);
    CHECK(view.view != NULL && view.height > 0 && view.unused == 0x12345678);
    HWND panel = view.view;
    view.view = NULL;
    CallP(ZEL_SLOT_SHOW_VIEW, &view);
    CHECK(view.view == panel);

    /* The main window opens behind the browser gate; Wine reports a recent browser. */
    ((SlotOpen)Vtable()[ZEL_SLOT_OPEN_MAIN_WINDOW])(gObject, 0, &table);
    CHECK(gNotifyCount == 1 && gNotify[0] == 1);
    CHECK(CallV(ZEL_SLOT_GET_BUSY_STATE) == 1);
    CloseRequest query = {1};
    CHECK(CallP(ZEL_SLOT_CLOSE_VIEWS, &query) == -1);
    CHECK(IsWindow(panel));
    CloseRequest close = {0};
    CHECK(CallP(ZEL_SLOT_CLOSE_VIEWS, &close) == 0);
    CHECK(!IsWindow(panel));
    CHECK(CallV(ZEL_SLOT_GET_BUSY_STATE) == 0);
    CHECK(CallP(ZEL_SLOT_CLOSE_VIEWS, &query) == 0);
    DestroyWindow(host);
}

int wmain(int argc, wchar_t **argv) {
    if (argc < 3) {
        printf("usage: probe_host <plugin dir> <fakes dir>\n");
        return 2;
    }
    ToWindowsPath(argv[1], gBuiltDir);
    ToWindowsPath(argv[2], gFakeDir);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    swprintf(gPluginDir, MAX_PATH, L"%lsprobe_%lu\\", temp, GetCurrentProcessId());
    CreateDirectoryW(gPluginDir, NULL);
    wchar_t from[MAX_PATH], to[MAX_PATH];
    swprintf(from, MAX_PATH, L"%lsSnvoMain.dll", gBuiltDir);
    swprintf(to, MAX_PATH, L"%lsSnvoMain.dll", gPluginDir);
    if (!CopyFileW(from, to, FALSE)) {
        printf("cannot copy the plug-in\n");
        return 2;
    }
    WriteUtf16(L"common\\config\\Resource.ini",
               L"[SnvoMain]\r\nPluginName=探针插件\r\nHit=probe\r\n"
               L"SurveyChk=checked %d categories, %d items, %d problems\r\n");

    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\mrnsnvo", L"hwnd", REG_DWORD, &(DWORD){99}, 4);
    HMODULE plugin = LoadLibraryW(to);
    CHECK(plugin != NULL);
    if (!plugin) return 1;
    GetZelExportObjectFn get = (GetZelExportObjectFn)(void *)GetProcAddress(plugin, "GetZelExportObject");
    CHECK(get != NULL);
    gObject = get ? get() : NULL;
    CHECK(gObject != NULL);
    if (!gObject) return 1;
    CHECK(ReadMrnsnvo(L"hwnd") == 0 && ReadMrnsnvo(L"report_hwnd") == 0 && ReadMrnsnvo(L"Repairing") == 0);

    ProbeHostInterface();

    FreeLibrary(plugin);
    printf("%d passed, %d failed\n", gPassed, gFailed);
    return gFailed ? 1 : 0;
}
