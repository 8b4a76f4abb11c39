// The pages' geometry without a window: at each DPI and with the texts of either language, every
// control lies inside its page, no two interactive controls overlap and every text fits its
// control. Texts are measured by a stand-in font (CJK 12 px, Latin 7 px a character at 96 DPI,
// both scaled with the DPI), wide enough to stand for the fonts Wine substitutes.
#include "ui/Banner.h"
#include "ui/PageLayout.h"
#include "ui/resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

using namespace snvo::ui;

namespace {

Extent FakeExtent(const std::wstring &text, const Scale &s) {
    int w = 0;
    for (wchar_t c : text) w += c >= 0x2E80 ? 12 : 7;
    return Extent{s(w), s(14)};
}

// RECT's right and bottom edges are exclusive, so a control may end exactly at the page size. A
// rectangle is also rejected if it is inverted, while an empty one (left equal to right) still
// passes.
bool Inside(const RECT &r, SIZE page) {
    return r.left >= 0 && r.top >= 0 && r.right <= page.cx && r.bottom <= page.cy && r.left <= r.right &&
           r.top <= r.bottom;
}

// IntersectRect reports an intersection only when it is not empty. Two controls that merely share
// an edge (a.right == b.left) therefore do not count as overlapping, and an empty rectangle never
// overlaps anything.
bool Overlap(const RECT &a, const RECT &b) {
    RECT i{};
    return IntersectRect(&i, &a, &b) != FALSE;
}

struct TextCheck {
    int id;
    std::wstring text;
    int padding;  // what the control itself takes from its width (a button's border, a check box)
};

// Applies three checks to one layout: every placement lies inside the page, no two listed controls
// overlap, and each listed text fits its control. Every failure message names the language and DPI
// so a failing case can be found in the loops.
void ExpectLaidOut(const char *what, const Placements &layout, SIZE page, const Scale &s,
                   const std::vector<int> &interactive, const std::vector<TextCheck> &texts) {
    for (const Placement &p : layout) {
        EXPECT_TRUE(Inside(p.rect, page))
            << what << " dpi " << s.dpi << ": control " << p.id << " at " << p.rect.left << "," << p.rect.top << "-"
            << p.rect.right << "," << p.rect.bottom << " outside " << page.cx << "x" << page.cy;
    }
    // Each unordered pair is tested once because j starts after i, so the 7 report-page controls
    // give 21 checks.
    for (size_t i = 0; i < interactive.size(); ++i)
        for (size_t j = i + 1; j < interactive.size(); ++j)
            EXPECT_FALSE(Overlap(PlacedRect(layout, interactive[i]), PlacedRect(layout, interactive[j])))
                << what << " dpi " << s.dpi << ": " << interactive[i] << " overlaps " << interactive[j];
    for (const TextCheck &t : texts) {
        const RECT r = PlacedRect(layout, t.id);
        const Extent e = FakeExtent(t.text, s);
        // The width left after the control's own share must hold the measured text. For example,
        // "Cancel check" is 12 × 7 = 84 px at 96 DPI, so with a padding of 12 its button needs at
        // least 96 px.
        EXPECT_GE(r.right - r.left - s(t.padding), e.cx) << what << " dpi " << s.dpi << ": text of " << t.id;
        EXPECT_GE(r.bottom - r.top, e.cy) << what << " dpi " << s.dpi << ": height of " << t.id;
    }
}

// The page area of the main window at each DPI (728 x 383 at 96).
SIZE PageSize(const Scale &s) { return SIZE{s(728), s(383)}; }

// The name only labels failure messages. Texts are looked up with at(), so a key absent from the
// map throws instead of measuring an empty text.
struct Language {
    const char *name;
    std::map<std::wstring, std::wstring> text;
};

// The two languages stress the layout in opposite ways: one has few characters that each count 12
// px, the other has longer texts made of 7 px characters.
const Language kLanguages[] = {
    {"zh",
     {{L"SelectAll", L"全选"},
      {L"DeleteReportBtn", L"删除报告"},
      {L"ShowLastReportBtn", L"查看最近报告"},
      {L"LookDetailBtn", L"查看详细报告"},
      {L"StartChk", L"开始体检"},
      {L"CancelChk", L"取消体检"},
      {L"ShowOption", L"显示选项"},
      {L"SaveOptionBtn", L"保存方案"},
      {L"LoadOptionBtn", L"载入方案"},
      {L"PreviousChk", L"上次检查："},
      {L"LeaveQuestion", L"剩余问题："},
      {L"UpgradeLib", L"升级检查库"},
      {L"PluginVer", L"插件版本："},
      {L"Desc", L"从服务器下载最新的检查库，让检查结果更准确。"},
      {L"CompareReportBtn", L"比较"},
      {L"CheckHealthState", L"检查电脑健康状况"},
      {L"ImmediatelyStart", L"立即体检"},
      {L"Canceling", L"正在取消……"}}},
    {"en",
     {{L"SelectAll", L"Select all"},
      {L"DeleteReportBtn", L"Delete reports"},
      {L"ShowLastReportBtn", L"Latest report"},
      {L"LookDetailBtn", L"Full report"},
      {L"StartChk", L"Start check"},
      {L"CancelChk", L"Cancel check"},
      {L"ShowOption", L"Show items"},
      {L"SaveOptionBtn", L"Save selection"},
      {L"LoadOptionBtn", L"Load selection"},
      {L"PreviousChk", L"Last check:"},
      {L"LeaveQuestion", L"Problems left:"},
      {L"UpgradeLib", L"Update the check library"},
      {L"PluginVer", L"Plug-in version:"},
      {L"Desc", L"Downloads the newest check library from the server, so that the check finds what is new."},
      {L"CompareReportBtn", L"Compare"},
      {L"CheckHealthState", L"Check your computer's health"},
      {L"ImmediatelyStart", L"Check now"},
      {L"Canceling", L"Cancelling..."}}},
};
// These are the 100%, 125% and 150% screen settings.
const int kDpis[] = {96, 120, 144};

}  // namespace

