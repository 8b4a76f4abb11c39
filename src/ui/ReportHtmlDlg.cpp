/*
 * Implements the embedded report view, the full-report window and the question asked before
 * deletion. CReportHtmlDlg is a modeless dialog laid over a placeholder control of its parent. It
 * hosts either a browser or a native CReportView, and keeps page_ and report_ so the native view
 * can redraw the same content. CFullReportHtmlDlg owns one such view on the full-report page and
 * registers itself in gFullReportDlg and the registry. Between RepairStarted and RepairEnded it
 * holds the repairing flag, disables the view and shows progress; on closing it posts
 * kMsgFullReportClosed to the report page. CDelReportConfirmDlg::Ask returns true only for an
 * answer other than IDCANCEL.
 */
#include "ui/ReportHtmlDlg.h"
#include "SnvoShared.h"

#include "host/Flags.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Registry.h"
#include "base/UiStrings.h"
#include "ui/resource.h"
#include "report/RepairWatcher.h"
#include "ui/PageLayout.h"
#include "ui/ReportListLogic.h"
#include "ui/Skin.h"

namespace snvo::ui {

// Set in CFullReportHtmlDlg::OnInitDialog and cleared by the destructor or OnDestroy, but only
// while it still points at that object.
CFullReportHtmlDlg *gFullReportDlg = nullptr;

namespace {

// MapWindowPoints treats the RECT as two POINTs, top-left and bottom-right, turning the child's
// screen rectangle into the parent's client coordinates.
RECT ChildRectIn(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

}  // namespace

// ---- CReportHtmlDlg ----

bool CReportHtmlDlg::CreateOver(HWND parent, int placeholderId, RepairRequestHandler onRepair) {
    // Stored before creation because OnInitDialog runs inside CreateModeless and passes the
    // handler to the web or native view.
    onRepair_ = std::move(onRepair);
    if (!CreateModeless(IDD_REPORT_HTML_VIEW, parent)) {
        WriteLogF(L"Cannot create the report view (error %lu).", GetLastError());
        return false;
    }
    // Without a placeholder control the view keeps its template position.
    if (HWND place = GetDlgItem(parent, placeholderId)) {
        MoveTo(ChildRectIn(parent, place));
        ShowWindow(place, SW_HIDE);
    }
    ShowWindow(hwnd_, SW_SHOW);
    return true;
}

BOOL CReportHtmlDlg::OnInitDialog() {
    startAddress_ = ReportPageUrl(GetPluginFolder(), kInitPage);
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    ReportViewChoice choice = ReadReportViewChoice();
    // The browser is not tried when the choice is Native; otherwise created records whether the
    // web host came up.
    bool created =
        choice != ReportViewChoice::Native && web_.Create(hwnd_, rc, onRepair_, GetPluginFolder() + kReportPagesFolder);
    // When UseNativeView picks native, any created browser is closed first, so web_.Created() is
    // false and Navigate and SetReport route to ShowNative. If the native view also fails, native_
    // stays null and ShowNative draws nothing.
    if (UseNativeView(choice, created, created && BrowserEngineAvailable())) {
        web_.Close();
        native_ = std::make_unique<CReportView>();
        if (!native_->Create(hwnd_, rc, onRepair_)) native_.reset();
    }
    Navigate(kInitPage);
    return TRUE;
}

bool CReportHtmlDlg::Navigate(const std::wstring &page) {
    // The start page reuses the address built in OnInitDialog; an empty address (refused by
    // ReportPageUrl) returns false and leaves page_ unchanged.
    std::wstring url = page == kInitPage ? startAddress_ : ReportPageUrl(GetPluginFolder(), page);
    if (url.empty()) return false;
    page_ = page;
    if (web_.Created()) return web_.Navigate(url);
    // The native view takes no URL; it draws from page_ and report_.
    ShowNative();
    return true;
}

void CReportHtmlDlg::ShowText(const std::wstring &text) {
    if (native_) {
        native_->ShowMessage(text);
        return;
    }
    // Beside a browser the text goes to a message box titled with the compare button's text.
    MessageBoxW(hwnd_, text.c_str(), UiText(L"CompareReportBtn").c_str(), MB_OK | MB_ICONINFORMATION);
}

void CReportHtmlDlg::SetReport(const std::wstring &report) {
    report_ = report;
    // With a browser only report_ is recorded; the native view is redrawn at once.
    if (!web_.Created()) ShowNative();
}

void CReportHtmlDlg::ShowNative() {
    if (!native_) return;
    // A summary or full page with no report yet falls through to the start text, as does any page
    // not named here.
    if (page_ == kSummaryPage && !report_.empty())
        native_->ShowReport(ReportViewMode::Summary, report_);
    else if (page_ == kFullReportPage && !report_.empty())
        native_->ShowReport(ReportViewMode::Full, report_);
    else if (page_ == kNoSelectionPage)
        native_->ShowMessage(UiText(L"ReportNoReportText"));
    else
        native_->ShowMessage(UiText(L"ReportInitText"));
}

void CReportHtmlDlg::EnableView(bool enabled) {
    if (hwnd_) EnableWindow(hwnd_, enabled ? TRUE : FALSE);
}

void CReportHtmlDlg::MoveTo(const RECT &rect) {
    if (hwnd_) MoveWindow(hwnd_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

// Runs on WM_SIZE so whichever view exists fills the dialog's client area.
void CReportHtmlDlg::FitChildren() {
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    web_.Move(rc);
    if (native_) native_->MoveTo(rc);
}

INT_PTR CReportHtmlDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SIZE) {
        FitChildren();
        return TRUE;
    }
    return CDialogBase::OnMessage(msg, wParam, lParam);
}

bool CReportHtmlDlg::OnCommand(WORD id, WORD, HWND) {
    // Enter and Escape inside an embedded view must not end it.
    return id == IDOK || id == IDCANCEL;
}

// Both hosted views are closed while the dialog window still exists.
void CReportHtmlDlg::OnDestroy() {
    web_.Close();
    native_.reset();
}

// ---- CFullReportHtmlDlg ----

CFullReportHtmlDlg::CFullReportHtmlDlg(HWND reportPage, RepairRequestHandler onRepair)
    : reportPage_(reportPage), onRepair_(std::move(onRepair)) {}

// The check keeps gFullReportDlg unchanged when another window has registered since.
CFullReportHtmlDlg::~CFullReportHtmlDlg() {
    if (gFullReportDlg == this) gFullReportDlg = nullptr;
    // The view is a child: it goes before the window it lives in.
    view_.reset();
}

bool CFullReportHtmlDlg::Open() {
    // The report page handle given to the constructor becomes the parent.
    if (!CreateModeless(IDD_FULL_REPORT, reportPage_)) {
        WriteLogF(L"Cannot create the full-report window (error %lu).", GetLastError());
        return false;
    }
    ShowWindow(hwnd_, SW_SHOW);
    return true;
}

BOOL CFullReportHtmlDlg::OnInitDialog() {
    FitDialogFont(hwnd_, 2);
    gFullReportDlg = this;
    progress_.SubclassDlgItem(IDC_FULL_PROGRESS, hwnd_);
    closeButton_.SubclassDlgItem(IDCANCEL, hwnd_);
    // If the embedded view cannot be created, the window stays without one and every later use
    // checks view_ first.
    view_ = std::make_unique<CReportHtmlDlg>();
    if (!view_->CreateOver(hwnd_, IDC_FULL_HTML_PLACE, onRepair_)) view_.reset();
    if (view_) view_->Navigate(kFullReportPage);
    // Progress and status stay hidden until RepairStarted shows them.
    ShowWindow(GetDlgItem(hwnd_, IDC_FULL_PROGRESS), SW_HIDE);
    ShowWindow(GetDlgItem(hwnd_, IDC_FULL_STATUS_TEXT), SW_HIDE);
    // The window handle is published in the registry as a DWORD.
    SetRegistryDword(kRegReportWindowHandle, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(hwnd_)));
    SetWindowTextW(hwnd_, UiText(L"DetailReport").c_str());
    SetDlgItemTextW(hwnd_, IDC_FULL_STATUS_TEXT, UiText(L"Repairing").c_str());
    SetDlgItemTextW(hwnd_, IDCANCEL, UiText(L"CloseBtn").c_str());
    // The window takes its size from this screen, not from its template's units.
    DialogLayout frame;
    frame.client = FullReportClientSize(ScreenScale());
    ApplyDialogLayout(hwnd_, frame);
    // Controls are then placed for the resulting client size, the same path WM_SIZE takes.
    const SIZE client = ClientSize(hwnd_);
    Layout(client.cx, client.cy);
    return TRUE;
}

void CFullReportHtmlDlg::Layout(int width, int height) {
    FullReportTexts texts;
    texts.status = MeasureItem(hwnd_, IDC_FULL_STATUS_TEXT);
    texts.close = MeasureItem(hwnd_, IDCANCEL);
    // The status text's height serves as the line height for FullReportLayout; the view is moved
    // separately because it is its own window over the placeholder's placed rectangle.
    texts.lineHeight = texts.status.cy;
    const Placements layout = FullReportLayout(SIZE{width, height}, ScreenScale(), texts);
    ApplyPlacements(hwnd_, layout);
    if (view_) view_->MoveTo(PlacedRect(layout, IDC_FULL_HTML_PLACE));
}

void CFullReportHtmlDlg::RepairStarted() {
    SetDlgItemTextW(hwnd_, IDCANCEL, UiText(L"Close").c_str());
    closeButton_.Repaint();
    // The hold on gIsRepairing lasts until RepairEnded calls End; while it is held, CloseButton
    // cancels instead of closing.
    repairing_ = snvo::BusyFlag(gIsRepairing);
    // The page takes no input while the repair runs.
    if (view_) view_->EnableView(false);
    ShowWindow(GetDlgItem(hwnd_, IDC_FULL_STATUS_TEXT), SW_SHOW);
    ShowWindow(GetDlgItem(hwnd_, IDC_FULL_PROGRESS), SW_SHOW);
    progress_.StartMoving();
}

void CFullReportHtmlDlg::RepairEnded(bool finished) {
    // Re-enables the button that CloseButton disabled while cancelling.
    closeButton_.Enable(true);
    SetDlgItemTextW(hwnd_, IDCANCEL, UiText(L"Close").c_str());
    closeButton_.Repaint();
    if (view_) {
        view_->EnableView(true);
        // The full-report page is reloaded after the repair.
        view_->Navigate(kFullReportPage);
    }
    repairing_.End();
    progress_.StopMoving();
    ShowWindow(GetDlgItem(hwnd_, IDC_FULL_PROGRESS), SW_HIDE);
    // An unfinished repair keeps the status line visible, with the unfinished text in place of the
    // repairing text.
    if (finished) {
        ShowWindow(GetDlgItem(hwnd_, IDC_FULL_STATUS_TEXT), SW_HIDE);
    } else {
        SetStatusText(UiText(L"RepairUnfinished"));
        ShowWindow(GetDlgItem(hwnd_, IDC_FULL_STATUS_TEXT), SW_SHOW);
    }
    // Passed to the report page as wParam when the window closes.
    repairedSinceOpen_ = true;
}

void CFullReportHtmlDlg::SetStatusText(const std::wstring &text) {
    SetDlgItemTextW(hwnd_, IDC_FULL_STATUS_TEXT, text.c_str());
}

void CFullReportHtmlDlg::CloseButton() {
    // While a repair holds the flag, the button cancels it and stays disabled with the cancelling
    // text until RepairEnded re-enables it.
    if (repairing_.Holds()) {
        CancelRunningRepair();
        SetDlgItemTextW(hwnd_, IDCANCEL, UiText(L"Canceling").c_str());
        closeButton_.Enable(false);
        closeButton_.Repaint();
        return;
    }
    // Posted, not sent, before DestroyWindow; wParam is 1 when any repair ended since the window
    // opened.
    PostMessageW(reportPage_, kMsgFullReportClosed, repairedSinceOpen_ ? 1 : 0, 0);
    DestroyWindow(hwnd_);
}

bool CFullReportHtmlDlg::OnCommand(WORD id, WORD, HWND) {
    if (id == IDCANCEL || id == IDOK) {
        // A disabled button sends nothing, but Escape still arrives as IDCANCEL.
        if (id == IDCANCEL && !IsWindowEnabled(GetDlgItem(hwnd_, IDCANCEL))) return true;
        CloseButton();
        return true;
    }
    return false;
}

void CFullReportHtmlDlg::OnClose() {
    // The title bar's close box follows the same rule as Escape: ignored while the button is
    // disabled.
    if (!IsWindowEnabled(GetDlgItem(hwnd_, IDCANCEL))) return;
    CloseButton();
}

INT_PTR CFullReportHtmlDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // A minimized window reports a zero size, so layout is skipped then; the low and high words
    // are the new client width and height.
    if (msg == WM_SIZE && wParam != SIZE_MINIMIZED) {
        Layout(LOWORD(lParam), HIWORD(lParam));
        return TRUE;
    }
    return CDialogBase::OnMessage(msg, wParam, lParam);
}

