// The shell's decisions without a window: the layout file and its defaults, hit-testing, frame
// geometry, the close rules, the skinned controls' geometry and the status panel's gradient.
#include "TestSupport.h"
#include "ui/Gradient.h"
#include "ui/MainLayout.h"
#include "ui/Options.h"
#include "ui/Skin.h"
#include "ui/SkinGeometry.h"

#include <gtest/gtest.h>

using namespace snvo;
using namespace snvo::ui;

namespace {
// Collects each tab's command in tab order, so a layout's whole command sequence can be compared
// with one vector literal.
std::vector<int> Commands(const MainLayout &l) {
    std::vector<int> out;
    for (const auto &t : l.tabs) out.push_back(t.cmdId);
    return out;
}
}  // namespace

// With no layout file every value comes from the built-in defaults, and image paths are joined to
// the base folder given as the second argument.
TEST(MainLayoutFile, MissingFileGivesTheDefaults) {
    test::TempDir dir;
    MainLayout l = LoadMainLayout(dir / L"none.ini", L"C:\\p\\");
    EXPECT_EQ(l.count, 4u);
    EXPECT_EQ(Commands(l), (std::vector<int>{24, 24, 24, 24}));
    // Tab i starts at i times the default width 103 plus the left clearance 5, so tab 1 spans 108
    // to 211 across and 40 to 76 down.
    EXPECT_EQ(l.tabs[1].rect.left, 103 + 5);
    EXPECT_EQ(l.tabs[1].rect.top, 40);
    EXPECT_EQ(l.tabs[1].rect.right, 2 * 103 + 5);
    EXPECT_EQ(l.tabs[1].rect.bottom, 76);
    EXPECT_EQ(l.tabs[0].pictureWidth, 24);
    EXPECT_STREQ(l.tabs[0].title, L"");
    EXPECT_EQ(l.tabSelected, L"C:\\p\\common\\pic\\Table_But_Selected.bmp");
    EXPECT_EQ(l.tabOver, L"C:\\p\\common\\pic\\Table_But_Over.bmp");
    EXPECT_EQ(l.minPics[0], L"");  // no default image: nothing drawn
    EXPECT_EQ(l.help.text, L"帮助");
    EXPECT_EQ(l.assist.text, L"远程求助");
    EXPECT_EQ(l.help.left, 625);
    EXPECT_EQ(l.help.width, 65);
    // The built-in assistance rectangle (550, width 88) would reach 13 px into help's.
    EXPECT_EQ(l.assist.width, 88);
    // The default assistance button now ends at 531 + 88 = 619, six pixels short of help's left
    // edge at 625.
    EXPECT_EQ(l.assist.left, 625 - 6 - 88);
    EXPECT_EQ(l.titleX, 125);
    EXPECT_EQ(l.link, 0);
}

// Only an assistance button that shares help's row and overlaps it horizontally is moved, to
// help's left minus 6 minus its width, and never past x = 0.
TEST(MainLayoutFile, AnAssistanceButtonOverHelpMovesLeftOfIt) {
    struct Case {
        int assistLeft, assistTop, helpLeft, helpTop, wantLeft;
    } cases[] = {
        {540, 50, 634, 50, 540},  // the shipped file: 6 px apart, unchanged
        {537, 50, 625, 50, 537},  // edges touching is not overlapping
        {550, 50, 625, 50, 531},  // 13 px over
        {650, 50, 625, 50, 531},  // over help from its right
        {550, 0, 625, 50, 550},   // another row: both can be pressed
        {40, 50, 50, 50, 0},      // no room on the left: at the window's edge, not beyond
    };
    // Only the positions vary between cases; in the last one 50 - 6 - 88 = -44 is raised to 0.
    for (const Case &c : cases) {
        FrameButton assist, help;
        assist.left = c.assistLeft, assist.top = c.assistTop, assist.width = 88, assist.height = 33;
        help.left = c.helpLeft, help.top = c.helpTop, help.width = 65, help.height = 33;
        SeparateFrameButtons(assist, help);
        EXPECT_EQ(assist.left, c.wantLeft) << c.assistLeft << "," << c.assistTop;
        // Moving keeps the width, and help itself is never shifted.
        EXPECT_EQ(assist.width, 88);
        EXPECT_EQ(help.left, c.helpLeft);
    }
}

