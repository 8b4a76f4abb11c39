// What the pointer and the keyboard change on the skinned windows, as plain decisions: which parts
// of the main window's frame are hot under the pointer and which must be redrawn when that
// changes, which window answers for the cursor, and which look a skinned button takes.
#pragma once
#include <windows.h>

#include <vector>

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

// Ctrl+Tab and Ctrl+Page Down step to the next tab, Ctrl+Shift+Tab and Ctrl+Page Up to the
// previous one, as in any window with tabs: 1, -1, or 0 for a key that is no tab step.
int TabStepForKey(WPARAM key, bool control, bool shift);
// The command of the tab `step` places after the current command's tab, wrapping round; tabs
// without a page are passed over. The current command when there is nowhere to go.
template <typename Tab>
int NextTabCommand(const std::vector<Tab> &tabs, int current, int step);

}  // namespace snvo::ui

template <typename Tab>
int snvo::ui::NextTabCommand(const std::vector<Tab> &tabs, int current, int step) {
    const int n = static_cast<int>(tabs.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (tabs[i].cmdId == current) at = i;
    if (n == 0 || step == 0) return current;
    for (int k = 1; k <= n; ++k) {
        const int i = (((at < 0 ? 0 : at) + step * k) % n + n) % n;
        if (tabs[i].cmdId >= 0 && tabs[i].cmdId <= 3) return tabs[i].cmdId;
    }
    return current;
}