TEST(PageLayoutBasics, LengthsScaleWithTheDpiAndButtonsHoldTheirTexts) {
    // Scale multiplies by dpi / 96: 728 × 120 / 96 = 910.
    EXPECT_EQ(Scale{96}(728), 728);
    EXPECT_EQ(Scale{120}(728), 910);
    EXPECT_EQ(Scale{144}(383), 575);  // 574.5 rounded
    const SIZE small = ButtonSize(Extent{10, 12}, Scale{96});
    EXPECT_EQ(small.cx, 80);  // a short text keeps the skin's width
    EXPECT_EQ(small.cy, 24);
    const SIZE wide = ButtonSize(Extent{150, 18}, Scale{144});
    EXPECT_GE(wide.cx, 150 + 2 * 6);  // room for the skin's border on both sides
    EXPECT_GE(wide.cy, 18 + 2 * 3);
    // A layout with no placements gives a rectangle whose right edge is 0 for an id it does not
    // hold.
    EXPECT_EQ(PlacedRect({}, 5).right, 0);
}

// Runs every DPI with every language, which is six layouts in all.
TEST(ReportPageLayout, EveryControlInsideAndEveryTextFitsAtEachDpiAndLanguage) {
    for (int dpi : kDpis) {
        const Scale s{dpi};
        for (const Language &lang : kLanguages) {
            // Throws std::out_of_range if a key is missing from the language.
            auto text = [&](const wchar_t *key) { return lang.text.at(key); };
            ReportPageTexts t;
            t.selectAll = FakeExtent(text(L"SelectAll"), s);
            t.remove = FakeExtent(text(L"DeleteReportBtn"), s);
            t.latest = FakeExtent(text(L"ShowLastReportBtn"), s);
            t.details = FakeExtent(text(L"LookDetailBtn"), s);
            t.compare = FakeExtent(text(L"CompareReportBtn"), s);
            // The line height goes through the same Scale as the texts, so it is 14, 18 or 21 px
            // across the three DPIs.
            t.lineHeight = s(14);
            const SIZE page = PageSize(s);
            const Placements l = ReportPageLayout(page, s, t);
            // The select-all control keeps 20 px of its width for its check box, and the push
            // buttons keep 12 px for the skin's border on both sides.
            ExpectLaidOut(lang.name, l, page, s,
                          {IDC_REPORT_TREE, IDC_REPORT_SELECT_ALL, IDC_REPORT_DELETE, IDC_REPORT_SHOW_LATEST,
                           IDC_REPORT_DETAILS, IDC_REPORT_COMPARE, IDC_REPORT_HTML_PLACE},
                          {{IDC_REPORT_SELECT_ALL, text(L"SelectAll"), 20},
                           {IDC_REPORT_DELETE, text(L"DeleteReportBtn"), 12},
                           {IDC_REPORT_SHOW_LATEST, text(L"ShowLastReportBtn"), 12},
                           {IDC_REPORT_DETAILS, text(L"LookDetailBtn"), 12},
                           {IDC_REPORT_COMPARE, text(L"CompareReportBtn"), 12}});
            // The report view takes most of the page under the title strip: at least half its width,
            // nearly all the height left.
            const RECT view = PlacedRect(l, IDC_REPORT_HTML_PLACE), title = ReportTitleRect(page, s);
            // At 96 DPI this means at least 364 px of the 728 px page.
            EXPECT_GE(view.right - view.left, page.cx / 2) << lang.name << " " << dpi;
            // At most s(12) of the height below the title strip may go unused by the report view.
            EXPECT_GE(view.bottom - view.top, page.cy - title.bottom - s(12)) << lang.name << " " << dpi;
            // Nothing lies on the strip, which is drawn under the page's controls.
            for (const Placement &p : l) EXPECT_GE(p.rect.top, title.bottom) << lang.name << " " << dpi << " " << p.id;
            // The tree keeps room for a dozen entries above its buttons.
            const RECT tree = PlacedRect(l, IDC_REPORT_TREE);
            // This is 200, 250 or 300 px depending on the DPI.
            EXPECT_GE(tree.bottom - tree.top, s(200)) << lang.name << " " << dpi;
        }
    }
}

