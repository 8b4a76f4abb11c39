/*
 * Runs the plug-in's one main window: a borderless, skinned frame with up to four pages behind a
 * row of tabs. OnInitDialog loads and scales the layout, works out the frame's hot rectangles,
 * installs a message hook for dialog keys and shows the first tab's page. WM_PAINT draws every
 * part off screen. A pointer move works out a FrameHover and redraws only the parts whose look
 * changed, and clicks select tabs, minimise, close, or open help. The globals gMainDlg and
 * gIsMainWndOpen tie the window to OpenOrRaiseMainWindow, ReclaimClosedMainWindow and
 * DestroyMainWindow, which hand finished dialogs to DeleteWhenIdle rather than deleting them.
 */
#include "ui/MainDlg.h"

#include "ui/PageLayout.h"
#include "SnvoShared.h"

#include "host/Flags.h"
#include "host/HostServices.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Registry.h"
#include "base/Win.h"
#include "base/UiStrings.h"
#include "ui/resource.h"
#include "ui/Images.h"
#include "ui/PointerLogic.h"
#include "ui/Post.h"
#include "ui/Skin.h"
#include "ui/UiSeams.h"
#include "update/LibraryUpdate.h"

#include <windowsx.h>

namespace snvo::ui {

// The one main dialog object. It is set by OpenOrRaiseMainWindow and cleared by the destructor,
// ReclaimClosedMainWindow and DestroyMainWindow. The hook uses it to step tabs.
CMainDlg *gMainDlg = nullptr;

namespace {
// The keyboard hook works for the one main window of the thread.
HWND gHookWnd = nullptr;

// WH_GETMESSAGE hook on the user-interface thread. It sees each message as the host's loop takes
// it and gives keyboard messages to the main window first, so tab stepping and dialog keys work in
// a modeless dialog.
LRESULT CALLBACK KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam) {
    // CallNextHookEx ignores its hook-handle argument, so no handle is kept.
    HHOOK next = nullptr;
    // Nothing thrown by StepTab or IsDialogMessageW may cross the system callback; the next hook
    // is still called.
    try {
        MSG *msg = reinterpret_cast<MSG *>(lParam);
        // A negative code must be passed on untouched. Only PM_REMOVE is handled, so a message
        // that is only peeked is not acted on twice.
        if (code >= 0 && wParam == PM_REMOVE && msg && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST &&
            gHookWnd && IsWindow(gHookWnd)) {
            const UINT message = msg->message;
            const WPARAM key = msg->wParam;
            // GetKeyState reads the key state as of this message; a negative value means the key
            // is down. Only WM_KEYDOWN can give a nonzero step.
            const int step =
                message == WM_KEYDOWN ? TabStepForKey(key, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0) : 0;
            // The step is taken only when the hooked window really belongs to gMainDlg.
            if (step != 0 && gMainDlg && gMainDlg->Hwnd() == gHookWnd) {
                gMainDlg->StepTab(step);
                // A zero message is WM_NULL, so the host's own dispatch of this MSG does nothing.
                msg->message = 0;
                msg->wParam = 0;
                msg->lParam = 0;
            } else if (IsDialogMessageW(gHookWnd, msg)) {
                // The message is swallowed below, so Alt+F4 gets an explicit WM_CLOSE, and only
                // while the main window is active.
                if (message == WM_SYSKEYDOWN && key == VK_F4 && GetActiveWindow() == gHookWnd)
                    PostMessageW(gHookWnd, WM_CLOSE, 0, 0);
                // Handled as a dialog key: the host's own loop must not process it again.
                msg->message = 0;
                msg->wParam = 0;
                msg->lParam = 0;
            }
        }
    } catch (...) {
    }
    return CallNextHookEx(next, code, wParam, lParam);
}

// `height` is for a 96-DPI screen; the font grows with the screen's DPI like the rest of the frame.
HFONT MakeFont(const wchar_t *face, int height, int weight, bool underline) {
    // A positive height asks CreateFontW for the cell height. It is first scaled from 96 DPI by
    // ScreenScale.
    return CreateFontW(ScreenScale()(height), 0, 0, 0, weight, FALSE, underline, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, face);
}

// Selects a font and text settings for the life of a scope.
class TextScope {
public:
    // dc_ and font_ are set up before the body changes the background mode and colour. The
    // destructor puts these back, and font_ restores the font after that body, since members are
    // destroyed last.
    TextScope(HDC dc, HFONT font, COLORREF color) : dc_(dc), font_(dc, font) {
        mode_ = SetBkMode(dc, TRANSPARENT);
        color_ = SetTextColor(dc, color);
    }
    ~TextScope() {
        SetTextColor(dc_, color_);
        SetBkMode(dc_, mode_);
    }
    TextScope(const TextScope &) = delete;
    TextScope &operator=(const TextScope &) = delete;

private:
    HDC dc_;
    SelectionGuard font_;
    int mode_;
    COLORREF color_;
};

// The length comes from the string, so TextOutW needs no terminator. It uses whatever font and
// colours are selected.
void Text(HDC dc, int x, int y, const std::wstring &s) { TextOutW(dc, x, y, s.c_str(), static_cast<int>(s.size())); }

// Callers pass 1 for the resting look, 2 under the pointer and 3 while pressed. State 2 picks
// pics[1], 3 picks pics[2], and any other value falls back to pics[0].
const std::wstring &PickState(const std::wstring (&pics)[3], int state) {
    return pics[state == 2 ? 1 : state == 3 ? 2 : 0];
}
}  // namespace

