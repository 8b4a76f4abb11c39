// The status panel embedded in a window of its own, as the host embeds it.
#include "UiFixture.h"
#include "ui/resource.h"
#include "ui/MainDlg.h"
#include "ui/StatusDlg.h"

#include <gtest/gtest.h>

#include <memory>

using namespace snvo;
using namespace snvo::ui;
using namespace snvo::uitest;

namespace {

// The class is registered only on the first call, tracked by a function-local flag; each window is
// a visible black popup at the screen's top-left, sized as asked.
HWND MakeHostWindow(int width, int height) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SnvoTestHost";
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        RegisterClassW(&wc);
        registered = true;
    }
    HWND h = CreateWindowExW(0, L"SnvoTestHost", L"host", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    return h;
}

// The host's message loop runs the panel's dialog keys, as a host that embeds a dialog must.
HWND gDialogKeysFor = nullptr;
// Runs as a WH_GETMESSAGE hook for messages a loop is taking out of the queue (PM_REMOVE). A key
// message that IsDialogMessageW handles for the panel is turned into WM_NULL, so the loop that
// dispatches it afterwards does nothing with it. Negative codes and peeks that leave the message
// queued pass straight on.
LRESULT CALLBACK HostDialogKeys(int code, WPARAM wParam, LPARAM lParam) {
    auto *msg = reinterpret_cast<MSG *>(lParam);
    if (code >= 0 && wParam == PM_REMOVE && gDialogKeysFor && msg->message >= WM_KEYFIRST &&
        msg->message <= WM_KEYLAST && IsDialogMessageW(gDialogKeysFor, msg))
        msg->message = WM_NULL;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Records each call as (window to notify, automatic flag) and always reports success; the list is
// static, so a test clears it before use.
struct StarterCalls {
    static inline std::vector<std::pair<HWND, bool>> calls;
    static bool Start(HWND notify, bool automatic) {
        calls.emplace_back(notify, automatic);
        return true;
    }
};

class StatusPanel : public UiTest {
protected:
    // The panel object is released while its parent host still exists; only then is the host
    // destroyed, before the shared teardown runs.
    void TearDown() override {
        panel_.reset();
        if (host_) DestroyWindow(host_);
        UiTest::TearDown();
    }
    // Makes a host of the given size with a modeless panel as its child, stretched to fill it; the
    // 100 ms pump lets the first messages and painting run before the test looks.
    CStatusDlg *Create(int width, int height) {
        host_ = MakeHostWindow(width, height);
        panel_ = std::make_unique<CStatusDlg>();
        EXPECT_TRUE(panel_->CreateModeless(IDD_STATUS_PANEL, host_));
        SetWindowPos(panel_->Hwnd(), nullptr, 0, 0, width, height, SWP_NOZORDER);
        ShowWindow(panel_->Hwnd(), SW_SHOW);
        Pump(100);
        return panel_.get();
    }
    // Reads a child's text into a 128-character buffer, so a longer text comes back cut short; a
    // failed read leaves the zeroed buffer and gives "".
    std::wstring Text(int id) {
        wchar_t buffer[128] = {};
        GetDlgItemTextW(panel_->Hwnd(), id, buffer, 128);
        return buffer;
    }
    HWND host_ = nullptr;
    std::unique_ptr<CStatusDlg> panel_;
};

// Reads the colour at a client point through the window's DC, so the value is whatever was painted
// there on the screen.
COLORREF PixelAt(HWND hwnd, int x, int y) {
    HDC dc = GetDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
}

// Beyond the two fixed texts, the cancel button must be both hidden and disabled, so no key or
// click can reach it.
TEST_F(StatusPanel, TextsAndTheHiddenCancelButton) {
    CStatusDlg *panel = Create(300, 100);
    EXPECT_EQ(Text(IDC_STATUS_TITLE), L"CheckHealthState");
    EXPECT_EQ(Text(IDC_STATUS_LABEL), L"ImmediatelyStart");
    HWND cancel = GetDlgItem(panel->Hwnd(), IDC_STATUS_CANCEL);
    EXPECT_FALSE(IsWindowVisible(cancel));
    EXPECT_FALSE(IsWindowEnabled(cancel));
    // Enter and Escape pressed in the panel do not end it.
    gDialogKeysFor = panel->Hwnd();
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, HostDialogKeys, nullptr, GetCurrentThreadId());
    Activate(host_);
    HWND link = GetDlgItem(panel->Hwnd(), IDC_STATUS_LABEL);
    SetFocus(panel->Hwnd());
    // Each key is pressed for real and its messages have run before the checks: the panel must
    // still exist, still be shown, and its link must still be pressable.
    for (WORD key : {VK_RETURN, VK_ESCAPE}) {
        PressKey(key);
        EXPECT_TRUE(IsWindow(panel->Hwnd()));
        EXPECT_TRUE(IsWindowVisible(panel->Hwnd()));
        EXPECT_TRUE(Pressable(link)) << "the panel stays as it was";
    }
    UnhookWindowsHookEx(hook);
    gDialogKeysFor = nullptr;
}

