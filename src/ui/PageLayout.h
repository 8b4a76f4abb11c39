// Where every control of a page or dialog goes, in pixels of this screen. The templates only
// create the controls: a dialog unit under a font the machine lacks comes out at any size, so each
// window places its children from these functions, given its client size, the screen's DPI and
// its texts as measured in their own fonts. No window is needed to call them.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace snvo::ui {

// A length drawn for a 96-DPI screen, in pixels of a screen of `dpi` dots per inch.
struct Scale {
    int dpi = 96;
    int operator()(int px96) const { return MulDiv(px96, dpi, 96); }
};

// One line of text as its control's font draws it.
struct Extent {
    int cx = 0, cy = 0;
};

struct Placement {
    int id = 0;
    RECT rect{};
};
using Placements = std::vector<Placement>;

// The rectangle placed for `id`; an empty one when the layout has none.
RECT PlacedRect(const Placements &layout, int id);

// A push button that holds its text with room for the skin's border: at least 80 x 24 at 96 DPI.
SIZE ButtonSize(const Extent &text, const Scale &s);
// A check box: the box, a gap and the text.
SIZE CheckBoxSize(const Extent &text, const Scale &s);

// The report list page: the history tree over its two button rows on the left, the report view
// filling the rest. `lineHeight` is one line of the page's font.
struct ReportPageTexts {
    Extent selectAll, remove, latest, details;
    int lineHeight = 12;
};
Placements ReportPageLayout(SIZE page, const Scale &s, const ReportPageTexts &texts);

// The overview: the banner and the recommendations on the left, the last check's figures in a
// column on the right with the start button under them. The column widens (and the banner
// narrows) when a label and its value need more than its usual width.
struct OverviewTexts {
    Extent labels[8], values[8], start;
    int lineHeight = 12;
};
struct OverviewLayout {
    Placements controls;
    RECT banner{}, rule{}, heading{};  // artwork the page draws itself
};
OverviewLayout OverviewPageLayout(SIZE page, const Scale &s, const OverviewTexts &texts);

// The check page: the title strip with the run's progress, the category bar, the category area
// with the page's buttons to its right, and a two-line status at the bottom.
struct CheckPageTexts {
    Extent buttons[4];  // start, options, save, load
    Extent progress;    // the longest progress text expected
    int lineHeight = 12;
    bool showBar = true;
};
struct CheckLayout {
    Placements controls;
    RECT title{};         // the title strip's artwork
    RECT categoryArea{};  // the description or the option tree
    RECT categoryIcon{};  // the big picture beside the description
};
CheckLayout CheckPageLayout(SIZE page, const Scale &s, const CheckPageTexts &texts);

// The support page before its sections are shown or hidden: links one line high, descriptions
// and values as tall as their text wrapped to the page's width. `wrappedHeight(id, width)` is the
// height of the control's text broken into lines of that width.
struct SupportTexts {
    Extent links[4];   // update, feedback, forum, support
    Extent labels[3];  // last update, published, plug-in version
    Extent home, email;
    int lineHeight = 12;
};
using WrappedHeight = int (*)(void *context, int id, int width);
Placements SupportPageLayout(SIZE page, const Scale &s, const SupportTexts &texts, WrappedHeight wrapped,
                             void *context);
RECT SupportTitleRect(SIZE page, const Scale &s);

// ---- applying a layout to real windows ----

// The screen's DPI (96 when it cannot be read).
int ScreenDpi();
inline Scale ScreenScale() { return Scale{ScreenDpi()}; }
// The control's own text, or `text` when given, in the control's own font.
Extent MeasureText(HWND control, const std::wstring *text = nullptr);
Extent MeasureItem(HWND dialog, int id);
// The height of the control's text broken into lines `width` pixels wide, in its own font.
int MeasureWrappedHeight(HWND control, int width);
// Moves each placed child of `dialog`; ids without a child are skipped.
void ApplyPlacements(HWND dialog, const Placements &layout);
SIZE ClientSize(HWND hwnd);

}  // namespace snvo::ui