// Covers a dialog deleted without OnDestroy having run. The globals are cleared only when they
// still point at this object.
CMainDlg::~CMainDlg() {
    if (gMainDlg == this) gMainDlg = nullptr;
    if (hook_) UnhookWindowsHookEx(hook_);
    if (gHookWnd == hwnd_) gHookWnd = nullptr;
}

// Pages are created lazily, so an in-range command can still give nullptr.
CPage *CMainDlg::Page(int command) const { return command >= 0 && command < 4 ? pages_[command].get() : nullptr; }

// SWP_FRAMECHANGED makes the removed caption take effect at once. The window is then sized for the
// DPI and clipped to a round rectangle. At 120 DPI the corner is MulDiv(9, 120, 96) = 11 pixels.
void CMainDlg::ApplyFrame() {
    // Borderless: the frame is drawn from the skin; the window cannot be moved from the system menu.
    LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    SetWindowLongPtrW(hwnd_, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_CAPTION));
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    if (HMENU menu = GetSystemMenu(hwnd_, FALSE)) DeleteMenu(menu, SC_MOVE, MF_BYCOMMAND);
    const int dpi = ScreenDpi();
    const SIZE size = MainWindowSize(dpi);
    SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    // The system owns the region once it is set.
    UniqueRegion region(CreateRoundRectRgn(0, 0, size.cx, size.cy, MulDiv(9, dpi, 96), MulDiv(9, dpi, 96)));
    // Ownership passes to the system only if SetWindowRgn succeeds; otherwise UniqueRegion frees
    // the region.
    if (region && SetWindowRgn(hwnd_, region.get(), TRUE)) region.release();
}

// The order matters. ComputeHotRects needs linkFont_, the final client width from ApplyFrame, and
// a loaded and scaled layout_. gHookWnd must be set before the hook can fire. pictures_ is engaged
// for the window's life and reset last in OnDestroy.
BOOL CMainDlg::OnInitDialog() {
    pictures_.emplace();
    textFont_.reset(MakeFont(L"Simsun", 12, 400, false));
    linkFont_.reset(MakeFont(L"Arial", 15, 400, true));
    ApplyFrame();
    FitDialogFont(hwnd_, 2);
    gHookWnd = hwnd_;
    layout_ = LoadMainLayout(PluginPath(L"common\\config\\check\\MainInterface.ini"), GetPluginFolder());
    ScaleMainLayout(layout_, ScreenDpi());
    ComputeHotRects();
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, KeyboardHookProc, nullptr, GetCurrentThreadId());
    SetWindowTextW(hwnd_, UiText(L"PluginName").c_str());
    if (!layout_.tabs.empty()) {
        currentCmd_ = layout_.tabs.front().cmdId;
        ShowPage(currentCmd_, 1);
    }
    // Posted, so centring runs from the message loop once creation is over and ApplyFrame's size
    // is in place.
    PostMessageW(hwnd_, kMsgCentre, 0, 0);
    return TRUE;
}

