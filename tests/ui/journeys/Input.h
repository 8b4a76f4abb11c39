// Real input for the journeys: the pointer and the keyboard driven through SendInput, as a person
// drives them, only at controls first found visible, enabled and inside their window; waits on
// the windows' own state; screenshots for a person to look at.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace snvo::journey {

// Runs the thread's messages until `done` holds or `ms` milliseconds pass; answers `done()`.
bool WaitFor(const std::function<bool()> &done, int ms = 5000);
// Why a control cannot be pressed by a person now; success when it can.
::testing::AssertionResult Pressable(HWND control);
// A left click at the centre of the control, after Pressable.
::testing::AssertionResult ClickControl(HWND control);
// A left click at a point of a window's client area (parts drawn by the window itself).
void ClickClientPoint(HWND window, POINT client);
// One key pressed and released, with modifiers held around it (VK_CONTROL, VK_SHIFT, VK_MENU).
void PressKey(WORD key, std::initializer_list<WORD> modifiers = {});
// Brings a top-level window forward with the pointer over it, so keys reach it.
void Activate(HWND top);
// Saves the window as it is on the screen to <test folder>\journeys\<name>.bmp.
void SaveScreenshot(HWND window, const std::wstring &name);

}  // namespace snvo::journey
