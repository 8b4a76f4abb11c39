// ZelPlugin.h - the binary contract between the Zel host and the SnvoMain plug-in.
//
// Everything here crosses a DLL boundary between binaries built by different compilers
// (the host is built with MSVC), so every record has fixed sizes and offsets, checked below.
//
// Calling conventions:
//   - the methods of CZelBase are __thiscall (the object in ECX, arguments on the stack, callee pops);
//   - every other function type in this header (exports, helper-table entries, the notify
//     callback, module entry points) is __cdecl.
#ifndef ZEL_PLUGIN_H
#define ZEL_PLUGIN_H

#include <stddef.h>
#include <wchar.h>
#include <windows.h>

#ifdef __cplusplus
#define ZEL_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define ZEL_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#ifndef ZEL_CDECL
#define ZEL_CDECL __cdecl
#endif

#pragma pack(push, 8)

// Slot 1: the host's field is never read; the plug-in writes its display name.
typedef struct PluginNameRecord {
    wchar_t host[100];
    wchar_t pluginName[101];
} PluginNameRecord;
ZEL_STATIC_ASSERT(sizeof(PluginNameRecord) == 402, "PluginNameRecord size");
ZEL_STATIC_ASSERT(offsetof(PluginNameRecord, pluginName) == 200, "PluginNameRecord.pluginName");

// Slot 4.
typedef struct PluginInfo {
    wchar_t name[51];
    wchar_t version[51];
    wchar_t desc[101];
    wchar_t vendor[51];
    wchar_t url[261];
    wchar_t str[260];
    int value;
} PluginInfo;
ZEL_STATIC_ASSERT(sizeof(PluginInfo) == 1556, "PluginInfo size");
ZEL_STATIC_ASSERT(offsetof(PluginInfo, version) == 102, "PluginInfo.version");
ZEL_STATIC_ASSERT(offsetof(PluginInfo, desc) == 204, "PluginInfo.desc");
ZEL_STATIC_ASSERT(offsetof(PluginInfo, vendor) == 406, "PluginInfo.vendor");
ZEL_STATIC_ASSERT(offsetof(PluginInfo, url) == 508, "PluginInfo.url");
ZEL_STATIC_ASSERT(offsetof(PluginInfo, str) == 1030, "PluginInfo.str");
ZEL_STATIC_ASSERT(offsetof(PluginInfo, value) == 1552, "PluginInfo.value");

// Slot 6. kind 0..2 status panel, 4 main window.
typedef struct ViewRequest {
    int kind;
    HWND parent;   // input
    HWND view;     // output
    DWORD unused;  // neither read nor written
    int height;    // output, client height of the status panel
} ViewRequest;
ZEL_STATIC_ASSERT(sizeof(ViewRequest) == 20, "ViewRequest size");
ZEL_STATIC_ASSERT(offsetof(ViewRequest, parent) == 4, "ViewRequest.parent");
ZEL_STATIC_ASSERT(offsetof(ViewRequest, view) == 8, "ViewRequest.view");
ZEL_STATIC_ASSERT(offsetof(ViewRequest, unused) == 12, "ViewRequest.unused");
ZEL_STATIC_ASSERT(offsetof(ViewRequest, height) == 16, "ViewRequest.height");

// Slot 7. code 1 is a busy query; any other code closes every view.
typedef struct CloseRequest {
    int code;
} CloseRequest;
ZEL_STATIC_ASSERT(sizeof(CloseRequest) == 4, "CloseRequest size");

// Slot 8.
typedef struct RemotePagePath {
    wchar_t folder[260];
    wchar_t fileName[260];
} RemotePagePath;
ZEL_STATIC_ASSERT(sizeof(RemotePagePath) == 1040, "RemotePagePath size");
ZEL_STATIC_ASSERT(offsetof(RemotePagePath, fileName) == 520, "RemotePagePath.fileName");