// Sets every hot rectangle before the first paint, so early mouse messages hit the right parts.
// The link rectangle uses the same measuring as DrawLink, and both must stay in step.
void CMainDlg::ComputeHotRects() {
    RECT client{};
    GetClientRect(hwnd_, &client);
    minRect_ = MinimizeBoxRect(layout_, client.right);
    closeRect_ = CloseBoxRect(layout_, client.right);
    helpRect_ = layout_.help.Rect();
    assistRect_ = layout_.assist.Rect();
    linkRect_ = RECT{};
    if (layout_.link && !layout_.linkText.empty()) {
        WindowDc dc(hwnd_);
        if (dc) {
            TextScope text(dc.get(), linkFont_.get(), RGB(0, 136, 228));
            // DT_CALCRECT with DT_WORDBREAK wraps the text within 400 pixels and returns its used
            // size. For text measuring 120 by 18, where the scale leaves 15 and 475 as they are,
            // linkRect_ is {15, 475, 135, 493}.
            RECT measure{0, 0, 400, 100};
            DrawTextW(dc.get(), layout_.linkText.c_str(), -1, &measure, DT_CALCRECT | DT_WORDBREAK);
            const Scale s = ScreenScale();
            linkRect_ =
                RECT{s(15), s(475), s(15) + measure.right - measure.left, s(475) + measure.bottom - measure.top};
        }
    }
}

// ---- painting ------------------------------------------------------------------------------

template <typename Fn>
void CMainDlg::DrawNow(Fn fn) {
    // Draws straight onto the window outside WM_PAINT for partial updates. If no DC can be got,
    // nothing is drawn.
    WindowDc dc(hwnd_);
    if (dc) fn(dc.get());
}

void CMainDlg::DrawTitle(HDC dc) {
    TextScope text(dc, textFont_.get(), RGB(130, 130, 130));
    Text(dc, layout_.titleX, layout_.titleY, UiText(L"PluginName"));
}

// The hot rectangle is recomputed on each paint, so it always matches the text just drawn.
void CMainDlg::DrawLink(HDC dc) {
    if (!layout_.link || layout_.linkText.empty()) return;
    TextScope text(dc, linkFont_.get(), RGB(0, 136, 228));
    RECT measure{0, 0, 400, 100};
    DrawTextW(dc, layout_.linkText.c_str(), -1, &measure, DT_CALCRECT | DT_WORDBREAK);
    const Scale s = ScreenScale();
    RECT out{s(15), s(475), s(15) + measure.right - measure.left, s(475) + measure.bottom - measure.top};
    DrawTextW(dc, layout_.linkText.c_str(), -1, &out, DT_WORDBREAK);
    linkRect_ = out;
}

// which is 0 for both boxes, 1 for the minimise box only and 2 for the close box only. Both
// rectangles are refreshed from the current client width first.
void CMainDlg::DrawFrameBoxes(HDC dc, int state, int which) {
    RECT client{};
    GetClientRect(hwnd_, &client);
    minRect_ = MinimizeBoxRect(layout_, client.right);
    closeRect_ = CloseBoxRect(layout_, client.right);
    if (which != 2)
        DrawImageFile(dc, PickState(layout_.minPics, state), minRect_.left, minRect_.top, layout_.minW, layout_.minH);
    if (which != 1)
        DrawImageFile(dc, PickState(layout_.maxPics, state), closeRect_.left, closeRect_.top, layout_.maxW,
                      layout_.maxH);
}

// TabBackgroundKind gives 0 for the selected tab's image, 1 for the hover image and anything else
// for the normal one. Background, icon and title are drawn in that order, so the title sits on
// top.
void CMainDlg::DrawTabs(HDC dc, int selected, int hover) {
    TextScope text(dc, textFont_.get(), RGB(0, 0, 0));
    for (const auto &tab : layout_.tabs) {
        const int kind = TabBackgroundKind(tab, selected, hover);
        const std::wstring &bg = kind == 0 ? layout_.tabSelected : kind == 1 ? layout_.tabOver : layout_.tabNormal;
        DrawImageFile(dc, bg, tab.rect.left, tab.rect.top, layout_.buttonWidth, layout_.buttonHeight);
        POINT icon = TabIconOrigin(tab, layout_.dpi);
        DrawImageFile(dc, tab.picture, icon.x, icon.y, tab.pictureWidth, tab.pictureHeight);
        POINT title = TabTitleOrigin(layout_, tab);
        Text(dc, title.x, title.y, tab.title);
    }
}

