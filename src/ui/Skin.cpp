/*
 * Keeps the single UI font that dialogs share and refits dialogs to it, and paints skinned
 * buttons. SharedUiFont returns the font handed over through SetSharedUiFont, or creates and owns
 * one on first use; handing over a font later frees the owned one. FitDialogFont measures the old
 * and the shared font's average character width and height, scales the dialog and each direct
 * child by those ratios, and switches them to the shared font. PaintCustomButton draws the state's
 * skin image, then the window text centred in the button's own font.
 */
#include "ui/Skin.h"

#include "base/PluginPaths.h"
#include "base/Win.h"
#include "ui/DialogBase.h"
#include "ui/Images.h"
#include "ui/PageLayout.h"
#include "ui/SkinGeometry.h"

#include <vector>

namespace snvo::ui {

namespace {
// Not owning; gOwnFont holds the same handle only when the font was created here.
HFONT gSharedFont = nullptr;
UniqueFont gOwnFont;  // the font made here when the application object handed over none

struct FontMetrics {
    int height = 0;  // character height plus external leading
    int width = 0;   // average character width
};

// Returns zeros when no DC or metrics could be had; a zero old measure makes MulRatio leave sizes
// unscaled.
FontMetrics Measure(HWND hwnd, HFONT font) {
    FontMetrics m;
    WindowDc dc(hwnd);
    if (!dc) return m;
    SelectionGuard select(dc.get(), font);
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc.get(), &tm)) {
        m.height = tm.tmHeight + tm.tmExternalLeading;
        m.width = tm.tmAveCharWidth;
    }
    return m;
}

// A non-positive from returns value unchanged; e.g. MulRatio(100, 8, 6) = 133 by MulDiv's
// rounding, MulRatio(100, 8, 0) = 100.
int MulRatio(int value, int to, int from) { return from > 0 ? MulDiv(value, to, from) : value; }
}  // namespace

HFONT SharedUiFont() {
    if (!gSharedFont) {
        gOwnFont.reset(CreateUiFont());
        gSharedFont = gOwnFont.get();
    }
    return gSharedFont;
}

HFONT CreateUiFont() {
    // A negative height asks GDI for the character height rather than the cell height.
    return CreateFontW(-ScreenScale()(12), 0, 0, 0, 500, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"宋体");
}

void SetSharedUiFont(HFONT font) {
    // Null or the current handle is ignored, so the owned font is never freed while still in use.
    if (!font || font == gSharedFont) return;
    gSharedFont = font;
    // The caller's font is not owned here; only a font created earlier by SharedUiFont is freed.
    gOwnFont.reset();
}

// Origin and size are scaled separately; e.g. left 10, width 60, widths 6 to 8 give left 13 and
// width 80.
RECT ScaleRectByFont(const RECT &r, int oldW, int oldH, int newW, int newH) {
    RECT out;
    out.left = MulRatio(r.left, newW, oldW);
    out.top = MulRatio(r.top, newH, oldH);
    out.right = out.left + MulRatio(r.right - r.left, newW, oldW);
    out.bottom = out.top + MulRatio(r.bottom - r.top, newH, oldH);
    return out;
}

void FitDialogFont(HWND dialog, int mode) {
    if (!dialog) return;
    HFONT shared = SharedUiFont();
    if (!shared) return;
    HFONT oldFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    FontMetrics from = Measure(dialog, oldFont);
    FontMetrics to = Measure(dialog, shared);
    // Only mode 1 resizes, and only when the old font could be measured; the frame keeps its size
    // and only the client area scales.
    if (mode == 1 && from.width > 0 && from.height > 0) {
        RECT window{}, client{};
        GetWindowRect(dialog, &window);
        GetClientRect(dialog, &client);
        // client.right and bottom are the client size, since GetClientRect starts at 0,0.
        const int frameW = (window.right - window.left) - client.right;
        const int frameH = (window.bottom - window.top) - client.bottom;
        const int w = MulRatio(client.right, to.width, from.width) + frameW;
        const int h = MulRatio(client.bottom, to.height, from.height) + frameH;
        SetWindowPos(dialog, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(shared), FALSE);

    std::vector<HWND> children;
    // Only direct children are walked; their own children keep their fonts and places.
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    for (HWND child : children) {
        HFONT childFont = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
        FontMetrics old = Measure(child, childFont);
        FontMetrics now = Measure(child, shared);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(shared), FALSE);
        RECT rc{};
        GetWindowRect(child, &rc);
        wchar_t cls[32] = {};
        GetClassNameW(child, cls, 32);
        if (lstrcmpiW(cls, L"ComboBox") == 0) {
            // A combo box is sized by its dropped-down list, not by its edit part.
            RECT dropped{};
            if (SendMessageW(child, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped)))
                rc.bottom = rc.top + (dropped.bottom - dropped.top);
        }
        // MoveWindow takes parent client coordinates, so the screen rectangle is mapped before
        // scaling.
        MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT *>(&rc), 2);
        // Each child scales by its own old font's metrics, not the dialog's.
        RECT scaled = ScaleRectByFont(rc, old.width, old.height, now.width, now.height);
        MoveWindow(child, scaled.left, scaled.top, scaled.right - scaled.left, scaled.bottom - scaled.top, TRUE);
    }
}

void PaintCustomButton(int state, HWND hwnd, HDC dc) {
    if (!hwnd || !dc) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    std::wstring image = ButtonStateImage(state);
    // A state with no image leaves the background unpainted and draws only the text.
    if (!image.empty()) DrawImageStretched(dc, PluginPath(image), client);

    wchar_t text[260] = {};
    GetWindowTextW(hwnd, text, 260);
    const bool disabled = state == kButtonDisabled;
    // The button's own font, so the text is drawn as its layout measured it and grows with the DPI.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    if (!font) font = SharedUiFont();
    SelectionGuard selectFont(dc, font);
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = SetTextColor(dc, disabled ? RGB(180, 180, 180) : RGB(0, 0, 0));
    RECT measure = client;
    // DT_CALCRECT only measures the wrapped text into measure; nothing is drawn by this call.
    DrawTextW(dc, text, -1, &measure, DT_CALCRECT | DT_WORDBREAK);
    const int tw = measure.right - measure.left, th = measure.bottom - measure.top;
    POINT at = CenteredTextOrigin(client.right - client.left, client.bottom - client.top, tw, th);
    RECT out{at.x, at.y, at.x + tw, at.y + th};
    DrawTextW(dc, text, -1, &out, DT_WORDBREAK);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    if (!disabled && GetFocus() == hwnd) {
        // The keyboard user's mark of the focused button, inside the skin's border.
        RECT mark{client.left + 3, client.top + 3, client.right - 3, client.bottom - 3};
        DrawFocusRect(dc, &mark);
    }
}

HCURSOR HandCursor() {
    static HCURSOR cursor = nullptr;
    // Loaded once and cached in the static; the system hand is the fallback.
    if (!cursor) cursor = LoadCursorW(ResourceInstance(), MAKEINTRESOURCEW(8012));
    if (!cursor) cursor = LoadCursorW(nullptr, IDC_HAND);
    return cursor;
}

}  // namespace snvo::ui
