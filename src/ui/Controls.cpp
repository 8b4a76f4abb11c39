/*
 * Implements the page's subclassed controls on top of CControl. They are a skinned push button
 * whose look follows ButtonStateAfter, a bitmap command bar that asks its parent before switching
 * item, a label and a hyperlink built on an underlined static with a tooltip, a check box that
 * paints its own disabled look, and a tiled progress bar. Each control paints in its WndProc and
 * hands the remaining messages to Default. The parent reaches them through reflected WM_COMMAND
 * and WM_CTLCOLOR* calls. GDI objects and selections are held in wrappers that release them when
 * they go out of scope.
 */
#include "ui/Controls.h"

#include "ui/PageLayout.h"

#include "base/PluginPaths.h"
#include "base/Win.h"
#include "ui/Images.h"
#include "ui/PointerLogic.h"
#include "ui/Skin.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>
#include <windowsx.h>

namespace snvo::ui {

namespace {
std::wstring Truncated(const std::wstring &text, size_t maxChars) {
    return text.size() > maxChars ? text.substr(0, maxChars) : text;
}

// A paint outside WM_PAINT, so a state change shows at once.
template <typename Fn>
void PaintNow(HWND hwnd, Fn fn) {
    // When no DC can be had, the paint is skipped.
    WindowDc dc(hwnd);
    if (dc) fn(dc.get());
}
}  // namespace

// ---- CCustomButton -------------------------------------------------------------------------

void CCustomButton::PreSubclass() {
    // Owner-drawn: the button's own procedure must not paint over the skin on state changes.
    LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    // The button type is one value inside BS_TYPEMASK, not a flag, so the old type is cleared
    // before BS_OWNERDRAW goes in.
    SetWindowLongPtrW(hwnd_, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
    // A window that was already disabled when attached starts in the disabled state.
    if (!IsWindowEnabled(hwnd_)) state_ = kButtonDisabled;
}

void CCustomButton::Repaint() {
    PaintNow(hwnd_, [this](HDC dc) { PaintCustomButton(state_, hwnd_, dc); });
}

void CCustomButton::Enable(bool enabled) {
    // The skin state moves through ButtonStateAfter first, and then the window's enabled flag
    // follows it.
    state_ = ButtonStateAfter(state_, enabled ? ButtonEvent::Enable : ButtonEvent::Disable);
    if (hwnd_) EnableWindow(hwnd_, enabled);
    Invalidate();
}

LRESULT CCustomButton::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT: {
            PaintDc dc(hwnd_);
            PaintCustomButton(state_, hwnd_, dc.get());
            return 0;
        }
        case WM_LBUTTONDOWN:
            // The press state is repainted now, and the default procedure still handles the click.
            state_ = ButtonStateAfter(state_, ButtonEvent::Press);
            Repaint();
            break;
        case WM_LBUTTONDBLCLK:
            // An owner-drawn button turns a second click inside the double-click time into a
            // double-click notice that nobody acts on; a push button counts it as a press, and
            // so does this one (Start then a quick Cancel must cancel).
            state_ = ButtonStateAfter(state_, ButtonEvent::Press);
            Repaint();
            return Default(WM_LBUTTONDOWN, wParam, lParam);
        case WM_MOUSEMOVE:
            // TrackMouseEvent is requested once per hover. tracking_ stays set until
            // WM_MOUSELEAVE, so Enter fires once each time the mouse comes in.
            if (!tracking_) {
                TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, hwnd_, 0};
                TrackMouseEvent(&tme);
                tracking_ = 1;
                state_ = ButtonStateAfter(state_, ButtonEvent::Enter);
                Repaint();
            }
            break;
        case WM_MOUSELEAVE:
            // Clearing tracking_ lets the next mouse move re-arm tracking and send Enter again.
            tracking_ = 0;
            state_ = ButtonStateAfter(state_, ButtonEvent::Leave);
            Repaint();
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            // The focus mark comes and goes with the focus.
            Invalidate(false);
            break;
        case WM_GETDLGCODE: {
            // An owner-drawn button is no push button to the dialog manager, which would turn
            // Enter into the dialog's default command; the button takes Enter and presses itself.
            LRESULT code = Default(msg, wParam, lParam);
            const MSG *m = reinterpret_cast<const MSG *>(lParam);
            // DLGC_WANTMESSAGE is added only for an Enter key-down; other keys keep the default
            // code.
            if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN) code |= DLGC_WANTMESSAGE;
            return code;
        }
        case WM_KEYDOWN:
            if (wParam == VK_RETURN) {
                // Enter on a disabled button is swallowed without a click notice.
                if (IsWindowEnabled(hwnd_))
                    SendMessageW(GetParent(hwnd_), WM_COMMAND, MAKEWPARAM(Id(), BN_CLICKED),
                                 reinterpret_cast<LPARAM>(hwnd_));
                return 0;
            }
            break;
        default:
            break;
    }
    return Default(msg, wParam, lParam);
}