void CFullReportHtmlDlg::OnDestroy() {
    // Stops the animation and drops the view while the window handle is still valid.
    progress_.StopMoving();
    view_.reset();
    if (gFullReportDlg == this) gFullReportDlg = nullptr;
}

// ---- CDelReportConfirmDlg ----

bool CDelReportConfirmDlg::Ask(HWND parent) {
    CDelReportConfirmDlg dlg;
    // DoModal returns the id given to EndDialog; a result of 0 or less is taken as failure to
    // show.
    INT_PTR answer = dlg.DoModal(IDD_DELETE_CONFIRM, parent);
    if (answer <= 0) {
        // A question that could not be shown was not answered yes.
        WriteLogF(L"Cannot show the deletion question (error %lu); nothing is deleted.", GetLastError());
        return false;
    }
    // Any result other than IDCANCEL counts as yes.
    return answer != IDCANCEL;
}

BOOL CDelReportConfirmDlg::OnInitDialog() {
    FitDialogFont(hwnd_, 2);
    SetWindowTextW(hwnd_, UiText(L"DeleteReportAffirm").c_str());
    // The question goes to the first control with id -1, the template's static text.
    SetDlgItemTextW(hwnd_, -1, UiText(L"DeleteReportAffirmText").c_str());
    SetDlgItemTextW(hwnd_, IDOK, UiText(L"YesBtn").c_str());
    SetDlgItemTextW(hwnd_, IDCANCEL, UiText(L"NoBtn").c_str());
    SendDlgItemMessageW(hwnd_, IDC_CONFIRM_ICON, STM_SETICON,
                        reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_QUESTION)), 0);
    ConfirmTexts texts;
    const std::wstring question = UiText(L"DeleteReportAffirmText");
    // The question is measured through the Yes button's window; its height becomes the line height
    // for DeleteConfirmLayout.
    texts.question = MeasureText(Item(IDOK), &question);
    texts.yes = MeasureItem(hwnd_, IDOK);
    texts.no = MeasureItem(hwnd_, IDCANCEL);
    texts.lineHeight = texts.question.cy;
    ApplyDialogLayout(hwnd_, DeleteConfirmLayout(ScreenScale(), texts));
    return TRUE;
}

bool CDelReportConfirmDlg::OnCommand(WORD id, WORD, HWND) {
    if (id == IDOK || id == IDCANCEL) {
        // Ends the modal loop with the button id, which Ask then reads.
        EndDialog(hwnd_, id);
        return true;
    }
    return false;
}

}  // namespace snvo::ui
