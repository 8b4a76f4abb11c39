// The native report view: a check report in the window's own controls, for where no browser
// engine runs (or the user asks for it). The summary is painted; the full report is a virtual list
// of categories, check items and records, with the repair ticks and the repair button. Reports are
// read on a thread of their own, so a list of 300,000 junk files never holds the window up.
#pragma once
#include "report/ReportModel.h"
#include "ui/DialogBase.h"
#include "ui/ReportViewLogic.h"
#include "ui/WebHost.h"

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

namespace snvo::ui {

enum class ReportViewMode { Message, Summary, Full };

class CReportView : public CDialogBase {
public:
    CReportView() = default;
    ~CReportView() override;

    // A child filling rect of parent. onRepair gets the repair command of the full report.
    bool Create(HWND parent, const RECT &rect, RepairRequestHandler onRepair);
    // Shows a report (read on a thread); an empty path shows messageKey's text instead.
    void ShowReport(ReportViewMode mode, const std::wstring &reportPath);
    void ShowMessage(const std::wstring &text);
    void MoveTo(const RECT &rect);

    // State, for the windows and tests.
    bool Loaded() const { return loaded_; }
    ReportViewMode Mode() const { return mode_; }
    const ReportModel &Model() const { return model_; }
    const std::vector<ViewRow> &Rows() const { return rows_; }
    HWND List() const { return list_; }
    HWND RepairButton() const { return repairButton_; }
    HWND SelectAllBox() const { return selectAll_; }
    HWND StatusText() const { return status_; }
    // The row whose name or details contain text, -1 when none.
    int FindRow(const std::wstring &text) const;
    std::wstring RowText(int row) const;  // name, mark and details joined by tabs
    std::wstring LastCommand() const { return lastCommand_; }
    // Puts the row's record on the never-touch list, as its context menu does.
    void KeepRecordAt(int row) { KeepRow(row); }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnNotify(NMHDR *hdr, LRESULT &result) override;
    bool OnPaint() override;
    bool OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) override;
    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

private:
    struct LoadJob;
    static DWORD LoadThread(void *param);
    void ModelLoaded(LoadJob &job);
    void Layout();
    void Refill(int keepRow);
    void ToggleRow(int row);
    void ToggleOpen(int row, int open);   // open: 1 open, 0 close, -1 toggle
    void RecordMenu(LPARAM screenPoint);  // the context menu of a record row: keep it
    void KeepRow(int row);
    void SelectAllClicked();
    void RepairClicked();
    void UpdateSelectAll();
    void CopySelection();
    void CopySummary();
    void PaintSummary(HDC dc, const RECT &area);
    int SummaryHeight() const;
    int Scale(int px) const;

    RepairRequestHandler onRepair_;
    ReportViewMode mode_ = ReportViewMode::Message;
    std::wstring path_;
    std::wstring message_;
    ReportModel model_;
    ViewState state_;
    std::vector<ViewRow> rows_;
    bool loaded_ = false;
    unsigned generation_ = 0;
    int dpi_ = 96;
    HWND list_ = nullptr, selectAll_ = nullptr, repairButton_ = nullptr, status_ = nullptr;
    HIMAGELIST stateImages_ = nullptr;
    HFONT boldFont_ = nullptr;
    std::wstring lastCommand_;
};

// Whether a browser engine can draw pages in this process (the document object can be made).
bool BrowserEngineAvailable();

}  // namespace snvo::ui
