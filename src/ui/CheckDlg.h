// CCheckDlg: the check page (template 8004). Picks what to check through the category bar and the
// option tree, runs the check engine and turns its callbacks into posted messages.
#pragma once
#include "base/Win.h"
#include "SnvoShared.h"
#include "ui/Messages.h"
#include "base/Win.h"
#include "engine/Catalog.h"
#include "ui/CheckPageLogic.h"
#include "ui/CheckTreeCtrl.h"
#include "ui/Controls.h"
#include "ui/PageLayout.h"
#include "ui/Pages.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace snvo::ui {

constexpr UINT_PTR kTimerCancel = 1;
constexpr UINT_PTR kTimerSolutionLoaded = 3;

// What one run shares between the page and the engine's worker: it outlives the page when the
// page goes first, and is released by the run's last callback.
struct CheckRun {
    std::atomic<HWND> page{nullptr};  // cleared when the page goes
    HWND mainWindow = nullptr;
    std::atomic<int> cancelRequested{0};
    CheckItemList items;  // the engine reads the run list until the run ends
};

class CCheckDlg : public CPage {
public:
    CCheckDlg() = default;
    ~CCheckDlg() override;

    bool OptionPanelShown() const override { return state_.optionsShown != 0; }
    const CheckPageState &State() const { return state_; }
    bool Running() const { return running_ != 0; }
    const std::wstring &CheckingText() const { return checkingText_; }
    const std::wstring &StatusText() const { return statusText_; }
    CCheckTreeCtrl *TreePage() const { return tree_.get(); }
    const CheckCategory *Catalog() const { return catalog_.get(); }
    const std::vector<std::wstring> &LoadedSolution() const { return loaded_; }

    // The page's observer of the check engine (runs on the worker thread).
    static int Observer(int code, const wchar_t *name, const wchar_t *id, uintptr_t value, const wchar_t *reportPath,
                        int a, int b, int c, int d, void *userData);

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnTimer(UINT_PTR id) override;
    bool OnPaint() override;
    bool OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT msg) override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;

private:
    void Layout();
    void SelectCategory(const std::wstring &id);
    void ShowCategoryArea();
    void PaintCategoryArea(HDC dc);
    void SetCaption(CCustomButton &button, const wchar_t *key);
    void EnableControls(bool enabled);
    void ShowSolutionButtons();
    std::vector<const CheckItem *> Selection() const;
    void OnStartOrCancel();
    void OnOptions();
    void OnSave();
    void OnLoad();
    void OnRunEnded();
    void DrawStatusText();
    void PaintStatusText(HDC dc);
    void ShowCheckingText();
    RECT CategoryRect() const;

    UniqueCatalog catalog_;
    CheckPageState state_;
    int running_ = 0;
    std::shared_ptr<CheckRun> run_;
    UniqueHandle engineThread_;
    std::wstring checkingText_;
    std::wstring statusText_;
    std::vector<std::wstring> loaded_;
    int showCmdBar_ = 1;
    std::unique_ptr<CCheckTreeCtrl> tree_;
    UniqueBrush whiteBrush_;
    CBitmapCmdBar cmdBar_;
    CCustomButton startButton_, optionsButton_, saveButton_, loadButton_;
    CZZProgressBar progress_;
    CheckLayout layout_;
};

}  // namespace snvo::ui