// The overview has eight label and value pairs. Label 7 uses the "LeaveQuestion" text and every
// other label "PreviousChk"; value 0 is a date-and-time string and the others are "100%".
TEST(OverviewLayout, TheFiguresColumnHoldsTheLongestLabelAndADateInsideThePage) {
    for (int dpi : kDpis) {
        const Scale s{dpi};
        for (const Language &lang : kLanguages) {
            const std::wstring date = L"2026-12-13 07:29:58";
            OverviewTexts t;
            for (int i = 0; i < 8; ++i) {
                t.labels[i] = FakeExtent(lang.text.at(i == 7 ? L"LeaveQuestion" : L"PreviousChk"), s);
                t.values[i] = FakeExtent(i == 0 ? date : L"100%", s);
            }
            t.start = FakeExtent(lang.text.at(L"StartChk"), s);
            t.lineHeight = s(14);
            const SIZE page = PageSize(s);
            const OverviewLayout l = OverviewPageLayout(page, s, t);
            std::vector<int> interactive{IDC_OVERVIEW_RICHTEXT, IDC_OVERVIEW_START};
            std::vector<TextCheck> texts{{IDC_OVERVIEW_START, lang.text.at(L"StartChk"), 12},
                                         {IDC_OVERVIEW_VALUE_FIRST, date, 0},
                                         {IDC_OVERVIEW_LABEL_FIRST + 14, lang.text.at(L"LeaveQuestion"), 0}};
            // Labels and values are not interactive, but a value under its label would hide it.
            for (int i = 0; i < 8; ++i) {
                // Adding the 16 labels and values gives 18 controls and 153 overlap checks.
                interactive.push_back(IDC_OVERVIEW_LABEL_FIRST + 2 * i);
                interactive.push_back(IDC_OVERVIEW_VALUE_FIRST + 2 * i);
            }
            ExpectLaidOut(lang.name, l.controls, page, s, interactive, texts);
            // The heading, rule and banner are plain rectangles drawn on the page, not controls,
            // so ExpectLaidOut does not see them and they are checked here.
            EXPECT_TRUE(Inside(l.heading, page) && Inside(l.rule, page) && Inside(l.banner, page)) << dpi;
            // The banner must end at or before the left edge of the first label.
            EXPECT_LE(l.banner.right, PlacedRect(l.controls, IDC_OVERVIEW_LABEL_FIRST).left) << dpi;
        }
    }
}

