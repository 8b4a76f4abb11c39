// The skinned controls' decisions as plain functions: which image a state draws, where a text
// or a tile goes, which item a point hits. The windows only apply these.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace snvo::ui {

// Button painter states: 0 (direct calls only), 1 resting, 2 mouse over, 3 pressed, 4 disabled.
enum ButtonState { kButtonNormal = 0, kButtonResting = 1, kButtonHover = 2, kButtonPressed = 3, kButtonDisabled = 4 };
// The image a state draws, relative to the plug-in folder; empty for the disabled state.
std::wstring ButtonStateImage(int state);
// Where a measured text of textW x textH goes in a client area of width x height (centred).
POINT CenteredTextOrigin(int width, int height, int textW, int textH);

// Command bar: item i occupies (8 + 75 i, 8) to (68 + 75 i, 68) at 96 DPI, scaled to `dpi`.
RECT CmdBarItemRect(int index, int dpi = 96);
// The index of the first rectangle that holds the point, -1 for none.
int HitTestRects(const std::vector<RECT> &rects, POINT pt);

// Progress bar fields, as callers set them.
struct ProgressBarFields {
    int movingEnabled = 0;
    int64_t range = 0;     // the full scale
    int64_t position = 0;  // 0 .. range
    int blockOffset = 0;
    int movingFlag = 0;
};
constexpr int kProgressTileStep = 9;
// The tile origins for one paint of a bar whose client rectangle is `client`. In moving-block
// mode the block offset advances (or wraps) as a paint would move it.
std::vector<POINT> ProgressTiles(const RECT &client, ProgressBarFields &fields);

}  // namespace snvo::ui