// ---- CBitmapCmdBar -------------------------------------------------------------------------

void CBitmapCmdBar::PreSubclass() {
    // Without SS_NOTIFY a static lets the mouse fall through to its parent.
    SetWindowLongPtrW(hwnd_, GWL_STYLE, GetWindowLongPtrW(hwnd_, GWL_STYLE) | SS_NOTIFY);
}

int CBitmapCmdBar::AddItem(const std::wstring &picture, const std::wstring &description, const std::wstring &name,
                           const std::wstring &id) {
    // An entry without a picture or an id is refused with 0 and adds nothing.
    if (picture.empty() || id.empty()) return 0;
    Item item;
    // Each field is cut to a fixed length: picture and id to 259 characters, description to 511,
    // name to 49.
    item.picture = Truncated(picture, 259);
    item.description = Truncated(description, 511);
    item.name = Truncated(name, 49);
    item.id = Truncated(id, 259);
    // The rect comes from the item's position and the DPI. Paint recomputes it, so hit tests use
    // the layout of the last paint.
    item.rect = CmdBarItemRect(static_cast<int>(items_.size()), ScreenDpi());
    items_.push_back(std::move(item));
    Invalidate();
    return 1;
}

void CBitmapCmdBar::Paint(HDC dc) {
    RECT client{};
    GetClientRect(hwnd_, &client);
    // The parent's background for statics; a transparent answer means the page's white.
    HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessageW(
        GetParent(hwnd_), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd_)));
    if (!brush || brush == GetStockObject(NULL_BRUSH) || brush == GetStockObject(HOLLOW_BRUSH))
        brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    FillRect(dc, &client, brush);
    if (frame_) {
        UniquePen pen(CreatePen(PS_SOLID, 1, RGB(113, 113, 255)));
        SelectionGuard selectPen(dc, pen.get());
        SelectionGuard selectBrush(dc, GetStockObject(NULL_BRUSH));
        Rectangle(dc, client.left, client.top, client.right, client.bottom);
    }
    const Scale scale = ScreenScale();
    // The font is 15 pixels high at 96 DPI and is scaled with the screen.
    UniqueFont font(CreateFontW(scale(15), 0, 0, 0, 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial"));
    SelectionGuard selectFont(dc, font.get());
    int oldMode = SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < items_.size(); ++i) {
        Item &item = items_[i];
        item.rect = CmdBarItemRect(static_cast<int>(i), scale.dpi);
        DrawImageFile(dc, item.picture, item.rect.left + scale(10), item.rect.top + scale(10), scale(32), scale(32));
        // The selected item's name is red; the others are black.
        SetTextColor(dc, static_cast<int>(i) == selected_ ? RGB(255, 0, 0) : RGB(0, 0, 0));
        TextOutW(dc, item.rect.left + scale(1), item.rect.bottom - scale(10), item.name.c_str(),
                 static_cast<int>(item.name.size()));
    }
    SetBkMode(dc, oldMode);
}

LRESULT CBitmapCmdBar::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT: {
            PaintDc dc(hwnd_);
            Paint(dc.get());
            return 0;
        }
        case WM_MOUSEMOVE: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            bool over = false;
            // The hand cursor shows while the mouse is over any item's rect.
            for (const Item &item : items_) over = over || PtInRect(&item.rect, pt);
            SetCursor(over ? HandCursor() : LoadCursorW(nullptr, IDC_ARROW));
            return 0;
        }
        case WM_SETCURSOR:
            // Answering TRUE stops the default handling from putting back the class cursor that
            // WM_MOUSEMOVE replaced.
            return TRUE;  // the cursor follows the items on mouse moves
        case WM_LBUTTONUP: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            for (size_t i = 0; i < items_.size(); ++i) {
                if (!PtInRect(&items_[i].rect, pt)) continue;
                // The parent may refuse the switch (a run is going on).
                LRESULT veto = SendMessageW(GetParent(hwnd_), kMsgCmdBarClicked, 0,
                                            reinterpret_cast<LPARAM>(items_[i].id.c_str()));
                // A nonzero reply keeps the old selection and skips the repaint.
                if (veto != 0) return 0;
                selected_ = static_cast<int>(i);
                Invalidate();
                return 0;
            }
            // A release outside every item goes to the default procedure.
            break;
        }
        default:
            break;
    }
    return Default(msg, wParam, lParam);
}

