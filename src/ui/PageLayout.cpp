#include "ui/PageLayout.h"

#include "ui/Skin.h"
#include "ui/resource.h"

#include <algorithm>

namespace snvo::ui {

namespace {
RECT Box(int x, int y, int w, int h) { return RECT{x, y, x + w, y + h}; }
}  // namespace

RECT PlacedRect(const Placements &layout, int id) {
    for (const Placement &p : layout)
        if (p.id == id) return p.rect;
    return RECT{};
}

SIZE ButtonSize(const Extent &text, const Scale &s) {
    return SIZE{std::max<LONG>(s(80), text.cx + s(20)), std::max<LONG>(s(24), text.cy + s(10))};
}

SIZE CheckBoxSize(const Extent &text, const Scale &s) {
    // The box is drawn from the system metrics, 13 px at 96 DPI, plus the gap before the text.
    return SIZE{text.cx + s(22), std::max<LONG>(s(16), text.cy + s(4))};
}

Placements ReportPageLayout(SIZE page, const Scale &s, const ReportPageTexts &t) {
    const int margin = s(5), gap = s(6);
    const SIZE check = CheckBoxSize(t.selectAll, s);
    const SIZE remove = ButtonSize(t.remove, s), latest = ButtonSize(t.latest, s), details = ButtonSize(t.details, s);
    const int rowH = std::max({check.cy, remove.cy, latest.cy, details.cy});
    // Two columns of controls under the tree; the column pair is as wide as its widest row.
    const int colA = std::max(check.cx, latest.cx), colB = std::max(remove.cx, details.cx);
    const int left = std::max<int>(s(200), colA + gap + colB);
    const int rows = page.cy - margin - 2 * rowH - gap;
    const int treeBottom = std::max<int>(margin, rows - gap);
    const int row1 = treeBottom + gap, row2 = row1 + rowH + gap;
    const int colBx = margin + left - colB;

    const int viewLeft = margin + left + s(8);
    const RECT view{viewLeft, margin, std::max<int>(viewLeft, page.cx - margin),
                    std::max<int>(margin, page.cy - margin)};
    const int viewW = view.right - view.left, viewMid = (view.top + view.bottom) / 2;
    const int line = std::max(t.lineHeight, s(12));
    return {
        {IDC_REPORT_TREE, RECT{margin, margin, margin + left, treeBottom}},
        {IDC_REPORT_SELECT_ALL, Box(margin, row1 + (rowH - check.cy) / 2, colA, check.cy)},
        {IDC_REPORT_DELETE, Box(colBx, row1, colB, rowH)},
        {IDC_REPORT_SHOW_LATEST, Box(margin, row2, colA, rowH)},
        {IDC_REPORT_DETAILS, Box(colBx, row2, colB, rowH)},
        {IDC_REPORT_HTML_PLACE, view},
        // The loading and busy indicators sit in the middle of the view they stand in for.
        {IDC_REPORT_BUSY_ANIMATION, Box(view.left + (viewW - s(150)) / 2, viewMid - s(20), s(150), s(12))},
        {IDC_REPORT_BUSY_TEXT, Box(view.left + s(10), viewMid, std::max(0, viewW - s(20)), line + s(4))},
        {IDC_REPORT_LOADING_TEXT, Box(view.left + s(10), viewMid, std::max(0, viewW - s(20)), line + s(4))},
    };
}

// ---- windows ----

int ScreenDpi() {
    HDC dc = GetDC(nullptr);
    if (!dc) return 96;
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

Extent MeasureText(HWND control, const std::wstring *text) {
    Extent e;
    if (!control) return e;
    std::wstring own;
    if (!text) {
        own.resize(static_cast<size_t>(GetWindowTextLengthW(control)) + 1);
        own.resize(static_cast<size_t>(GetWindowTextW(control, own.data(), static_cast<int>(own.size()))));
        text = &own;
    }
    HDC dc = GetDC(control);
    if (!dc) return e;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    if (!font) font = SharedUiFont();
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    // An empty text still takes a line.
    const std::wstring &measured = text->empty() ? std::wstring(L" ") : *text;
    if (GetTextExtentPoint32W(dc, measured.c_str(), static_cast<int>(measured.size()), &size)) {
        e.cx = text->empty() ? 0 : size.cx;
        e.cy = size.cy;
    }
    if (old) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return e;
}

Extent MeasureItem(HWND dialog, int id) { return MeasureText(GetDlgItem(dialog, id)); }

void ApplyPlacements(HWND dialog, const Placements &layout) {
    for (const Placement &p : layout)
        if (HWND child = GetDlgItem(dialog, p.id))
            MoveWindow(child, p.rect.left, p.rect.top, p.rect.right - p.rect.left, p.rect.bottom - p.rect.top, TRUE);
}

SIZE ClientSize(HWND hwnd) {
    RECT r{};
    if (hwnd) GetClientRect(hwnd, &r);
    return SIZE{r.right, r.bottom};
}

}  // namespace snvo::ui