// Each section supplies its tab's command, title, picture and picture width, while the position
// comes from the tab's index alone.
TEST(MainLayoutFile, TabsArePlacedByFileOrderAndCommandsComeFromTheSections) {
    test::TempDir dir;
    test::WriteUtf16File(dir / L"m.ini",
                         L"[Table]\r\nCount=5\r\nButton_Left_Clearance=7\r\nButton_Width=90\r\nButton_Height=30\r\n"
                         L"Buttom_Top_Clearance=44\r\n"
                         L"[Table00]\r\nCmdId=3\r\nTitle=支持\r\nPicture=common\\pic\\a.png\r\n"
                         L"[Table01]\r\nCmdId=0\r\nPicture_Width=30\r\n"
                         L"[Table02]\r\nTitle=no command\r\n"
                         L"[Table03]\r\nCmdId=1\r\n");
    MainLayout l = LoadMainLayout(dir / L"m.ini", L"C:\\p\\");
    // Count larger than the sections: the last tab has no title and opens nothing.
    EXPECT_EQ(Commands(l), (std::vector<int>{3, 0, kNoPageCommand, 1, kNoPageCommand}));
    EXPECT_STREQ(l.tabs[0].title, L"支持");
    // A relative picture path is joined to the base folder.
    EXPECT_STREQ(l.tabs[0].picture, L"C:\\p\\common\\pic\\a.png");
    EXPECT_STREQ(l.tabs[4].title, L"");
    for (size_t i = 0; i < l.tabs.size(); ++i) {
        // Tab i starts at i * 90 + 7, and every bottom is the top clearance plus the height, 44 +
        // 30 = 74.
        EXPECT_EQ(l.tabs[i].rect.left, static_cast<LONG>(i * 90 + 7)) << i;
        EXPECT_EQ(l.tabs[i].rect.bottom, 74) << i;
    }
    // For tab 1 the title starts at the left clearance 7, plus its own picture width 30, plus its
    // left 97, plus 10, giving 144; it sits 13 px below the top clearance, at 57.
    EXPECT_EQ(TabTitleOrigin(l, l.tabs[1]).x, 7 + 30 + l.tabs[1].rect.left + 10);
    EXPECT_EQ(TabTitleOrigin(l, l.tabs[1]).y, 44 + 13);
    // The icon sits 10 px in from the tab's left, here 187 + 10 = 197.
    EXPECT_EQ(TabIconOrigin(l.tabs[2]).x, l.tabs[2].rect.left + 10);
}

TEST(MainLayoutFile, AHugeCountIsCut) {
    test::TempDir dir;
    test::WriteUtf16File(dir / L"m.ini", L"[Table]\r\nCount=4294967295\r\n");
    MainLayout l = LoadMainLayout(dir / L"m.ini", L"C:\\p\\");
    // A count of 4294967295 leaves exactly kMaxTabs tabs in the vector.
    EXPECT_EQ(l.tabs.size(), kMaxTabs);
}

