// The pages' geometry without a window: at each DPI and with the texts of either language, every
// control lies inside its page, no two interactive controls overlap and every text fits its
// control. Texts are measured by a stand-in font (CJK 12 px, Latin 7 px a character at 96 DPI,
// both scaled with the DPI), wide enough to stand for the fonts Wine substitutes.
#include "ui/PageLayout.h"
#include "ui/resource.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace snvo::ui;

namespace {

Extent FakeExtent(const std::wstring &text, const Scale &s) {
    int w = 0;
    for (wchar_t c : text) w += c >= 0x2E80 ? 12 : 7;
    return Extent{s(w), s(14)};
}

bool Inside(const RECT &r, SIZE page) {
    return r.left >= 0 && r.top >= 0 && r.right <= page.cx && r.bottom <= page.cy && r.left <= r.right &&
           r.top <= r.bottom;
}

bool Overlap(const RECT &a, const RECT &b) {
    RECT i{};
    return IntersectRect(&i, &a, &b) != FALSE;
}

struct TextCheck {
    int id;
    std::wstring text;
    int padding;  // what the control itself takes from its width (a button's border, a check box)
};

void ExpectLaidOut(const char *what, const Placements &layout, SIZE page, const Scale &s,
                   const std::vector<int> &interactive, const std::vector<TextCheck> &texts) {
    for (const Placement &p : layout) {
        EXPECT_TRUE(Inside(p.rect, page))
            << what << " dpi " << s.dpi << ": control " << p.id << " at " << p.rect.left << "," << p.rect.top << "-"
            << p.rect.right << "," << p.rect.bottom << " outside " << page.cx << "x" << page.cy;
    }
    for (size_t i = 0; i < interactive.size(); ++i)
        for (size_t j = i + 1; j < interactive.size(); ++j)
            EXPECT_FALSE(Overlap(PlacedRect(layout, interactive[i]), PlacedRect(layout, interactive[j])))
                << what << " dpi " << s.dpi << ": " << interactive[i] << " overlaps " << interactive[j];
    for (const TextCheck &t : texts) {
        const RECT r = PlacedRect(layout, t.id);
        const Extent e = FakeExtent(t.text, s);
        EXPECT_GE(r.right - r.left - s(t.padding), e.cx) << what << " dpi " << s.dpi << ": text of " << t.id;
        EXPECT_GE(r.bottom - r.top, e.cy) << what << " dpi " << s.dpi << ": height of " << t.id;
    }
}

// The page area of the main window at each DPI (728 x 383 at 96).
SIZE PageSize(const Scale &s) { return SIZE{s(728), s(383)}; }

struct Language {
    const char *name;
    std::map<std::wstring, std::wstring> text;
};

const Language kLanguages[] = {
    {"zh",
     {{L"SelectAll", L"全选"},
      {L"DeleteReportBtn", L"删除报告"},
      {L"ShowLastReportBtn", L"查看最近报告"},
      {L"LookDetailBtn", L"查看详细报告"}}},
    {"en",
     {{L"SelectAll", L"Select all"},
      {L"DeleteReportBtn", L"Delete reports"},
      {L"ShowLastReportBtn", L"Latest report"},
      {L"LookDetailBtn", L"Full report"}}},
};
const int kDpis[] = {96, 120, 144};

}  // namespace

TEST(PageLayoutBasics, LengthsScaleWithTheDpiAndButtonsHoldTheirTexts) {
    EXPECT_EQ(Scale{96}(728), 728);
    EXPECT_EQ(Scale{120}(728), 910);
    EXPECT_EQ(Scale{144}(383), 575);  // 574.5 rounded
    const SIZE small = ButtonSize(Extent{10, 12}, Scale{96});
    EXPECT_EQ(small.cx, 80);  // a short text keeps the skin's width
    EXPECT_EQ(small.cy, 24);
    const SIZE wide = ButtonSize(Extent{150, 18}, Scale{144});
    EXPECT_GE(wide.cx, 150 + 2 * 6);  // room for the skin's border on both sides
    EXPECT_GE(wide.cy, 18 + 2 * 3);
    EXPECT_EQ(PlacedRect({}, 5).right, 0);
}

TEST(ReportPageLayout, EveryControlInsideAndEveryTextFitsAtEachDpiAndLanguage) {
    for (int dpi : kDpis) {
        const Scale s{dpi};
        for (const Language &lang : kLanguages) {
            auto text = [&](const wchar_t *key) { return lang.text.at(key); };
            ReportPageTexts t;
            t.selectAll = FakeExtent(text(L"SelectAll"), s);
            t.remove = FakeExtent(text(L"DeleteReportBtn"), s);
            t.latest = FakeExtent(text(L"ShowLastReportBtn"), s);
            t.details = FakeExtent(text(L"LookDetailBtn"), s);
            t.lineHeight = s(14);
            const SIZE page = PageSize(s);
            const Placements l = ReportPageLayout(page, s, t);
            ExpectLaidOut(lang.name, l, page, s,
                          {IDC_REPORT_TREE, IDC_REPORT_SELECT_ALL, IDC_REPORT_DELETE, IDC_REPORT_SHOW_LATEST,
                           IDC_REPORT_DETAILS, IDC_REPORT_HTML_PLACE},
                          {{IDC_REPORT_SELECT_ALL, text(L"SelectAll"), 20},
                           {IDC_REPORT_DELETE, text(L"DeleteReportBtn"), 12},
                           {IDC_REPORT_SHOW_LATEST, text(L"ShowLastReportBtn"), 12},
                           {IDC_REPORT_DETAILS, text(L"LookDetailBtn"), 12}});
            // The report view takes most of the page: at least half its width, nearly all its height.
            const RECT view = PlacedRect(l, IDC_REPORT_HTML_PLACE);
            EXPECT_GE(view.right - view.left, page.cx / 2) << lang.name << " " << dpi;
            EXPECT_GE(view.bottom - view.top, page.cy - s(12)) << lang.name << " " << dpi;
            // The tree keeps room for a dozen entries above its buttons.
            const RECT tree = PlacedRect(l, IDC_REPORT_TREE);
            EXPECT_GE(tree.bottom - tree.top, s(200)) << lang.name << " " << dpi;
        }
    }
}

TEST(ReportPageLayout, ATinyPageKeepsEveryRectangleWellFormed) {
    // The page is sized after creation: the first layout may see a page of any size, even empty.
    for (SIZE page : {SIZE{0, 0}, SIZE{50, 30}}) {
        const Placements l = ReportPageLayout(page, Scale{96}, ReportPageTexts{});
        for (const Placement &p : l) {
            EXPECT_LE(p.rect.left, p.rect.right) << p.id;
            EXPECT_LE(p.rect.top, p.rect.bottom) << p.id;
        }
    }
}