// The host's command record for a remote run: only the command-file path is read.
typedef struct InvokeMethod {
    unsigned char hostData[1116];
    wchar_t szCmdXmlInfo[260];
} InvokeMethod;
ZEL_STATIC_ASSERT(sizeof(InvokeMethod) == 1636, "InvokeMethod size");
ZEL_STATIC_ASSERT(offsetof(InvokeMethod, szCmdXmlInfo) == 1116, "InvokeMethod.szCmdXmlInfo");

// Result codes written into InvokeResult.resultCode by ZEL_RemoteInvoke.
#define ZEL_INVOKE_ACCEPTED 8
#define ZEL_INVOKE_REFUSED 16

typedef struct InvokeResult {
    wchar_t reserved[260];
    wchar_t szResultXmlPath[260];
    wchar_t szResultHtmlPath[260];
    int resultCode;
} InvokeResult;
ZEL_STATIC_ASSERT(sizeof(InvokeResult) == 1564, "InvokeResult size");
ZEL_STATIC_ASSERT(offsetof(InvokeResult, szResultXmlPath) == 520, "InvokeResult.szResultXmlPath");
ZEL_STATIC_ASSERT(offsetof(InvokeResult, szResultHtmlPath) == 1040, "InvokeResult.szResultHtmlPath");
ZEL_STATIC_ASSERT(offsetof(InvokeResult, resultCode) == 1560, "InvokeResult.resultCode");

// What the host's pfnGetPluginInfo (and Plumex's enumeration) fill for an installed plug-in.
// Only the identifier and the main-file path are read; the rest belongs to the host.
typedef struct ZelInstalledPlugin {
    wchar_t name[51];
    wchar_t id[101];
    wchar_t mainFile[260];
    unsigned char hostData[1224];
} ZelInstalledPlugin;
ZEL_STATIC_ASSERT(offsetof(ZelInstalledPlugin, id) == 102, "ZelInstalledPlugin.id");
ZEL_STATIC_ASSERT(offsetof(ZelInstalledPlugin, mainFile) == 304, "ZelInstalledPlugin.mainFile");
ZEL_STATIC_ASSERT(sizeof(ZelInstalledPlugin) == 2048, "ZelInstalledPlugin size");

// What the host's pfnGetUserInfo fills: the user identifier first.
typedef struct ZelUserInfo {
    wchar_t userId[256];
    unsigned char hostData[512];
} ZelUserInfo;
ZEL_STATIC_ASSERT(sizeof(ZelUserInfo) == 1024, "ZelUserInfo size");

typedef int(ZEL_CDECL *ZelGetPluginInfoFn)(const wchar_t *pluginId, ZelInstalledPlugin *info);
typedef int(ZEL_CDECL *ZelGetUserInfoFn)(int reserved, ZelUserInfo *info);
typedef int(ZEL_CDECL *ZelSetRemoteResultFn)(InvokeMethod *method, InvokeResult *result);
typedef void(ZEL_CDECL *ZelHelperFn)(void);

// The host's service table: exactly 17 pointers. A null entry means the host does not offer it.
typedef struct HelperFunctions {
    ZelHelperFn unused0[6];
    ZelGetPluginInfoFn pfnGetPluginInfo;  // entry 6
    ZelHelperFn unused7[2];
    ZelGetUserInfoFn pfnGetUserInfo;          // entry 9
    ZelSetRemoteResultFn pfnSetRemoteResult;  // entry 10
    ZelHelperFn unused11[6];
} HelperFunctions;
ZEL_STATIC_ASSERT(sizeof(HelperFunctions) == 68, "HelperFunctions size");
ZEL_STATIC_ASSERT(offsetof(HelperFunctions, pfnGetPluginInfo) == 6 * 4, "HelperFunctions entry 6");
ZEL_STATIC_ASSERT(offsetof(HelperFunctions, pfnGetUserInfo) == 9 * 4, "HelperFunctions entry 9");
ZEL_STATIC_ASSERT(offsetof(HelperFunctions, pfnSetRemoteResult) == 10 * 4, "HelperFunctions entry 10");