// Rectangles include their left and top edges but not their right and bottom, and -1 means no tab:
// (150, 40) belongs to c, not b, while (250, 50) and (10, 76) hit nothing.
TEST(MainLayoutGeometry, HitTestingTakesTheFirstTabThatHoldsThePoint) {
    MainLayout l;
    _MAIN_CMD_ITEM_EX_ a{}, b{}, c{};
    a.cmdId = 2, a.rect = {0, 40, 100, 76};
    // (60, 50) lies in both a and b and gives a's command 2 because a comes first.
    b.cmdId = 1, b.rect = {50, 40, 150, 76};  // overlaps a
    c.cmdId = 2, c.rect = {150, 40, 250, 76};
    l.tabs = {a, b, c};
    struct Case {
        POINT pt;
        int cmd;
    } cases[] = {{{10, 50}, 2},   {{60, 50}, 2},  {{120, 50}, 1}, {{150, 40}, 2},
                 {{250, 50}, -1}, {{10, 39}, -1}, {{10, 76}, -1}};
    for (const Case &k : cases) EXPECT_EQ(TabHitTest(l.tabs, k.pt), k.cmd) << k.pt.x << "," << k.pt.y;
    // Two tabs with one command are both drawn selected.
    EXPECT_EQ(TabBackgroundKind(a, 2, 1), 0);
    EXPECT_EQ(TabBackgroundKind(c, 2, 1), 0);
    EXPECT_EQ(TabBackgroundKind(b, 2, 1), 1);
    EXPECT_EQ(TabBackgroundKind(b, 2, -1), 2);
}

TEST(MainLayoutGeometry, FrameBoxesAndPageArea) {
    test::TempDir dir;
    MainLayout l = LoadMainLayout(dir / L"none.ini", L"C:\\p\\");
    RECT min = MinimizeBoxRect(l, 746), close = CloseBoxRect(l, 746);
    // The close box is 42 wide and ends 10 px from the right, 694 to 736; the minimize box is 26
    // wide directly left of it, from 668.
    EXPECT_EQ(min.left, 746 - 42 - 26 - 10);
    EXPECT_EQ(min.right - min.left, 26);
    EXPECT_EQ(min.bottom, 18);
    EXPECT_EQ(close.left, 746 - 42 - 10);
    EXPECT_EQ(close.right, 746 - 10);
    // The page area insets the client rectangle by 9 on the left and right, 84 at the top and 39
    // at the bottom.
    RECT page = PageArea(RECT{0, 0, 746, 506});
    EXPECT_EQ(page.left, 9);
    EXPECT_EQ(page.top, 84);
    EXPECT_EQ(page.right, 737);
    EXPECT_EQ(page.bottom, 467);
    EXPECT_EQ(FrameButtonTextOrigin(l.help, true).y, 60);
    EXPECT_EQ(FrameButtonTextOrigin(l.assist, false).y, 61);
    // The text origin follows the assistance button to its moved left, 531, giving 562.
    EXPECT_EQ(FrameButtonTextOrigin(l.assist, false).x, (625 - 6 - 88) + 16 + 15);  // left of help
}

