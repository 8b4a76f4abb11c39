/*
 * The small panel the host embeds: a background gradient, an icon and a label that open the main
 * window, and a hidden cancel button. OnInitDialog lays out the controls, loads the gradient
 * settings and starts two timers: a one-time two-minute timer that may start the automatic library
 * update, and a one-second timer that reclaims a closed main window. The update run reports back
 * through the 1143 message, and a finished run records its outcome, refreshes the support page
 * after an install, and repaints the panel. Painting and the hover state share layout_, which
 * PlaceControls computes once.
 */
#include "ui/StatusDlg.h"

#include "host/Flags.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/UiStrings.h"
#include "ui/resource.h"
#include "base/Files.h"
#include "ui/Images.h"
#include "ui/MainDlg.h"
#include "ui/Options.h"
#include "ui/Skin.h"
#include "update/LibraryUpdate.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdio>

namespace snvo::ui {

namespace {
// Which function starts an update run; replaceable through SetLibraryUpdateStarter.
LibraryUpdateStarter gUpdateStarter = &StartLibraryUpdate;
}  // namespace

// Passing null puts the default starter back, so gUpdateStarter is never null.
void SetLibraryUpdateStarter(LibraryUpdateStarter starter) { gUpdateStarter = starter ? starter : &StartLibraryUpdate; }

bool StartAutomaticLibraryUpdate(HWND panel) {
    // Passes automatic = true; a failed start is only logged and reported to the caller.
    if (gUpdateStarter(panel, true)) return true;
    WriteLog(L"Automatic library update: the run could not be started");
    return false;
}

// 0 before the window exists, since the rectangle stays zeroed.
int CStatusDlg::ClientHeight() const {
    RECT rc{};
    if (hwnd_) GetClientRect(hwnd_, &rc);
    return rc.bottom - rc.top;
}

BOOL CStatusDlg::OnInitDialog() {
    FitDialogFont(hwnd_, 2);
    SetDlgItemTextW(hwnd_, IDC_STATUS_TITLE, UiText(L"CheckHealthState").c_str());
    SetDlgItemTextW(hwnd_, IDC_STATUS_LABEL, UiText(L"ImmediatelyStart").c_str());
    SetDlgItemTextW(hwnd_, IDC_STATUS_CANCEL, UiText(L"CancelBtn").c_str());
    label_.SubclassDlgItem(IDC_STATUS_LABEL, hwnd_);
    progress_.SubclassDlgItem(IDC_STATUS_PROGRESS, hwnd_);
    // Controls are placed after the texts are set and the label and bar are subclassed, so
    // measurements use the final texts.
    PlaceControls();
    // Nothing shows the cancel button yet: there is no run of the panel's own to cancel.
    EnableWindow(Item(IDC_STATUS_CANCEL), FALSE);
    ShowWindow(Item(IDC_STATUS_CANCEL), SW_HIDE);
    // The panel reads one gradient record from the check configuration file.
    whiteBrush_.reset(CreateSolidBrush(RGB(255, 255, 255)));
    pictures_.emplace();
    gradients_.push_back(ReadGradientConfig(PluginPath(L"common\\config\\check\\config.ini")));
    // 120000 ms is the two-minute delay before the automatic update; the reclaim timer fires every
    // 1000 ms.
    SetTimer(hwnd_, kTimerAutoUpdate, 120000, nullptr);
    SetTimer(hwnd_, kTimerReclaim, 1000, nullptr);
    return TRUE;
}

void CStatusDlg::PlaceControls() {
    StatusPanelTexts texts;
    texts.title = MeasureItem(hwnd_, IDC_STATUS_TITLE);
    texts.label = MeasureItem(hwnd_, IDC_STATUS_LABEL);
    texts.cancel = MeasureItem(hwnd_, IDC_STATUS_CANCEL);
    // The cancel button may come to read "Canceling": it is sized for the longer of the two.
    const std::wstring canceling = UiText(L"Canceling");
    const Extent longer = MeasureText(Item(IDC_STATUS_CANCEL), &canceling);
    // For example, if "Cancel" measures 50 wide and "Canceling" 70, the button gets 70.
    if (longer.cx > texts.cancel.cx) texts.cancel = longer;
    texts.lineHeight = std::max(texts.title.cy, texts.label.cy);
    layout_ = StatusPanelPlacement(ScreenScale(), texts);
    // The panel's window takes the client size the layout computed, without moving or activating
    // it.
    SetWindowPos(hwnd_, nullptr, 0, 0, layout_.client.cx, layout_.client.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ApplyPlacements(hwnd_, layout_.controls);
}

// Stopping both timers first means neither fires after the brush and GDI+ session are released.
void CStatusDlg::OnDestroy() {
    KillTimer(hwnd_, kTimerAutoUpdate);
    KillTimer(hwnd_, kTimerReclaim);
    whiteBrush_.reset();
    pictures_.reset();
}

void CStatusDlg::DrawIconOn(HDC dc) {
    const std::wstring icon = PluginPath(L"common\\config\\check\\bmp\\check.png");
    // The icon is drawn in a different rectangle while the mouse is over it.
    const RECT &r = hovered_ ? layout_.iconHovered : layout_.icon;
    DrawImageFile(dc, icon, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CStatusDlg::DrawGradientOn(HDC dc) {
    RECT client{};
    GetClientRect(hwnd_, &client);
    double sx = 1, sy = 1;
    // GradientScale derives the x and y factors from the current client size; each record's
    // geometry is scaled by them.
    GradientScale(client.right, client.bottom, sx, sy);
    for (const GradientRecord &g : gradients_) {
        GradientFillGeometry geo = GradientGeometry(g, sx, sy);
        FillLinearGradient(dc, geo.x1, geo.y1, geo.x2, geo.y2, g.color1, g.color2, geo.x, geo.y, geo.width, geo.height);
    }
}

void CStatusDlg::DrawGradient() {
    // The texts lie on the gradient and draw no background of their own: they are painted again
    // after it, or the gradient covers them until something else repaints them.
    if (hwnd_) RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

bool CStatusDlg::OnPaint() {
    PaintDc dc(hwnd_);
    // The gradient is the panel's background: without it the host's pixels would show through.
    DrawGradientOn(dc.get());
    DrawIconOn(dc.get());
    return true;
}

HBRUSH CStatusDlg::OnCtlColor(HDC dc, HWND control, UINT msg) {
    // Static texts draw in gray on a transparent background; the null brush keeps the controls
    // from painting over the gradient.
    if (msg == WM_CTLCOLORSTATIC) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(112, 112, 112));
    }
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

bool CStatusDlg::OnCommand(WORD id, WORD code, HWND) {
    if (id == IDC_STATUS_CANCEL && code == BN_CLICKED) {
        // The click is only recorded; the button reads "Canceling" and is disabled so it cannot be
        // pressed twice.
        cancelRequested_ = 1;
        SetDlgItemTextW(hwnd_, IDC_STATUS_CANCEL, UiText(L"Canceling").c_str());
        EnableWindow(Item(IDC_STATUS_CANCEL), FALSE);
        return true;
    }
    // Enter and Escape must not end an embedded panel; a click on the title does nothing.
    return id == IDOK || id == IDCANCEL || id == IDC_STATUS_TITLE;
}

bool CStatusDlg::OnTimer(UINT_PTR id) {
    switch (id) {
        case kTimerAutoUpdate: {
            // The timer is killed first so the automatic update is tried once per panel.
            KillTimer(hwnd_, kTimerAutoUpdate);
            UserOptions options;
            ReadUserOptions(&options);
            // The run starts only when the user option updateSolution is 0.
            if (options.updateSolution == 0) StartAutomaticLibraryUpdate(hwnd_);
            return true;
        }
        case kTimerReclaim:
            ReclaimClosedMainWindow();
            return true;
        default:
            return false;
    }
}

void CStatusDlg::OnUpdateFinished(LPARAM result) {
    EnsureDirectory(PluginPath(L"common\\Reports"));
    // The Reports folder is created before the outcome is recorded.
    RecordUpdateOutcome(static_cast<int>(result));
    if (result == kUpdateInstalled) {
        // After an install, the main window's page 3, when it exists, reloads its library
        // information.
        if (gMainDlg)
            if (CPage *support = gMainDlg->Page(3)) support->RefreshLibraryInfo();
    }
    DrawGradient();
}

bool CStatusDlg::OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &) {
    if (msg == kMsgLabelClicked) {
        if (wParam == IDC_STATUS_LABEL) OpenOrRaiseMainWindow();
        return true;
    }
    if (msg == kMsgAutoUpdateState) {
        // Only wParam -1 (a finished run) is acted on; other phases are accepted and ignored.
        if (static_cast<int>(wParam) == -1) OnUpdateFinished(lParam);
        return true;
    }
    return false;
}

INT_PTR CStatusDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_ERASEBKGND:
            // Skipping the erase avoids a blank flash before OnPaint covers the panel.
            return SetResult(TRUE);  // the paint covers the whole panel
        case WM_MOUSEMOVE: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT area = IconArea();
            const bool inside = PtInRect(&area, pt) != FALSE;
            SetCursor(LoadCursorW(nullptr, inside ? IDC_HAND : IDC_ARROW));
            previousHover_ = hovered_;
            hovered_ = inside ? 1 : 0;
            // Only a change of hover state repaints, and only the icon area.
            if (hovered_ != previousHover_) {
                RECT icon = IconArea();
                RedrawWindow(hwnd_, &icon, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
            }
            return TRUE;
        }
        case WM_SETCURSOR:
            // Reporting the cursor handled for the panel's client area keeps the default handler
            // from replacing the cursor set on mouse move.
            if (LOWORD(lParam) == HTCLIENT && reinterpret_cast<HWND>(wParam) == hwnd_) return SetResult(TRUE);
            return FALSE;
        case WM_LBUTTONUP: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT area = IconArea();
            // A click is taken on button release inside the icon area, the same area the hover
            // uses.
            if (PtInRect(&area, pt)) OpenOrRaiseMainWindow();
            return TRUE;
        }
        default:
            return CDialogBase::OnMessage(msg, wParam, lParam);
    }
}

}  // namespace snvo::ui
