// The HTML report windows: the embedded view that shows a report page, the full-report window that
// follows a repair, and the question asked before reports are deleted.
#pragma once
#include "SnvoShared.h"
#include "ui/Messages.h"
#include "ui/Controls.h"
#include "ui/DialogBase.h"
#include "ui/ReportView.h"
#include "ui/WebHost.h"
#include "host/Flags.h"

#include <memory>
#include <string>

namespace snvo::ui {

// A report page over a placeholder control of its parent. Where no browser engine exists (or the
// user options ask for it) the native view shows the same report instead, and everything else
// works the same.
class CReportHtmlDlg : public CDialogBase {
public:
    // Creates the view over the placeholder's rectangle (the placeholder is hidden) and loads the
    // start page.
    bool CreateOver(HWND parent, int placeholderId, RepairRequestHandler onRepair);
    // Loads a page of common\Reports\html; false when the address cannot be built.
    bool Navigate(const std::wstring &page);
    // The report the page shows; only the text view names it.
    void SetReport(const std::wstring &report);
    // Shows a text of several lines in place of a report (the native view; a message box beside
    // a browser).
    void ShowText(const std::wstring &text);
    void EnableView(bool enabled);
    void MoveTo(const RECT &rect);
    const std::wstring &CurrentPage() const { return page_; }
    bool HasBrowser() const { return web_.Created(); }
    // The native view (null while the browser shows the page).
    CReportView *Native() { return native_.get(); }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

private:
    void ShowNative();
    void FitChildren();

    CWebHost web_;
    RepairRequestHandler onRepair_;
    std::unique_ptr<CReportView> native_;
    std::wstring startAddress_;
    std::wstring page_;
    std::wstring report_;
};

// The full-report window: "report.htm" in a larger window of its own that reflects a running
// repair. One exists at a time (gFullReportDlg); the report list page owns the object.
class CFullReportHtmlDlg : public CDialogBase {
public:
    explicit CFullReportHtmlDlg(HWND reportPage, RepairRequestHandler onRepair);
    ~CFullReportHtmlDlg() override;
    bool Open();  // creates and shows the window

    void RepairStarted();
    // finished false: the component ended mid-repair, and the window says the repair did not finish.
    void RepairEnded(bool finished = true);
    void SetStatusText(const std::wstring &text);

    bool Repairing() const { return repairing_.Holds(); }
    bool RepairedSinceOpen() const { return repairedSinceOpen_; }
    CReportHtmlDlg *View() { return view_.get(); }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnClose() override;
    void OnDestroy() override;

private:
    void CloseButton();
    void Layout(int width, int height);

    HWND reportPage_;
    RepairRequestHandler onRepair_;
    std::unique_ptr<CReportHtmlDlg> view_;
    CZZProgressBar progress_;
    CCustomButton closeButton_;
    // The window's hold on the plug-in's repairing flag, from the repair's start to its end.
    snvo::BusyFlag repairing_;
    bool repairedSinceOpen_ = false;
};

// The open full-report window, if any.
extern CFullReportHtmlDlg *gFullReportDlg;

// The question before reports are deleted: yes unless it ends with the no button (id 2), which the
// title bar's close box also gives.
class CDelReportConfirmDlg : public CDialogBase {
public:
    static bool Ask(HWND parent);

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
};

}  // namespace snvo::ui