// ---- label and hyperlink -------------------------------------------------------------------

CLinkStatic::~CLinkStatic() {
    // The tooltip window made in PreSubclass is destroyed with the object.
    if (tooltip_ && IsWindow(tooltip_)) DestroyWindow(tooltip_);
}

void CLinkStatic::PreSubclass() {
    SetWindowLongPtrW(hwnd_, GWL_STYLE, GetWindowLongPtrW(hwnd_, GWL_STYLE) | SS_NOTIFY);
    HFONT current = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    // The static's font, or the default GUI font when it has none, is copied with underline on.
    // underlined_ owns the copy for as long as the static uses it.
    if (!current || !GetObjectW(current, sizeof(lf), &lf))
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    lf.lfUnderline = TRUE;
    underlined_.reset(CreateFontIndirectW(&lf));
    if (underlined_) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(underlined_.get()), FALSE);
    // The tooltip is owned by the static itself.
    tooltip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, nullptr, nullptr);
    if (tooltip_) {
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof(ti);
        ti.hwnd = hwnd_;
        ti.uId = 1001;
        GetClientRect(hwnd_, &ti.rect);
        // The tool covers the client rect, has empty text and is left inactive.
        ti.lpszText = const_cast<wchar_t *>(L"");
        SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        SendMessageW(tooltip_, TTM_ACTIVATE, FALSE, 0);
    }
}

int CheckBoxPartWidth(HWND control) {
    // This starts from the system check-mark width and takes the larger of that and the themed
    // check box part when a theme opens. Without a theme, the system metric is the result.
    int width = GetSystemMetrics(SM_CXMENUCHECK);
    if (HTHEME theme = control ? OpenThemeData(control, L"Button") : nullptr) {
        SIZE part{};
        HDC dc = GetDC(control);
        if (SUCCEEDED(GetThemePartSize(theme, dc, BP_CHECKBOX, CBS_UNCHECKEDNORMAL, nullptr, TS_DRAW, &part)))
            width = std::max<int>(width, part.cx);
        ReleaseDC(control, dc);
        CloseThemeData(theme);
    }
    return width;
}

void CCheckBox::PaintDisabled(HDC dc) {
    RECT client{};
    GetClientRect(hwnd_, &client);
    // The platform's enabled paint may have drawn here directly: the parent's ground covers it.
    HBRUSH ground = reinterpret_cast<HBRUSH>(SendMessageW(
        GetParent(hwnd_), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd_)));
    FillRect(dc, &client, ground ? ground : GetSysColorBrush(COLOR_BTNFACE));
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
    SelectionGuard selectFont(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    // 13 pixels at 96 DPI; at 192 DPI this gives 26.
    const int box = MulDiv(13, ScreenDpi(), 96);
    // The box is centred vertically: a client height of 20 with a box of 13 puts its top at 3.
    RECT boxRect{0, (client.bottom - box) / 2, box, (client.bottom - box) / 2 + box};
    UINT state = DFCS_BUTTONCHECK | DFCS_INACTIVE;
    if (SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED) state |= DFCS_CHECKED;
    DrawFrameControl(dc, &boxRect, DFC_BUTTON, state);
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(hwnd_, text.data(), static_cast<int>(text.size()))));
    SIZE zero{};
    GetTextExtentPoint32W(dc, L"0", 1, &zero);
    // The label starts after the box, plus half the width of a '0' (at least 2), plus 1. Example:
    // with a '0' 7 wide and a box of 13, the label starts at 13 + 3 + 1 = 17.
    RECT label{box + std::max<int>(2, zero.cx / 2) + 1, 0, client.right, client.bottom};
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &label, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
}

