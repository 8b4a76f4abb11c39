// SnvoShared.h - the names and numbers that SnvoMain, SnvoRepair.exe, SnvoCOM.dll, the modules
// and the report pages' repair road agree on: named events, window messages, registry values and
// result folders. Each is written here once; every binary that speaks one includes this header.
#pragma once
#include <windows.h>

namespace snvo {

// ---------------------------------------------------------------------------------------------
// Named events between the plug-in and the repair component.

// Signalled by the repair component once when a repair starts and once when it ends (auto-reset).
constexpr wchar_t kRepairSignalEventName[] = L"PWQfyfm734172366208_YsverHkwu";
// Signalled by the plug-in to ask the repair component to stop (auto-reset).
constexpr wchar_t kRepairCancelEventName[] = L"zdxtse_2.0_qiggquifn_avmnfi_ytmjf_wdxa";

// ---------------------------------------------------------------------------------------------
// Window messages sent from outside our windows: by another process, by a subsystem to a window,
// or by the update thread to a window the host may own. Messages only our windows exchange are
// in src/ui/Messages.h.

constexpr UINT kMsgReportRepairStatus = 1140;  // 0x474 main window, repair watcher -> report list page;
                                               // wParam 0 start, 1 end, 2 text
constexpr UINT kMsgInteractiveUpdate = 1142;   // update thread -> support page
constexpr UINT kMsgAutomaticUpdate = 1143;     // update thread -> status panel
// 0x600, repair component -> the window named by kRegMainWindowHandle: wParam 0 start, 1 end,
// 2 a status text in lParam as a global atom (a pointer means nothing in another process); the
// receiver reads and deletes the atom.
constexpr UINT kMsgRepairComponentStatus = 0x600;

// ---------------------------------------------------------------------------------------------
// Registry values under HKEY_CURRENT_USER\Software\mrnsnvo (full paths, as the registry helpers
// take them), each a REG_DWORD.

#define SNVO_SHARED_KEY L"HKEY_CURRENT_USER\\Software\\mrnsnvo"
// The window that receives kMsgRepairComponentStatus (the main window).
constexpr wchar_t kRegMainWindowHandle[] = SNVO_SHARED_KEY L"\\hwnd";
// The full-report window while it is open.
constexpr wchar_t kRegReportWindowHandle[] = SNVO_SHARED_KEY L"\\report_hwnd";
// Set by the repair component while it repairs; cleared by the plug-in when it loads.
constexpr wchar_t kRegRepairing[] = SNVO_SHARED_KEY L"\\Repairing";
#undef SNVO_SHARED_KEY

// ---------------------------------------------------------------------------------------------
// Result folders under the plug-in folder, handed to the host by the remote road, and the files
// written into them.

constexpr wchar_t kRemoteResultFolder[] = L"rmresult";
constexpr wchar_t kOrvResultFolder[] = L"orvresult";
constexpr wchar_t kRemoteResultFile[] = L"\\Sanovo.xml";
constexpr wchar_t kOrvResultFile[] = L"\\repairreport.xml";

}  // namespace snvo
