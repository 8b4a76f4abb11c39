// The window messages our own windows exchange inside the plug-in, in one list so no two share a
// number. Posted ones carry the payload their comment names; a heap payload belongs to the
// receiver (see PostOwned in ui/Post.h). Messages that cross a process or reach the host stay in
// SnvoShared.h.
#pragma once
#include <windows.h>

namespace snvo::ui {

constexpr UINT kMsgTreeFirstRoot = 1043;      // check tree; wParam: node, lParam 0 expand, 1 expand once,
                                              // 2 collapse once
constexpr UINT kMsgHyperlinkClicked = 1125;   // hyperlink control -> parent; wParam: control id
constexpr UINT kMsgShowCheckPage = 1138;      // overview page -> main window
constexpr UINT kMsgCheckFinished = 1139;      // check page -> main window; lParam: owned std::wstring report path
constexpr UINT kMsgFocusCheckPage = 1141;     // pages -> main window
constexpr UINT kMsgFocusReportPage = 1144;    // pages -> main window
constexpr UINT kMsgFullReportClosed = 1145;   // 0x479 full-report window -> report list page;
                                              // wParam 1 when a repair took place
constexpr UINT kMsgCheckItemStarted = 1345;   // check observer -> check page; lParam: owned std::wstring item name
constexpr UINT kMsgCheckProgressText = 1346;  // check observer -> check page; lParam: owned std::wstring text or 0
constexpr UINT kMsgCmdBarClicked = 2023;      // command bar -> parent (sent); lParam: item identifier text
constexpr UINT kMsgLabelClicked = 2032;       // label -> parent; wParam: control id
constexpr UINT kMsgReportsDeleted = 2258;     // 0x8D2 deletion thread -> report list page
constexpr UINT kMsgQuickCheckDone = 10551;    // quick-check thread -> overview page; lParam: owned record list or 0
constexpr UINT kMsgCentre = 10552;            // -> main window: centre the window

// Sent, not posted: the page takes the lists while the loader still holds the loading flag.
constexpr UINT kMsgListLoaded = WM_APP + 40;    // report loader -> report list page; lParam: its result
constexpr UINT kMsgCheckChanged = WM_APP + 41;  // report tree -> its page: a check box was toggled
// Marks are pushed to the tree after the control's own toggle of the clicked box has happened (a
// posted message arrives after it), so the model always wins.
constexpr UINT kMsgShowMarks = WM_APP + 43;
constexpr UINT kMsgRunEnded = WM_APP + 46;     // check run's last callback -> check page
constexpr UINT kMsgModelLoaded = WM_APP + 60;  // report reader -> native report view; lParam: owned job

}  // namespace snvo::ui