TEST_F(StatusPanel, GradientIsScaledUpButNeverShrunk) {
    // Red to blue across 300 configured pixels.
    WriteIni(
        L"common\\config\\check\\config.ini",
        L"[GradientFill]\r\ngdcolor1=ff,ff,0,0\r\ngdcolor2=ff,0,0,ff\r\nfrom=0,0\r\nto=300,0\r\nrect=0,0,300,100\r\n");
    // The panel is narrower (200) than the configured 300 pixels, so the gradient keeps its
    // configured scale and is cut off, not squeezed: the colour at x follows x / 300.
    CStatusDlg *small = Create(200, 60);
    ASSERT_EQ(small->Gradients().size(), 1u);
    small->DrawGradient();
    // Unscaled: x = 150 is half way from red to blue, x = 30 still mostly red.
    COLORREF mid = PixelAt(small->Hwnd(), 150, 4), left = PixelAt(small->Hwnd(), 30, 4);
    // 255 / 2 is about 128, with 20 allowed either way for the drawing's rounding.
    EXPECT_NEAR(GetRValue(mid), 128, 20);
    EXPECT_NEAR(GetBValue(mid), 128, 20);
    // x = 30 is a tenth of the way along, so red is still near 255 × 9/10 ≈ 230.
    EXPECT_GT(GetRValue(left), 200);
    // The first panel and host are removed before the wider pair is made, because Create
    // overwrites panel_ and host_.
    panel_.reset();
    DestroyWindow(host_);

    // At 600 wide the gradient is scaled up by 600 / 300 = 2.
    CStatusDlg *wide = Create(600, 100);
    wide->DrawGradient();
    // Twice as wide: the middle moves to x = 300.
    COLORREF wideMid = PixelAt(wide->Hwnd(), 300, 4), wideQuarter = PixelAt(wide->Hwnd(), 150, 4);
    EXPECT_NEAR(GetRValue(wideMid), 128, 20);
    // x = 150 is a quarter of 600, so red falls to 255 × 3/4 ≈ 191.
    EXPECT_NEAR(GetRValue(wideQuarter), 191, 20);
}

