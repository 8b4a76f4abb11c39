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

// The one unnamed static of a dialog (its template gives it no identifier).
constexpr int kUnnamedStatic = -1;

struct Placement {
    int id = 0;
    RECT rect{};
};
using Placements = std::vector<Placement>;

// The rectangle placed for `id`; an empty one when the layout has none.
RECT PlacedRect(const Placements &layout, int id);

// A push button that holds its text with room for the skin's border: at least 80 x 24 at 96 DPI.
SIZE ButtonSize(const Extent &text, const Scale &s);
// A check box: the box (`box` pixels as the platform draws it, at least 13 at 96 DPI), a gap, the
// text and its focus frame.
SIZE CheckBoxSize(const Extent &text, int box, const Scale &s);

// The report list page: the history tree over its two button rows on the left, the report view
// filling the rest. `lineHeight` is one line of the page's font.
struct ReportPageTexts {
    Extent selectAll, remove, latest, details, compare;
    int lineHeight = 12;
    int checkBox = 0;  // the select-all box's box part
};
Placements ReportPageLayout(SIZE page, const Scale &s, const ReportPageTexts &texts);
// The report list page's title strip, across the top of the page above the tree and the view.
RECT ReportTitleRect(SIZE page, const Scale &s);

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

// A dialog sized by its content: its client size and where each control goes.
struct DialogLayout {
    SIZE client{};
    Placements controls;
};

// The solution list's three columns (name, description, saved time), the time wide enough for a
// full date and time in the list's font.
struct SolutionColumns {
    int name = 0, desc = 0, time = 0;
    int Total() const { return name + desc + time; }
};
SolutionColumns SolutionListColumns(const Scale &s, const Extent headers[3], const Extent &timeSample);

// The save dialog: name, description and the saved list under their labels, Save and Close at
// the bottom right. labels: name, description, list; buttons: save, close.
struct SaveSolutionTexts {
    Extent labels[3], buttons[2];
    int lineHeight = 12, listWidth = 0;
};
DialogLayout SaveSolutionLayout(const Scale &s, const SaveSolutionTexts &texts);
// The load dialog: its label, the list, Load, Delete and Cancel at the bottom right.
struct LoadSolutionTexts {
    Extent label, buttons[3];
    int lineHeight = 12, listWidth = 0;
};
DialogLayout LoadSolutionLayout(const Scale &s, const LoadSolutionTexts &texts);
// The deletion question: the icon, the question wrapped beside it, Yes and No centred below.
// `questionHeight(width)` measures the question wrapped to that width.
struct ConfirmTexts {
    Extent question, yes, no;
    int lineHeight = 12;
};
DialogLayout DeleteConfirmLayout(const Scale &s, const ConfirmTexts &texts);
// The full-report window: the report view over a bottom row with the repair status and its
// progress on the left and Close on the right.
struct FullReportTexts {
    Extent status, close;
    int lineHeight = 12;
};
Placements FullReportLayout(SIZE client, const Scale &s, const FullReportTexts &texts);
SIZE FullReportClientSize(const Scale &s);

// The status panel the host embeds: the icon on the left (drawn one pixel up and smaller while the
// pointer is over it), the title and the link-like label beside it, the progress bar and its
// cancel button under them. The panel is at least 300 x 100 at 96 DPI (the size its gradient is
// drawn for) and wider when its texts need it.
struct StatusPanelTexts {
    Extent title, label, cancel;
    int lineHeight = 12;
};
struct StatusPanelLayout {
    SIZE client{};
    Placements controls;
    RECT icon{}, iconHovered{};  // where the icon is drawn
    RECT iconArea{};             // where the pointer takes the hand and a click opens the main window
};
StatusPanelLayout StatusPanelPlacement(const Scale &s, const StatusPanelTexts &texts);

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
// Gives a dialog the client size of its layout, centred over its owner (or the screen), and
// places its controls.
void ApplyDialogLayout(HWND dialog, const DialogLayout &layout);

}  // namespace snvo::ui
