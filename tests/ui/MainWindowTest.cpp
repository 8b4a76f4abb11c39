// The main window driven through messages: tabs and pages, the close rules, the keyboard, the
// host's help and assistance libraries, and the messages of its pages and of the repair component.
#include "UiFixture.h"
#include "host/Flags.h"
#include "host/HostServices.h"
#include "ui/Post.h"
#include "ui/MainDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace snvo;
using namespace snvo::ui;
using namespace snvo::uitest;

namespace {

class MainWindow : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Out-of-order commands, a tab without a command and more tabs than sections.
        WriteIni(L"common\\config\\check\\MainInterface.ini",
                 L"[Table]\r\nCount=5\r\n"
                 L"[Table00]\r\nCmdId=3\r\nTitle=Support\r\n"
                 L"[Table01]\r\nCmdId=0\r\nTitle=Overview\r\n"
                 L"[Table02]\r\nTitle=Nothing\r\n"
                 L"[Table03]\r\nCmdId=2\r\nTitle=Reports\r\n"
                 L"[Main]\r\nMain_Link=1\r\nMain_Link_Text=Help me\r\n");
    }

    CMainDlg *Open() {
        OpenOrRaiseMainWindow();
        Pump();
        EXPECT_NE(gMainDlg, nullptr);
        EXPECT_EQ(gIsMainWndOpen.load(), 1);
        return gMainDlg;
    }

    static POINT TabCentre(CMainDlg *dlg, size_t index) { return Centre(dlg->Layout().tabs.at(index).rect); }

    static std::vector<int> VisiblePages(CMainDlg *dlg) {
        std::vector<int> out;
        for (int cmd = 0; cmd < 4; ++cmd)
            if (dlg->Page(cmd) && (GetWindowLongPtrW(dlg->Page(cmd)->Hwnd(), GWL_STYLE) & WS_VISIBLE))
                out.push_back(cmd);
        return out;
    }
};

TEST_F(MainWindow, OpensOnTheFirstTabsPageInThePageArea) {
    CMainDlg *dlg = Open();
    HWND hwnd = dlg->Hwnd();
    RECT wnd{};
    GetWindowRect(hwnd, &wnd);
    EXPECT_EQ(wnd.right - wnd.left, kMainWindowWidth);
    EXPECT_EQ(wnd.bottom - wnd.top, kMainWindowHeight);
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION, 0);
    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_STREQ(title, L"PluginName");  // no string table: the key shows

    EXPECT_EQ(dlg->CurrentCommand(), 3);
    EXPECT_EQ(VisiblePages(dlg), std::vector<int>{3});
    EXPECT_EQ(dlg->Page(0), nullptr);  // pages are made on first use

    RECT client{}, page{};
    GetClientRect(hwnd, &client);
    GetWindowRect(dlg->Page(3)->Hwnd(), &page);
    MapWindowPoints(HWND_DESKTOP, hwnd, reinterpret_cast<POINT *>(&page), 2);
    RECT expected = PageArea(client);
    EXPECT_EQ(page.left, expected.left);
    EXPECT_EQ(page.top, expected.top);
    EXPECT_EQ(page.right, expected.right);
    EXPECT_EQ(page.bottom, expected.bottom);
    EXPECT_EQ(client.right, kMainWindowWidth - 1);  // the client area gives up a pixel each way
}

