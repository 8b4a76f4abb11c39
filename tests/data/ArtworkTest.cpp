// The images that the layout file, the catalogue and the pages name, as the built plug-in folder
// holds them: each one must exist, load in GDI+ and, where it is drawn at a fixed size, have that
// size. A renamed entry or a forgotten picture fails here instead of leaving a blank on screen.
#include "engine/Catalog.h"
#include "base/Encoding.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// clang-format off
#include <objidl.h>
// GDI+ headers expect the classic min/max.
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
// clang-format on

using namespace snvo;

namespace {

struct NamedImage {
    std::wstring rel;    // relative to the plug-in folder
    // With both at 0, ExpectImage skips the size check.
    int width, height;   // 0 x 0: stretched over its target, any size will do
    std::wstring where;  // who names it, for the failure message
};

// Starts GDI+ for the life of the object and shuts it down only if the start succeeded. Copying is
// deleted so the token is shut down once.
class GdiplusRunning {
public:
    GdiplusRunning() {
        Gdiplus::GdiplusStartupInput input;
        ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusRunning() {
        if (ok_) Gdiplus::GdiplusShutdown(token_);
    }
    GdiplusRunning(const GdiplusRunning &) = delete;
    GdiplusRunning &operator=(const GdiplusRunning &) = delete;
    bool Ok() const { return ok_; }

private:
    ULONG_PTR token_ = 0;
    bool ok_ = false;
};

// Lets a unique_ptr free the catalogue's list with FreeCatalog on every way out of a test, failed
// asserts included.
struct CatalogFree {
    void operator()(CheckCategory *c) const { FreeCatalog(c); }
};

// Reads the built plug-in's MainInterface.ini.
class Layout {
public:
    Layout() : path_(test::BuiltPluginFolder() + L"common\\config\\check\\MainInterface.ini") {}
    std::wstring Text(const std::wstring &section, const wchar_t *key) const {
        wchar_t buffer[MAX_PATH] = {};
        // A missing key gives an empty name, which ExpectImage reports as naming no file. Values
        // longer than MAX_PATH are cut short.
        GetPrivateProfileStringW(section.c_str(), key, L"", buffer, MAX_PATH, path_.c_str());
        return buffer;
    }
    int Number(const std::wstring &section, const wchar_t *key) const {
        // A missing key gives −1. ExpectImage checks sizes only above 0, so an image whose size
        // keys are missing is loaded but not measured.
        return static_cast<int>(GetPrivateProfileIntW(section.c_str(), key, -1, path_.c_str()));
    }
    const std::wstring &Path() const { return path_; }

private:
    std::wstring path_;
};

// The tab buttons share the Table section's button size. Each of the Count tab pictures has its
// own size; with Count 3 these are Table00, Table01 and Table02. The minimise and maximise
// pictures take their box sizes. The Help and Assist state pictures may be any size, and only
// their icons have a fixed size.
std::vector<NamedImage> ImagesOfTheLayout(const Layout &layout) {
    std::vector<NamedImage> images;
    auto add = [&](const std::wstring &section, const wchar_t *key, int w, int h) {
        images.push_back({layout.Text(section, key), w, h, L"MainInterface.ini [" + section + L"] " + key});
    };
    const int tabW = layout.Number(L"Table", L"Button_Width"), tabH = layout.Number(L"Table", L"Button_Height");
    for (const wchar_t *key : {L"Button_Selected", L"Button_Normal", L"Button_Over"}) add(L"Table", key, tabW, tabH);
    const int count = layout.Number(L"Table", L"Count");
    for (int i = 0; i < count; ++i) {
        std::wstring section = FormatW(L"Table%02d", i);
        add(section, L"Picture", layout.Number(section, L"Picture_Width"), layout.Number(section, L"Picture_Height"));
    }
    const int minW = layout.Number(L"Main", L"Min_Box_Width"), minH = layout.Number(L"Main", L"Min_Box_Height");
    for (const wchar_t *key : {L"Min_Normal_Pic", L"Min_Over_Pic", L"Min_Check_Pic"}) add(L"Main", key, minW, minH);
    const int maxW = layout.Number(L"Main", L"Max_Box_Width"), maxH = layout.Number(L"Main", L"Max_Box_Height");
    for (const wchar_t *key : {L"Max_Normal_Pic", L"Max_Over_Pic", L"Max_Check_Pic"}) add(L"Main", key, maxW, maxH);
    // Each key string is a temporary that lives until `add` returns, so passing its c_str is valid
    // for that call.
    for (const std::wstring button : {L"Help", L"Assist"}) {
        for (const wchar_t *state : {L"_Pic_Normal", L"_Pic_Over", L"_Pic_Check"})
            add(L"Main", (button + state).c_str(), 0, 0);
        add(L"Main", (button + L"_Pic_Icon").c_str(), layout.Number(L"Main", (button + L"_Pic_Width").c_str()),
            layout.Number(L"Main", (button + L"_Pic_Height").c_str()));
    }
    return images;
}

// Every category gives two images and each of its items gives one, all named relative to
// common\pic.
std::vector<NamedImage> ImagesOfTheCatalogue(const CheckCategory *catalog) {
    std::vector<NamedImage> images;
    for (const CheckCategory *c = catalog; c; c = c->next) {
        const std::wstring id = FieldText(c->id);
        // The command bar draws the icon at 32 x 32, the description pane the big one at 80 x 80.
        images.push_back({L"common\\pic\\" + FieldText(c->icon), 32, 32, L"funs.xml " + id + L" icon"});
        images.push_back({L"common\\pic\\" + FieldText(c->bigicon), 80, 80, L"funs.xml " + id + L" bigicon"});
        for (const CheckItem *i = c->firstItem; i; i = i->next)
            images.push_back({L"common\\pic\\" + FieldText(i->icon), 0, 0, L"funs.xml " + FieldText(i->id) + L" icon"});
    }
    return images;
}

// Names fixed in the program rather than in a data file, with the sizes they are drawn at.
const NamedImage kFixedImages[] = {
    {L"common\\pic\\back.bmp", 747, 507, L"main window background"},
    {L"common\\pic\\overview.bmp", 521, 131, L"overview page"},
    {L"common\\pic\\vline.bmp", 10, 492, L"overview page"},
    {L"common\\pic\\oobi.bmp", 200, 25, L"overview page"},
    {L"common\\config\\check\\bmp\\check.png", 40, 37, L"status panel"},
    {L"common\\pic\\Button_Normal.bmp", 0, 0, L"button painter"},
    {L"common\\pic\\Button_Over.bmp", 0, 0, L"button painter"},
    {L"common\\pic\\Button_Check.bmp", 0, 0, L"button painter"},
    {L"common\\pic\\Button_Disable.bmp", 0, 0, L"button painter"},
    {L"common\\pic\\prog_unit.bmp", 0, 0, L"progress bar"},
    {L"common\\pic\\check_title.png", 0, 0, L"check page"},
    {L"common\\pic\\report_title.png", 0, 0, L"report list page"},
    {L"common\\pic\\support_title.png", 0, 0, L"support page"},
};

// Compares without case, so ".BMP" counts. Requiring more than four characters keeps a bare ".bmp"
// from counting.
bool EndsWithBmp(const std::wstring &rel) {
    return rel.size() > 4 && EqualsNoCase(rel.substr(rel.size() - 4), L".bmp");
}

// An ASSERT here returns only from this function, so one bad image is reported and the caller goes
// on to the next.
void ExpectImage(const NamedImage &image) {
    const std::string label = WideToUtf8(image.where + L": \"" + image.rel + L"\"");
    ASSERT_FALSE(image.rel.empty()) << label << " names no file";
    // An empty catalogue field leaves a path ending in "common\pic\". That folder exists, so the
    // attribute check alone would pass.
    ASSERT_NE(image.rel.back(), L'\\') << label << " names no file";
    const std::wstring path = test::BuiltPluginFolder() + image.rel;
    ASSERT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << label << " is missing";

    Gdiplus::Bitmap bitmap(path.c_str());
    ASSERT_EQ(bitmap.GetLastStatus(), Gdiplus::Ok) << label << " does not load in GDI+";
    if (image.width > 0) {
        EXPECT_EQ(static_cast<int>(bitmap.GetWidth()), image.width) << label;
        EXPECT_EQ(static_cast<int>(bitmap.GetHeight()), image.height) << label;
    }
    // The BMP files must be 24-bit RGB and must also load with LoadImageW.
    if (EndsWithBmp(image.rel)) {
        // Skins are opaque, and the page backgrounds go through GDI's own loader as well.
        EXPECT_EQ(bitmap.GetPixelFormat(), PixelFormat24bppRGB) << label;
        HANDLE gdi = LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
        EXPECT_TRUE(gdi) << label << " does not load in GDI";
        if (gdi) DeleteObject(gdi);
    }
}

}  // namespace

TEST(Artwork, EveryImageTheLayoutNamesLoadsAtItsDrawnSize) {
    Layout layout;
    ASSERT_NE(GetFileAttributesW(layout.Path().c_str()), INVALID_FILE_ATTRIBUTES);
    // A missing or zero Count would leave the tab loop empty, so the test would check far fewer
    // images while still passing.
    ASSERT_GT(layout.Number(L"Table", L"Count"), 0);
    GdiplusRunning gdiplus;
    ASSERT_TRUE(gdiplus.Ok());
    for (const NamedImage &image : ImagesOfTheLayout(layout)) ExpectImage(image);
}

TEST(Artwork, EveryCatalogueEntryHasItsIcons) {
    const std::wstring path = test::BuiltPluginFolder() + L"common\\config\\funs.xml";
    // LoadCatalog takes an ANSI path, so the wide plug-in path is converted first.
    std::unique_ptr<CheckCategory, CatalogFree> catalog(LoadCatalog(WideToAnsi(path).c_str()));
    ASSERT_TRUE(catalog);
    GdiplusRunning gdiplus;
    ASSERT_TRUE(gdiplus.Ok());
    for (const NamedImage &image : ImagesOfTheCatalogue(catalog.get())) ExpectImage(image);
}

TEST(Artwork, EveryImageThePagesNameLoadsAtItsDrawnSize) {
    GdiplusRunning gdiplus;
    ASSERT_TRUE(gdiplus.Ok());
    for (const NamedImage &image : kFixedImages) ExpectImage(image);
}
