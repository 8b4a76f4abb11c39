/*
 * Builds the main window's layout from the skin's ini file, then answers geometry and close
 * questions from that data. LoadMainLayout reads the [Table] and [Main] sections and one TableNN
 * section per tab, turning image names into full paths under the plug-in folder. ScaleMainLayout
 * then converts the 96-DPI lengths for the real screen and records that DPI, which the placement
 * helpers read through At for their own fixed offsets. The hit test, background choice and box
 * rectangles work on that scaled data, and the two close deciders map a snapshot of the global
 * busy flags to one step and message key.
 */
#include "ui/MainLayout.h"

#include "host/Flags.h"
#include "base/Log.h"

#include <algorithm>
#include <cstring>

namespace snvo::ui {

namespace {
int ReadInt(const std::wstring &ini, const wchar_t *section, const wchar_t *key, int def) {
    // def comes back when the file, section or key is missing.
    return static_cast<int>(GetPrivateProfileIntW(section, key, def, ini.c_str()));
}

std::wstring ReadString(const std::wstring &ini, const wchar_t *section, const wchar_t *key, const wchar_t *def = L"") {
    // A value longer than 259 characters comes back cut to fit this 260-character buffer, which
    // the API always terminates.
    wchar_t buffer[260] = {};
    GetPrivateProfileStringW(section, key, def, buffer, 260, ini.c_str());
    return buffer;
}

std::wstring ReadImage(const std::wstring &ini, const wchar_t *section, const wchar_t *key, const std::wstring &folder,
                       const wchar_t *def = L"") {
    std::wstring value = ReadString(ini, section, key, def);
    // An empty value stays empty, so a missing image is not turned into the bare folder path;
    // otherwise the name is appended as is, so folder must already end with its separator.
    return value.empty() ? value : folder + value;
}

void CopyField(wchar_t *dst, const std::wstring &src) {
    // At most 259 characters are copied so the terminator still fits the 260-element title and
    // picture fields; longer text is cut.
    size_t n = src.size() < 259 ? src.size() : 259;
    std::memcpy(dst, src.data(), n * sizeof(wchar_t));
    dst[n] = L'\0';
}

FrameButton ReadFrameButton(const std::wstring &ini, const std::wstring &folder, const std::wstring &prefix, int left,
                            int top, int width, int height, const wchar_t *defText) {
    // Each key is the prefix plus a suffix, e.g. prefix "Help" gives "Help_Left" and
    // "Help_Pic_Over".
    auto key = [&](const wchar_t *suffix) { return prefix + suffix; };
    FrameButton b;
    b.left = ReadInt(ini, L"Main", key(L"_Left").c_str(), left);
    b.top = ReadInt(ini, L"Main", key(L"_Top").c_str(), top);
    b.width = ReadInt(ini, L"Main", key(L"_Width").c_str(), width);
    b.height = ReadInt(ini, L"Main", key(L"_Height").c_str(), height);
    // The picture size defaults to 16 whatever the caller passes; the images default to none and
    // the text to defText.
    b.picWidth = ReadInt(ini, L"Main", key(L"_Pic_Width").c_str(), 16);
    b.picHeight = ReadInt(ini, L"Main", key(L"_Pic_Height").c_str(), 16);
    b.pics[0] = ReadImage(ini, L"Main", key(L"_Pic_Normal").c_str(), folder);
    b.pics[1] = ReadImage(ini, L"Main", key(L"_Pic_Over").c_str(), folder);
    b.pics[2] = ReadImage(ini, L"Main", key(L"_Pic_Check").c_str(), folder);
    b.icon = ReadImage(ini, L"Main", key(L"_Pic_Icon").c_str(), folder);
    b.text = ReadString(ini, L"Main", key(L"_Text").c_str(), defText);
    return b;
}
}  // namespace

MainLayout LoadMainLayout(const std::wstring &ini, const std::wstring &folder) {
    MainLayout l;
    // l.count keeps the value as read even when it exceeds kMaxTabs; only the tab loop below is
    // cut to the limit.
    l.count = GetPrivateProfileIntW(L"Table", L"Count", 4, ini.c_str());
    l.leftClearance = ReadInt(ini, L"Table", L"Button_Left_Clearance", 5);
    l.topClearance = ReadInt(ini, L"Table", L"Buttom_Top_Clearance", 40);
    l.buttonWidth = ReadInt(ini, L"Table", L"Button_Width", 103);
    l.buttonHeight = ReadInt(ini, L"Table", L"Button_Height", 36);
    l.tabSelected = ReadImage(ini, L"Table", L"Button_Selected", folder, L"common\\pic\\Table_But_Selected.bmp");
    l.tabNormal = ReadImage(ini, L"Table", L"Button_Normal", folder, L"common\\pic\\Table_But_Normal.bmp");
    l.tabOver = ReadImage(ini, L"Table", L"Button_Over", folder, L"common\\pic\\Table_But_Over.bmp");
    unsigned count = l.count;
    if (count > kMaxTabs) {
        WriteLogF(L"MainInterface.ini: Count %u is more than %u tabs; only %u are built", count, kMaxTabs, kMaxTabs);
        count = kMaxTabs;
    }
    for (unsigned i = 0; i < count; ++i) {
        wchar_t section[32];
        // Sections are numbered from zero with two digits: i = 0 reads "Table00", i = 12 reads
        // "Table12".
        swprintf(section, 32, L"Table%02u", i);
        _MAIN_CMD_ITEM_EX_ tab;
        // Zeroing first leaves both fixed text fields terminated and every unset field at 0.
        std::memset(&tab, 0, sizeof(tab));
        tab.cmdId = ReadInt(ini, section, L"CmdId", kNoPageCommand);
        tab.pictureWidth = ReadInt(ini, section, L"Picture_Width", 24);
        tab.pictureHeight = ReadInt(ini, section, L"Picture_Height", 24);
        CopyField(tab.title, ReadString(ini, section, L"Title"));
        // Unlike ReadImage, this prefixes the folder even when the Picture value is empty.
        CopyField(tab.picture, folder + ReadString(ini, section, L"Picture"));
        // Tabs sit side by side in one row: with the defaults, i = 2 gives left 2*103+5 = 211 and
        // the rectangle {211, 40, 314, 76}.
        const int left = static_cast<int>(i) * l.buttonWidth + l.leftClearance;
        tab.rect = RECT{left, l.topClearance, left + l.buttonWidth, l.topClearance + l.buttonHeight};
        tab.state = 0;
        l.tabs.push_back(tab);
    }
    l.minW = ReadInt(ini, L"Main", L"Min_Box_Width", 26);
    l.minH = ReadInt(ini, L"Main", L"Min_Box_Height", 18);
    l.maxW = ReadInt(ini, L"Main", L"Max_Box_Width", 42);
    l.maxH = ReadInt(ini, L"Main", L"Max_Box_Height", 18);
    // Index 0 is normal, 1 over and 2 pressed, the same order for both boxes.
    const wchar_t *minKeys[3] = {L"Min_Normal_Pic", L"Min_Over_Pic", L"Min_Check_Pic"};
    const wchar_t *maxKeys[3] = {L"Max_Normal_Pic", L"Max_Over_Pic", L"Max_Check_Pic"};
    for (int i = 0; i < 3; ++i) {
        l.minPics[i] = ReadImage(ini, L"Main", minKeys[i], folder);
        l.maxPics[i] = ReadImage(ini, L"Main", maxKeys[i], folder);
    }
    l.help = ReadFrameButton(ini, folder, L"Help", 625, 50, 65, 33, L"帮助");
    l.assist = ReadFrameButton(ini, folder, L"Assist", 550, 50, 88, 33, L"远程求助");
    // Runs after both buttons are read, so overlapping values from the file are separated just as
    // the built-in defaults are.
    SeparateFrameButtons(l.assist, l.help);
    l.titleX = ReadInt(ini, L"Main", L"Main_Title_X", 125);
    l.titleY = ReadInt(ini, L"Main", L"Main_Title_Y", 13);
    l.link = ReadInt(ini, L"Main", L"Main_Link", 0);
    l.linkText = ReadString(ini, L"Main", L"Main_Link_Text");
    return l;
}

void SeparateFrameButtons(FrameButton &assist, const FrameButton &help) {
    const int kGap = 6;  // the gap the shipped layout leaves between the two
    RECT a = assist.Rect(), h = help.Rect(), both{};
    // Rectangles that only touch do not intersect, so they stay as they are; only assist's left
    // edge ever moves.
    if (!IntersectRect(&both, &a, &h)) return;
    // Defaults: help spans 625..690 and assist 550..638, so assist moves to max(0, 625-6-88) = 531
    // and ends at 619, 6 pixels before help.
    assist.left = std::max(0, help.left - kGap - assist.width);
}

void ScaleMainLayout(MainLayout &l, int dpi) {
    // MulDiv rounds to the nearest pixel, e.g. 36 at 144 DPI gives 54; a second call on the same
    // layout would scale everything again.
    auto s = [dpi](int v) { return MulDiv(v, dpi, 96); };
    auto rect = [&](RECT &r) { r = RECT{s(r.left), s(r.top), s(r.right), s(r.bottom)}; };
    l.leftClearance = s(l.leftClearance), l.topClearance = s(l.topClearance);
    l.buttonWidth = s(l.buttonWidth), l.buttonHeight = s(l.buttonHeight);
    for (auto &tab : l.tabs) {
        // Tab rectangles are scaled in place rather than rebuilt from the scaled clearance and
        // button size.
        rect(tab.rect);
        tab.pictureWidth = s(tab.pictureWidth), tab.pictureHeight = s(tab.pictureHeight);
    }
    l.minW = s(l.minW), l.minH = s(l.minH), l.maxW = s(l.maxW), l.maxH = s(l.maxH);
    for (FrameButton *b : {&l.help, &l.assist}) {
        b->left = s(b->left), b->top = s(b->top), b->width = s(b->width), b->height = s(b->height);
        b->picWidth = s(b->picWidth), b->picHeight = s(b->picHeight);
    }
    l.titleX = s(l.titleX), l.titleY = s(l.titleY);
    // Recording dpi lets the At-based helpers below scale their fixed offsets for the same screen.
    l.dpi = dpi;
}

// At 120 DPI this gives MulDiv(747,120,96) = 934 by MulDiv(507,120,96) = 634.
SIZE MainWindowSize(int dpi) { return SIZE{MulDiv(kMainWindowWidth, dpi, 96), MulDiv(kMainWindowHeight, dpi, 96)}; }

int TabHitTest(const std::vector<_MAIN_CMD_ITEM_EX_> &tabs, POINT pt) {
    // Tabs are tried in array order and the first match wins; a miss or an empty array gives -1,
    // and a tab without CmdId reports kNoPageCommand.
    for (const auto &tab : tabs)
        if (PtInRect(&tab.rect, pt)) return tab.cmdId;
    return -1;
}

int TabBackgroundKind(const _MAIN_CMD_ITEM_EX_ &tab, int selectedCmd, int hoverCmd) {
    // Selection is tested first, so the selected tab keeps its selected look while the pointer is
    // over it.
    if (tab.cmdId == selectedCmd) return 0;
    if (tab.cmdId == hoverCmd) return 1;
    return 2;
}

namespace {
// Scales one of the fixed 96-DPI offsets below for the screen.
int At(int v, int dpi) { return MulDiv(v, dpi, 96); }
}  // namespace

POINT TabIconOrigin(const _MAIN_CMD_ITEM_EX_ &tab, int dpi) {
    return POINT{tab.rect.left + At(10, dpi), tab.rect.top + At(5, dpi)};
}

POINT TabTitleOrigin(const MainLayout &l, const _MAIN_CMD_ITEM_EX_ &tab) {
    // The title starts after the clearance, the picture width and a 10-pixel gap past the tab's
    // left edge: tab 0 at 96 DPI gives x = 5+24+5+10 = 44 and y = 40+13 = 53.
    return POINT{l.leftClearance + tab.pictureWidth + tab.rect.left + At(10, l.dpi), tab.rect.top + At(13, l.dpi)};
}

RECT MinimizeBoxRect(const MainLayout &l, int w) {
    // The minimise box ends exactly where the close box begins: for a 747-wide client at 96 DPI
    // the close box is {695,0,737,18} and the minimise box {669,0,695,18}.
    const int x = w - l.maxW - l.minW - At(10, l.dpi);
    return RECT{x, 0, x + l.minW, l.minH};
}

RECT CloseBoxRect(const MainLayout &l, int w) {
    const int x = w - l.maxW - At(10, l.dpi);
    return RECT{x, 0, x + l.maxW, l.maxH};
}

POINT FrameButtonIconOrigin(const FrameButton &b, int dpi) { return POINT{b.left + At(10, dpi), b.top + At(8, dpi)}; }

POINT FrameButtonTextOrigin(const FrameButton &b, bool isHelp, int dpi) {
    // Help text sits 10 pixels below the button's top and assistance text 11.
    return POINT{b.left + b.picWidth + At(15, dpi), b.top + At(isHelp ? 10 : 11, dpi)};
}

RECT PageArea(const RECT &c, int dpi) {
    // For a 747 by 507 client at 96 DPI this gives {9, 84, 738, 468}.
    return RECT{c.left + At(9, dpi), c.top + At(84, dpi), c.right - At(9, dpi), c.bottom - At(39, dpi)};
}

BusyFlags CurrentBusyFlags() {
    // A snapshot of the global flags at the moment of the call; later changes are not reflected in
    // it.
    BusyFlags f;
    f.deleteConfirmOpen = gIsDeleteConfirmOpen;
    f.deletingReports = gIsDeletingReports;
    f.loadingReport = gIsLoadingReport;
    f.checking = gIsChecking;
    f.quickChecking = gIsQuickChecking;
    f.updating = gIsUpdating;
    return f;
}

CloseDecision DecideCloseBox(const BusyFlags &f) {
    // The checks run in this order and the first flag that is set decides, e.g. deletion and
    // update together give Inform with RequestClose1.
    if (f.deleteConfirmOpen) return {CloseStep::Ignore, nullptr};
    if (f.deletingReports) return {CloseStep::Inform, L"RequestClose1"};
    if (f.loadingReport) return {CloseStep::Inform, L"RequestClose2"};
    if (f.checking || f.quickChecking) return {CloseStep::Inform, L"RequestClose3"};
    if (f.updating) return {CloseStep::AskUpdate, L"RequestClose4"};
    return {CloseStep::Close, nullptr};
}

CloseDecision DecideWindowClose(const BusyFlags &f) {
    // Same order as the close box, but the report-loading and quick-check flags are not consulted
    // here.
    if (f.deleteConfirmOpen) return {CloseStep::Ignore, nullptr};
    if (f.deletingReports) return {CloseStep::Inform, L"RequestClose1"};
    if (f.checking) return {CloseStep::Inform, L"RequestClose3"};
    if (f.updating) return {CloseStep::AskUpdate, L"RequestClose4"};
    return {CloseStep::Close, nullptr};
}

}  // namespace snvo::ui
