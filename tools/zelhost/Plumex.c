/* The host's plug-in manager as zelhost provides it, so the plug-in's install links and its
 * support page can be tried without the host. It answers from "Plumex.ini" beside it:
 *
 *   [Plugins]                  installed plug-ins: identifier=main file
 *   E19A4C2B7D3F4E8A96B1C05D2F7E3A48=C:\plugins\SnvoMain.dll
 *   [Install]                  how an install of an identifier ends: ok (default),
 *   0123456789ABCDEF0123456789ABCDEF=downloadfail      downloadfail or installfail
 *
 * Without a [Plugins] section the plug-in beside zelhost is the one installed plug-in, listed with
 * the file version of its SnvoMain.dll, as a host lists the version it installed. A successful
 * install adds the identifier to [Plugins], so a second click finds it installed.
 * Plain C: a C DLL loads and frees without leaving a runtime behind. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "ZelPlugin.h"

#define OWN_ID L"E19A4C2B7D3F4E8A96B1C05D2F7E3A48"
#define SECTION_CHARS 32768

/* Progress states reported to the caller; 5 and 10 are the failures the plug-in shows. */
enum {
    kStateDownloading = 1,
    kStateDownloaded = 3,
    kStateInstalling = 8,
    kStateInstalled = 9,
    kStateDownloadFailed = 5,
    kStateInstallFailed = 10
};

typedef struct ProgressRecord {
    int size;
    int state;
    int percent;
    HWND window;
} ProgressRecord;

typedef int(__cdecl *ProgressFn)(void *record);

/* One enumeration: a snapshot of [Plugins] ("id=file\0id=file\0\0") and the next entry. */
typedef struct Enumeration {
    wchar_t *entries;
    const wchar_t *next;
} Enumeration;

static HMODULE gSelf;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) gSelf = instance;
    return TRUE;
}

/* The folder of this library, with a trailing backslash; FALSE when it does not fit. */
static BOOL OwnFolder(wchar_t *out, DWORD chars) {
    DWORD n = GetModuleFileNameW(gSelf, out, chars);
    wchar_t *slash;
    if (n == 0 || n >= chars) return FALSE;
    slash = wcsrchr(out, L'\\');
    if (!slash) return FALSE;
    slash[1] = L'\0';
    return TRUE;
}

static BOOL IniPath(wchar_t *out, DWORD chars) {
    if (!OwnFolder(out, chars) || wcslen(out) + 11 >= chars) return FALSE;
    wcscat(out, L"Plumex.ini");
    return TRUE;
}

static BOOL ValidId(const wchar_t *id) {
    size_t i, n = id ? wcslen(id) : 0;
    if (n == 0 || n > 100) return FALSE;
    for (i = 0; i < n; ++i)
        if (id[i] == L'=' || id[i] == L'[' || id[i] == L']' || id[i] < 0x21) return FALSE;
    return TRUE;
}

/* "a.b.c.d" from the version resource of the SnvoMain.dll beside this library; empty when it has
 * none. */
static void OwnVersionText(wchar_t *out, size_t chars) {
    wchar_t file[MAX_PATH];
    DWORD ignored = 0, size;
    void *data;
    VS_FIXEDFILEINFO *info = NULL;
    UINT infoBytes = 0;
    out[0] = L'\0';
    if (!OwnFolder(file, MAX_PATH) || wcslen(file) + 13 >= MAX_PATH) return;
    wcscat(file, L"SnvoMain.dll");
    size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0) return;
    data = HeapAlloc(GetProcessHeap(), 0, size);
    if (!data) return;
    if (GetFileVersionInfoW(file, 0, size, data) && VerQueryValueW(data, L"\\", (void **)&info, &infoBytes) && info &&
        infoBytes >= sizeof(*info))
        _snwprintf(out, chars, L"%u.%u.%u.%u", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                   HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
    out[chars - 1] = L'\0';
    HeapFree(GetProcessHeap(), 0, data);
}

/* The installed list, as the profile functions give a section. */
static wchar_t *ReadInstalled(void) {
    wchar_t ini[MAX_PATH];
    wchar_t *buffer = (wchar_t *)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, SECTION_CHARS * sizeof(wchar_t));
    DWORD n = 0;
    if (!buffer) return NULL;
    if (IniPath(ini, MAX_PATH)) n = GetPrivateProfileSectionW(L"Plugins", buffer, SECTION_CHARS, ini);
    if (n == 0) {
        wchar_t version[64];
        OwnVersionText(version, 64);
        wcscpy(buffer, OWN_ID L"=");
        wcscat(buffer, version);
    }
    return buffer;
}