TEST_F(MainWindow, TabsSwitchPagesByTheirCommands) {
    CMainDlg *dlg = Open();
    HWND hwnd = dlg->Hwnd();
    Click(hwnd, TabCentre(dlg, 1));
    EXPECT_EQ(dlg->CurrentCommand(), 0);
    ASSERT_EQ(VisiblePages(dlg), std::vector<int>{0});
    HWND overview = dlg->Page(0)->Hwnd();

    Click(hwnd, TabCentre(dlg, 3));
    EXPECT_EQ(dlg->CurrentCommand(), 2);
    EXPECT_EQ(VisiblePages(dlg), std::vector<int>{2});

    // A tab without a command is selected but opens nothing: the page stays.
    Click(hwnd, TabCentre(dlg, 2));
    EXPECT_EQ(dlg->CurrentCommand(), kNoPageCommand);
    EXPECT_EQ(VisiblePages(dlg), std::vector<int>{2});
    Click(hwnd, TabCentre(dlg, 4));
    EXPECT_EQ(VisiblePages(dlg), std::vector<int>{2});

    // Switching back reuses the page made before.
    Click(hwnd, TabCentre(dlg, 1));
    EXPECT_EQ(dlg->Page(0)->Hwnd(), overview);
    EXPECT_EQ(VisiblePages(dlg), std::vector<int>{0});

    // The overview's start button asks for the check page (1138).
    SendMessageW(hwnd, kMsgShowCheckPage, 0, 0);
    EXPECT_EQ(dlg->CurrentCommand(), 1);
    EXPECT_EQ(VisiblePages(dlg), std::vector<int>{1});
}

TEST_F(MainWindow, HoverFollowsTheMouse) {
    CMainDlg *dlg = Open();
    MoveMouse(dlg->Hwnd(), TabCentre(dlg, 3));
    EXPECT_EQ(dlg->HoverCommand(), 2);
    MoveMouse(dlg->Hwnd(), POINT{300, 300});
    EXPECT_EQ(dlg->HoverCommand(), -1);
}

TEST_F(MainWindow, CloseBoxRulesWithEachBusyFlag) {
    struct Case {
        std::atomic<int> *flag;
        const wchar_t *text;  // the box shown; null for none
    } cases[] = {
        {&gIsDeleteConfirmOpen, nullptr},      {&gIsDeletingReports, L"RequestClose1"},
        {&gIsLoadingReport, L"RequestClose2"}, {&gIsChecking, L"RequestClose3"},
        {&gIsQuickChecking, L"RequestClose3"},
    };
    CMainDlg *dlg = Open();
    HWND hwnd = dlg->Hwnd();
    for (const Case &c : cases) {
        Record().boxes.clear();
        *c.flag = 1;
        Click(hwnd, Centre(dlg->CloseRect()));
        *c.flag = 0;
        EXPECT_TRUE(IsWindow(hwnd));
        EXPECT_EQ(Record().boxes, c.text ? std::vector<std::wstring>{c.text} : std::vector<std::wstring>{});
        if (c.text) {
            EXPECT_EQ(Record().boxFlags.back() & MB_ICONINFORMATION, static_cast<UINT>(MB_ICONINFORMATION));
        }
    }
    // An update asks; Cancel keeps the window and the flag, OK clears the flag and closes.
    gIsUpdating = 1;
    Record().boxAnswer = IDCANCEL;
    Click(hwnd, Centre(dlg->CloseRect()));
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(gIsUpdating.load(), 1);
    EXPECT_EQ(Record().boxFlags.back() & MB_OKCANCEL, static_cast<UINT>(MB_OKCANCEL));
    Record().boxAnswer = IDOK;
    Click(hwnd, Centre(dlg->CloseRect()));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(gIsUpdating.load(), 0);
    EXPECT_EQ(gIsMainWndOpen.load(), 0);
}

TEST_F(MainWindow, WindowCloseRules) {
    CMainDlg *dlg = Open();
    HWND hwnd = dlg->Hwnd();
    gIsChecking = 1;
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(Record().boxes, std::vector<std::wstring>{L"RequestClose3"});
    gIsChecking = 0;
    gIsDeleteConfirmOpen = 1;
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(Record().boxes.size(), 1u);
    gIsDeleteConfirmOpen = 0;
    gIsLoadingReport = 1;  // the list loader never holds the window either
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    gIsLoadingReport = 0;
    EXPECT_FALSE(IsWindow(hwnd));
    hwnd = Open()->Hwnd();
    // The quick check does not hold the window against WM_CLOSE (only the close box asks).
    gIsQuickChecking = 1;
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    gIsQuickChecking = 0;
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(gIsMainWndOpen.load(), 0);
}

