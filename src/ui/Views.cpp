/*
 * Gives the status panel and the main window their startup text from UI string keys. It also ties
 * the main window to the global open flag and the gMainDlg pointer.
 */
#include "ui/Views.h"

#include "host/Flags.h"
#include "host/HostServices.h"
#include "host/UiStrings.h"

namespace snvo::ui {

CMainDlg *gMainDlg = nullptr;

int CStatusDlg::ClientHeight() const {
    RECT rc{};
    if (hwnd_) GetClientRect(hwnd_, &rc);
    return rc.bottom - rc.top;
}

BOOL CStatusDlg::OnInitDialog() {
    SetDlgItemTextW(hwnd_, 1001, UiText(L"CheckHealthState").c_str());
    return TRUE;
}

CMainDlg::~CMainDlg() {
    // The global is cleared only while it still names this window.
    if (gMainDlg == this) gMainDlg = nullptr;
}

BOOL CMainDlg::OnInitDialog() {
    SetWindowTextW(hwnd_, UiText(L"PluginName").c_str());
    return TRUE;
}

void CMainDlg::OnDestroy() {
    // Closing the main window ends the "open" state the host's busy query sees.
    gIsMainWndOpen = 0;
}

void CMainDlg::BringForward() {
    if (!hwnd_) return;
    // A minimized window is restored first; showing it alone would leave it minimized.
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
}

}  // namespace snvo::ui
