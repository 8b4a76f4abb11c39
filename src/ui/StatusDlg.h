// CStatusDlg: the small panel the host embeds in a window of its own. A gradient, an icon and a
// label that open the main window; it reclaims a closed main window and may start the automatic
// library update two minutes after it appeared.
#pragma once
#include "base/Win.h"
#include "ui/Controls.h"
#include "ui/DialogBase.h"
#include "ui/Gradient.h"
#include "ui/Images.h"
#include "ui/PageLayout.h"
#include "update/LibraryUpdate.h"

#include <optional>
#include <vector>

namespace snvo::ui {

constexpr UINT kMsgAutoUpdateState = kMsgAutomaticUpdate;  // 1143: phases of the automatic run
constexpr UINT_PTR kTimerAutoUpdate = 111;
constexpr UINT_PTR kTimerReclaim = 444;

// What starts the library update run (the update code's own unless replaced; null restores it):
// a thread of its own that posts 1143 to `notify`; false when it could not start.
using LibraryUpdateStarter = bool (*)(HWND notify, bool automatic);
void SetLibraryUpdateStarter(LibraryUpdateStarter starter);
// The automatic run of the panel's two-minute timer.
bool StartAutomaticLibraryUpdate(HWND panel);

class CStatusDlg : public CDialogBase {
public:
    int ClientHeight() const;
    bool IconHovered() const { return hovered_ != 0; }
    bool CancelRequested() const { return cancelRequested_ != 0; }
    const std::vector<GradientRecord> &Gradients() const { return gradients_; }
    // The icon area, in client coordinates.
    RECT IconArea() const { return layout_.iconArea; }
    const StatusPanelLayout &Layout() const { return layout_; }
    // Draws the gradient now (hover changes, after an update).
    void DrawGradient();

protected:
    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnTimer(UINT_PTR id) override;
    bool OnPaint() override;
    bool OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT msg) override;
    void OnDestroy() override;

private:
    void DrawIconOn(HDC dc);
    void DrawGradientOn(HDC dc);
    void OnUpdateFinished(LPARAM result);
    void PlaceControls();

    StatusPanelLayout layout_;
    std::vector<GradientRecord> gradients_;
    int hovered_ = 0;
    int previousHover_ = 0;
    int cancelRequested_ = 0;
    UniqueBrush whiteBrush_;
    // GDI+ and the decoded pictures stay while the panel is shown.
    std::optional<GdiplusSession> pictures_;
    CZZProgressBar progress_;
    CCustomLable label_;
};

}  // namespace snvo::ui