TEST(MainLayoutCloseRules, EachBusyFlagDecidesAsTheRulesSay) {
    struct Case {
        const char *name;
        BusyFlags flags;
        CloseStep box;
        const wchar_t *boxText;
        CloseStep window;
        const wchar_t *windowText;
    };
    // Arguments follow the BusyFlags fields in order: confirm, deleting, loading, checking, quick
    // check, updating.
    auto flags = [](int confirm, int deleting, int loading, int checking, int quick, int updating) {
        BusyFlags f;
        f.deleteConfirmOpen = confirm, f.deletingReports = deleting, f.loadingReport = loading;
        f.checking = checking, f.quickChecking = quick, f.updating = updating;
        return f;
    };
    // The cases also fix the precedence: an open delete confirmation silences everything, deleting
    // outranks loading and checking, loading outranks checking for the close box only, and
    // checking outranks updating.
    const Case cases[] = {
        {"idle", flags(0, 0, 0, 0, 0, 0), CloseStep::Close, nullptr, CloseStep::Close, nullptr},
        {"confirm open", flags(1, 1, 1, 1, 1, 1), CloseStep::Ignore, nullptr, CloseStep::Ignore, nullptr},
        {"deleting", flags(0, 1, 1, 1, 0, 1), CloseStep::Inform, L"RequestClose1", CloseStep::Inform, L"RequestClose1"},
        {"loading", flags(0, 0, 1, 1, 0, 0), CloseStep::Inform, L"RequestClose2", CloseStep::Inform, L"RequestClose3"},
        // The list loader touches no window: Alt+F4 and the host's close need not wait for it.
        {"loading alone", flags(0, 0, 1, 0, 0, 0), CloseStep::Inform, L"RequestClose2", CloseStep::Close, nullptr},
        {"checking", flags(0, 0, 0, 1, 0, 1), CloseStep::Inform, L"RequestClose3", CloseStep::Inform, L"RequestClose3"},
        // The quick check only posts to its page: closing the window by the system is allowed.
        {"quick check", flags(0, 0, 0, 0, 1, 0), CloseStep::Inform, L"RequestClose3", CloseStep::Close, nullptr},
        {"updating", flags(0, 0, 0, 0, 0, 1), CloseStep::AskUpdate, L"RequestClose4", CloseStep::AskUpdate,
         L"RequestClose4"},
    };
    for (const Case &c : cases) {
        CloseDecision box = DecideCloseBox(c.flags), window = DecideWindowClose(c.flags);
        EXPECT_EQ(box.step, c.box) << c.name;
        EXPECT_EQ(window.step, c.window) << c.name;
        // A null text key is compared as an empty string, so the table can use nullptr for no
        // message.
        EXPECT_EQ(std::wstring(box.textKey ? box.textKey : L""), std::wstring(c.boxText ? c.boxText : L"")) << c.name;
        EXPECT_EQ(std::wstring(window.textKey ? window.textKey : L""), std::wstring(c.windowText ? c.windowText : L""))
            << c.name;
    }
}

TEST(SkinGeometry, ButtonStatesDrawTheirImages) {
    EXPECT_EQ(ButtonStateImage(0), L"common\\pic\\Button_Normal.bmp");
    EXPECT_EQ(ButtonStateImage(1), L"common\\pic\\Button_Over.bmp");  // resting
    EXPECT_EQ(ButtonStateImage(2), L"common\\pic\\Button_Check.bmp");
    EXPECT_EQ(ButtonStateImage(3), L"common\\pic\\Button_Disable.bmp");
    // A state past 3 has no image.
    EXPECT_EQ(ButtonStateImage(4), L"");
    // The origin centres the text: (80 - 30) / 2 = 25 and (24 - 12) / 2 = 6.
    EXPECT_EQ(CenteredTextOrigin(80, 24, 30, 12).x, 25);
    EXPECT_EQ(CenteredTextOrigin(80, 24, 30, 12).y, 6);
    // Here -11 / 2 gives -5.
    EXPECT_EQ(CenteredTextOrigin(20, 10, 31, 12).x, -5);  // wider than the button: centred anyway
}

TEST(SkinGeometry, CommandBarItemsStepBy75) {
    std::vector<RECT> rects;
    // Item i spans 8 + 75 * i to 68 + 75 * i across and 8 to 68 down, so items are 60 wide with a
    // 15 px gap.
    for (int i = 0; i < 3; ++i) rects.push_back(CmdBarItemRect(i));
    EXPECT_EQ(rects[2].left, 158);
    EXPECT_EQ(rects[2].right, 218);
    EXPECT_EQ(rects[0].top, 8);
    EXPECT_EQ(rects[0].bottom, 68);
    EXPECT_EQ(HitTestRects(rects, POINT{70, 30}), -1);  // the gap between items
    // (83, 30) lies on item 1's left edge, which counts; its bottom edge at y = 68 does not.
    EXPECT_EQ(HitTestRects(rects, POINT{83, 30}), 1);
    EXPECT_EQ(HitTestRects(rects, POINT{83, 68}), -1);
}