// Covers three DPIs, two languages, and the bar shown or hidden, which is 12 layouts in all.
TEST(CheckPageLayout, StatusLineAndButtonsInsideThePageWithOrWithoutTheBar) {
    for (int dpi : kDpis) {
        const Scale s{dpi};
        for (const Language &lang : kLanguages) {
            for (bool bar : {true, false}) {
                CheckPageTexts t;
                t.buttons[0] = FakeExtent(lang.text.at(L"CancelChk"), s);
                t.buttons[1] = FakeExtent(lang.text.at(L"ShowOption"), s);
                t.buttons[2] = FakeExtent(lang.text.at(L"SaveOptionBtn"), s);
                t.buttons[3] = FakeExtent(lang.text.at(L"LoadOptionBtn"), s);
                t.lineHeight = s(14);
                t.showBar = bar;
                const SIZE page = PageSize(s);
                const CheckLayout l = CheckPageLayout(page, s, t);
                // IDC_CHECK_OPTIONS takes part in the overlap checks but has no text check.
                ExpectLaidOut(lang.name, l.controls, page, s,
                              {IDC_CHECK_START, IDC_CHECK_OPTIONS, IDC_CHECK_SAVE, IDC_CHECK_LOAD, IDC_CHECK_STATUS,
                               IDC_CHECK_PROGRESS, IDC_CHECK_PROGRESS_TEXT},
                              {{IDC_CHECK_START, lang.text.at(L"CancelChk"), 12},
                               {IDC_CHECK_SAVE, lang.text.at(L"SaveOptionBtn"), 12},
                               {IDC_CHECK_LOAD, lang.text.at(L"LoadOptionBtn"), 12}});
                // The status holds two lines, and the category area (the tree) covers no button.
                EXPECT_GE(
                    PlacedRect(l.controls, IDC_CHECK_STATUS).bottom - PlacedRect(l.controls, IDC_CHECK_STATUS).top,
                    2 * s(14));
                // categoryArea is a plain rectangle, so its overlap with the buttons and the
                // status is tested here, outside ExpectLaidOut.
                for (int id : {IDC_CHECK_START, IDC_CHECK_LOAD, IDC_CHECK_STATUS})
                    EXPECT_FALSE(Overlap(l.categoryArea, PlacedRect(l.controls, id))) << dpi << " " << id;
                EXPECT_TRUE(Inside(l.categoryArea, page) && Inside(l.title, page)) << dpi;
            }
        }
    }
}