LRESULT CCheckBox::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The enabled flag is read once, before the message is handled.
    const bool disabled = !IsWindowEnabled(hwnd_);
    switch (msg) {
        case WM_PAINT:
            // Only the disabled look is painted here; an enabled box keeps the platform's paint.
            if (disabled) {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(hwnd_, &ps);
                PaintDisabled(dc);
                EndPaint(hwnd_, &ps);
                return 0;
            }
            break;
        case WM_PRINTCLIENT:
            if (disabled) {
                // For WM_PRINTCLIENT the target DC arrives in wParam.
                PaintDisabled(reinterpret_cast<HDC>(wParam));
                return 0;
            }
            break;
        case WM_ENABLE:
        case WM_SETTEXT:
        case BM_SETCHECK:
        case BM_SETSTATE:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_UPDATEUISTATE: {
            // These paint the platform's look at once, without a WM_PAINT: draw over it after.
            const LRESULT result = Default(msg, wParam, lParam);
            // The flag is read again after Default, because WM_ENABLE has just changed it.
            if (!IsWindowEnabled(hwnd_)) {
                HDC dc = GetDC(hwnd_);
                PaintDisabled(dc);
                ReleaseDC(hwnd_, dc);
            }
            return result;
        }
        default:
            break;
    }
    return Default(msg, wParam, lParam);
}

LRESULT CLinkStatic::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Every mouse message is relayed to the tooltip before the static handles it.
    if (tooltip_ && msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) {
        MSG m{hwnd_, msg, wParam, lParam, 0, {}};
        SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    }
    switch (msg) {
        case WM_MOUSEMOVE: {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT rc{};
            GetClientRect(hwnd_, &rc);
            // The first move sets hover and captures the mouse so that moves outside still arrive.
            // A move outside the client rect then ends hover and releases the capture.
            if (!hovered_) {
                hovered_ = true;
                Invalidate();
                SetCapture(hwnd_);
            } else if (!PtInRect(&rc, pt)) {
                hovered_ = false;
                ReleaseCapture();
                Invalidate();
            }
            break;
        }
        case WM_SETCURSOR:
            // The hand cursor shows over the whole static.
            SetCursor(HandCursor());
            return TRUE;
        default:
            break;
    }
    return Default(msg, wParam, lParam);
}

bool CCustomLable::OnReflectedCommand(WORD code) {
    if (code != STN_CLICKED) return false;
    // The parent gets the label's control id with kMsgLabelClicked, and the label repaints.
    SendMessageW(GetParent(hwnd_), kMsgLabelClicked, static_cast<WPARAM>(Id()), 0);
    Invalidate();
    return true;
}

HBRUSH CCustomLable::OnReflectedCtlColor(HDC dc, UINT) {
    // Label text is green and drawn over the parent's background.
    SetTextColor(dc, RGB(9, 124, 36));
    SetBkMode(dc, TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

void CMyHyperLink::SetLinkText(const std::wstring &text) {
    text_ = text;
    // The text is kept even before a window is attached.
    if (hwnd_) SetWindowTextW(hwnd_, text.c_str());
    Invalidate();
}

void CMyHyperLink::EnableLink(bool enabled) {
    enabled_ = enabled;
    if (!hwnd_) return;
    LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    // The link is a tab stop only while enabled.
    SetWindowLongPtrW(hwnd_, GWL_STYLE, enabled ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP));
}

LRESULT CMyHyperLink::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_GETDLGCODE: {
            // Enter would otherwise go to the dialog's default button instead of the focused link.
            LRESULT code = CLinkStatic::WndProc(msg, wParam, lParam);
            const MSG *m = reinterpret_cast<const MSG *>(lParam);
            if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN) code |= DLGC_WANTMESSAGE;
            return code;
        }
        case WM_KEYDOWN:
            // Enter and space act like a click through the same reflected handler.
            if (wParam == VK_RETURN || wParam == VK_SPACE) {
                OnReflectedCommand(STN_CLICKED);
                return 0;
            }
            break;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            // The link's background is its parent's: the parent repaints under it so the mark goes.
            RECT r{};
            GetWindowRect(hwnd_, &r);
            MapWindowPoints(nullptr, GetParent(hwnd_), reinterpret_cast<POINT *>(&r), 2);
            // RDW_ALLCHILDREN makes the parent repaint the link itself as well as its own ground.
            RedrawWindow(GetParent(hwnd_), &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            break;
        }
        case WM_PAINT: {
            LRESULT r = CLinkStatic::WndProc(msg, wParam, lParam);
            // A static draws no focus mark of its own: without one a person cannot see where Tab went.
            // A dotted frame drawn, not inverted, so a repaint without an erase leaves it as it is.
            if (GetFocus() == hwnd_) {
                RECT rc{};
                GetClientRect(hwnd_, &rc);
                WindowDc dc(hwnd_);
                UniquePen pen(CreatePen(PS_DOT, 1, GetSysColor(COLOR_WINDOWTEXT)));
                SelectionGuard selectPen(dc.get(), pen.get());
                SelectionGuard selectBrush(dc.get(), GetStockObject(NULL_BRUSH));
                const int oldMode = SetBkMode(dc.get(), TRANSPARENT);
                Rectangle(dc.get(), rc.left, rc.top, rc.right, rc.bottom);
                SetBkMode(dc.get(), oldMode);
            }
            return r;
        }
        default:
            break;
    }
    return CLinkStatic::WndProc(msg, wParam, lParam);
}

