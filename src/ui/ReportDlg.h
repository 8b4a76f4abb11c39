// The report list page: past reports in a tree by day with check boxes, the shown report as an
// HTML page below, deletion, the latest report, the full-report window, and the repairs that the
// report pages start.
#pragma once
#include "SnvoShared.h"
#include "ui/Messages.h"
#include "report/RepairWatcher.h"
#include "report/ReportIndex.h"
#include "ui/Controls.h"
#include "ui/Pages.h"
#include "ui/ReportHtmlDlg.h"
#include "ui/ReportListLogic.h"

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

namespace snvo::ui {

constexpr UINT_PTR kSelectionTimer = 1;

class CReportDlg : public CPage {
public:
    explicit CReportDlg(int reportArg = 1) : loadAtStart_(reportArg != 0) {}
    ~CReportDlg() override;

    // Loads the list anew; with a path, that report becomes the shown one first.
    void LoadList(const std::wstring &reportPath = {});
    void OpenDetails();
    // What the compare button showed last (empty before it was pressed).
    const std::wstring &LastComparison() const { return lastComparison_; }
    void PublishMainWindowHandle();
    void ShowLatestReport();

    // The main window's view of the page.
    void OpenReportFile(const std::wstring &path) override { LoadList(path); }
    void ShowReportDetails() override { OpenDetails(); }
    void ClearSelectAll() override;
    HWND DetailWindow() const override;

    // State, for the main window and tests.
    const std::wstring &CurrentReport() const { return currentReport_; }
    bool Repairing() const { return repairing_; }
    bool DetailsShown() const { return detailsShown_; }
    size_t WatcherCount() const;
    CReportHtmlDlg *HtmlView() { return html_.get(); }
    CFullReportHtmlDlg *FullReport() { return full_.get(); }

    // What a page script's StartRepair(command) does.
    bool StartRepairFromPage(const std::wstring &command);

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnNotify(NMHDR *hdr, LRESULT &result) override;
    bool OnTimer(UINT_PTR id) override;
    bool OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;
    bool OnPaint() override;

private:
    struct LoadResult;
    static DWORD LoadThread(void *param);
    static DWORD DeleteThread(void *param);

    void ShowReport(const std::wstring &path);
    void ListLoaded(LoadResult &result);
    void DeleteCheckedReports();
    void DeletionFinished();
    void FullReportClosed(bool repaired);
    void RepairStatus(WPARAM code, LPARAM lParam);
    void CheckBoxChanged(HTREEITEM item);
    void SelectAllClicked();
    void CompareChecked();
    void UpdateSelectionControls();

    ReportTree ReadTree() const;
    void WriteChecks(const ReportTree &tree);
    HTREEITEM FindReportNode(const std::wstring &path) const;
    void SetBusy(bool busy, const wchar_t *textKey);
    void ShowListControls(bool show);
    void EnableButton(int id, bool enabled);
    HWND Tree() const { return GetDlgItem(hwnd_, 8020); }
    HWND MainWindow() const;

    bool loadAtStart_;
    std::wstring currentReport_;
    History m_pReportInfoFileLink;
    HistoryGroups m_pReportCatalogLink;
    std::unique_ptr<CReportHtmlDlg> html_;
    std::unique_ptr<CFullReportHtmlDlg> full_;
    std::vector<std::unique_ptr<CRepairWatcher>> watchers_;
    CCustomButton deleteButton_, latestButton_, detailsButton_, compareButton_;
    CCheckBox selectAllBox_;
    std::wstring lastComparison_;
    CZZProgressBar busy_;
    bool repairing_ = false;
    bool detailsShown_ = false;
    bool selectAll_ = false;
    bool quietSelection_ = false;  // tree changes of our own are no user selection
    ReportTree checks_;            // the boxes as last set, to find the one the user changed
    bool deletionRemovedAny_ = false;
    bool deletionRemovedCurrent_ = false;
};

}  // namespace snvo::ui