// Tiles step 9 px from x = 2, and the counts match the filled width, width * pos / range, divided
// by 9: 100 * 9 / 100 = 9 gives one tile and 8 none; 300000 * 3000000000 exceeds 32 bits, and
// 300000 / 9 gives 33333.
TEST(SkinGeometry, ProportionalTiles) {
    struct Case {
        int width;
        int64_t pos, range;
        size_t tiles;
    } cases[] = {
        {100, 0, 100, 0},
        {100, 8, 100, 0},
        {100, 9, 100, 1},
        {100, 50, 100, 5},
        {100, 100, 100, 11},
        {100, 5, 0, 0},                               // no range: nothing
        {100, 200, 100, 11},                          // beyond the range: clipped at right - 3
        {300000, 3000000000LL, 3000000000LL, 33333},  // needs 64-bit arithmetic
    };
    for (const Case &c : cases) {
        ProgressBarFields f;
        f.position = c.pos;
        f.range = c.range;
        // The bar is 12 high; every tile's top is at y = 3 and none may start past right - 3.
        std::vector<POINT> tiles = ProgressTiles(RECT{0, 0, c.width, 12}, f);
        EXPECT_EQ(tiles.size(), c.tiles) << c.width << " " << c.pos << "/" << c.range;
        for (size_t i = 0; i < tiles.size(); ++i) {
            EXPECT_EQ(tiles[i].x, static_cast<LONG>(2 + 9 * i));
            EXPECT_EQ(tiles[i].y, 3);
            EXPECT_LE(tiles[i].x, c.width - 3);
        }
    }
}

TEST(SkinGeometry, MovingBlockAdvancesAndRestartsAtTheLeft) {
    ProgressBarFields f;
    // With both mode fields set, the same fields passed on each of seven calls give a block one 9
    // px step further along, so the animation advances per call.
    f.movingEnabled = f.movingFlag = 1;
    const RECT r{0, 0, 50, 12};  // tiles may start up to x = 47
    std::vector<int> firstX, counts;
    for (int tick = 0; tick < 7; ++tick) {
        std::vector<POINT> tiles = ProgressTiles(r, f);
        counts.push_back(static_cast<int>(tiles.size()));
        firstX.push_back(tiles.empty() ? -1 : tiles[0].x);
    }
    // Offsets 0, 9, 18, 27 draw three tiles (27: 29, 38, 47); 36: 38, 47 and the third would
    // start at 56 > 47, so the block restarts.
    EXPECT_EQ(counts, (std::vector<int>{3, 3, 3, 3, 2, 3, 3}));
    EXPECT_EQ(firstX, (std::vector<int>{2, 11, 20, 29, 38, 2, 11}));
    // Only one of the two mode fields set: proportional drawing.
    ProgressBarFields half;
    half.movingEnabled = 1;
    half.position = 50, half.range = 100;
    // With one mode field set, 50 * 50 / 100 = 25 px fills two 9 px steps.
    EXPECT_EQ(ProgressTiles(r, half).size(), 2u);
}

TEST(SkinGeometry, FontFitScalesByTheRatioOfMetrics) {
    // Coordinates scale by 12 / 6 and 26 / 13, both 2, so every value doubles.
    RECT r = ScaleRectByFont(RECT{10, 20, 110, 220}, 6, 13, 12, 26);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right, 220);
    EXPECT_EQ(r.bottom, 440);
    RECT same = ScaleRectByFont(RECT{1, 2, 3, 4}, 0, 0, 7, 7);  // unmeasurable font: unchanged
    EXPECT_EQ(same.right, 3);
}

