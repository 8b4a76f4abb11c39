// What the window tests share: the dialog templates from the built plug-in, message boxes and
// shell opens recorded instead of shown, a message pump, and the pointer and keyboard driven through
// SendInput as a person drives them, only at controls first found visible, enabled and inside their
// window; screenshots for a person to look at.
#pragma once
#include "TestSupport.h"
#include "host/Flags.h"
#include "ui/DialogBase.h"
#include "ui/UiSeams.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <mutex>
#include <initializer_list>
#include <atomic>
#include <string>
#include <thread>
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
// Mouse messages posted straight to a window, for tests of a control's own reaction; a journey
// presses with real input instead.
void Click(HWND hwnd, POINT pt);
void MoveMouse(HWND hwnd, POINT pt);
POINT Centre(const RECT &r);

// Why a person could not press the control now (hidden, disabled, outside an ancestor's client
// area, covered at its centre); success when they could.
::testing::AssertionResult Pressable(HWND control);
// Presses a control as a person does: once it is Pressable its top-level window is brought
// forward, the pointer goes to the control's centre and the left button is pressed and released
// through SendInput. It does not pump: the press arrives through whichever message loop runs next
// (a modal one included), so it may be called from a timer or a thread while a modal loop runs.
::testing::AssertionResult PressWithRealInput(HWND control);
// A real left click at a point of a window's client area (parts the window draws itself); like
// PressWithRealInput it does not pump.
void ClickClientPoint(HWND window, POINT client);
// A real click where a person clicks a tree node: its check box (found by the tree's own hit test)
// or its text; fails when the node or its box is not shown inside the tree.
::testing::AssertionResult ClickTreeNode(HWND tree, HTREEITEM item, bool box);
// Alt+F4 pressed for real at a top-level window brought forward, as a person closes a window from
// the keyboard: without a window manager a point on a caption is not found in its window here, so a
// click on the close box would miss it. Does not pump.
::testing::AssertionResult CloseWithAltF4(HWND window);
// The pointer moved there through SendInput, as a person moves it.
void MovePointer(POINT screen);
// Runs this thread's messages until its queue holds no more input: a press made with real input at
// one of its windows has then been handled.
void TakeInput();
// One key pressed and released with the modifiers held around it, without pumping.
bool SendKeys(WORD key, std::initializer_list<WORD> modifiers = {});
// One key pressed and released with the modifiers held around it (VK_CONTROL, VK_SHIFT, VK_MENU);
// returns once this thread's queue has taken the input and its messages have run.
void PressKey(WORD key, std::initializer_list<WORD> modifiers = {});
// Brings a top-level window forward with the pointer over it, so keys reach it.
void Activate(HWND top);
// A real left click at a point of the screen.
bool ClickScreenPoint(POINT screen);
// Saves the window as it is on the screen to <test folder>\journeys\<name>.bmp.
void SaveScreenshot(HWND window, const std::wstring &name);
void ClearFlags();
// Points the windows at the dialog templates and pictures of the built SnvoMain.dll, loaded once
// as data; false when it cannot be loaded.
bool UsePluginResources();
// Registers a top-level window class for a test's host windows once per name.
bool RegisterHostClass(const wchar_t *name, WNDPROC proc);

// Answers the first dialog of this caption (a message box included) from a thread of its own, as a
// person answers it: the button `button` pressed by real input once it is Pressable, or with
// `button` 0 closed with Alt+F4, as its close box would close it. The dialog's own modal loop takes the press.
class DialogAnswer {
public:
    DialogAnswer(std::wstring caption, int button);
    ~DialogAnswer();
    DialogAnswer(const DialogAnswer &) = delete;
    DialogAnswer &operator=(const DialogAnswer &) = delete;
    bool Answered() const { return answered_; }
    // What kept it from answering, for a failure message.
    std::string Trouble() const;

private:
    void Run(const std::wstring &caption, int button);
    std::atomic<bool> stop_{false}, answered_{false};
    void Note(const std::string &trouble);
    mutable std::mutex lock_;
    std::string trouble_;
    std::thread thread_;
};

class UiTest : public ::testing::Test {
protected:
    // Message boxes shown for real for the rest of the test, to be answered with DialogAnswer.
    static void ShowRealMessageBoxes();
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;
    // Writes a file into the test's plug-in folder as UTF-16 (what the profile functions read).
    void WriteIni(const std::wstring &rel, const std::wstring &text) { test::WriteUtf16File(plugin_ / rel, text); }
    test::TempPluginFolder plugin_;
};

}  // namespace snvo::uitest