TEST_F(MainWindow, EnterNeverClosesEscapeAndAltF4FollowTheCloseRules) {
    CMainDlg *dlg = Open();
    HWND hwnd = dlg->Hwnd();
    SetForegroundWindow(hwnd);
    SetActiveWindow(hwnd);
    Pump();
    HWND target = GetFocus() ? GetFocus() : hwnd;
    PostMessageW(target, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageW(target, WM_KEYUP, VK_RETURN, 0xC0000001);
    Pump();
    EXPECT_TRUE(IsWindow(hwnd));
    // Escape asks to close as the close box does: a running check keeps the window.
    gIsChecking = 1;
    PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0xC0000001);
    Pump();
    gIsChecking = 0;
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(Record().boxes, std::vector<std::wstring>{L"RequestClose3"});
    Record().boxes.clear();
    ASSERT_EQ(GetActiveWindow(), hwnd);
    const LPARAM altDown = 1 | (1 << 29);
    gIsChecking = 1;
    PostMessageW(hwnd, WM_SYSKEYDOWN, VK_F4, altDown);
    Pump(100);
    EXPECT_TRUE(IsWindow(hwnd));
    // One question, though the system and the hook both ask to close.
    EXPECT_EQ(Record().boxes, std::vector<std::wstring>{L"RequestClose3"});
    gIsChecking = 0;
    PostMessageW(hwnd, WM_SYSKEYDOWN, VK_F4, altDown);
    Pump(100);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(gIsMainWndOpen.load(), 0);
}

TEST_F(MainWindow, ReopeningAfterCloseBuildsANewWindow) {
    CMainDlg *first = Open();
    HWND firstHwnd = first->Hwnd();
    OpenOrRaiseMainWindow();  // open already: no second window
    EXPECT_EQ(gMainDlg, first);
    Click(firstHwnd, Centre(first->CloseRect()));
    EXPECT_FALSE(IsWindow(firstHwnd));
    EXPECT_EQ(gMainDlg, first);  // the object waits for the status panel's reclaim
    ReclaimClosedMainWindow();
    EXPECT_EQ(gMainDlg, nullptr);
    CMainDlg *second = Open();
    EXPECT_TRUE(IsWindow(second->Hwnd()));
    EXPECT_NE(second->Hwnd(), firstHwnd);
}

TEST_F(MainWindow, HelpLinkAndAssistanceCallTheHostsLibraries) {
    CMainDlg *dlg = Open();
    HWND hwnd = dlg->Hwnd();
    Click(hwnd, Centre(dlg->HelpRect()));
    RECT link = dlg->LinkRect();
    ASSERT_FALSE(IsRectEmpty(&link));
    Click(hwnd, Centre(link));
    EXPECT_EQ(Record().urls,
              (std::vector<std::wstring>{L"http://help.invalid/topic/112", L"http://help.invalid/topic/105"}));

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring call = std::wstring(temp) + L"linvor_call.txt";
    DeleteFileW(call.c_str());
    Click(hwnd, Centre(dlg->AssistRect()));
    std::string bytes = test::ReadTextFile(call);
    std::wstring text(reinterpret_cast<const wchar_t *>(bytes.data()), bytes.size() / sizeof(wchar_t));
    EXPECT_EQ(text, L"E19A4C2B7D3F4E8A96B1C05D2F7E3A48|PluginName||PluginName|PluginName");
    DeleteFileW(call.c_str());
}

// Records what reaches a page window before its own procedure sees it.
struct PageSpy {
    static inline WNDPROC original = nullptr;
    static inline std::vector<MSG> seen;
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == kMsgReportRepairStatus) seen.push_back(MSG{h, m, w, l, 0, {}});
        return CallWindowProcW(original, h, m, w, l);
    }
};

