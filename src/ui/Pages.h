// The main window's pages and the one place that says which class each command opens. Until a
// page's own class exists, the command opens an empty child dialog from the page's template.
#pragma once
#include "ui/DialogBase.h"

#include <memory>
#include <string>

namespace snvo::ui {

// Page commands of the tab bar.
enum PageCommand { kPageOverview = 0, kPageCheck = 1, kPageReports = 2, kPageSupport = 3 };

// What the main window asks of its pages. Every hook has a harmless default so a page implements
// only what it takes part in.
class CPage : public CDialogBase {
public:
    // Overview: refresh the statistics; support: the activation routine. Runs each time the page
    // is brought forward by the main window.
    virtual void OnShownByMainWindow() {}
    // Check page: whether the option panel is showing (the main window repaints a strip after a drag).
    virtual bool OptionPanelShown() const { return false; }
    // Report page: a finished run hands over its report (message 1139).
    virtual void OpenReportFile(const std::wstring &path) {}
    virtual void ClearSelectAll() {}
    virtual void ShowReportDetails() {}
    // Report page: the open full-report window, if any.
    virtual HWND DetailWindow() const { return nullptr; }
    // Support page: an automatic library update has installed something; show the new library state.
    virtual void RefreshLibraryInfo() {}
};

// The dialog template of a page command; 0 for a command without a page.
int PageTemplate(int command);
// A new, not yet created page object for a command (null for a command without a page).
// `reportArg` is the report page's construction value: 1 from a tab click, 0 from a finished run.
std::unique_ptr<CPage> NewPage(int command, int reportArg);
// NewPage plus creation as a child of `parent` from its template; null when either fails.
std::unique_ptr<CPage> CreatePage(int command, HWND parent, int reportArg = 1);

}  // namespace snvo::ui