// Codes: 1 main window opened or brought forward (or the browser warning is about to show),
// 2 browser warning closed, 3 a host-commanded run begins, 4 it ended.
typedef void(ZEL_CDECL *NotifyCallback)(int code);

#pragma pack(pop)

// Slot numbers of the host-interface object's vtable, as an MSVC-built host calls them.
enum ZelSlot {
    ZEL_SLOT_DESTRUCTOR = 0,
    ZEL_SLOT_INITIALIZE = 1,
    ZEL_SLOT_RESERVED_A = 2,
    ZEL_SLOT_RESERVED_B = 3,
    ZEL_SLOT_GET_PLUGIN_INFO = 4,
    ZEL_SLOT_SET_HELPER_FUNCTIONS = 5,
    ZEL_SLOT_SHOW_VIEW = 6,
    ZEL_SLOT_CLOSE_VIEWS = 7,
    ZEL_SLOT_GET_REMOTE_PAGE_PATH = 8,
    ZEL_SLOT_REMOTE_INVOKE = 9,
    ZEL_SLOT_GET_BUSY_STATE = 10,
    ZEL_SLOT_SET_NOTIFY_CALLBACK = 11,
    ZEL_SLOT_OPEN_MAIN_WINDOW = 12,
    ZEL_SLOT_COUNT = 13
};

#ifdef __cplusplus
// The host-interface object. An MSVC host expects one destructor slot (the scalar deleting
// destructor, taking a flags word) followed by the twelve operations. g++ would give a virtual
// destructor two slots, so for other compilers slot 0 is declared as that one function instead.
class CZelBase {
public:
#ifdef _MSC_VER
    virtual ~CZelBase() {}
#else
    virtual void __thiscall DeletingDestructor(unsigned int flags) = 0;
#endif
    virtual int __thiscall Initialize(PluginNameRecord *rec) = 0;
    virtual int __thiscall ReservedA(DWORD a) = 0;
    virtual int __thiscall ReservedB(DWORD a, DWORD b, DWORD c) = 0;
    virtual int __thiscall GetPluginInfo(PluginInfo *info) = 0;
    virtual int __thiscall SetHelperFunctions(const HelperFunctions *table) = 0;
    virtual int __thiscall ShowView(ViewRequest *req) = 0;
    virtual int __thiscall CloseViews(CloseRequest *req) = 0;
    virtual int __thiscall GetRemotePagePath(RemotePagePath *out) = 0;
    virtual int __thiscall RemoteInvoke(const HelperFunctions *table, InvokeMethod *method, InvokeResult *result) = 0;
    virtual int __thiscall GetBusyState() = 0;
    virtual void __thiscall SetNotifyCallback(NotifyCallback cb) = 0;
    virtual void __thiscall OpenMainWindow(DWORD reserved, const HelperFunctions *table) = 0;

protected:
#ifndef _MSC_VER
    ~CZelBase() = default;
#endif
};
#else
typedef struct CZelBase CZelBase;
#endif

// Exports of SnvoMain.dll (undecorated names, __cdecl).
typedef CZelBase *(ZEL_CDECL *GetZelExportObjectFn)(void);
typedef void(ZEL_CDECL *StartupSanovoFn)(HWND parent, DWORD reserved);
typedef void(ZEL_CDECL *InitGDIFn)(void);
typedef void(ZEL_CDECL *ReleaseGDIFn)(void);
typedef int(ZEL_CDECL *ZelRemoteInvokeFn)(InvokeMethod *method, InvokeResult *result);

// A remote-command module named in common\config\revezez.ini exports this.
typedef int(ZEL_CDECL *MrnRemoteInvokeFn)(const wchar_t *cmdFile, const wchar_t *reportPath, int *remoteStatus);

// The repair library SnvoCOM.dll exports this: a repair command string such as
// "005004-1-2/006003/" and the path of the repair report it writes.
typedef int(ZEL_CDECL *ExecuteRepairFn)(const wchar_t *command, const wchar_t *xmlPath);

#endif
