// The main window driven as a person drives it: real clicks at the centre of what is shown and
// real keys, each step waiting on the window's own state; screenshots under journeys\.
#include "../UiFixture.h"
#include "ui/MainDlg.h"
#include "ui/resource.h"

#include <commctrl.h>

using namespace snvo;
using namespace snvo::ui;
using namespace snvo::uitest;

namespace {

struct Search {
    const wchar_t *cls;
    HWND found;
};

BOOL CALLBACK FindVisible(HWND h, LPARAM p) {
    auto *s = reinterpret_cast<Search *>(p);
    wchar_t name[64] = {};
    GetClassNameW(h, name, 64);
    if (lstrcmpiW(name, s->cls) == 0 && IsWindowVisible(h)) {
        s->found = h;
        return FALSE;
    }
    return TRUE;
}

HWND VisibleDescendant(HWND parent, const wchar_t *cls) {
    Search search{cls, nullptr};
    EnumChildWindows(parent, FindVisible, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class MainWindowJourney : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(plugin_.CopyFromBuiltPlugin(L"common"));
    }
    HWND Open() {
        OpenOrRaiseMainWindow();
        EXPECT_TRUE(PumpUntil([] { return gMainDlg && IsWindowVisible(gMainDlg->Hwnd()); }));
        if (!gMainDlg) return nullptr;
        Activate(gMainDlg->Hwnd());
        return gMainDlg->Hwnd();
    }
    static POINT TabCentre(int command) {
        for (const auto &tab : gMainDlg->Layout().tabs)
            if (tab.cmdId == command) return Centre(tab.rect);
        ADD_FAILURE() << "no tab for command " << command;
        return POINT{};
    }
};

TEST_F(MainWindowJourney, TabsTabEnterEscapeAndAltF4) {
    HWND main = Open();
    ASSERT_NE(main, nullptr);
    SaveScreenshot(main, L"main-1-opened");

    // The check page's tab by a click on it.
    ClickClientPoint(main, TabCentre(kPageCheck));
    ASSERT_TRUE(PumpUntil([] { return gMainDlg->CurrentCommand() == kPageCheck; }));
    HWND check = gMainDlg->Page(kPageCheck)->Hwnd();
    HWND options = GetDlgItem(check, IDC_CHECK_OPTIONS);
    ASSERT_TRUE(Pressable(options));

    // Tab walks to the options button; Enter presses it and the option tree appears.
    for (int i = 0; i < 16 && GetFocus() != options; ++i) PressKey(VK_TAB);
    ASSERT_EQ(GetFocus(), options);
    SaveScreenshot(main, L"main-2-focus-on-options");
    EXPECT_EQ(VisibleDescendant(check, WC_TREEVIEWW), nullptr);
    PressKey(VK_RETURN);
    EXPECT_TRUE(PumpUntil([&] { return VisibleDescendant(check, WC_TREEVIEWW) != nullptr; }));
    SaveScreenshot(main, L"main-3-options-shown");
    ASSERT_TRUE(IsWindow(main));

    // Escape closes the window as its close box does.
    PressKey(VK_ESCAPE);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(main); }));
    EXPECT_EQ(gIsMainWndOpen.load(), 0);
    ReclaimClosedMainWindow();

    // And so does Alt+F4, but not while a check runs: the user is told why.
    main = Open();
    ASSERT_NE(main, nullptr);
    gIsChecking = 1;
    PressKey(VK_F4, {VK_MENU});
    EXPECT_TRUE(PumpUntil([] { return !Record().boxes.empty(); }));
    EXPECT_TRUE(IsWindow(main));
    gIsChecking = 0;
    PressKey(VK_F4, {VK_MENU});
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(main); }));
}

}  // namespace

namespace {
TEST_F(MainWindowJourney, AClickOnItsMinimisedStripBringsTheWindowBack) {
    HWND main = Open();
    ASSERT_NE(main, nullptr);
    RECT before{};
    GetWindowRect(main, &before);
    // In a desktop of Wine's own the first click on a window just shown may only activate it.
    for (int i = 0; i < 3 && !IsIconic(main); ++i) {
        ClickClientPoint(main, Centre(gMainDlg->MinimizeRect()));
        PumpUntil([&] { return IsIconic(main) != FALSE; }, 3000);
    }
    ASSERT_TRUE(IsIconic(main));
    RECT strip{};
    GetWindowRect(main, &strip);
    const POINT centre = Centre(strip);
    if (WindowFromPoint(centre) != main) {
        // Under X without a window manager (as under bare Xvfb) a minimised window is handed to a
        // manager that is not there: no strip to click. The status panel journey restores it there;
        // a desktop of Wine's own (explorer /desktop=NAME,1280x1024) lays out strips.
        ShowWindow(main, SW_RESTORE);
        GTEST_SKIP() << "minimised windows are not laid out as strips on this screen";
    }
    SaveScreenshot(GetDesktopWindow(), L"minimise-strip");
    ASSERT_TRUE(ClickScreenPoint(centre));
    ASSERT_TRUE(PumpUntil([&] { return !IsIconic(main) && GetForegroundWindow() == main; }))
        << "iconic " << IsIconic(main) << " foreground " << (GetForegroundWindow() == main) << " hit "
        << SendMessageW(main, WM_NCHITTEST, 0, MAKELPARAM(centre.x, centre.y));
    RECT after{};
    GetWindowRect(main, &after);
    EXPECT_TRUE(EqualRect(&before, &after));
    ClickClientPoint(main, TabCentre(kPageCheck));
    EXPECT_TRUE(PumpUntil([] { return gMainDlg->CurrentCommand() == kPageCheck; }));
    SaveScreenshot(main, L"minimise-strip-restored");
}

}  // namespace
