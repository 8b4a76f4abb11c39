// Painting: pictures at their own size or the size asked for, decoded once and kept while a
// window holds GDI+; the pointer decisions of the skinned frame and buttons.
#include "UiFixture.h"
#include "ui/Banner.h"
#include "ui/Images.h"
#include "ui/MainDlg.h"
#include "ui/PageLayout.h"
#include "ui/PointerLogic.h"
#include "ui/SkinGeometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace snvo;
using namespace snvo::ui;
using namespace snvo::uitest;

namespace {

// A 24-bit bitmap file of width x height, every pixel `color`, written byte by byte.
std::string SolidBmp(int width, int height, COLORREF color) {
    const int stride = (width * 3 + 3) & ~3;
    const int imageSize = stride * height;
    std::string out(54 + imageSize, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<uint32_t>(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    out[26] = 1;
    out[28] = 24;
    put32(34, static_cast<uint32_t>(imageSize));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            size_t at = 54 + y * stride + x * 3;
            out[at] = static_cast<char>(GetBValue(color));
            out[at + 1] = static_cast<char>(GetGValue(color));
            out[at + 2] = static_cast<char>(GetRValue(color));
        }
    return out;
}

std::string Ascii(const std::wstring &w) {
    std::string out;
    for (wchar_t c : w) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// A white 64 x 64 memory canvas to draw on and read back with GetPixel.
class Canvas {
public:
    Canvas() : dc_(CreateCompatibleDC(nullptr)) {
        HDC screen = GetDC(nullptr);
        bitmap_.reset(CreateCompatibleBitmap(screen, 64, 64));
        ReleaseDC(nullptr, screen);
        select_.emplace(dc_.get(), bitmap_.get());
        RECT all{0, 0, 64, 64};
        FillRect(dc_.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    HDC Dc() const { return dc_.get(); }
    COLORREF At(int x, int y) const { return GetPixel(dc_.get(), x, y); }

private:
    UniqueMemoryDc dc_;
    UniqueBitmap bitmap_;
    std::optional<SelectionGuard> select_;
};

class Painting : public UiTest {};

TEST_F(Painting, APictureWithoutASizeTakesItsOwnAndASizeStretchesIt) {
    const std::wstring path = plugin_ / L"red.bmp";
    test::WriteTextFile(path, SolidBmp(5, 3, RGB(255, 0, 0)));
    Canvas canvas;
    GdiplusSession session;
    ASSERT_TRUE(DrawImageFile(canvas.Dc(), path, 10, 10, 0, 0));
    EXPECT_EQ(canvas.At(10, 10), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(14, 12), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(15, 12), RGB(255, 255, 255));  // just right of its own width
    EXPECT_EQ(canvas.At(14, 13), RGB(255, 255, 255));  // just below its own height
    EXPECT_EQ(ImageFileSize(path).cx, 5);
    EXPECT_EQ(ImageFileSize(path).cy, 3);

    ASSERT_TRUE(DrawImageFile(canvas.Dc(), path, 30, 30, 20, 10));
    EXPECT_EQ(canvas.At(49, 39), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(50, 39), RGB(255, 255, 255));

    // A missing file draws nothing and says so.
    EXPECT_FALSE(DrawImageFile(canvas.Dc(), plugin_ / L"none.bmp", 0, 0, 0, 0));
    EXPECT_EQ(canvas.At(0, 0), RGB(255, 255, 255));
}

TEST_F(Painting, AFileIsReadOnceWhileASessionIsHeldAndAgainOnlyAfterAllEnded) {
    const std::wstring path = plugin_ / L"blue.bmp";
    test::WriteTextFile(path, SolidBmp(4, 4, RGB(0, 0, 255)));
    Canvas canvas;
    const unsigned startups = GdiplusStartupCount();
    {
        GdiplusSession held;
        const unsigned before = ImageDecodeCount();
        for (int i = 0; i < 10; ++i) DrawImageFile(canvas.Dc(), path, i, 0, 4, 4);
        DrawImageFile(canvas.Dc(), path, 0, 20, 8, 8);  // another size: rendered, not read again
        for (int i = 0; i < 10; ++i) DrawImageFile(canvas.Dc(), plugin_ / L"missing.png", 0, 0, 4, 4);
        EXPECT_EQ(ImageDecodeCount() - before, 1u);
        EXPECT_EQ(GdiplusStartupCount() - startups, 1u);
        EXPECT_EQ(canvas.At(7, 27), RGB(0, 0, 255));
    }
    // Nothing is kept once no session is left: a changed file shows.
    test::WriteTextFile(path, SolidBmp(4, 4, RGB(0, 255, 0)));
    GdiplusSession again;
    DrawImageFile(canvas.Dc(), path, 40, 40, 4, 4);
    EXPECT_EQ(canvas.At(41, 41), RGB(0, 255, 0));
}

TEST(ArtScale, TheSetNearestTheScreenIsChosenAndNamedBeforeTheExtension) {
    const struct {
        int dpi, scale;
    } nearest[] = {{72, 100},  {96, 100},  {107, 100}, {108, 125}, {120, 125},
                   {131, 125}, {132, 150}, {144, 150}, {192, 150}, {0, 100}};
    for (const auto &c : nearest) EXPECT_EQ(ArtScaleForDpi(c.dpi), c.scale) << c.dpi << " DPI";

    const struct {
        const wchar_t *path;
        int scale;
        const wchar_t *scaled;
    } names[] = {{L"C:\\p\\common\\pic\\back.bmp", 125, L"C:\\p\\common\\pic\\back@125.bmp"},
                 {L"C:\\p\\common\\pic\\back.bmp", 100, L"C:\\p\\common\\pic\\back.bmp"},
                 {L"C:\\p.d\\pic\\tab.check.png", 150, L"C:\\p.d\\pic\\tab.check@150.png"},
                 {L"C:\\p.d\\pic\\noext", 150, L"C:\\p.d\\pic\\noext@150"}};
    for (const auto &c : names) EXPECT_EQ(ScaledArtPath(c.path, c.scale), c.scaled);
}

TEST_F(Painting, AScaledSetIsDrawnWhereItIsAndThe1xFileWhereItIsNot) {
    const std::wstring path = plugin_ / L"art.bmp";
    test::WriteTextFile(path, SolidBmp(4, 4, RGB(255, 0, 0)));
    test::WriteTextFile(plugin_ / L"art@150.bmp", SolidBmp(6, 6, RGB(0, 0, 255)));
    EXPECT_EQ(ArtFileForDpi(path, 96), path);
    EXPECT_EQ(ArtFileForDpi(path, 144), plugin_ / L"art@150.bmp");
    EXPECT_EQ(ArtFileForDpi(path, 120), path);  // no 1.25x file: the 1x one, stretched

    // The loader draws a sized picture from the set of this screen, and one at its own size from
    // the 1x file whatever the screen (the progress bar's tiles are laid for its size).
    Canvas canvas;
    GdiplusSession session;
    const bool scaledScreen = ArtScaleForDpi(ScreenDpi()) == 150;
    ASSERT_TRUE(DrawImageFile(canvas.Dc(), path, 0, 0, 8, 8));
    EXPECT_EQ(canvas.At(4, 4), scaledScreen ? RGB(0, 0, 255) : RGB(255, 0, 0));
    ASSERT_TRUE(DrawImageFile(canvas.Dc(), path, 20, 20, 0, 0));
    EXPECT_EQ(canvas.At(23, 23), RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(24, 24), RGB(255, 255, 255));
}

// Every picture of the built plug-in folder comes in each set, each its 1x size times the scale,
// rounded as a scaled length is.
TEST_F(Painting, TheBuiltArtworkHasEverySetAtItsScaledSize) {
    GdiplusSession session;
    int pictures = 0;
    for (const wchar_t *folder : {L"common\\pic\\", L"common\\config\\check\\bmp\\"}) {
        const std::wstring dir = test::BuiltPluginFolder() + folder;
        WIN32_FIND_DATAW found{};
        HANDLE find = FindFirstFileW((dir + L"*").c_str(), &found);
        ASSERT_NE(find, INVALID_HANDLE_VALUE) << Ascii(dir);
        do {
            const std::wstring name = found.cFileName;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name.find(L'@') != std::wstring::npos) continue;
            const SIZE one = ImageFileSize(dir + name);
            if (one.cx == 0) continue;  // not a picture
            ++pictures;
            for (int scale : {125, 150}) {
                const SIZE got = ImageFileSize(ScaledArtPath(dir + name, scale));
                EXPECT_EQ(got.cx, MulDiv(one.cx, scale, 100)) << Ascii(name) << " at " << scale;
                EXPECT_EQ(got.cy, MulDiv(one.cy, scale, 100)) << Ascii(name) << " at " << scale;
            }
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    EXPECT_GT(pictures, 0);
}

// The words of the titles and banners come from the string table: a picture with words in it
// would show them in one language whatever the table says.
TEST(Artwork, NoPictureCarriesWords) {
    const std::wstring dir = test::SourceFolder() + L"data\\art\\pic\\";
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((dir + L"*.svg").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE) << Ascii(dir);
    int read = 0;
    do {
        FILE *f = _wfopen((dir + found.cFileName).c_str(), L"rb");
        ASSERT_NE(f, nullptr) << Ascii(found.cFileName);
        std::string svg;
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof(chunk), f)) > 0;) svg.append(chunk, n);
        fclose(f);
        ++read;
        EXPECT_EQ(svg.find("<text"), std::string::npos) << Ascii(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    EXPECT_GT(read, 0);
}

TEST_F(Painting, ABannerLineStaysInsideItsRectangle) {
    Canvas canvas;
    // A key missing from the table shows as itself: a text far wider than the rectangle.
    const RECT rect{4, 10, 40, 30};
    DrawBannerText(canvas.Dc(), nullptr, L"ATitleMuchWiderThanItsRectangleOnTheStrip", rect, kStripTitleFont);
    int inside = 0, outside = 0;
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y) {
            if (canvas.At(x, y) == RGB(255, 255, 255)) continue;
            const POINT p{x, y};
            (PtInRect(&rect, p) ? inside : outside)++;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

TEST_F(Painting, AnOpenMainWindowRepaintsWithoutReadingOrStartingAnything) {
    ASSERT_TRUE(test::CopyTree(test::BuiltPluginFolder() + L"common\\pic", plugin_ / L"common\\pic"));
    OpenOrRaiseMainWindow();
    Pump();
    ASSERT_NE(gMainDlg, nullptr);
    HWND hwnd = gMainDlg->Hwnd();
    // Every page once, so each of their pictures has been drawn.
    for (int page : {kPageSupport, kPageCheck, kPageOverview}) {
        gMainDlg->SelectCommand(page);
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    const unsigned decodes = ImageDecodeCount(), startups = GdiplusStartupCount();
    EXPECT_GT(decodes, 0u);
    for (int i = 0; i < 3; ++i) {
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        for (int x = 0; x < 700; x += 50) MoveMouse(hwnd, POINT{x, 20});
        gMainDlg->SelectCommand(i % 2 ? kPageOverview : kPageSupport);
    }
    Pump();
    EXPECT_EQ(ImageDecodeCount(), decodes);
    EXPECT_EQ(GdiplusStartupCount(), startups);
}

TEST(PointerLogic, ADisabledButtonKeepsItsLookWhateverThePointerDoes) {
    struct Case {
        int state;
        ButtonEvent event;
        int expected;
    } cases[] = {
        {kButtonResting, ButtonEvent::Enter, kButtonHover},     {kButtonHover, ButtonEvent::Press, kButtonPressed},
        {kButtonPressed, ButtonEvent::Leave, kButtonResting},   {kButtonHover, ButtonEvent::Leave, kButtonResting},
        {kButtonDisabled, ButtonEvent::Leave, kButtonDisabled}, {kButtonDisabled, ButtonEvent::Enter, kButtonDisabled},
        {kButtonDisabled, ButtonEvent::Press, kButtonDisabled}, {kButtonHover, ButtonEvent::Disable, kButtonDisabled},
        {kButtonDisabled, ButtonEvent::Enable, kButtonResting},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ButtonStateAfter(c.state, c.event), c.expected)
            << "state " << c.state << " event " << static_cast<int>(c.event);
}

TEST(PointerLogic, OnlyTheFramePartsWhoseHoverChangedAreDrawnAgain) {
    FrameHover none, overTab2, overTab3, overHelp, overLink;
    overTab2.tab = 2;
    overTab3.tab = 3;
    overHelp.help = true;
    overLink.link = true;
    EXPECT_FALSE(FrameRedrawBetween(none, none).Any());
    EXPECT_FALSE(FrameRedrawBetween(overTab2, overTab2).Any());  // a move inside one tab
    EXPECT_FALSE(FrameRedrawBetween(none, overLink).Any());      // the link changes the cursor only
    FrameRedraw tabs;
    tabs.tabs = true;
    EXPECT_EQ(FrameRedrawBetween(overTab2, overTab3), tabs);
    FrameRedraw leaveHelp;
    leaveHelp.help = true;
    EXPECT_EQ(FrameRedrawBetween(overHelp, none), leaveHelp);  // the highlight goes when the pointer leaves
    EXPECT_TRUE(overLink.Hot());
    EXPECT_FALSE(none.Hot());
}

TEST(PointerLogic, ControlTabStepsThroughTheTabsThatHaveAPage) {
    struct Key {
        WPARAM key;
        bool control, shift;
        int step;
    } keys[] = {
        {VK_TAB, true, false, 1},  {VK_TAB, true, true, -1}, {VK_NEXT, true, false, 1},   {VK_PRIOR, true, false, -1},
        {VK_TAB, false, false, 0}, {VK_TAB, false, true, 0}, {VK_RETURN, true, false, 0},
    };
    for (const Key &k : keys) EXPECT_EQ(TabStepForKey(k.key, k.control, k.shift), k.step) << k.key;

    struct Tab {
        int cmdId;
    };
    // File order 3, 0, (no page), 2: the order a person sees.
    const std::vector<Tab> tabs{{3}, {0}, {-1}, {2}};
    EXPECT_EQ(NextTabCommand(tabs, 3, 1), 0);
    EXPECT_EQ(NextTabCommand(tabs, 0, 1), 2);   // past the tab without a page
    EXPECT_EQ(NextTabCommand(tabs, 2, 1), 3);   // round to the first
    EXPECT_EQ(NextTabCommand(tabs, 3, -1), 2);  // and back round
    EXPECT_EQ(NextTabCommand(tabs, 2, -1), 0);
    EXPECT_EQ(NextTabCommand(std::vector<Tab>{}, 1, 1), 1);
}

TEST(PointerLogic, AWindowChoosesTheCursorOnlyForItsOwnClientArea) {
    HWND self = reinterpret_cast<HWND>(0x1000), child = reinterpret_cast<HWND>(0x2000);
    EXPECT_TRUE(AnswersSetCursor(self, self, HTCLIENT));
    EXPECT_FALSE(AnswersSetCursor(self, child, HTCLIENT));  // passed up from a page or control
    EXPECT_FALSE(AnswersSetCursor(self, self, HTBOTTOMRIGHT));
    EXPECT_FALSE(AnswersSetCursor(nullptr, nullptr, HTCLIENT));
}

}  // namespace
