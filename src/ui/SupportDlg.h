// CSupportDlg: the support page (template 8006). The plug-in's version, the library update with
// its progress and last update time, and the maker's support channels as links whose presence
// and behaviour the settings file decides.
#pragma once
#include <string>

#include "base/Win.h"
#include "ui/Controls.h"
#include "ui/Pages.h"
#include "ui/SupportLogic.h"

namespace snvo::ui {

class CSupportDlg : public CPage {
public:
    CSupportDlg() = default;
    ~CSupportDlg() override;
    void OnShownByMainWindow() override { ShowLastUpdateTime(); }
    void RefreshLibraryInfo() override { ShowLastUpdateTime(); }
    void ShowLastUpdateTime();
    const SupportSettings &Settings() const { return settings_; }
    const CMyHyperLink &Link(int id) const;
    CZZProgressBar &ProgressBar() { return progress_; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnPaint() override;
    bool OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT msg) override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;

private:
    void ArrangeSections();
    void OnLinkClicked(int id);
    void OnUpdatePhase(WPARAM phase, LPARAM result);

    UniqueBrush whiteBrush_;
    SupportSettings settings_;
    CMyHyperLink home_, email_, upgrade_, feedback_, forum_, support_;
    CZZProgressBar progress_;
};

}  // namespace snvo::ui