// The button's hot rectangle is taken from where it was just drawn.
void CMainDlg::DrawFrameButton(HDC dc, const FrameButton &b, int state, bool isHelp) {
    DrawImageFile(dc, PickState(b.pics, state), b.left, b.top, b.width, b.height);
    POINT icon = FrameButtonIconOrigin(b, layout_.dpi);
    DrawImageFile(dc, b.icon, icon.x, icon.y, b.picWidth, b.picHeight);
    TextScope text(dc, textFont_.get(), RGB(0, 0, 0));
    POINT at = FrameButtonTextOrigin(b, isHelp, layout_.dpi);
    Text(dc, at.x, at.y, b.text);
    (isHelp ? helpRect_ : assistRect_) = b.Rect();
}

// Every part is drawn in its resting look with no tab under the pointer; hover looks come only
// from ShowHover. A plain white fill stands in if the background image cannot be loaded.
void CMainDlg::DrawAll(HDC dc) {
    RECT client{};
    GetClientRect(hwnd_, &client);
    if (!DrawImageStretched(dc, PluginPath(L"common\\pic\\back.bmp"), client))
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawTitle(dc);
    DrawLink(dc);
    DrawFrameBoxes(dc, 1, 0);
    DrawTabs(dc, currentCmd_, -1);
    DrawFrameButton(dc, layout_.help, 1, true);
    DrawFrameButton(dc, layout_.assist, 1, false);
}

// The bitmap is made compatible with the window's DC, since one made from the fresh memory DC
// would be monochrome. select is declared after mem and bitmap, so it deselects the bitmap before
// either is destroyed. If either cannot be made, drawing goes straight to the screen.
bool CMainDlg::OnPaint() {
    PaintDc dc(hwnd_);
    RECT client{};
    GetClientRect(hwnd_, &client);
    // Drawn off screen first so the many images do not flicker in one by one.
    UniqueMemoryDc mem(CreateCompatibleDC(dc.get()));
    UniqueBitmap bitmap(CreateCompatibleBitmap(dc.get(), client.right, client.bottom));
    if (mem && bitmap) {
        SelectionGuard select(mem.get(), bitmap.get());
        DrawAll(mem.get());
        BitBlt(dc.get(), 0, 0, client.right, client.bottom, mem.get(), 0, 0, SRCCOPY);
    } else {
        DrawAll(dc.get());
    }
    return true;
}

// ---- pages ---------------------------------------------------------------------------------

