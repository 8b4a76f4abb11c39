/*
 * Pure decisions that keep no window state: each function turns its inputs straight into a result,
 * so the skinned windows can call them from any message handler.
 */
#include "ui/PointerLogic.h"

#include "ui/SkinGeometry.h"

namespace snvo::ui {

// A part is redrawn only when its hot state flips. The link is not compared because it needs no
// redraw.
FrameRedraw FrameRedrawBetween(const FrameHover &before, const FrameHover &after) {
    FrameRedraw r;
    r.tabs = before.tab != after.tab;
    r.minBox = before.minBox != after.minBox;
    r.closeBox = before.closeBox != after.closeBox;
    r.help = before.help != after.help;
    r.assist = before.assist != after.assist;
    return r;
}

bool AnswersSetCursor(HWND self, HWND cursorWindow, int hitTest) {
    return self && cursorWindow == self && hitTest == HTCLIENT;
}

// Enable and Disable override the current state. Otherwise a disabled button ignores the pointer,
// so Enter on a disabled button still returns kButtonDisabled.
int ButtonStateAfter(int state, ButtonEvent event) {
    if (event == ButtonEvent::Disable) return kButtonDisabled;
    if (event == ButtonEvent::Enable) return kButtonResting;
    if (state == kButtonDisabled) return kButtonDisabled;
    switch (event) {
        case ButtonEvent::Enter:
            return kButtonHover;
        case ButtonEvent::Press:
            return kButtonPressed;
        case ButtonEvent::Leave:
            return kButtonResting;
        default:
            return state;
    }
}

int TabStepForKey(WPARAM key, bool control, bool shift) {
    if (!control) return 0;
    // Page Down and Page Up step only without Shift, so Ctrl+Shift+Page Down gives 0.
    if (key == VK_TAB) return shift ? -1 : 1;
    if (key == VK_NEXT && !shift) return 1;
    if (key == VK_PRIOR && !shift) return -1;
    return 0;
}

}  // namespace snvo::ui
