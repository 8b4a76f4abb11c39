// The main window opened and closed many times, its tabs switched by real clicks and Ctrl+Tab,
// must leave the process's GDI and USER objects where they were.
//
// Wine answers 0 to GetGuiResources, so the objects are counted from the handle tables instead:
// Wine accepts a handle given by its table index alone (the upper word that would name its
// generation left 0), so GetObjectType answers for every live GDI object when asked index by
// index, and IsWindow, IsMenu and GetIconInfo do the same for the USER objects a window makes.
// Where GetGuiResources answers, its counts are used.
#include "UiFixture.h"
#include "ui/MainDlg.h"
#include "ui/resource.h"

#include <commctrl.h>

#include <sstream>
#include <vector>

using namespace snvo;
using namespace snvo::ui;
using namespace snvo::uitest;

namespace {

struct GuiCounts {
    long gdi = 0;
    long user = 0;
};

long ScanGdiObjects() {
    long n = 0;
    for (ULONG_PTR index = 1; index <= 0xFFFF; ++index)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index))) ++n;
    return n;
}

// User handles sit at even indices.
long ScanUserObjects() {
    const DWORD self = GetCurrentProcessId();
    long n = 0;
    for (ULONG_PTR index = 2; index <= 0xFFFE; index += 2) {
        if (HWND w = reinterpret_cast<HWND>(index); IsWindow(w)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == self) ++n;
        } else if (IsMenu(reinterpret_cast<HMENU>(index))) {
            ++n;
        } else {
            ICONINFO info{};
            if (GetIconInfo(reinterpret_cast<HICON>(index), &info)) {
                ++n;
                if (info.hbmMask) DeleteObject(info.hbmMask);
                if (info.hbmColor) DeleteObject(info.hbmColor);
            }
        }
    }
    return n;
}

GuiCounts Count() {
    GuiCounts c;
    c.gdi = static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
    c.user = static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS));
    // The user scan makes and frees bitmaps of its own, so it runs before the GDI scan.
    if (c.user == 0) c.user = ScanUserObjects();
    if (c.gdi == 0) c.gdi = ScanGdiObjects();
    return c;
}

std::string Series(const std::vector<GuiCounts> &all) {
    std::ostringstream out;
    for (const GuiCounts &c : all) out << ' ' << c.gdi << '/' << c.user;
    return out.str();
}

BOOL CALLBACK FindShownTree(HWND child, LPARAM shown) {
    wchar_t name[32] = {};
    GetClassNameW(child, name, 32);
    if (lstrcmpiW(name, WC_TREEVIEWW) == 0 && IsWindowVisible(child)) *reinterpret_cast<bool *>(shown) = true;
    return TRUE;
}

