// COverviewDlg: the overview page (template 8003). The last run's statistics, a start button and
// a rich-text summary of the security configuration, filled by a quick check on its own thread,
// with install links through the host's plug-in manager.
#pragma once
#include "base/Win.h"
#include "SnvoShared.h"
#include "ui/Messages.h"
#include "base/Win.h"
#include "ui/Controls.h"
#include "ui/OverviewLogic.h"
#include "ui/PageLayout.h"
#include "ui/Pages.h"

#include <string>
#include <vector>

namespace snvo::ui {

class COverviewDlg : public CPage {
public:
    COverviewDlg();
    ~COverviewDlg() override;
    void OnShownByMainWindow() override { RefreshStats(); }
    void RefreshStats();
    const std::vector<OverviewLink> &Links() const { return links_; }
    // The install flow of a link (a click on it).
    void InstallFromLink(LONG start, LONG end);

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnNotify(NMHDR *hdr, LRESULT &result) override;
    bool OnPaint() override;
    bool OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT msg) override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;

private:
    void Relayout();
    void Fill(const std::vector<QuickCheckRecord> &records);
    void Append(const std::wstring &text, bool bold, bool link);
    LONG TextLength() const;

    UniqueBrush whiteBrush_;
    std::vector<OverviewLink> links_;
    UniqueHandle quickThread_;
    CCustomButton startButton_;
    OverviewLayout layout_;
};

}  // namespace snvo::ui