// Wrap gives SupportPageLayout the height of the wrapped description at a given width. It ignores
// id and always measures its own desc.
TEST(SupportPageLayout, DescriptionsWrapInsideThePageAndEverySectionFits) {
    struct Wrap {
        Scale s;
        std::wstring desc;
        static int Height(void *self, int id, int width) {
            const Wrap *w = static_cast<const Wrap *>(self);
            const int cx = FakeExtent(w->desc, w->s).cx;
            // This rounds up. The English Desc is 88 characters, 616 px at 96 DPI, so at a width
            // of 300 it takes (616 + 299) / 300 = 3 lines, or 48 px. A width of 0 or less counts
            // as one line, and max keeps an empty text at one line too.
            const int lines = width > 0 ? (cx + width - 1) / width : 1;
            return std::max(1, lines) * w->s(16);
        }
    };
    for (int dpi : kDpis) {
        const Scale s{dpi};
        for (const Language &lang : kLanguages) {
            Wrap wrap{s, lang.text.at(L"Desc")};
            SupportTexts t;
            // Every link is measured with the "UpgradeLib" text and every label with "PluginVer".
            for (Extent &e : t.links) e = FakeExtent(lang.text.at(L"UpgradeLib"), s);
            for (Extent &e : t.labels) e = FakeExtent(lang.text.at(L"PluginVer"), s);
            t.home = FakeExtent(L"http://www.snvo.example/", s);
            t.email = FakeExtent(L"support@snvo.example", s);
            t.lineHeight = s(14);
            const SIZE page = PageSize(s);
            const Placements l = SupportPageLayout(page, s, t, &Wrap::Height, &wrap);
            // Every placed control goes into the overlap list, so on this page not even static
            // texts may overlap.
            std::vector<int> all;
            for (const Placement &p : l) all.push_back(p.id);
            ExpectLaidOut(lang.name, l, page, s, all,
                          {{IDC_SUPPORT_UPGRADE, lang.text.at(L"UpgradeLib"), 0},
                           {IDC_SUPPORT_PLUGIN_VER_LABEL, lang.text.at(L"PluginVer"), 0}});
            const RECT desc = PlacedRect(l, IDC_SUPPORT_DESC2);
            // The description must be at least as tall as Wrap reports for its own placed width,
            // which shows the layout asked the callback at the width it finally used.
            EXPECT_GE(desc.bottom - desc.top, Wrap::Height(&wrap, 0, desc.right - desc.left)) << dpi;
        }
    }
}

TEST(StatusPanelLayout, TextsFitBesideTheIconAndALongTitleWidensThePanel) {
    // This is 65 Latin characters, 455 px at 96 DPI, far wider than the 300 px panel, so the
    // client must widen to hold it.
    const std::wstring longTitle = L"Check the health of this computer and repair what the check finds";
    for (int dpi : kDpis) {
        const Scale s{dpi};
        for (const Language &lang : kLanguages) {
            // Each language is tried with its own title and with the long one: 12 layouts across
            // the three DPIs.
            for (const std::wstring &title : {lang.text.at(L"CheckHealthState"), longTitle}) {
                StatusPanelTexts t;
                t.title = FakeExtent(title, s);
                t.label = FakeExtent(lang.text.at(L"ImmediatelyStart"), s);
                t.cancel = FakeExtent(lang.text.at(L"Canceling"), s);
                t.lineHeight = s(14);
                // No page size is passed, so the panel's client size comes from the texts and the
                // scale alone.
                const StatusPanelLayout l = StatusPanelPlacement(s, t);
                // Never smaller than the 300 x 100 its gradient is drawn for.
                EXPECT_GE(l.client.cx, s(300)) << dpi;
                EXPECT_GE(l.client.cy, s(100)) << dpi;
                ExpectLaidOut(lang.name, l.controls, l.client, s,
                              {IDC_STATUS_TITLE, IDC_STATUS_LABEL, IDC_STATUS_PROGRESS, IDC_STATUS_CANCEL},
                              {{IDC_STATUS_TITLE, title, 0},
                               {IDC_STATUS_LABEL, lang.text.at(L"ImmediatelyStart"), 0},
                               {IDC_STATUS_CANCEL, lang.text.at(L"Canceling"), 12}});
                // The icon (either way it is drawn) lies in the area that answers the pointer, and
                // that area takes no text's clicks.
                RECT in{};
                EXPECT_TRUE(Inside(l.iconArea, l.client)) << dpi;
                // The icon lies wholly inside iconArea only when their intersection equals the
                // icon itself. Both the normal and the hovered icon are checked.
                for (const RECT &icon : {l.icon, l.iconHovered})
                    EXPECT_TRUE(IntersectRect(&in, &icon, &l.iconArea) && EqualRect(&in, &icon)) << dpi;
                // This keeps clicks on the icon area from landing on the title or label.
                for (int id : {IDC_STATUS_TITLE, IDC_STATUS_LABEL})
                    EXPECT_FALSE(Overlap(l.iconArea, PlacedRect(l.controls, id))) << dpi << " " << id;
            }
        }
    }
    // At 96 DPI with the shipped texts the panel keeps its usual 300 x 100.
    StatusPanelTexts shipped;
    // At 96 DPI Scale changes nothing, so the 8 CJK characters measure 96 px and lineHeight can be
    // the plain 14.
    shipped.title = FakeExtent(L"检查电脑健康状况", Scale{96});
    shipped.label = FakeExtent(L"立即体检", Scale{96});
    shipped.cancel = FakeExtent(L"正在取消……", Scale{96});
    shipped.lineHeight = 14;
    const StatusPanelLayout usual = StatusPanelPlacement(Scale{96}, shipped);
    EXPECT_EQ(usual.client.cx, 300);
    EXPECT_EQ(usual.client.cy, 100);
}

