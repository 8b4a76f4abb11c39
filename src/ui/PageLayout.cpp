/*
 * Turns a page or dialog size, a Scale functor `s` (called with pixel counts given at 96 DPI, as
 * the comments here state) and measured text extents into control rectangles, then applies them to
 * live windows. The layout functions do no window calls: each returns either a Placements list of
 * control id and RECT or a struct holding extra rectangles and a client size. The functions after
 * the windows divider supply their inputs and consume their results. MeasureText, MeasureItem and
 * MeasureWrappedHeight measure with the control's own font, and ApplyPlacements or
 * ApplyDialogLayout move the children. The expected order is measure, compute, apply, repeated on
 * each resize.
 */
#include "ui/PageLayout.h"

#include "ui/Skin.h"
#include "ui/resource.h"

#include <algorithm>

namespace snvo::ui {

namespace {
// Width and height become right and bottom, which are exclusive, as in every RECT built here.
RECT Box(int x, int y, int w, int h) { return RECT{x, y, x + w, y + h}; }
}  // namespace

// Linear search where the first entry with a matching id wins; an id that is not present yields an
// all-zero RECT.
RECT PlacedRect(const Placements &layout, int id) {
    for (const Placement &p : layout)
        if (p.id == id) return p.rect;
    return RECT{};
}

// Text plus 10 px of padding on each side and 5 px above and below, but never smaller than 80 by
// 24. Example at scale 1: a 100 by 16 text gives 120 by 26, and a 30 by 12 text gives 80 by 24.
SIZE ButtonSize(const Extent &text, const Scale &s) {
    return SIZE{std::max<LONG>(s(80), text.cx + s(20)), std::max<LONG>(s(24), text.cy + s(10))};
}

// The width adds the check glyph (at least 13) to the text; the height is the tallest of the
// glyph, 16 and the text plus 4.
SIZE CheckBoxSize(const Extent &text, int box, const Scale &s) {
    // The gap before the text and the focus frame around it take 17 px at 96 DPI.
    return SIZE{text.cx + std::max<int>(box, s(13)) + s(17), std::max<LONG>(std::max<int>(box, s(16)), text.cy + s(4))};
}

// Title strip 30 px tall across the page, with its width clamped to zero on a negative page size.
RECT ReportTitleRect(SIZE page, const Scale &s) { return Box(0, 0, std::max<LONG>(0, page.cx), s(30)); }

Placements ReportPageLayout(SIZE page, const Scale &s, const ReportPageTexts &t) {
    const int margin = s(5), gap = s(6);
    // Starts just below the title but is pulled up so it stays a margin above the page bottom.
    // Example at scale 1 with page.cy 20: 35 is pulled back to max(5, 15), which is 15.
    const int top = std::min<int>(ReportTitleRect(page, s).bottom + margin, std::max<int>(margin, page.cy - margin));
    const SIZE check = CheckBoxSize(t.selectAll, t.checkBox, s);
    const SIZE remove = ButtonSize(t.remove, s), latest = ButtonSize(t.latest, s), details = ButtonSize(t.details, s);
    const SIZE compare = ButtonSize(t.compare, s);
    // Every row takes the tallest control's height, so the two columns line up.
    const int rowH = std::max({check.cy, remove.cy, latest.cy, details.cy, compare.cy});
    // Two columns of controls under the tree; the column pair is as wide as its widest row.
    const int colA = std::max({check.cx, latest.cx, compare.cx}), colB = std::max(remove.cx, details.cx);
    // The tree is at least 200 px wide and is widened when the two button columns need more.
    const int left = std::max<int>(s(200), colA + gap + colB);
    // This is the top of the three-row button block measured up from the bottom. On a short page
    // the tree bottom stops at `top`, and the rows then run past the page bottom.
    const int rows = page.cy - margin - 3 * rowH - 2 * gap;
    const int treeBottom = std::max<int>(top, rows - gap);
    const int row1 = treeBottom + gap, row2 = row1 + rowH + gap, row3 = row2 + rowH + gap;
    // Column B is right-aligned to the tree's right edge rather than placed after column A.
    const int colBx = margin + left - colB;

    const int viewLeft = margin + left + s(8);
    // The view starts 8 px right of the tree and is clamped to a non-negative width and height.
    const RECT view{viewLeft, top, std::max<int>(viewLeft, page.cx - margin), std::max<int>(top, page.cy - margin)};
    const int viewW = view.right - view.left, viewMid = (view.top + view.bottom) / 2;
    const int line = std::max(t.lineHeight, s(12));
    return {
        {IDC_REPORT_TREE, RECT{margin, top, margin + left, treeBottom}},
        {IDC_REPORT_SELECT_ALL, Box(margin, row1, colA, rowH)},
        {IDC_REPORT_DELETE, Box(colBx, row1, colB, rowH)},
        {IDC_REPORT_SHOW_LATEST, Box(margin, row2, colA, rowH)},
        {IDC_REPORT_DETAILS, Box(colBx, row2, colB, rowH)},
        {IDC_REPORT_COMPARE, Box(margin, row3, colA, rowH)},
        {IDC_REPORT_HTML_PLACE, view},
        // The loading and busy indicators sit in the middle of the view they stand in for.
        {IDC_REPORT_BUSY_ANIMATION, Box(view.left + (viewW - s(150)) / 2, viewMid - s(20), s(150), s(12))},
        {IDC_REPORT_BUSY_TEXT, Box(view.left + s(10), viewMid, std::max(0, viewW - s(20)), line + s(4))},
        {IDC_REPORT_LOADING_TEXT, Box(view.left + s(10), viewMid, std::max(0, viewW - s(20)), line + s(4))},
    };
}

OverviewLayout OverviewPageLayout(SIZE page, const Scale &s, const OverviewTexts &t) {
    OverviewLayout out;
    // Right edge of the column, 4 px in from the page edge.
    const int right = std::max<int>(0, page.cx - s(4));
    int labelW = 0, valueW = 0;
    // The eight label and value pairs share one label width and one value width, each being the
    // widest entry plus 4.
    for (int i = 0; i < 8; ++i) {
        labelW = std::max(labelW, t.labels[i].cx);
        valueW = std::max(valueW, t.values[i].cx);
    }
    labelW += s(4);
    valueW += s(4);
    // The usual column starts at 530 px; it may take up to 130 px more from the left side.
    const int needed = labelW + s(5) + valueW;
    // The column starts at 530, or further left when the page is too narrow, but never left of
    // 400. Example at scale 1 with needed 185: right 796 gives 530, right 596 gives 411, right 446
    // gives 400.
    const int colX = std::max<int>(0, std::min<int>(s(530), std::max<int>(s(400), right - needed)));
    const int line = std::max(t.lineHeight, s(12)) + s(4);
    // The row pitch is 25 px unless the font needs more room.
    const int pitch = std::max<int>(s(25), line + s(6));
    int y = s(45);
    // Clamped so that the value boxes never get a negative width when labels are wide.
    const int valueX = std::min(right, colX + labelW + s(5));
    for (int i = 0; i < 8; ++i, y += pitch) {
        // Labels and values take alternating ids, each kind stepping by 2 from its own first id.
        out.controls.push_back({IDC_OVERVIEW_LABEL_FIRST + 2 * i, Box(colX, y, std::min(labelW, right - colX), line)});
        out.controls.push_back({IDC_OVERVIEW_VALUE_FIRST + 2 * i, Box(valueX, y, right - valueX, line)});
    }
    const SIZE button = ButtonSize(t.start, s);
    const int columnW = right - colX;
    // Sits 10 below the last row but no higher than 300, then is pulled up so that it ends 8 px
    // above the page bottom.
    const int buttonY = std::min<int>(std::max<int>(s(300), y + s(10)), page.cy - s(8) - button.cy);
    out.controls.push_back(
        {IDC_OVERVIEW_START, Box(colX + std::max<int>(0, (columnW - button.cx) / 2), std::max(0, buttonY),
                                 std::min<int>(button.cx, columnW), button.cy)});
    // The banner stops 9 px short of the column.
    const int leftW = std::max<int>(0, colX - s(9));
    // The rich text sits under the banner, between 5 and 136 and up to 14 px left of the column,
    // clamped so that its rectangle never inverts.
    out.controls.push_back({IDC_OVERVIEW_RICHTEXT, RECT{s(5), s(136), std::max<int>(s(5), colX - s(14)),
                                                        std::max<int>(s(136), page.cy - s(4))}});
    out.banner = Box(0, 0, leftW, s(131));
    // A 10 px wide strip of full height directly left of the column.
    out.rule = Box(std::max<int>(0, colX - s(10)), 0, s(10), page.cy);
    out.heading = Box(colX, 0, std::min<int>(s(200), columnW), s(25));
    return out;
}

CheckLayout CheckPageLayout(SIZE page, const Scale &s, const CheckPageTexts &t) {
    CheckLayout out;
    const int line = std::max(t.lineHeight, s(12));
    out.title = Box(0, 0, page.cx, s(30));
    // A 130 px progress bar at the right of the title strip, 8 px from the edge.
    const int barW = s(130), barX = std::max<int>(0, page.cx - s(8) - barW);
    out.controls.push_back({IDC_CHECK_PROGRESS, Box(barX, s(9), barW, s(12))});
    // The progress text starts at 160, or at the bar if the bar lies further left, and ends 8 px
    // before the bar.
    const int textX = std::min<int>(s(160), barX);
    out.controls.push_back({IDC_CHECK_PROGRESS_TEXT, Box(textX, (s(30) - line - s(2)) / 2 + s(1),
                                                         std::max(0, barX - s(8) - textX), line + s(2))});
    // Without the command bar the bar box gets zero size, and everything below it moves up by 76.
    const int barBottom = s(35) + (t.showBar ? s(76) : 0);
    out.controls.push_back(
        {IDC_CHECK_CMDBAR, Box(s(10), s(35), t.showBar ? std::max<int>(0, page.cx - s(18)) : 0, barBottom - s(35))});
    // All four buttons share the widest button width (at least 110) and the tallest height.
    LONG bw = s(110), bh = 0;
    for (const Extent &e : t.buttons) {
        const SIZE b = ButtonSize(e, s);
        bw = std::max(bw, b.cx);
        bh = std::max(bh, b.cy);
    }
    const int buttonX = std::max<int>(0, page.cx - s(13) - bw);
    int y = barBottom + s(34);
    // The buttons are stacked 15 px apart, starting 34 below the bar.
    for (int id : {IDC_CHECK_START, IDC_CHECK_OPTIONS, IDC_CHECK_SAVE, IDC_CHECK_LOAD}) {
        out.controls.push_back({id, Box(buttonX, y, bw, bh)});
        y += bh + s(15);
    }
    const int statusH = 2 * line + s(4);
    // The status area is two lines tall at the bottom, but never above the bar's bottom.
    const int statusTop = std::max<int>(barBottom, page.cy - s(6) - statusH);
    const int areaRight = std::max<int>(s(10), buttonX - s(15));
    out.controls.push_back({IDC_CHECK_STATUS, RECT{s(10), statusTop, areaRight, statusTop + statusH}});
    // The category area fills the space between the bar and the status area, clamped to a
    // non-negative height.
    out.categoryArea = RECT{s(10), barBottom + s(4), areaRight, std::max<int>(barBottom + s(4), statusTop - s(6))};
    out.categoryIcon = Box(s(20), out.categoryArea.top, s(80), s(80));
    return out;
}

RECT SupportTitleRect(SIZE page, const Scale &s) { return Box(0, 0, page.cx, s(30)); }

Placements SupportPageLayout(SIZE page, const Scale &s, const SupportTexts &t, WrappedHeight wrapped, void *context) {
    Placements out;
    const int line = std::max(t.lineHeight, s(12)) + s(4);
    // Links are indented to 20 px; descriptions and the label and value rows start at 35.
    const int linkX = s(20), x = s(35), right = std::max<int>(x, page.cx - s(20));
    const int width = right - x;
    // Sizes the link to its text plus 4, capped at the right edge, and returns the y just below
    // it.
    auto link = [&](int id, const Extent &e, int y) {
        out.push_back({id, Box(linkX, y, std::min<int>(e.cx + s(4), right - linkX), line)});
        return y + line;
    };
    // Asks the optional callback for the wrapped text height at this width, passing `context`
    // through. Without a callback, or when the height is shorter, one line is used.
    auto wrappedBox = [&](int id, int left, int y) {
        const int h = std::max(line, wrapped ? wrapped(context, id, right - left) : line);
        out.push_back({id, RECT{left, y, right, y + h}});
        return y + h;
    };
    int labelW = 0;
    for (const Extent &e : t.labels) labelW = std::max(labelW, e.cx);
    labelW += s(8);
    // Value boxes start after the widest label plus 8, clamped to the right edge.
    const int valueX = std::min(right, x + labelW);

    int y = SupportTitleRect(page, s).bottom + s(8);
    y = link(IDC_SUPPORT_UPGRADE, t.links[0], y) + s(2);
    y = wrappedBox(IDC_SUPPORT_DESC1, x, y) + s(4);
    // Reserves a 220 px value column and a 10 px gap, then the status or progress box to the
    // right.
    const int statusX = std::min(right, valueX + s(220) + s(10));
    out.push_back({IDC_SUPPORT_LAST_UPDATE_LABEL, Box(x, y, std::min(labelW, width), line)});
    // The value box ends 10 px before the status box, and collapses to zero width when that would
    // lie left of its start.
    out.push_back(
        {IDC_SUPPORT_LAST_UPDATE, RECT{valueX, y, statusX - s(10) > valueX ? statusX - s(10) : valueX, y + line}});
    out.push_back({IDC_SUPPORT_UPDATE_STATUS, RECT{statusX, y, right, y + line}});
    y += line + s(2);
    out.push_back({IDC_SUPPORT_PUBLISH_LABEL, Box(x, y, std::min(labelW, width), line)});
    out.push_back(
        {IDC_SUPPORT_PUBLISHED, RECT{valueX, y, statusX - s(10) > valueX ? statusX - s(10) : valueX, y + line}});
    // The 12 px progress bar is centered vertically within the published row.
    out.push_back({IDC_SUPPORT_UPDATE_PROGRESS, RECT{statusX, y + (line - s(12)) / 2, std::min(right, statusX + s(150)),
                                                     y + (line - s(12)) / 2 + s(12)}});
    y += line + s(12);
    y = link(IDC_SUPPORT_FEEDBACK, t.links[1], y) + s(2);
    y = wrappedBox(IDC_SUPPORT_DESC2, x, y) + s(12);
    y = link(IDC_SUPPORT_FORUM, t.links[2], y) + s(2);
    y = wrappedBox(IDC_SUPPORT_DESC3, x, y) + s(12);
    y = link(IDC_SUPPORT_SUPPORT, t.links[3], y) + s(2);
    // The label shares its row with the wrapped version text, and y advances by the version's
    // height only.
    out.push_back({IDC_SUPPORT_PLUGIN_VER_LABEL, Box(x, y, std::min(labelW, width), line)});
    y = wrappedBox(IDC_SUPPORT_PLUGIN_VERSION, valueX, y) + s(2);
    out.push_back({IDC_SUPPORT_HOME, Box(x, y, std::min<int>(t.home.cx + s(4), width), line)});
    y += line + s(2);
    out.push_back({IDC_SUPPORT_EMAIL, Box(x, y, std::min<int>(t.email.cx + s(4), width), line)});
    return out;
}

SolutionColumns SolutionListColumns(const Scale &s, const Extent headers[3], const Extent &timeSample) {
    // A column holds its header and the list's cell padding on both sides.
    const int pad = s(16);
    SolutionColumns c;
    // Name and description have minimum widths of 125 and 205; the time column has none and fits
    // its header or the sample time, whichever is wider.
    c.name = std::max<int>(s(125), headers[0].cx + pad);
    c.desc = std::max<int>(s(205), headers[1].cx + pad);
    c.time = std::max<int>(headers[2].cx, timeSample.cx) + pad;
    return c;
}

namespace {
// Buttons in a row at the bottom right of a client `width` wide, `bottom` being the row's bottom.
int PlaceButtonRow(Placements &out, const Scale &s, const std::vector<std::pair<int, Extent>> &buttons, int width,
                   int top) {
    // Every button takes the tallest height. Buttons are laid right to left from 10 px inside the
    // edge and 8 px apart, which keeps the given order left to right. Example at scale 1 with
    // width 440 and two 80 px buttons: the second sits at 350–430 and the first at 262–342.
    int h = 0;
    std::vector<SIZE> sizes;
    for (const auto &b : buttons) {
        sizes.push_back(ButtonSize(b.second, s));
        h = std::max<int>(h, sizes.back().cy);
    }
    int x = width - s(10);
    // Counts down on an unsigned index without wrapping below zero.
    for (size_t i = buttons.size(); i-- > 0;) {
        x -= sizes[i].cx;
        out.push_back({buttons[i].first, Box(x, top, sizes[i].cx, h)});
        x -= s(8);
    }
    return h;
}
}  // namespace

DialogLayout SaveSolutionLayout(const Scale &s, const SaveSolutionTexts &t) {
    DialogLayout d;
    const int m = s(10), line = std::max(t.lineHeight, s(12));
    int labelW = std::max(t.labels[0].cx, t.labels[1].cx) + s(8);
    const int listW = std::max<int>(t.listWidth + s(24), s(420));
    // Wide enough for the list, or for the labels plus a 250 px edit, whichever is wider.
    const int width = std::max<int>(m + listW + m, m + labelW + s(250) + m);
    const int editX = m + labelW, editW = width - m - editX;
    const int editH = line + s(8);
    int y = m;
    // The label is centered vertically against the single-line edit.
    d.controls.push_back({kUnnamedStatic, Box(m, y + (editH - line) / 2, labelW, line + s(2))});
    d.controls.push_back({IDC_SOLUTION_NAME, Box(editX, y, editW, editH)});
    y += editH + s(8);
    d.controls.push_back({IDC_SOLUTION_DESC_LABEL, Box(m, y + s(3), labelW, line + s(2))});
    // The description edit is three lines tall.
    d.controls.push_back({IDC_SOLUTION_DESC, Box(editX, y, editW, 3 * line + s(12))});
    y += 3 * line + s(12) + s(10);
    d.controls.push_back(
        {IDC_SOLUTION_LIST_LABEL, Box(m, y, std::min(t.labels[2].cx + s(8), width - 2 * m), line + s(2))});
    y += line + s(6);
    d.controls.push_back({IDC_SOLUTION_LIST, Box(m, y, width - 2 * m, s(150))});
    y += s(150) + s(10);
    const int h = PlaceButtonRow(d.controls, s, {{IDOK, t.buttons[0]}, {IDCANCEL, t.buttons[1]}}, width, y);
    d.client = SIZE{width, y + h + m};
    return d;
}

DialogLayout LoadSolutionLayout(const Scale &s, const LoadSolutionTexts &t) {
    DialogLayout d;
    const int m = s(10), line = std::max(t.lineHeight, s(12));
    // The list is at least 420 px wide and widens when the label is wider.
    const int width = std::max<int>({m + std::max<int>(t.listWidth + s(24), s(420)) + m, t.label.cx + 2 * m});
    int y = m;
    d.controls.push_back({IDC_SOLUTION_LOAD_LABEL, Box(m, y, width - 2 * m, line + s(2))});
    y += line + s(6);
    d.controls.push_back({IDC_SOLUTION_LIST, Box(m, y, width - 2 * m, s(200))});
    y += s(200) + s(10);
    const int h = PlaceButtonRow(
        d.controls, s, {{IDOK, t.buttons[0]}, {IDC_SOLUTION_DELETE, t.buttons[1]}, {IDCANCEL, t.buttons[2]}}, width, y);
    d.client = SIZE{width, y + h + m};
    return d;
}

DialogLayout DeleteConfirmLayout(const Scale &s, const ConfirmTexts &t) {
    DialogLayout d;
    const int m = s(12), icon = s(32), line = std::max(t.lineHeight, s(12));
    // The question on at most two lines of up to 300 px (at 96 DPI); a short one keeps its width.
    const int textW = std::max<int>(s(160), std::min<int>(t.question.cx + s(4), s(300)));
    // Ceiling division. Example at scale 1 with a question 500 wide: textW 300, lines (504 + 299)
    // / 300 = 2, textH = 3 * (line + 2).
    const int lines = std::max(1, (t.question.cx + s(4) + textW - 1) / textW);
    const int textH = (lines + 1) * (line + s(2));  // a spare line for words that break early
    const int width = m + icon + s(12) + textW + m;
    d.controls.push_back({IDC_CONFIRM_ICON, Box(m, m, icon, icon)});
    d.controls.push_back({kUnnamedStatic, Box(m + icon + s(12), m, textW, textH)});
    const int y = m + std::max(icon, textH) + s(12);
    const SIZE yes = ButtonSize(t.yes, s), no = ButtonSize(t.no, s);
    const int bw = std::max(yes.cx, no.cx), bh = std::max(yes.cy, no.cy);
    // Two equal-width buttons centered under the content, 10 px apart.
    const int x = (width - (2 * bw + s(10))) / 2;
    d.controls.push_back({IDOK, Box(std::max(0, x), y, bw, bh)});
    d.controls.push_back({IDCANCEL, Box(std::max(0, x) + bw + s(10), y, bw, bh)});
    // The client is widened when the buttons are wider than the icon and text row.
    d.client = SIZE{std::max<LONG>(width, 2 * bw + s(10) + 2 * m), y + bh + m};
    return d;
}

SIZE FullReportClientSize(const Scale &s) { return SIZE{s(760), s(520)}; }

Placements FullReportLayout(SIZE client, const Scale &s, const FullReportTexts &t) {
    Placements out;
    const int m = s(5), line = std::max(t.lineHeight, s(12));
    const SIZE close = ButtonSize(t.close, s);
    // The button row sits 8 px above the bottom but never above the margin.
    const int rowTop = std::max<int>(m, client.cy - s(8) - close.cy);
    const int closeX = std::max<int>(m, client.cx - m - close.cx);
    out.push_back({IDCANCEL, Box(closeX, rowTop, std::min<int>(close.cx, client.cx - m - closeX), close.cy)});
    // The status text is cut so that at least 170 px remains between it and the close button.
    const int statusW = std::min<int>(t.status.cx + s(4), std::max<int>(0, closeX - s(170) - m));
    out.push_back({IDC_FULL_STATUS_TEXT, Box(m, rowTop + (close.cy - line - s(2)) / 2, statusW, line + s(2))});
    const int progX = m + statusW + s(8);
    out.push_back({IDC_FULL_PROGRESS, Box(progX, rowTop + (close.cy - s(12)) / 2,
                                          std::max<int>(0, std::min<int>(s(150), closeX - s(8) - progX)), s(12))});
    out.push_back({IDC_FULL_HTML_PLACE, RECT{m, m, std::max<int>(m, client.cx - m), std::max<int>(m, rowTop - s(6))}});
    return out;
}

StatusPanelLayout StatusPanelPlacement(const Scale &s, const StatusPanelTexts &t) {
    StatusPanelLayout out;
    out.icon = Box(s(23), s(27), s(40), s(37));
    // The hovered icon box lies one pixel up and left of the normal one and is one pixel smaller.
    out.iconHovered = Box(s(22), s(26), s(39), s(36));
    out.iconArea = RECT{s(12), s(22), s(71), s(78)};
    const int line = std::max(t.lineHeight, s(12)) + s(2);
    const int textX = s(90);
    const RECT title = Box(textX, s(26), t.title.cx + s(4), line);
    const RECT label = Box(textX, s(52), t.label.cx + s(4), line);
    const RECT progress = Box(textX, s(78), s(96), s(12));
    const SIZE cancel = ButtonSize(t.cancel, s);
    // The cancel button is centered on the progress bar vertically, but kept at least 4 px below
    // the label.
    const int cancelTop = std::max<int>(label.bottom + s(4), (progress.top + progress.bottom - cancel.cy) / 2);
    const RECT cancelBox = Box(progress.right + s(8), cancelTop, cancel.cx, cancel.cy);
    out.controls = {
        {IDC_STATUS_TITLE, title},
        {IDC_STATUS_LABEL, label},
        {IDC_STATUS_PROGRESS, progress},
        {IDC_STATUS_CANCEL, cancelBox},
    };
    const LONG right = std::max({title.right, label.right, cancelBox.right}) + s(8);
    // The client reaches 8 px past the rightmost control and 4 px below the cancel button, with a
    // minimum of 300 by 100.
    out.client = SIZE{std::max<LONG>(s(300), right), std::max<LONG>(s(100), cancelBox.bottom + s(4))};
    return out;
}

// ---- windows ----

int ScreenDpi() {
    HDC dc = GetDC(nullptr);
    // Falls back to 96 when no screen DC is available or the device reports a non-positive value.
    if (!dc) return 96;
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

// With no text given, the control's own text is measured. An empty text reports zero width but one
// line's height. Any failure leaves the extent at zero.
Extent MeasureText(HWND control, const std::wstring *text) {
    Extent e;
    if (!control) return e;
    std::wstring own;
    if (!text) {
        // One extra element for the terminator, then shrunk to the count actually copied.
        own.resize(static_cast<size_t>(GetWindowTextLengthW(control)) + 1);
        own.resize(static_cast<size_t>(GetWindowTextW(control, own.data(), static_cast<int>(own.size()))));
        text = &own;
    }
    HDC dc = GetDC(control);
    if (!dc) return e;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    // Controls without a set font are measured with the shared UI font; the previous font is
    // restored before the DC is released.
    if (!font) font = SharedUiFont();
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    // An empty text still takes a line.
    const std::wstring &measured = text->empty() ? std::wstring(L" ") : *text;
    if (GetTextExtentPoint32W(dc, measured.c_str(), static_cast<int>(measured.size()), &size)) {
        e.cx = text->empty() ? 0 : size.cx;
        e.cy = size.cy;
    }
    if (old) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return e;
}

Extent MeasureItem(HWND dialog, int id) { return MeasureText(GetDlgItem(dialog, id)); }

// Returns 0 for a null control or a non-positive width. Empty text is measured as one space, so it
// still counts one line.
int MeasureWrappedHeight(HWND control, int width) {
    if (!control || width <= 0) return 0;
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    if (text.empty()) text = L" ";
    HDC dc = GetDC(control);
    if (!dc) return 0;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    if (!font) font = SharedUiFont();
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    RECT r{0, 0, width, 0};
    // DT_CALCRECT only measures, grow the bottom to fit word-wrapped text at this width;
    // DT_NOPREFIX keeps '&' as a literal character.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    if (old) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return r.bottom - r.top;
}

namespace {
HWND ChildById(HWND dialog, int id) {
    if (id != kUnnamedStatic) return GetDlgItem(dialog, id);
    // A template's -1 reads back as 0xFFFF or -1 depending on the template's kind.
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgCtrlID(c) == -1 || GetDlgCtrlID(c) == 0xFFFF) return c;
    return nullptr;
}
}  // namespace

// Ids with no matching child are skipped; each move repaints the child.
void ApplyPlacements(HWND dialog, const Placements &layout) {
    for (const Placement &p : layout)
        if (HWND child = ChildById(dialog, p.id))
            MoveWindow(child, p.rect.left, p.rect.top, p.rect.right - p.rect.left, p.rect.bottom - p.rect.top, TRUE);
}

void ApplyDialogLayout(HWND dialog, const DialogLayout &layout) {
    if (!dialog) return;
    // The client size is turned into an outer window size from the dialog's current styles,
    // assuming no menu.
    RECT frame{0, 0, layout.client.cx, layout.client.cy};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)));
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    RECT over{};
    HWND owner = GetWindow(dialog, GW_OWNER);
    // Centers on the owner window, or on the work area when there is no owner or its rectangle
    // cannot be read.
    if (!owner || !GetWindowRect(owner, &over)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
    const int x = over.left + ((over.right - over.left) - w) / 2, y = over.top + ((over.bottom - over.top) - h) / 2;
    SetWindowPos(dialog, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    ApplyPlacements(dialog, layout.controls);
}

// A null window gives 0 by 0; otherwise the client rectangle starts at 0, so right and bottom are
// the size.
SIZE ClientSize(HWND hwnd) {
    RECT r{};
    if (hwnd) GetClientRect(hwnd, &r);
    return SIZE{r.right, r.bottom};
}

}  // namespace snvo::ui
