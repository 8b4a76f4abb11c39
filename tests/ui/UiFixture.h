// What the window tests share: the dialog templates from the built plug-in, message boxes and
// shell opens recorded instead of shown, a message pump and posted clicks.
#pragma once
#include "TestSupport.h"
#include "host/Flags.h"
#include "ui/DialogBase.h"
#include "ui/UiSeams.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace snvo::uitest {

struct Recorded {
    std::vector<std::wstring> boxes;  // texts of the message boxes
    std::vector<UINT> boxFlags;
    std::vector<std::wstring> urls;
    int boxAnswer = IDOK;
};
Recorded &Record();

// Runs the thread's messages for about `ms` milliseconds (and at least once).
void Pump(int ms = 50);
// Pumps until `done` holds; false once `ms` milliseconds have passed without it.
bool PumpUntil(const std::function<bool()> &done, int ms = 20000);
void Click(HWND hwnd, POINT pt);
// Presses a control as a person does: only once it is visible, enabled and inside its parent's
// client area; its window is brought forward, then the pointer goes to the control's centre and
// the left button is pressed and released through SendInput. The press arrives through the
// thread's message loop (a modal one included).
::testing::AssertionResult PressWithRealInput(HWND control);
void MoveMouse(HWND hwnd, POINT pt);
POINT Centre(const RECT &r);
void ClearFlags();

class UiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    // Writes a file into the test's plug-in folder as UTF-16 (what the profile functions read).
    void WriteIni(const std::wstring &rel, const std::wstring &text) { test::WriteUtf16File(plugin_ / rel, text); }
    test::TempPluginFolder plugin_;
};

}  // namespace snvo::uitest
