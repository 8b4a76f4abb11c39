/*
 * Pure geometry and lookups behind the skin: the image path of each button state, text centring,
 * DPI-scaled command-bar cells, a rectangle hit test and the progress-bar tile positions.
 */
#include "ui/SkinGeometry.h"

namespace snvo::ui {

std::wstring ButtonStateImage(int state) {
    // The resting state shows the "over" picture: the skins were drawn that way round.
    switch (state) {
        case kButtonNormal:
            return L"common\\pic\\Button_Normal.bmp";
        case kButtonResting:
            return L"common\\pic\\Button_Over.bmp";
        case kButtonHover:
            return L"common\\pic\\Button_Check.bmp";
        case kButtonPressed:
            return L"common\\pic\\Button_Disable.bmp";
        default:
            return {};
    }
}

POINT CenteredTextOrigin(int width, int height, int textW, int textH) {
    // Integer halves; text larger than the box gives a negative origin.
    return POINT{(width - textW) / 2, (height - textH) / 2};
}

RECT CmdBarItemRect(int index, int dpi) {
    // Cells 60 px square at 96 DPI, 75 px apart after an 8 px margin; e.g. index 1 at 120 DPI
    // gives left 104, top 10, right 179, bottom 85.
    auto s = [dpi](int v) { return MulDiv(v, dpi, 96); };
    return RECT{s(8 + 75 * index), s(8), s(68 + 75 * index), s(68)};
}

// The first match in vector order wins; -1 when none or the list is empty.
int HitTestRects(const std::vector<RECT> &rects, POINT pt) {
    for (size_t i = 0; i < rects.size(); ++i)
        if (PtInRect(&rects[i], pt)) return static_cast<int>(i);
    return -1;
}

std::vector<POINT> ProgressTiles(const RECT &r, ProgressBarFields &f) {
    std::vector<POINT> tiles;
    const int innerLeft = r.left + 2;
    const int tileY = r.top + 2 + 1;
    // Marquee mode: up to three tiles from the moving offset; once one would pass right - 3 the
    // offset restarts at 0 for the next call and only the tiles so far are returned.
    if (f.movingEnabled && f.movingFlag) {
        int x = innerLeft + f.blockOffset;
        for (int i = 0; i < 3; ++i, x += kProgressTileStep) {
            if (r.right - 3 < x) {
                f.blockOffset = 0;
                return tiles;
            }
            tiles.push_back(POINT{x, tileY});
        }
        f.blockOffset += kProgressTileStep;
        return tiles;
    }
    const int64_t range = f.range;
    // The 64-bit product keeps width times position from overflowing; a zero range draws no tiles.
    const int64_t units = range == 0 ? 0 : static_cast<int64_t>(r.right - r.left) * f.position / range;
    const int64_t count = units / kProgressTileStep;
    if (count < 1) return tiles;
    tiles.push_back(POINT{innerLeft, tileY});
    // Tiles stop at the count or before passing right - 3, whichever comes first.
    for (int64_t i = 1; i < count && innerLeft + kProgressTileStep * i <= r.right - 3; ++i)
        tiles.push_back(POINT{static_cast<LONG>(innerLeft + kProgressTileStep * i), tileY});
    return tiles;
}

}  // namespace snvo::ui