TEST(BannerLayout, TitlesLieOnTheirArtworkAndClearOfWhatIsDrawnBesideThem) {
    // True only when inner lies wholly inside outer. An empty inner fails, because IntersectRect
    // then reports no intersection.
    auto within = [](const RECT &inner, const RECT &outer) {
        RECT both{};
        return IntersectRect(&both, &inner, &outer) && EqualRect(&both, &inner);
    };
    for (int dpi : kDpis) {
        const Scale s{dpi};
        const SIZE page = PageSize(s);
        // The check page's title ends before its progress text starts.
        CheckPageTexts texts;
        // Default texts are used because only the title strip and the progress text's position
        // matter here.
        const CheckLayout check = CheckPageLayout(page, s, texts);
        const RECT progress = PlacedRect(check.controls, IDC_CHECK_PROGRESS_TEXT);
        // The title is cut off where the progress text begins.
        const RECT title = StripTitleRect(check.title, progress.left, s);
        EXPECT_TRUE(within(title, check.title)) << dpi;
        EXPECT_LE(title.right, progress.left) << dpi;
        EXPECT_GE(title.right - title.left, s(100)) << dpi;  // room for a title of a few words
        // The overview's lines start right of the monitor (121 of the picture's 521 pixels) at any
        // banner width, and its heading's line lies on the heading.
        for (int width : {s(521), s(400)}) {
            // At 96 DPI a 400 px banner puts the monitor's right edge at MulDiv(121, 400, 521) =
            // 93, so each line must start right of x = 93.
            const RECT banner{0, 0, width, s(131)};
            const BannerLines lines = OverviewBannerLines(banner, s);
            for (const RECT &line : {lines.title, lines.note}) {
                EXPECT_TRUE(within(line, banner)) << dpi;
                EXPECT_GT(line.left, MulDiv(121, width, 521)) << dpi;
                EXPECT_GE(line.bottom - line.top, s(18)) << dpi;
            }
            // The title line must end at or above the top of the note line.
            EXPECT_LE(lines.title.bottom, lines.note.top) << dpi;
        }
        const RECT heading{s(530), 0, s(730), s(25)};
        EXPECT_TRUE(within(HeadingTextRect(heading, s), heading)) << dpi;
    }
}

TEST(ReportPageLayout, ATinyPageKeepsEveryRectangleWellFormed) {
    // The page is sized after creation: the first layout may see a page of any size, even empty.
    for (SIZE page : {SIZE{0, 0}, SIZE{50, 30}}) {
        // With default texts every extent is empty, so only the page size drives the layout.
        const Placements l = ReportPageLayout(page, Scale{96}, ReportPageTexts{});
        for (const Placement &p : l) {
            EXPECT_LE(p.rect.left, p.rect.right) << p.id;
            EXPECT_LE(p.rect.top, p.rect.bottom) << p.id;
        }
    }
}