class GuiObjects : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(plugin_.CopyFromBuiltPlugin(L"common"));
    }

    static HWND Open() {
        OpenOrRaiseMainWindow();
        if (!PumpUntil([] { return gMainDlg && IsWindowVisible(gMainDlg->Hwnd()); })) return nullptr;
        Activate(gMainDlg->Hwnd());
        return gMainDlg->Hwnd();
    }

    // A tab is drawn by the window itself: it is clicked only where the window shows it.
    static ::testing::AssertionResult ClickTab(HWND main, size_t index) {
        const RECT tab = gMainDlg->Layout().tabs.at(index).rect;
        RECT client{}, inside{};
        GetClientRect(main, &client);
        IntersectRect(&inside, &tab, &client);
        if (IsRectEmpty(&tab) || !EqualRect(&inside, &tab))
            return ::testing::AssertionFailure() << "tab " << index << " lies outside the window";
        POINT centre = Centre(tab);
        POINT screen = centre;
        ClientToScreen(main, &screen);
        if (WindowFromPoint(screen) != main) return ::testing::AssertionFailure() << "tab " << index << " is covered";
        ClickClientPoint(main, centre);
        return ::testing::AssertionSuccess();
    }

    static int CommandOf(size_t index) { return gMainDlg->Layout().tabs.at(index).cmdId; }

    static size_t TabOf(int command) {
        const auto &tabs = gMainDlg->Layout().tabs;
        for (size_t i = 0; i < tabs.size(); ++i)
            if (tabs[i].cmdId == command) return i;
        ADD_FAILURE() << "no tab for command " << command;
        return 0;
    }

    static bool OptionTreeShown(HWND check) {
        bool shown = false;
        EnumChildWindows(check, FindShownTree, reinterpret_cast<LPARAM>(&shown));
        return shown;
    }

    // Four switches per opening, by click and by Ctrl+Tab in turn, then the check page's option
    // tree (a tree with check boxes) shown; the close alternates between the close box and Escape.
    static void OpenSwitchClose(int round) {
        HWND main = Open();
        ASSERT_NE(main, nullptr);
        const size_t tabs = gMainDlg->Layout().tabs.size();
        ASSERT_GE(tabs, 2u);
        for (int i = 0; i < 4; ++i) {
            const int before = gMainDlg->CurrentCommand();
            if (i % 2 == 0) {
                const size_t target = static_cast<size_t>(round + i + 1) % tabs;
                ASSERT_TRUE(ClickTab(main, target));
                ASSERT_TRUE(PumpUntil([&] { return gMainDlg->CurrentCommand() == CommandOf(target); }));
            } else {
                PressKey(VK_TAB, {VK_CONTROL});
                ASSERT_TRUE(PumpUntil([&] { return gMainDlg->CurrentCommand() != before; }));
            }
        }
        ASSERT_TRUE(ClickTab(main, TabOf(kPageCheck)));
        ASSERT_TRUE(PumpUntil([] { return gMainDlg->CurrentCommand() == kPageCheck; }));
        HWND check = gMainDlg->Page(kPageCheck)->Hwnd();
        ASSERT_TRUE(PressWithRealInput(GetDlgItem(check, IDC_CHECK_OPTIONS)));
        ASSERT_TRUE(PumpUntil([&] { return OptionTreeShown(check); }));
        if (round % 2 == 0) {
            ClickClientPoint(main, Centre(gMainDlg->CloseRect()));
        } else {
            PressKey(VK_ESCAPE);
        }
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(main); }));
        ReclaimClosedMainWindow();
        // A window object is deleted once its thread is idle again.
        Pump(50);
    }
};

TEST_F(GuiObjects, CountsSeeObjectsMadeAndFreed) {
    const GuiCounts before = Count();
    std::vector<HBRUSH> brushes;
    for (int i = 0; i < 7; ++i) brushes.push_back(CreateSolidBrush(RGB(i, 0, 0)));
    HMENU menu = CreatePopupMenu();
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    const GuiCounts during = Count();
    for (HBRUSH b : brushes) DeleteObject(b);
    DestroyMenu(menu);
    DestroyWindow(window);
    const GuiCounts after = Count();
    EXPECT_EQ(during.gdi - before.gdi, 7);
    EXPECT_GE(during.user - before.user, 2);  // a window may bring one for its input method
    EXPECT_EQ(after.gdi, before.gdi);
    EXPECT_EQ(after.user, before.user);
}

TEST_F(GuiObjects, FlatOverFiftyOpeningsAndTwoHundredTabSwitches) {
    // The first rounds load what stays for the process: fonts, shared icons, decoded pictures.
    for (int round = 0; round < 3; ++round) {
        OpenSwitchClose(round);
        if (HasFatalFailure()) return;
    }
    const GuiCounts start = Count();
    std::vector<GuiCounts> series;
    for (int round = 0; round < 50; ++round) {
        OpenSwitchClose(round);
        if (HasFatalFailure()) return;
        if (round % 10 == 9) series.push_back(Count());
    }
    const GuiCounts end = Count();
    EXPECT_EQ(end.gdi, start.gdi) << "GDI/USER at start " << start.gdi << '/' << start.user
                                  << ", every ten rounds:" << Series(series);
    EXPECT_EQ(end.user, start.user) << "GDI/USER at start " << start.gdi << '/' << start.user
                                    << ", every ten rounds:" << Series(series);
}

}  // namespace