/* Fills info from the entry at *cursor and moves past it; 1 at the end of the list. */
static int FillNext(Enumeration *e, ZelInstalledPlugin *info) {
    const wchar_t *entry, *eq;
    size_t idChars;
    if (!e || !info) return -1;
    for (;;) {
        entry = e->next;
        if (!entry || !*entry) return 1;
        e->next = entry + wcslen(entry) + 1;
        eq = wcschr(entry, L'=');
        idChars = eq ? (size_t)(eq - entry) : 0;
        if (idChars > 0 && idChars <= 100) break; /* a line without an identifier is skipped */
    }
    memset(info, 0, sizeof(*info));
    wcsncpy(info->id, entry, idChars);
    wcsncpy(info->mainFile, eq + 1, 259);
    return 0;
}

__declspec(dllexport) int __cdecl ZEL_GetFirstInstalledPluginEx(HANDLE *handle, ZelInstalledPlugin *info,
                                                                int reserved) {
    Enumeration *e;
    (void)reserved;
    if (!handle || !info) return -1;
    *handle = NULL;
    e = (Enumeration *)HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Enumeration));
    if (!e) return -1;
    e->entries = ReadInstalled();
    e->next = e->entries;
    *handle = (HANDLE)e;
    return FillNext(e, info);
}

__declspec(dllexport) int __cdecl ZEL_GetNextInstalledPlugin(HANDLE handle, ZelInstalledPlugin *info) {
    return FillNext((Enumeration *)handle, info);
}

__declspec(dllexport) int __cdecl ZEL_CloseInstalledHandle(HANDLE handle) {
    Enumeration *e = (Enumeration *)handle;
    if (!e) return -1;
    if (e->entries) HeapFree(GetProcessHeap(), 0, e->entries);
    HeapFree(GetProcessHeap(), 0, e);
    return 0;
}

__declspec(dllexport) int __cdecl ZEL_IsPluginInstalled(const wchar_t *id, int reserved) {
    HANDLE handle = NULL;
    ZelInstalledPlugin info;
    int r, found = 0;
    (void)reserved;
    if (!ValidId(id)) return 0;
    for (r = ZEL_GetFirstInstalledPluginEx(&handle, &info, 0); r == 0 && !found;
         r = ZEL_GetNextInstalledPlugin(handle, &info))
        found = _wcsicmp(info.id, id) == 0;
    if (handle) ZEL_CloseInstalledHandle(handle);
    return found;
}

static int Report(ProgressFn progress, HWND window, int state, int percent) {
    ProgressRecord record;
    record.size = (int)sizeof(record);
    record.state = state;
    record.percent = percent;
    record.window = window;
    return progress ? progress(&record) : 0;
}

__declspec(dllexport) int __cdecl ZEL_DownloadAndInstallPlugin(const wchar_t *id, int a, int b, int c,
                                                               ProgressFn progress, HWND window) {
    wchar_t ini[MAX_PATH], outcome[32] = L"", folder[MAX_PATH], mainFile[MAX_PATH];
    (void)a;
    (void)b;
    (void)c;
    if (!ValidId(id) || !IniPath(ini, MAX_PATH)) {
        Report(progress, window, kStateDownloadFailed, 0);
        return -1;
    }
    GetPrivateProfileStringW(L"Install", id, L"ok", outcome, 32, ini);
    Report(progress, window, kStateDownloading, 0);
    Report(progress, window, kStateDownloading, 50);
    if (_wcsicmp(outcome, L"downloadfail") == 0) {
        Report(progress, window, kStateDownloadFailed, 50);
        return 5;
    }
    Report(progress, window, kStateDownloaded, 100);
    Report(progress, window, kStateInstalling, 100);
    if (_wcsicmp(outcome, L"installfail") == 0) {
        Report(progress, window, kStateInstallFailed, 100);
        return 10;
    }
    /* Keep the list as it was (the plug-in beside zelhost included) and add the new one. */
    if (!OwnFolder(folder, MAX_PATH) || wcslen(folder) + wcslen(id) + 20 >= MAX_PATH) {
        Report(progress, window, kStateInstallFailed, 100);
        return 10;
    }
    if (GetPrivateProfileStringW(L"Plugins", NULL, L"", mainFile, MAX_PATH, ini) == 0) {
        wchar_t version[64];
        OwnVersionText(version, 64);
        WritePrivateProfileStringW(L"Plugins", OWN_ID, version, ini);
    }
    wcscpy(mainFile, folder);
    wcscat(mainFile, L"plugins\\");
    wcscat(mainFile, id);
    wcscat(mainFile, L".dll");
    if (!WritePrivateProfileStringW(L"Plugins", id, mainFile, ini)) {
        Report(progress, window, kStateInstallFailed, 100);
        return 10;
    }
    Report(progress, window, kStateInstalled, 100);
    return 0;
}
