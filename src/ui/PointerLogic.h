// What the pointer and the keyboard change on the skinned windows, as plain decisions: which parts
// of the main window's frame are hot under the pointer and which must be redrawn when that
// changes, which window answers for the cursor, and which look a skinned button takes.
#pragma once
#include <windows.h>

namespace snvo::ui {

// The frame's hot parts under the pointer; tab -1 for none.
struct FrameHover {
    int tab = -1;
    bool minBox = false, closeBox = false, help = false, assist = false, link = false;
    bool Hot() const { return tab != -1 || minBox || closeBox || help || assist || link; }
    bool operator==(const FrameHover &) const = default;
};

// The parts a hover change must redraw; the link only changes the cursor.
struct FrameRedraw {
    bool tabs = false, minBox = false, closeBox = false, help = false, assist = false;
    bool Any() const { return tabs || minBox || closeBox || help || assist; }
    bool operator==(const FrameRedraw &) const = default;
};
FrameRedraw FrameRedrawBetween(const FrameHover &before, const FrameHover &after);

// A window chooses the cursor only for its own client area: a child's HTCLIENT passed up keeps
// the child's cursor, and the borders keep the system's sizing cursors.
bool AnswersSetCursor(HWND self, HWND cursorWindow, int hitTest);

// Pointer events a skinned button sees.
enum class ButtonEvent { Enter, Press, Leave, Enable, Disable };
// The look a skinned button takes (a ButtonState): a disabled button keeps its disabled look
// whatever the pointer does, and only enabling it brings the resting look back.
int ButtonStateAfter(int state, ButtonEvent event);

}  // namespace snvo::ui