COLORREF CMyHyperLink::CurrentColor() const {
    // The colour rule runs in this order: disabled gives CLR_INVALID, visited beats hovered, and
    // hovered beats the normal blue.
    if (!enabled_) return CLR_INVALID;
    if (visited_) return RGB(5, 34, 143);
    if (hovered_) return RGB(255, 0, 0);
    return RGB(0, 0, 255);
}

bool CMyHyperLink::OnReflectedCommand(WORD code) {
    if (code != STN_CLICKED) return false;
    // A disabled link sends no message but is still marked visited.
    if (enabled_) SendMessageW(GetParent(hwnd_), kMsgHyperlinkClicked, static_cast<WPARAM>(Id()), 0);
    visited_ = true;
    Invalidate();
    return true;
}

HBRUSH CMyHyperLink::OnReflectedCtlColor(HDC dc, UINT) {
    COLORREF c = CurrentColor();
    // CLR_INVALID falls back to the window text colour.
    SetTextColor(dc, c == CLR_INVALID ? GetSysColor(COLOR_WINDOWTEXT) : c);
    SetBkMode(dc, TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

// ---- CZZProgressBar ------------------------------------------------------------------------

void CZZProgressBar::StartMoving() {
    fields_.movingEnabled = 1;
    fields_.movingFlag = 1;
    // Timer 1 fires every 100 ms, and each tick repaints without an erase. ProgressTiles decides
    // from fields_ what to draw.
    if (hwnd_) SetTimer(hwnd_, 1, 100, nullptr);
}

void CZZProgressBar::StopMoving() {
    fields_.movingEnabled = 0;
    fields_.movingFlag = 0;
    // Stopping resets the block offset so the next start begins from the left.
    fields_.blockOffset = 0;
    if (hwnd_) KillTimer(hwnd_, 1);
    Invalidate();
}

void CZZProgressBar::SetProportional(int64_t position, int64_t range) {
    fields_.position = position;
    fields_.range = range;
    Invalidate();
}

void CZZProgressBar::Paint(HDC dc) {
    RECT r{};
    GetClientRect(hwnd_, &r);
    UniqueBrush border(CreateSolidBrush(RGB(188, 189, 183)));
    FillRect(dc, &r, border.get());
    // A 2-pixel grey border surrounds the white inside.
    RECT inner{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
    FillRect(dc, &inner, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    std::vector<POINT> tiles = ProgressTiles(r, fields_);
    // When ProgressTiles returns no positions, nothing is drawn.
    if (!tiles.empty()) DrawImageTiles(dc, PluginPath(L"common\\pic\\prog_unit.bmp"), tiles.data(), tiles.size());
}

LRESULT CZZProgressBar::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_TIMER:
            if (wParam == 1) {
                Invalidate(false);
                return 0;
            }
            break;
        case WM_ERASEBKGND:
            // The paint fills the whole client area, so the erase is skipped.
            return TRUE;  // the paint covers everything
        case WM_PAINT: {
            PaintDc dc(hwnd_);
            Paint(dc.get());
            return 0;
        }
        default:
            break;
    }
    return Default(msg, wParam, lParam);
}

void FreeTreeCheckBoxImages(HWND tree) {
    if (!tree || !IsWindow(tree)) return;
    // Detaching the state image list returns the old one, which is then destroyed. A tree without
    // one returns null, and nothing is freed.
    if (HIMAGELIST boxes = TreeView_SetImageList(tree, nullptr, TVSIL_STATE)) ImageList_Destroy(boxes);
}

}  // namespace snvo::ui
