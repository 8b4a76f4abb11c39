/*
 * Computes where the banner and heading texts go over the page artwork, and draws one such line of
 * text. The rectangle helpers scale 96-DPI pixel offsets through Scale and keep each right edge at
 * or after its left edge. A narrow window therefore yields an empty rectangle, which
 * DrawBannerText skips.
 */
#include "ui/Banner.h"

#include "base/UiStrings.h"
#include "base/Win.h"
#include "ui/Skin.h"

#include <algorithm>

namespace snvo::ui {

RECT StripTitleRect(const RECT &strip, int right, const Scale &s) {
    const int left = strip.left + s(17);
    // The right edge is the nearer of `right` and the strip's end, less s(8). The bottom stops one
    // scaled pixel above the strip's bottom.
    return RECT{left, strip.top, std::max<int>(left, std::min<int>(right, strip.right) - s(8)), strip.bottom - s(1)};
}

RECT HeadingTextRect(const RECT &heading, const Scale &s) {
    const int left = heading.left + s(15);
    return RECT{left, heading.top, std::max<int>(left, heading.right - s(4)), heading.bottom};
}

BannerLines OverviewBannerLines(const RECT &banner, const Scale &s) {
    const int width = banner.right - banner.left;
    // The text's left edge moves with the banner's width at 150 parts in 521: a 521-pixel banner
    // starts it 150 pixels in, and a 1042-pixel banner 300.
    const int left = banner.left + MulDiv(150, width, 521);
    const int right = std::max<int>(left, banner.right - s(12));
    BannerLines lines;
    lines.title = RECT{left, banner.top + s(28), right, banner.top + s(58)};
    lines.note = RECT{left, banner.top + s(58), right, banner.top + s(78)};
    return lines;
}

void DrawBannerText(HDC dc, HWND window, const wchar_t *key, const RECT &rect, const BannerFont &font) {
    if (!dc || rect.right <= rect.left) return;
    LOGFONTW face{};
    HFONT own = window ? reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)) : nullptr;
    if (!own) own = SharedUiFont();
    // The face comes from the window's font, else the shared UI font, else MS Shell Dlg. Height,
    // width, weight and underline are overwritten next.
    if (!own || !GetObjectW(own, sizeof(face), &face)) lstrcpynW(face.lfFaceName, L"MS Shell Dlg", LF_FACESIZE);
    // A negative height asks for that character height, scaled from its 96-DPI value by the
    // screen's scale.
    face.lfHeight = -ScreenScale()(font.height96);
    face.lfWidth = 0;
    face.lfWeight = font.weight;
    face.lfUnderline = FALSE;
    UniqueFont drawn(CreateFontIndirectW(&face));
    if (!drawn) return;
    // Declared after the font, so it goes out of scope before the font is destroyed.
    SelectionGuard select(dc, drawn.get());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(dc, font.color);
    const std::wstring text = UiText(key);
    RECT r = rect;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
}

}  // namespace snvo::ui
