// Words on the artwork: the pages' title strips and the overview's banner and column heading are
// pictures without text, and the windows draw their texts over them from the string table, in the
// window's own font face, so each language shows its own words at any DPI.
#pragma once
#include "ui/PageLayout.h"

#include <windows.h>

#include <string>

namespace snvo::ui {

// How a line of banner text is drawn: its font height and weight at 96 DPI and its colour.
struct BannerFont {
    int height96 = 13;
    int weight = FW_NORMAL;
    COLORREF color = RGB(0x24, 0x65, 0x4a);
};
constexpr BannerFont kStripTitleFont{13, FW_NORMAL, RGB(0x24, 0x65, 0x4a)};
constexpr BannerFont kBannerTitleFont{20, FW_NORMAL, RGB(0x24, 0x65, 0x4a)};
constexpr BannerFont kBannerNoteFont{12, FW_NORMAL, RGB(0x6d, 0x7d, 0x75)};
constexpr BannerFont kHeadingFont{12, FW_NORMAL, RGB(0x2b, 0x3a, 0x33)};

// The title's line on a page's title strip: right of the strip's accent bar, as high as the strip,
// ending `gap` before `right` (the first control drawn on the strip, or the strip's end).
RECT StripTitleRect(const RECT &strip, int right, const Scale &s);
// The heading's line on the overview's column heading, right of its accent bar.
RECT HeadingTextRect(const RECT &heading, const Scale &s);
// The overview banner's title and note, right of the monitor. The picture is stretched to the
// banner's width, so the text starts where the picture's free part does.
struct BannerLines {
    RECT title{}, note{};
};
BannerLines OverviewBannerLines(const RECT &banner, const Scale &s);

// Draws one line of the string-table text `key` in `window`'s font face, ending in an ellipsis
// when the rectangle is too narrow for it.
void DrawBannerText(HDC dc, HWND window, const wchar_t *key, const RECT &rect, const BannerFont &font);

}  // namespace snvo::ui