TEST_F(StatusPanel, IconHoverAndClicksOpenTheMainWindow) {
    CStatusDlg *panel = Create(300, 100);
    Activate(host_);
    // Turns a panel client point into screen coordinates and moves the real pointer there.
    auto pointTo = [&](POINT client) {
        ClientToScreen(panel->Hwnd(), &client);
        MovePointer(client);
    };
    // (40, 50) lies on the icon and (200, 90) off it, so hovering must switch on and then off
    // again.
    pointTo(POINT{40, 50});
    EXPECT_TRUE(PumpUntil([&] { return panel->IconHovered(); }));
    pointTo(POINT{200, 90});
    EXPECT_TRUE(PumpUntil([&] { return !panel->IconHovered(); }));

    ClickClientPoint(panel->Hwnd(), POINT{200, 90});  // outside the icon: nothing
    Pump(100);
    EXPECT_EQ(gMainDlg, nullptr);
    // A click on the icon builds the main window; first keeps it to compare with what later
    // presses produce.
    ClickClientPoint(panel->Hwnd(), POINT{40, 50});
    ASSERT_TRUE(PumpUntil([] { return gMainDlg && IsWindowVisible(gMainDlg->Hwnd()); }));
    CMainDlg *first = gMainDlg;
    // The label opens it too, and an open window is only brought forward.
    HWND label = GetDlgItem(panel->Hwnd(), IDC_STATUS_LABEL);
    ASSERT_TRUE(PressWithRealInput(label));
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == first->Hwnd(); }));
    EXPECT_EQ(gMainDlg, first);

    // Closed by its close box, the main window is reclaimed by the panel's one-second timer; the
    // next press builds a new one.
    HWND firstHwnd = first->Hwnd();
    // The close box is drawn by the main window itself, so it is clicked at the centre of its
    // CloseRect in client coordinates.
    ClickClientPoint(firstHwnd, Centre(first->CloseRect()));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(firstHwnd); }));
    ASSERT_TRUE(PumpUntil([] { return gMainDlg == nullptr; }));
    Activate(host_);
    ASSERT_TRUE(PressWithRealInput(label));
    ASSERT_TRUE(PumpUntil([] { return gMainDlg && IsWindowVisible(gMainDlg->Hwnd()); }));
    // A different handle shows that a new window was built, not the old one shown again.
    EXPECT_NE(gMainDlg->Hwnd(), firstHwnd);
}

TEST_F(StatusPanel, TwoMinuteTimerStartsTheUpdateUnlessTheOptionsSayNo) {
    SetLibraryUpdateStarter(&StarterCalls::Start);
    StarterCalls::calls.clear();
    // The option file is rewritten before each tick and the outcome follows it, so the panel reads
    // options.ini on every tick; with UpdateSolution=1 nothing is started.
    WriteIni(L"common\\config\\options.ini", L"[User]\r\nUpdateSolution=1\r\n");
    CStatusDlg *panel = Create(300, 100);
    // The tick is sent straight to the panel rather than waiting two minutes for it.
    SendMessageW(panel->Hwnd(), WM_TIMER, kTimerAutoUpdate, 0);
    EXPECT_TRUE(StarterCalls::calls.empty());
    WriteIni(L"common\\config\\options.ini", L"[User]\r\nUpdateSolution=0\r\n");
    SendMessageW(panel->Hwnd(), WM_TIMER, kTimerAutoUpdate, 0);
    ASSERT_EQ(StarterCalls::calls.size(), 1u);
    // The starter is given the panel as the window to notify, and true for an automatic start.
    EXPECT_EQ(StarterCalls::calls[0].first, panel->Hwnd());
    EXPECT_TRUE(StarterCalls::calls[0].second);
    // The starter is cleared so later tests record nothing.
    SetLibraryUpdateStarter(nullptr);
}

TEST_F(StatusPanel, UpdateResultRecordsTheTimes) {
    CStatusDlg *panel = Create(300, 100);
    std::wstring ini = plugin_ / L"common\\Reports\\lastupdate.ini";
    // The folders are made first so the file has somewhere to go; GetPrivateProfileStringW returns
    // "" for a missing file or key, which the checks read as not written.
    CreateDirectoryW((plugin_ / L"common").c_str(), nullptr);
    CreateDirectoryW((plugin_ / L"common\\Reports").c_str(), nullptr);
    auto read = [&](const wchar_t *key) {
        wchar_t buffer[64] = {};
        GetPrivateProfileStringW(L"LastUpdate", key, L"", buffer, 64, ini.c_str());
        return std::wstring(buffer);
    };
    SendMessageW(panel->Hwnd(), kMsgAutoUpdateState, 1, 0);  // phases other than the end are ignored
    EXPECT_EQ(read(L"checktime"), L"");
    // wParam -1 marks the end: lParam 2 (failure) writes only checktime, and lParam 0 then writes
    // time as well, each 19 characters long.
    SendMessageW(panel->Hwnd(), kMsgAutoUpdateState, static_cast<WPARAM>(-1), 2);  // the check failed
    EXPECT_EQ(read(L"checktime").size(), 19u);
    EXPECT_EQ(read(L"time"), L"");
    SendMessageW(panel->Hwnd(), kMsgAutoUpdateState, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(read(L"time").size(), 19u);
}

}  // namespace