TEST_F(MainWindow, RepairStatusIsForwardedAndItsAtomNeverLeaks) {
    CMainDlg *dlg = Open();
    HWND hwnd = dlg->Hwnd();
    // No report page yet: nobody will read the text, so the main window deletes its atom.
    ATOM lost = GlobalAddAtomW(L"snvo-test-status-lost");
    SendMessageW(hwnd, kMsgRepairComponentStatus, 2, lost);
    wchar_t name[64] = {};
    EXPECT_EQ(GlobalGetAtomNameW(lost, name, 64), 0u);

    Click(hwnd, TabCentre(dlg, 3));
    HWND page = dlg->Page(2)->Hwnd();
    PageSpy::seen.clear();
    PageSpy::original =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(page, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PageSpy::Proc)));
    ATOM atom = GlobalAddAtomW(L"snvo-test-status");
    SendMessageW(hwnd, kMsgRepairComponentStatus, 2, atom);
    SendMessageW(hwnd, kMsgRepairComponentStatus, 0, 0);
    Pump();
    SetWindowLongPtrW(page, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PageSpy::original));
    ASSERT_EQ(PageSpy::seen.size(), 2u);
    EXPECT_EQ(PageSpy::seen[0].wParam, 2u);
    EXPECT_EQ(PageSpy::seen[0].lParam, static_cast<LPARAM>(atom));  // unchanged: the page reads it
    EXPECT_EQ(PageSpy::seen[1].wParam, 0u);
    GlobalDeleteAtom(atom);
}

TEST_F(MainWindow, AFinishedRunShowsTheReportPageAndClearsTheCheckingFlag) {
    CMainDlg *dlg = Open();
    gIsChecking = 1;
    std::wstring path = L"C:\\reports\\2024-01-01-00-00-00.xml";
    ASSERT_TRUE(PostOwned(dlg->Hwnd(), kMsgCheckFinished, std::make_unique<std::wstring>(path)));
    Pump();
    EXPECT_EQ(dlg->CurrentCommand(), 2);
    EXPECT_EQ(VisiblePages(dlg), std::vector<int>{2});
    EXPECT_EQ(gIsChecking.load(), 0);
}

TEST_F(MainWindow, ShowingTheReportPagePublishesTheWindowInTheRegistry) {
    CMainDlg *dlg = Open();
    Click(dlg->Hwnd(), TabCentre(dlg, 3));
    DWORD value = 0, size = sizeof(value);
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\mrnsnvo", L"hwnd", RRF_RT_REG_DWORD, nullptr, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(dlg->Hwnd())));
}

TEST_F(MainWindow, DestroyTellsTheHost) {
    static std::vector<int> codes;
    codes.clear();
    SetNotifyCallback([](int code) { codes.push_back(code); });
    CMainDlg *dlg = Open();
    Click(dlg->Hwnd(), TabCentre(dlg, 1));
    Click(dlg->Hwnd(), Centre(dlg->CloseRect()));
    SetNotifyCallback(nullptr);
    EXPECT_EQ(codes, std::vector<int>{2});
}

}  // namespace

namespace {

// How many different colours a window's client area shows (a blank window shows one).
size_t DistinctColours(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    HDC dc = GetDC(hwnd);
    std::vector<COLORREF> seen;
    for (int y = 0; y < r.bottom && seen.size() < 8; y += 7)
        for (int x = 0; x < r.right && seen.size() < 8; x += 5) {
            COLORREF c = GetPixel(dc, x, y);
            if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        }
    ReleaseDC(hwnd, dc);
    return seen.size();
}

TEST_F(MainWindow, PaintsSomethingEvenWithoutItsImages) {
    CMainDlg *dlg = Open();
    RedrawWindow(dlg->Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
    EXPECT_GE(DistinctColours(dlg->Hwnd()), 2u);  // the title and the tab texts at least
}

}  // namespace
