// CMainDlg: the plug-in's one top-level window. A borderless skinned frame with image tabs, a
// minimise and a close box, help and assistance buttons, and one page at a time below the tabs.
#pragma once
#include "SnvoShared.h"
#include "ui/Messages.h"
#include "ui/DialogBase.h"
#include "ui/MainLayout.h"
#include "ui/Pages.h"
#include "ui/Images.h"
#include "ui/PointerLogic.h"
#include "base/Win.h"

#include <memory>
#include <optional>

namespace snvo::ui {

class CMainDlg : public CDialogBase {
public:
    CMainDlg() = default;
    ~CMainDlg() override;
    void BringForward();

    int CurrentCommand() const { return currentCmd_; }
    int HoverCommand() const { return hoverCmd_; }
    const MainLayout &Layout() const { return layout_; }
    CPage *Page(int command) const;
    // Selects a command as a tab click does: tabs redrawn, page shown.
    void SelectCommand(int command, int reportArg = 1);
    // The next (step 1) or previous (step -1) tab, as Ctrl+Tab and Ctrl+Shift+Tab select it.
    void StepTab(int step);
    // The five hot rectangles in client coordinates.
    RECT MinimizeRect() const { return minRect_; }
    RECT CloseRect() const { return closeRect_; }
    RECT HelpRect() const { return helpRect_; }
    RECT AssistRect() const { return assistRect_; }
    RECT LinkRect() const { return linkRect_; }

protected:
    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnPaint() override;
    bool OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) override;
    void OnClose() override;
    void OnDestroy() override;

private:
    void ApplyFrame();
    void ShowPage(int command, int reportArg);
    void PlacePages();
    void ComputeHotRects();
    void DrawAll(HDC dc);
    void DrawTitle(HDC dc);
    void DrawLink(HDC dc);
    void DrawFrameBoxes(HDC dc, int state, int which);  // which: 0 both, 1 minimise, 2 close
    void DrawTabs(HDC dc, int selected, int hover);
    void DrawFrameButton(HDC dc, const FrameButton &b, int state, bool isHelp);
    template <typename Fn>
    void DrawNow(Fn fn);
    FrameHover HoverAt(POINT pt) const;
    void ShowHover(const FrameHover &now);
    void OnMouseMove(POINT pt);
    void OnLButtonDown(POINT pt);
    void OnLButtonUp(POINT pt);
    bool MayClose(const CloseDecision &d);
    void CloseByBox();
    void OpenHelpTopic(int topic);
    void SendAssistance();
    bool ConfirmUpdateStop();

    std::unique_ptr<CPage> pages_[4];
    int currentCmd_ = 0;
    int hoverCmd_ = -1;
    RECT minRect_{}, closeRect_{}, helpRect_{}, assistRect_{}, linkRect_{};
    MainLayout layout_;
    HHOOK hook_ = nullptr;
    bool closeQuestionShowing_ = false;
    FrameHover hover_;
    bool trackingLeave_ = false;
    // GDI+ and the decoded pictures stay while the window is open.
    std::optional<GdiplusSession> pictures_;
    UniqueFont textFont_, linkFont_;
};

// The one main window object (null when none).
extern CMainDlg *gMainDlg;

// Opens the main window, or brings it forward when it is open. Shared by the host interface
// and the status panel.
void OpenOrRaiseMainWindow();
// Deletes the object of a main window that has been closed (the window does not delete itself).
void ReclaimClosedMainWindow();
// Destroys and deletes the main window whatever its state (the host closes every view).
void DestroyMainWindow();

}  // namespace snvo::ui