TEST(StatusGradient, ConfigurationParsing) {
    // Colours are four comma-separated hex bytes packed alpha first, so ff,ed,ee,ed becomes
    // 0xFFEDEEED; the last argument is left, top, width, height.
    GradientRecord g =
        ParseGradient(L"ff,ff,ff,ff", L"ff,ed,ee,ed", L"2", L"1", L"1", L"0,0", L"300,0", L"0,0,300,100");
    EXPECT_EQ(g.color1, 0xFFFFFFFFu);
    EXPECT_EQ(g.color2, 0xFFEDEEEDu);
    EXPECT_EQ(g.toX, 300);
    EXPECT_EQ(g.right, 300);
    EXPECT_EQ(g.bottom, 100);
    EXPECT_EQ(g.kind, 2);
    // The rectangle 10,20,30,40 gives right 10 + 30 = 40 and bottom 20 + 40 = 60; 1ff and 180 keep
    // only their low bytes, ff and 80.
    GradientRecord odd = ParseGradient(L"1ff,180,2,3", L"garbage", L"", L"", L"", L"5,6", L"7,8", L"10,20,30,40");
    EXPECT_EQ(odd.color1, 0xFF800203u);  // bytes taken modulo 256
    EXPECT_EQ(odd.color2, 0xFF000000u);  // malformed: the record's starting colour
    EXPECT_EQ(odd.left, 10);
    EXPECT_EQ(odd.right, 40);
    EXPECT_EQ(odd.bottom, 60);

    test::TempDir dir;
    // A missing configuration file yields the same second colour and right edge as the explicit
    // record above.
    GradientRecord defaults = ReadGradientConfig(dir / L"missing.ini");
    EXPECT_EQ(defaults.color2, 0xFFEDEEEDu);
    EXPECT_EQ(defaults.right, 300);
}

// Each scale is the panel size over 300 by 100, never below 1: 600 gives 2, 150 gives 0.5 raised
// to 1, and 0 or -5 give 1.
TEST(StatusGradient, SmallPanelsAreNotShrunk) {
    struct Case {
        int w, h;
        double sx, sy;
    } cases[] = {{300, 100, 1, 1}, {150, 50, 1, 1},   {600, 50, 2, 1},
                 {0, 0, 1, 1},     {-5, 250, 1, 2.5}, {450, 150, 1.5, 1.5}};
    for (const Case &c : cases) {
        // Both outputs start at 0, so each expected value is one GradientScale wrote.
        double sx = 0, sy = 0;
        GradientScale(c.w, c.h, sx, sy);
        EXPECT_DOUBLE_EQ(sx, c.sx) << c.w;
        EXPECT_DOUBLE_EQ(sy, c.sy) << c.h;
    }
    GradientRecord g = ParseGradient(L"ff,0,0,0", L"ff,0,0,0", L"2", L"1", L"1", L"1,1", L"301,3", L"5,5,100,33");
    // End point and size are scaled and truncated: 301 * 1.5 = 451.5 gives 451, 3 * 1.5 = 4.5
    // gives 4, 33 * 1.5 = 49.5 gives 49 and width 100 becomes 150.
    GradientFillGeometry geo = GradientGeometry(g, 1.5, 1.5);
    EXPECT_EQ(geo.x2, 451);  // 451.5 truncated
    EXPECT_EQ(geo.y2, 4);
    EXPECT_EQ(geo.x, 5);  // the rectangle's origin is not scaled
    EXPECT_EQ(geo.width, 150);
    EXPECT_EQ(geo.height, 49);
}

TEST(UserOptionsFile, DefaultsAndValues) {
    test::TempPluginFolder plugin;
    UserOptions o;
    // A null pointer reads nothing and returns 0.
    EXPECT_EQ(ReadUserOptions(nullptr), 0);
    o.updateSolution = 9;
    // With no options file the call still returns 1 and writes the defaults, replacing the 9 put
    // in updateSolution.
    EXPECT_EQ(ReadUserOptions(&o), 1);
    EXPECT_EQ(o.updateSolution, 0);
    EXPECT_EQ(o.checkOnDaysChecked, 1);
    EXPECT_EQ(o.updateRateDays, 3);
    // Keys in the file replace the defaults; checkOnStartup, absent from it, reads 0.
    test::WriteUtf16File(plugin / L"common\\config\\options.ini", L"[User]\r\nUpdateSolution=1\r\nCheckRateDays=7\r\n");
    ReadUserOptions(&o);
    EXPECT_EQ(o.updateSolution, 1);
    EXPECT_EQ(o.checkRateDays, 7);
    EXPECT_EQ(o.checkOnStartup, 0);
}
