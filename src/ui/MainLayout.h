// The main window's frame as data: the layout file with its defaults, the tab records, where
// each element goes, which element a point hits, and what a close request does with the busy
// flags. No window is needed for any of it.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// One tab, copied by value into the tab array.
struct _MAIN_CMD_ITEM_EX_ {
    int cmdId;
    int state;
    RECT rect;
    int pictureWidth;
    int pictureHeight;
    wchar_t title[260];
    wchar_t picture[260];
};

namespace snvo::ui {

constexpr int kMainWindowWidth = 747;
constexpr int kMainWindowHeight = 507;
// A tab section without "CmdId" opens nothing.
constexpr int kNoPageCommand = 24;
// More tabs than this cannot be shown in the window; a larger Count is cut here.
constexpr unsigned kMaxTabs = 64;

// A help-like button of the frame (help, assistance).
struct FrameButton {
    int left = 0, top = 0, width = 0, height = 0;
    int picWidth = 16, picHeight = 16;
    std::wstring pics[3];  // normal, over, pressed (full paths; empty when not configured)
    std::wstring icon;
    std::wstring text;
    RECT Rect() const { return RECT{left, top, left + width, top + height}; }
};

struct MainLayout {
    unsigned count = 4;
    int leftClearance = 5, topClearance = 40, buttonWidth = 103, buttonHeight = 36;
    std::wstring tabSelected, tabNormal, tabOver;  // full paths
    std::vector<_MAIN_CMD_ITEM_EX_> tabs;
    int minW = 26, minH = 18, maxW = 42, maxH = 18;
    std::wstring minPics[3], maxPics[3];  // normal, over, pressed
    FrameButton help, assist;
    int titleX = 125, titleY = 13;
    int link = 0;
    std::wstring linkText;
    int dpi = 96;  // the screen the pixel values above are for
};

// Reads the layout file; a missing file or key gives the defaults. Image values are made full
// paths by prefixing `pluginFolder` (an empty value stays empty).
MainLayout LoadMainLayout(const std::wstring &iniPath, const std::wstring &pluginFolder);
// Two frame buttons drawn over each other would both light up under the pointer and both take
// its click: when the assistance button overlaps the help button, it moves left to end a small
// gap before it. The built-in rectangles overlap by 13 px, so a missing file needs this too.
void SeparateFrameButtons(FrameButton &assist, const FrameButton &help);

// The layout file is drawn for a 96-DPI screen: every length scaled for a screen of `dpi`.
void ScaleMainLayout(MainLayout &layout, int dpi);
// The main window's size on a screen of `dpi` (747 x 507 at 96).
SIZE MainWindowSize(int dpi);

// The command identifier of the first tab holding the point, -1 for none.
int TabHitTest(const std::vector<_MAIN_CMD_ITEM_EX_> &tabs, POINT pt);
// Which background a tab draws: 0 selected, 1 hover, 2 normal.
int TabBackgroundKind(const _MAIN_CMD_ITEM_EX_ &tab, int selectedCmd, int hoverCmd);
POINT TabIconOrigin(const _MAIN_CMD_ITEM_EX_ &tab, int dpi = 96);
POINT TabTitleOrigin(const MainLayout &layout, const _MAIN_CMD_ITEM_EX_ &tab);
RECT MinimizeBoxRect(const MainLayout &layout, int clientWidth);
RECT CloseBoxRect(const MainLayout &layout, int clientWidth);
POINT FrameButtonIconOrigin(const FrameButton &b, int dpi = 96);
POINT FrameButtonTextOrigin(const FrameButton &b, bool isHelp, int dpi = 96);
// The client rectangle inset by 9 left and right, 84 at the top and 39 at the bottom (at 96 DPI).
RECT PageArea(const RECT &client, int dpi = 96);

// What a close request does, given the busy flags.
struct BusyFlags {
    int deleteConfirmOpen = 0, deletingReports = 0, loadingReport = 0, checking = 0, quickChecking = 0, updating = 0;
};
BusyFlags CurrentBusyFlags();
enum class CloseStep { Ignore, Inform, AskUpdate, Close };
struct CloseDecision {
    CloseStep step;
    const wchar_t *textKey;  // the UI text of the message box, null without one
};
// The close box of the frame.
CloseDecision DecideCloseBox(const BusyFlags &flags);
// WM_CLOSE (Alt+F4, the system menu). Report loading and deletion refuse here too: their
// threads work on the report page's controls, which closing would destroy under them.
CloseDecision DecideWindowClose(const BusyFlags &flags);

}  // namespace snvo::ui