void CMainDlg::ShowPage(int command, int reportArg) {
    // Out-of-range commands do nothing. reportArg only matters when the page is first created. The
    // other pages are hidden even when creation then fails.
    if (command < 0 || command > 3) return;
    for (int i = 0; i < 4; ++i)
        if (i != command && pages_[i] && pages_[i]->Hwnd()) ShowWindow(pages_[i]->Hwnd(), SW_HIDE);
    if (!pages_[command]) pages_[command] = CreatePage(command, hwnd_, reportArg);
    CPage *page = pages_[command].get();
    if (!page || !page->Hwnd()) return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    RECT area = PageArea(client, layout_.dpi);
    MoveWindow(page->Hwnd(), area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    ShowWindow(page->Hwnd(), SW_SHOW);
    SetFocus(page->Hwnd());
    if (command == kPageReports) {
        // The repair component finds this window through the registry.
        DWORD value = IsWindow(hwnd_) ? static_cast<DWORD>(reinterpret_cast<UINT_PTR>(hwnd_)) : 0;
        SetRegistryDword(kRegMainWindowHandle, value);
    } else {
        // The reports page does not get this call; its registry entry is written instead.
        page->OnShownByMainWindow();
    }
}

// Runs on WM_SIZE and moves hidden pages too, so each page is already in place when it is shown.
void CMainDlg::PlacePages() {
    RECT client{};
    GetClientRect(hwnd_, &client);
    RECT area = PageArea(client, layout_.dpi);
    for (auto &page : pages_)
        if (page && page->Hwnd())
            MoveWindow(page->Hwnd(), area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
}

// currentCmd_ is set first, so the redraw shows the new tab as selected while keeping the hover
// look.
void CMainDlg::SelectCommand(int command, int reportArg) {
    currentCmd_ = command;
    DrawNow([&](HDC dc) { DrawTabs(dc, currentCmd_, hoverCmd_); });
    ShowPage(command, reportArg);
}

// While the reports page is current and its detail window exists, that window is raised and
// restored instead of the main one.
void CMainDlg::BringForward() {
    if (!hwnd_) return;
    CPage *reports = Page(kPageReports);
    if (currentCmd_ == kPageReports && reports && IsWindow(reports->Hwnd())) {
        HWND detail = reports->DetailWindow();
        if (detail && IsWindow(detail)) {
            SetForegroundWindow(detail);
            PostMessageW(detail, WM_SYSCOMMAND, SC_RESTORE, 0);
            return;
        }
    }
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
}

// ---- mouse ---------------------------------------------------------------------------------

FrameHover CMainDlg::HoverAt(POINT pt) const {
    // TabHitTest gives -1 when the point is on no tab.
    FrameHover h;
    h.tab = TabHitTest(layout_.tabs, pt);
    h.minBox = PtInRect(&minRect_, pt);
    h.closeBox = PtInRect(&closeRect_, pt);
    h.help = PtInRect(&helpRect_, pt);
    h.assist = PtInRect(&assistRect_, pt);
    h.link = PtInRect(&linkRect_, pt);
    return h;
}

// Only what changed under the pointer is drawn again: a move inside one part costs nothing.
void CMainDlg::ShowHover(const FrameHover &now) {
    // hover_ and hoverCmd_ are updated even when nothing needs drawing, so the next comparison
    // starts from the true state.
    const FrameRedraw redraw = FrameRedrawBetween(hover_, now);
    hover_ = now;
    hoverCmd_ = now.tab;
    if (!redraw.Any()) return;
    DrawNow([&](HDC dc) {
        if (redraw.tabs) DrawTabs(dc, currentCmd_, now.tab);
        if (redraw.minBox) DrawFrameBoxes(dc, now.minBox ? 2 : 1, 1);
        if (redraw.closeBox) DrawFrameBoxes(dc, now.closeBox ? 2 : 1, 2);
        if (redraw.assist) DrawFrameButton(dc, layout_.assist, now.assist ? 2 : 1, false);
        if (redraw.help) DrawFrameButton(dc, layout_.help, now.help ? 2 : 1, true);
    });
}

// TME_LEAVE fires once per request. trackingLeave_ is cleared on WM_MOUSELEAVE, so the next move
// asks again.
void CMainDlg::OnMouseMove(POINT pt) {
    if (!trackingLeave_) {
        TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, hwnd_, 0};
        trackingLeave_ = TrackMouseEvent(&tme) != FALSE;
    }
    const FrameHover now = HoverAt(pt);
    SetCursor(LoadCursorW(nullptr, now.Hot() ? IDC_HAND : IDC_ARROW));
    ShowHover(now);
}

// Empty frame spots start the system's move loop; SendMessageW returns only when the drag ends.
void CMainDlg::OnLButtonDown(POINT pt) {
    if (PtInRect(&minRect_, pt)) {
        DrawNow([&](HDC dc) { DrawFrameBoxes(dc, 3, 1); });
    } else if (TabHitTest(layout_.tabs, pt) == -1 && !PtInRect(&closeRect_, pt) && !PtInRect(&helpRect_, pt) &&
               !PtInRect(&assistRect_, pt) && !PtInRect(&linkRect_, pt)) {
        // Dragging the window by any empty spot of the frame.
        SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
        // Checked again after the move loop returns, since hwnd_ may be null by then.
        if (!hwnd_) return;
        RECT c{};
        GetClientRect(hwnd_, &c);
        CPage *check = Page(kPageCheck);
        CPage *reports = Page(kPageReports);
        // These strips of the frame are invalidated after a drag so WM_PAINT draws them again.
        if (currentCmd_ == kPageCheck && check && check->OptionPanelShown()) {
            RECT strip{c.right - 180, c.bottom - 280, c.right - 140, c.bottom - 20};
            InvalidateRect(hwnd_, &strip, TRUE);
        }
        if (currentCmd_ == kPageReports && reports) {
            RECT strip{c.right - 195, 130, c.right - 165, 230};
            InvalidateRect(hwnd_, &strip, TRUE);
        }
    }
    // Runs after either branch. Close, assist and help get their pressed look only when the point
    // is on them, and otherwise their resting look.
    DrawNow([&](HDC dc) {
        DrawFrameBoxes(dc, PtInRect(&closeRect_, pt) ? 3 : 1, 2);
        DrawFrameButton(dc, layout_.assist, PtInRect(&assistRect_, pt) ? 3 : 1, false);
        DrawFrameButton(dc, layout_.help, PtInRect(&helpRect_, pt) ? 3 : 1, true);
    });
}

// A tab hit and a box hit are handled independently. Of the boxes and buttons, only the first that
// holds the point acts.
void CMainDlg::OnLButtonUp(POINT pt) {
    const int tab = TabHitTest(layout_.tabs, pt);
    if (tab != -1) SelectCommand(tab, 1);
    if (PtInRect(&minRect_, pt)) {
        PostMessageW(hwnd_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (PtInRect(&closeRect_, pt)) {
        CloseByBox();
    } else if (PtInRect(&helpRect_, pt)) {
        OpenHelpTopic(112);
    } else if (PtInRect(&linkRect_, pt)) {
        OpenHelpTopic(105);
    } else if (PtInRect(&assistRect_, pt)) {
        // Clears the pressed look left by OnLButtonDown before the assistance request goes out.
        DrawNow([&](HDC dc) { DrawFrameButton(dc, layout_.assist, 1, false); });
        SendAssistance();
    }
}

// Cancel keeps both the update and the window. For example, a stallMs of 30000 bounds the wait at
// 35000 ms. gIsUpdating is cleared even if the worker did not stop in time.
bool CMainDlg::ConfirmUpdateStop() {
    const std::wstring text = UiText(L"RequestClose4"), caption = UiText(L"Hit");
    if (ShowMessageBox(hwnd_, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) return false;
    // The worker stops at its next block; a transfer blocked on a silent server ends within its
    // stall time, so the wait is bounded by that.
    if (!CancelLibraryUpdates(ReadUpdateLimits().stallMs + 5000)) WriteLog(L"The library update did not stop in time.");
    gIsUpdating = 0;
    return true;
}

// Carries out a close decision up to the point of destroying the window: false when the window
// stays (nothing to do, the user was told why, or declined to stop the update). One question at a
// time: Alt+F4 arrives twice (the system's SC_CLOSE and the keyboard hook's WM_CLOSE).
bool CMainDlg::MayClose(const CloseDecision &d) {
    // Any step other than Ignore, Inform or a declined AskUpdate allows the close. The flag is
    // held while a modal box runs its own message loop, so a second close request made meanwhile
    // is refused here.
    if (closeQuestionShowing_ || d.step == CloseStep::Ignore) return false;
    if (d.step == CloseStep::Inform) {
        const std::wstring text = UiText(d.textKey), caption = UiText(L"Hit");
        closeQuestionShowing_ = true;
        ShowMessageBox(hwnd_, text.c_str(), caption.c_str(), MB_ICONINFORMATION);
        closeQuestionShowing_ = false;
        return false;
    }
    if (d.step == CloseStep::AskUpdate) {
        closeQuestionShowing_ = true;
        bool ok = ConfirmUpdateStop();
        closeQuestionShowing_ = false;
        if (!ok) return false;
    }
    return true;
}

// Unlike OnClose, this uses DecideCloseBox and leaves clearing gIsMainWndOpen to OnDestroy.
void CMainDlg::CloseByBox() {
    if (closeQuestionShowing_) return;
    if (MayClose(DecideCloseBox(CurrentBusyFlags()))) DestroyWindow(hwnd_);
}

// WM_CLOSE is weighed by DecideWindowClose, which is a separate decision from the close box's.
void CMainDlg::OnClose() {
    if (closeQuestionShowing_) return;
    if (!MayClose(DecideWindowClose(CurrentBusyFlags()))) return;
    layout_.tabs.clear();
    DestroyWindow(hwnd_);
    gIsMainWndOpen = 0;
}

// An empty URL from the host opens nothing.
void CMainDlg::OpenHelpTopic(int topic) {
    std::wstring url = HostGetHelpUrl(topic);
    if (!url.empty()) OpenUrl(url);
}

void CMainDlg::SendAssistance() {
    if (!HostSendAssistMsg(UiText(L"PluginName")))
        WriteLog(L"Remote assistance: Linvor.Dll or ZEL_SendAssistMsg missing");
}

// ---- messages ------------------------------------------------------------------------------

bool CMainDlg::OnCommand(WORD id, WORD, HWND) {
    // Escape closes the window as its close box does, questions included; Enter with no button
    // focused does nothing.
    if (id == IDCANCEL) CloseByBox();
    // Both IDs are claimed so neither reaches further handling.
    return id == IDOK || id == IDCANCEL;
}

// When NextTabCommand gives back the current tab, nothing is redrawn.
void CMainDlg::StepTab(int step) {
    const int next = NextTabCommand(layout_.tabs, currentCmd_, step);
    if (next != currentCmd_) SelectCommand(next, 1);
}

bool CMainDlg::OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) {
    switch (msg) {
        case kMsgShowCheckPage:
            SelectCommand(kPageCheck, 1);
            return true;
        case kMsgCheckFinished: {
            // The posted string is taken into a unique_ptr, so it is freed however the case ends.
            std::unique_ptr<std::wstring> path = TakePosted<std::wstring>(lParam);
            SelectCommand(kPageReports, 0);
            CPage *reports = Page(kPageReports);
            if (reports && path) reports->OpenReportFile(path->c_str());
            if (reports) reports->ClearSelectAll();
            gIsChecking = 0;
            if (reports) reports->ShowReportDetails();
            return true;
        }
        case kMsgFocusCheckPage: {
            CPage *check = Page(kPageCheck);
            if (check && IsWindow(check->Hwnd()) && currentCmd_ == kPageCheck) SetFocus(check->Hwnd());
            return true;
        }
        case kMsgFocusReportPage: {
            CPage *reports = Page(kPageReports);
            if (reports && IsWindow(reports->Hwnd())) SetFocus(reports->Hwnd());
            return true;
        }
        // When forwarded, the reports page receives the atom and deletes it. If forwarding fails,
        // the atom is deleted here so it does not stay in the global table.
        case kMsgRepairComponentStatus: {
            CPage *reports = Page(kPageReports);
            bool forwarded = reports && IsWindow(reports->Hwnd()) &&
                             PostMessageW(reports->Hwnd(), kMsgReportRepairStatus, wParam, lParam);
            // A status text travels as a global atom that only its final receiver deletes.
            if (!forwarded && wParam == 2 && lParam) GlobalDeleteAtom(static_cast<ATOM>(lParam));
            return true;
        }
        // SPI_GETWORKAREA gives the primary monitor's work area. With a work area of {0, 0, 1920,
        // 1040} and an 800 by 560 window, the window goes to (560, 240).
        case kMsgCentre: {
            RECT work{}, wnd{};
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            GetWindowRect(hwnd_, &wnd);
            const int w = wnd.right - wnd.left, h = wnd.bottom - wnd.top;
            SetWindowPos(hwnd_, nullptr, work.left + (work.right - work.left - w) / 2,
                         work.top + (work.bottom - work.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return true;
        }
        default:
            return false;
    }
}

// Background erasing is declined because OnPaint covers the whole client area. With wParam set,
// rgrc[0] is trimmed by one pixel on the right and bottom, and returning FALSE leaves the rest to
// default handling.
INT_PTR CMainDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_ERASEBKGND:
            return SetResult(1);
        case WM_NCCALCSIZE:
            if (wParam) {
                RECT &r = reinterpret_cast<NCCALCSIZE_PARAMS *>(lParam)->rgrc[0];
                r.right -= 1;
                r.bottom -= 1;
            }
            return FALSE;
        case WM_SIZE:
            PlacePages();
            return FALSE;
        case WM_MOUSEMOVE:
            OnMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return TRUE;
        case WM_MOUSELEAVE:
            // Also sent when the pointer moves onto a page: nothing of the frame is hot then.
            trackingLeave_ = false;
            ShowHover(FrameHover{});
            return TRUE;
        case WM_LBUTTONDOWN:
            OnLButtonDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return TRUE;
        case WM_NCHITTEST:
            // Minimised to a strip, the borderless window is found nowhere by the system's own hit
            // test, so a click on the strip reached nothing; the whole strip is its caption.
            if (!IsIconic(hwnd_)) return FALSE;
            return SetResult(HTCAPTION);
        case WM_NCLBUTTONDOWN:
            // The system answers a click on a minimised caption with a move or the system menu; a
            // click on the strip brings the window back instead, as a taskbar button does.
            if (!IsIconic(hwnd_)) return FALSE;
            ShowWindow(hwnd_, SW_RESTORE);
            SetForegroundWindow(hwnd_);
            return SetResult(0);
        case WM_LBUTTONUP:
            OnLButtonUp(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return FALSE;
        case WM_SETCURSOR: {
            // When AnswersSetCursor declines, the default cursor handling runs. Otherwise the hand
            // shows over any hot part at the current pointer position.
            if (!AnswersSetCursor(hwnd_, reinterpret_cast<HWND>(wParam), LOWORD(lParam))) return FALSE;
            POINT pt{};
            GetCursorPos(&pt);
            ScreenToClient(hwnd_, &pt);
            SetCursor(LoadCursorW(nullptr, HoverAt(pt).Hot() ? IDC_HAND : IDC_ARROW));
            return SetResult(TRUE);
        }
        default:
            return CDialogBase::OnMessage(msg, wParam, lParam);
    }
}

// State is cleared and the hook removed before the pages go. Each page is released from pages_ and
// left to DeleteWhenIdle rather than deleted at once. pictures_ is reset only after every page
// window is destroyed.
void CMainDlg::OnDestroy() {
    gIsMainWndOpen = 0;
    hover_ = FrameHover{};
    layout_.tabs.clear();
    if (hook_) UnhookWindowsHookEx(hook_);
    hook_ = nullptr;
    if (gHookWnd == hwnd_) gHookWnd = nullptr;
    // A page may be the one whose handler is closing us: it goes when its handler returns.
    for (int command : {kPageOverview, kPageCheck, kPageSupport, kPageReports}) {
        if (CPage *page = pages_[command].release()) {
            if (page->Hwnd()) DestroyWindow(page->Hwnd());
            page->DeleteWhenIdle();
        }
    }
    NotifyHost(2);
    pictures_.reset();
}

// ---- the one main window -------------------------------------------------------------------

void OpenOrRaiseMainWindow() {
    // A second request while the window is open only raises it.
    if (gIsMainWndOpen) {
        if (gMainDlg) gMainDlg->BringForward();
        return;
    }
    // Set before creation, so a call made while the dialog is being created does not start a
    // second one.
    gIsMainWndOpen = 1;
    // A previous dialog whose window has closed but whose object remains goes to deferred
    // deletion.
    if (CMainDlg *old = gMainDlg) {
        gMainDlg = nullptr;
        old->DeleteWhenIdle();
    }
    auto *dlg = new CMainDlg();
    gMainDlg = dlg;
    // Top-level on the desktop: no owner window.
    if (dlg->CreateModeless(IDD_MAIN_WINDOW, nullptr)) {
        ShowWindow(dlg->Hwnd(), SW_SHOW);
    } else {
        WriteLogF(L"Cannot create the main window (error %lu)", GetLastError());
        gMainDlg = nullptr;
        delete dlg;
        gIsMainWndOpen = 0;
    }
}

void ReclaimClosedMainWindow() {
    // Only a dialog whose window has closed while gMainDlg still points to it is reclaimed.
    if (gIsMainWndOpen || !gMainDlg) return;
    CMainDlg *old = gMainDlg;
    gMainDlg = nullptr;
    old->DeleteWhenIdle();
}

// The global is cleared before DestroyWindow, so OnDestroy and the destructor see no current main
// dialog. The object waits for DeleteWhenIdle, and the open flag is reset either way.
void DestroyMainWindow() {
    if (CMainDlg *old = gMainDlg) {
        gMainDlg = nullptr;
        if (old->Hwnd()) DestroyWindow(old->Hwnd());
        old->DeleteWhenIdle();
    }
    gIsMainWndOpen = 0;
}

}  // namespace snvo::ui
