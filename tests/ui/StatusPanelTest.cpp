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

struct StarterCalls {
    static inline std::vector<std::pair<HWND, bool>> calls;
    static bool Start(HWND notify, bool automatic) {
        calls.emplace_back(notify, automatic);
        return true;
    }
};

class StatusPanel : public UiTest {
protected:
    void TearDown() override {
        panel_.reset();
        if (host_) DestroyWindow(host_);
        UiTest::TearDown();
    }
    CStatusDlg *Create(int width, int height) {
        host_ = MakeHostWindow(width, height);
        panel_ = std::make_unique<CStatusDlg>();
        EXPECT_TRUE(panel_->CreateModeless(IDD_STATUS_PANEL, host_));
        SetWindowPos(panel_->Hwnd(), nullptr, 0, 0, width, height, SWP_NOZORDER);
        ShowWindow(panel_->Hwnd(), SW_SHOW);
        Pump(100);
        return panel_.get();
    }
    std::wstring Text(int id) {
        wchar_t buffer[128] = {};
        GetDlgItemTextW(panel_->Hwnd(), id, buffer, 128);
        return buffer;
    }
    HWND host_ = nullptr;
    std::unique_ptr<CStatusDlg> panel_;
};

COLORREF PixelAt(HWND hwnd, int x, int y) {
    HDC dc = GetDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
}

TEST_F(StatusPanel, TextsAndTheHiddenCancelButton) {
    CStatusDlg *panel = Create(300, 100);
    EXPECT_EQ(Text(IDC_STATUS_TITLE), L"CheckHealthState");
    EXPECT_EQ(Text(IDC_STATUS_LABEL), L"ImmediatelyStart");
    HWND cancel = GetDlgItem(panel->Hwnd(), IDC_STATUS_CANCEL);
    EXPECT_FALSE(IsWindowVisible(cancel));
    EXPECT_FALSE(IsWindowEnabled(cancel));
    // Enter and Escape do not end the embedded panel.
    SendMessageW(panel->Hwnd(), WM_COMMAND, IDOK, 0);
    SendMessageW(panel->Hwnd(), WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(IsWindow(panel->Hwnd()));
}

TEST_F(StatusPanel, GradientIsScaledUpButNeverShrunk) {
    // Red to blue across 300 configured pixels.
    WriteIni(
        L"common\\config\\check\\config.ini",
        L"[GradientFill]\r\ngdcolor1=ff,ff,0,0\r\ngdcolor2=ff,0,0,ff\r\nfrom=0,0\r\nto=300,0\r\nrect=0,0,300,100\r\n");
    CStatusDlg *small = Create(200, 60);
    ASSERT_EQ(small->Gradients().size(), 1u);
    small->DrawGradient();
    // Unscaled: x = 150 is half way from red to blue, x = 30 still mostly red.
    COLORREF mid = PixelAt(small->Hwnd(), 150, 4), left = PixelAt(small->Hwnd(), 30, 4);
    EXPECT_NEAR(GetRValue(mid), 128, 20);
    EXPECT_NEAR(GetBValue(mid), 128, 20);
    EXPECT_GT(GetRValue(left), 200);
    panel_.reset();
    DestroyWindow(host_);

    CStatusDlg *wide = Create(600, 100);
    wide->DrawGradient();
    // Twice as wide: the middle moves to x = 300.
    COLORREF wideMid = PixelAt(wide->Hwnd(), 300, 4), wideQuarter = PixelAt(wide->Hwnd(), 150, 4);
    EXPECT_NEAR(GetRValue(wideMid), 128, 20);
    EXPECT_NEAR(GetRValue(wideQuarter), 191, 20);
}

TEST_F(StatusPanel, IconHoverAndClicksOpenTheMainWindow) {
    CStatusDlg *panel = Create(300, 100);
    MoveMouse(panel->Hwnd(), POINT{40, 50});
    EXPECT_TRUE(panel->IconHovered());
    MoveMouse(panel->Hwnd(), POINT{200, 90});
    EXPECT_FALSE(panel->IconHovered());

    Click(panel->Hwnd(), POINT{200, 90});  // outside the icon: nothing
    EXPECT_EQ(gMainDlg, nullptr);
    Click(panel->Hwnd(), POINT{40, 50});
    ASSERT_NE(gMainDlg, nullptr);
    CMainDlg *first = gMainDlg;
    // The label opens it too, and an open window is only brought forward.
    SendMessageW(panel->Hwnd(), kMsgLabelClicked, IDC_STATUS_LABEL, 0);
    EXPECT_EQ(gMainDlg, first);

    // The one-second timer reclaims a closed main window; the next click builds a new one.
    HWND firstHwnd = first->Hwnd();
    SendMessageW(firstHwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(firstHwnd));
    SendMessageW(panel->Hwnd(), WM_TIMER, kTimerReclaim, 0);
    EXPECT_EQ(gMainDlg, nullptr);
    HWND label = GetDlgItem(panel->Hwnd(), IDC_STATUS_LABEL);
    PostMessageW(label, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageW(label, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    Pump(100);
    ASSERT_NE(gMainDlg, nullptr);
    EXPECT_NE(gMainDlg->Hwnd(), firstHwnd);
}

TEST_F(StatusPanel, TwoMinuteTimerStartsTheUpdateUnlessTheOptionsSayNo) {
    SetLibraryUpdateStarter(&StarterCalls::Start);
    StarterCalls::calls.clear();
    WriteIni(L"common\\config\\options.ini", L"[User]\r\nUpdateSolution=1\r\n");
    CStatusDlg *panel = Create(300, 100);
    SendMessageW(panel->Hwnd(), WM_TIMER, kTimerAutoUpdate, 0);
    EXPECT_TRUE(StarterCalls::calls.empty());
    WriteIni(L"common\\config\\options.ini", L"[User]\r\nUpdateSolution=0\r\n");
    SendMessageW(panel->Hwnd(), WM_TIMER, kTimerAutoUpdate, 0);
    ASSERT_EQ(StarterCalls::calls.size(), 1u);
    EXPECT_EQ(StarterCalls::calls[0].first, panel->Hwnd());
    EXPECT_TRUE(StarterCalls::calls[0].second);
    SetLibraryUpdateStarter(nullptr);
}

TEST_F(StatusPanel, UpdateResultRecordsTheTimes) {
    CStatusDlg *panel = Create(300, 100);
    std::wstring ini = plugin_ / L"common\\Reports\\lastupdate.ini";
    CreateDirectoryW((plugin_ / L"common").c_str(), nullptr);
    CreateDirectoryW((plugin_ / L"common\\Reports").c_str(), nullptr);
    auto read = [&](const wchar_t *key) {
        wchar_t buffer[64] = {};
        GetPrivateProfileStringW(L"LastUpdate", key, L"", buffer, 64, ini.c_str());
        return std::wstring(buffer);
    };
    SendMessageW(panel->Hwnd(), kMsgAutoUpdateState, 1, 0);  // phases other than the end are ignored
    EXPECT_EQ(read(L"checktime"), L"");
    SendMessageW(panel->Hwnd(), kMsgAutoUpdateState, static_cast<WPARAM>(-1), 2);  // the check failed
    EXPECT_EQ(read(L"checktime").size(), 19u);
    EXPECT_EQ(read(L"time"), L"");
    SendMessageW(panel->Hwnd(), kMsgAutoUpdateState, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(read(L"time").size(), 19u);
}

}  // namespace
