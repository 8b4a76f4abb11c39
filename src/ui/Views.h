// The two views the host opens: the status panel (embedded in a host window) and the main
// window (a top-level window on the desktop).
#pragma once
#include "ui/DialogBase.h"

namespace snvo::ui {

constexpr int IDD_STATUS_PANEL = 8000;
constexpr int IDD_MAIN_WINDOW = 8001;

class CStatusDlg : public CDialogBase {
public:
    int ClientHeight() const;

protected:
    BOOL OnInitDialog() override;
};

class CMainDlg : public CDialogBase {
public:
    ~CMainDlg() override;
    void BringForward();

protected:
    BOOL OnInitDialog() override;
    void OnDestroy() override;
};

// The one main window object (null when none).
extern CMainDlg *gMainDlg;

}  // namespace snvo::ui
