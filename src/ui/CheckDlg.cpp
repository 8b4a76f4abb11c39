/*
 * The check page holds a category bar, an option tree, start, options, save and load buttons, and
 * a progress strip that follows a check run on the engine. OnStartOrCancel builds a CheckRun that
 * the page and the engine's callbacks share, and hands the engine a RunHold. Observer turns engine
 * events into posted messages and deletes the hold on the run's end. OnAppMessage takes those
 * messages on the window's thread and updates the strip, the status text and the buttons, and
 * OnRunEnded returns the page to idle. Cancelling only sets the run's flag, which Observer passes
 * back as its answer.
 */
#include "ui/CheckDlg.h"

#include "engine/Engine.h"
#include "host/Flags.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/UiStrings.h"
#include "ui/Banner.h"
#include "ui/resource.h"
#include "base/Encoding.h"
#include "ui/Images.h"
#include "ui/MainDlg.h"
#include "ui/Post.h"
#include "ui/Skin.h"
#include "ui/SolutionDlgs.h"
#include "ui/UiSeams.h"

#include <algorithm>
#include <cstring>

namespace snvo::ui {
namespace {

// What the engine's worker holds for the page's run: the shared state, and the run's hold on the
// checking flag, which ends with the run's last callback (or with a run that never started).
struct RunHold {
    // Shared with the page's run_, so the callbacks still have the run's state after the page is
    // destroyed.
    std::shared_ptr<CheckRun> run;
    BusyFlag checking;
};

// Gives a child's window rectangle in the parent's client coordinates; the rectangle's two corners
// are mapped as two points.
RECT ChildRect(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

}  // namespace

CCheckDlg::~CCheckDlg() {
    // A run still going keeps its shared state; it is told to stop and finds the page gone.
    if (run_) run_->cancelRequested = 1;
}

// The run is asked to stop and loses its page. Observer reads run.page at each post, so later
// callbacks no longer have this window to post to.
void CCheckDlg::OnDestroy() {
    if (run_) {
        run_->cancelRequested = 1;
        run_->page = nullptr;
    }
    KillTimer(hwnd_, kTimerCancel);
    KillTimer(hwnd_, kTimerSolutionLoaded);
    whiteBrush_.reset();
}

BOOL CCheckDlg::OnInitDialog() {
    FitDialogFont(hwnd_, 2);
    cmdBar_.SubclassDlgItem(IDC_CHECK_CMDBAR, hwnd_);
    cmdBar_.SetFrame(true);
    startButton_.SubclassDlgItem(IDC_CHECK_START, hwnd_);
    optionsButton_.SubclassDlgItem(IDC_CHECK_OPTIONS, hwnd_);
    saveButton_.SubclassDlgItem(IDC_CHECK_SAVE, hwnd_);
    loadButton_.SubclassDlgItem(IDC_CHECK_LOAD, hwnd_);
    progress_.SubclassDlgItem(IDC_CHECK_PROGRESS, hwnd_);
    SetCaption(startButton_, L"StartChk");
    SetCaption(saveButton_, L"SaveOptionBtn");
    SetCaption(optionsButton_, L"ShowOption");
    SetCaption(loadButton_, L"LoadOptionBtn");

    // The command bar shows unless config.ini sets IsShowCmdBar to 0; a missing file or key counts
    // as 1.
    showCmdBar_ = static_cast<int>(GetPrivateProfileIntW(L"CheckDlg", L"IsShowCmdBar", 1,
                                                         PluginPath(L"common\\config\\check\\config.ini").c_str()));
    Layout();
    ShowWindow(Item(IDC_CHECK_PROGRESS), SW_HIDE);
    ShowWindow(Item(IDC_CHECK_PROGRESS_TEXT), SW_HIDE);
    whiteBrush_.reset(CreateSolidBrush(RGB(255, 255, 255)));

    catalog_.reset(LoadPluginCatalog());
    // The catalog is a linked list of categories. The first one is current at start, and each one
    // gets a command-bar button.
    if (catalog_) state_.current = catalog_->id;
    for (const CheckCategory *c = catalog_.get(); c; c = c->next)
        cmdBar_.AddItem(PluginPath(std::wstring(L"common\\pic\\") + c->icon), c->desc, c->name, c->id);

    tree_ = std::make_unique<CCheckTreeCtrl>();
    // The page still opens without a tree. Selection is then empty, and Start only shows the
    // SelectOption hint.
    if (!tree_->CreateModeless(IDD_CHECK_TREE_PAGE, hwnd_)) {
        WriteLogF(L"Check page: cannot create the option tree (error %lu)", GetLastError());
        tree_.reset();
    }
    ShowCategoryArea();
    ShowSolutionButtons();
    return TRUE;
}

void CCheckDlg::OnSize(int, int) {
    Layout();
    ShowCategoryArea();
}

void CCheckDlg::Layout() {
    // Buttons are as wide as the longest caption they can take, so a caption change never cuts.
    auto widest = [&](int id, std::initializer_list<const wchar_t *> keys) {
        Extent e;
        for (const wchar_t *key : keys) {
            const std::wstring text = UiText(key);
            const Extent m = MeasureText(Item(id), &text);
            e.cx = std::max(e.cx, m.cx);
            e.cy = std::max(e.cy, m.cy);
        }
        return e;
    };
    CheckPageTexts texts;
    texts.buttons[0] = widest(IDC_CHECK_START, {L"StartChk", L"CancelChk", L"Canceling"});
    texts.buttons[1] = widest(IDC_CHECK_OPTIONS, {L"ShowOption", L"HideOption"});
    texts.buttons[2] = widest(IDC_CHECK_SAVE, {L"SaveOptionBtn"});
    texts.buttons[3] = widest(IDC_CHECK_LOAD, {L"LoadOptionBtn"});
    // The start button's measured text height serves as the layout's line height.
    texts.lineHeight = texts.buttons[0].cy;
    texts.showBar = showCmdBar_ != 0;
    layout_ = CheckPageLayout(ClientSize(hwnd_), ScreenScale(), texts);
    ApplyPlacements(hwnd_, layout_.controls);
}

RECT CCheckDlg::CategoryRect() const { return layout_.categoryArea; }

void CCheckDlg::SetCaption(CCustomButton &button, const wchar_t *key) {
    SetWindowTextW(button.Hwnd(), UiText(key).c_str());
    button.Repaint();
}

void CCheckDlg::ShowSolutionButtons() {
    // Save and load show only in the custom category. They are usable only while no check runs,
    // neither this page's run_ nor any other run counted by gIsChecking.
    const int show = state_.IsCustom() ? SW_SHOW : SW_HIDE;
    ShowWindow(saveButton_.Hwnd(), show);
    ShowWindow(loadButton_.Hwnd(), show);
    const bool enabled = !gIsChecking && !running_;
    saveButton_.Enable(enabled);
    loadButton_.Enable(enabled);
}

void CCheckDlg::EnableControls(bool enabled) {
    // Start stays enabled during a run, because it then works as the cancel button.
    startButton_.Enable(true);
    optionsButton_.Enable(enabled);
    saveButton_.Enable(enabled && state_.IsCustom());
    loadButton_.Enable(enabled && state_.IsCustom());
    if (tree_) EnableWindow(tree_->Tree(), enabled);
}

void CCheckDlg::ShowCategoryArea() {
    if (tree_) {
        // The tree's marks are the selection even while it is hidden.
        tree_->Rebuild(catalog_.get(), state_.current, loaded_);
        if (state_.optionsShown) {
            RECT r = CategoryRect();
            MoveWindow(tree_->Hwnd(), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
            ShowWindow(tree_->Hwnd(), SW_SHOW);
        } else {
            ShowWindow(tree_->Hwnd(), SW_HIDE);
        }
    }
    RECT r = CategoryRect();
    InvalidateRect(hwnd_, &r, TRUE);
}

void CCheckDlg::PaintCategoryArea(HDC dc) {
    // The category picture and description are painted only while the option tree is hidden.
    if (state_.optionsShown) return;
    const CheckCategory *entry = nullptr;
    // Looks up the current category. With a duplicate id the last one wins, and an unknown id
    // paints nothing.
    for (const CheckCategory *c = catalog_.get(); c; c = c->next)
        if (state_.current == c->id) entry = c;
    if (!entry) return;
    RECT area = CategoryRect();
    const RECT &icon = layout_.categoryIcon;
    DrawImageFile(dc, PluginPath(std::wstring(L"common\\pic\\") + entry->bigicon), icon.left, icon.top,
                  icon.right - icon.left, icon.bottom - icon.top);
    // The box starts right of the icon, at twice the icon's left margin. For example, area left 10
    // and an icon from 20 to 84 give a box starting at 84 + 2·10 = 104.
    RECT box{icon.right + (icon.left - area.left) * 2, area.top, area.right, area.bottom};
    UniquePen border(CreatePen(PS_SOLID, 1, RGB(220, 220, 220)));
    UniqueFont font(CreateFontW(ScreenScale()(15), 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial"));
    SelectionGuard selectBrush(dc, whiteBrush_.get());
    SelectionGuard selectPen(dc, border.get());
    Rectangle(dc, box.left, box.top, box.right, box.bottom);
    SelectionGuard selectFont(dc, font.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    // A fixed 10-pixel inner margin, not scaled.
    RECT text{box.left + 10, box.top + 10, box.right - 10, box.bottom - 10};
    DrawTextW(dc, entry->desc, -1, &text, DT_WORDBREAK);
}

bool CCheckDlg::OnPaint() {
    PaintDc dc(hwnd_);
    // The progress label lies on the strip and shows it through.
    DrawImageStretched(dc.get(), PluginPath(L"common\\pic\\check_title.png"), layout_.title);
    // The title ends at the progress label's placed left edge, so the check name shown there never
    // overlaps it.
    DrawBannerText(
        dc.get(), hwnd_, L"PageTitleCheck",
        StripTitleRect(layout_.title, PlacedRect(layout_.controls, IDC_CHECK_PROGRESS_TEXT).left, ScreenScale()),
        kStripTitleFont);
    PaintCategoryArea(dc.get());
    PaintStatusText(dc.get());
    return true;
}

HBRUSH CCheckDlg::OnCtlColor(HDC dc, HWND, UINT msg) {
    // Static controls draw transparently with the hollow brush, so the strip behind them shows;
    // other controls get the white brush.
    if (msg == WM_CTLCOLORSTATIC) {
        SetBkMode(dc, TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    return whiteBrush_.get();
}

void CCheckDlg::PaintStatusText(HDC dc) {
    HWND status = Item(IDC_CHECK_STATUS);
    if (!status) return;
    RECT r = ChildRect(hwnd_, status);
    // White fill first: the text is drawn transparently, so the previous status would otherwise
    // show through.
    FillRect(dc, &r, whiteBrush_.get());
    UniqueFont font(CreateFontW(ScreenScale()(14), 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial"));
    SelectionGuard selectFont(dc, font.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextW(dc, statusText_.c_str(), -1, &r, DT_WORDBREAK);
}

void CCheckDlg::DrawStatusText() {
    HWND status = Item(IDC_CHECK_STATUS);
    if (!status) return;
    RECT r = ChildRect(hwnd_, status);
    // Only invalidates the status rectangle; PaintStatusText draws statusText_ on the next paint.
    // No erase is asked, because PaintStatusText fills the background itself.
    InvalidateRect(hwnd_, &r, FALSE);
}

void CCheckDlg::ShowCheckingText() {
    HWND label = Item(IDC_CHECK_PROGRESS_TEXT);
    SetWindowTextW(label, checkingText_.c_str());
    // A transparent label draws no background: the strip under it is painted again first, so a
    // shorter name does not show the end of the longer one before it.
    RECT r = ChildRect(hwnd_, label);
    RedrawWindow(hwnd_, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CCheckDlg::SelectCategory(const std::wstring &id) {
    // When the state's SelectCategory returns false, nothing is relabelled or redrawn.
    if (!state_.SelectCategory(id)) return;
    SetCaption(optionsButton_, state_.optionsShown ? L"HideOption" : L"ShowOption");
    ShowCategoryArea();
    ShowSolutionButtons();
}

std::vector<const CheckItem *> CCheckDlg::Selection() const {
    if (!tree_) return {};
    return CollectSelection(catalog_.get(), state_.current, tree_->Model());
}

void CCheckDlg::OnStartOrCancel() {
    // A click during a run cancels it. The run's flag is set, Start is locked on Canceling, and a
    // 100 ms timer checks once whether the run has ended.
    if (running_) {
        SetCaption(startButton_, L"Canceling");
        startButton_.Enable(false);
        if (run_) run_->cancelRequested = 1;
        SetTimer(hwnd_, kTimerCancel, 100, nullptr);
        return;
    }
    auto selection = Selection();
    if (selection.empty()) {
        ShowMessageBox(hwnd_, UiText(L"SelectOption").c_str(), UiText(L"Hit").c_str(), MB_ICONINFORMATION);
        return;
    }
    // The page goes busy before the global flags are tested, so restoreIdle undoes these steps
    // when another check or repair is going on.
    SetCaption(startButton_, L"CancelChk");
    EnableControls(false);
    SetFocus(startButton_.Hwnd());
    RECT area = CategoryRect();
    InvalidateRect(hwnd_, &area, TRUE);

    auto restoreIdle = [this] {
        SetCaption(startButton_, L"StartChk");
        EnableControls(true);
    };
    if (gIsChecking || gIsRepairing) {
        ShowMessageBox(hwnd_, UiText(L"OrvChking").c_str(), UiText(L"Hit").c_str(), MB_OK);
        restoreIdle();
        return;
    }

    auto run = std::make_shared<CheckRun>();
    run->page = hwnd_;
    run->mainWindow = GetParent(hwnd_);
    run->items = CopyRunList(selection);
    // The hold carries the run's hold on gIsChecking. Because of the nothrow new, a failed
    // allocation gives null instead of an exception.
    std::unique_ptr<RunHold> hold(new (std::nothrow) RunHold{run, BusyFlag(gIsChecking)});
    // On either failure the unique_ptr frees any hold on return, which also ends its hold on the
    // flag.
    if (!run->items || !hold) {
        WriteLog(L"Check page: no memory for the run list; the run was not started");
        restoreIdle();
        return;
    }
    running_ = 1;
    run_ = run;
    HANDLE thread = nullptr;
    // Observer receives the hold as its userData on every callback.
    if (ExecuteChecking(run->items.get(), &CCheckDlg::Observer, hold.get(), kRunFromUi, &thread) != 0) {
        // Without a worker no callback will ever end the run: the page returns to idle itself.
        WriteLog(L"Check page: the check engine did not start; back to idle");
        run_.reset();
        running_ = 0;
        restoreIdle();
        return;
    }
    // Observer takes the hold back into a unique_ptr at kRunEnded and deletes it there.
    hold.release();  // the run's last callback ends it
    // The worker's handle is kept until OnRunEnded.
    engineThread_.reset(thread);
}

void CCheckDlg::OnOptions() {
    // Hiding the tree outside the custom category calls CheckAll on it. optionsShownBeforeCustom
    // follows optionsShown both ways.
    if (state_.optionsShown) {
        SetCaption(optionsButton_, L"ShowOption");
        state_.optionsShown = 0;
        state_.optionsShownBeforeCustom = 0;
        if (!state_.IsCustom() && tree_) tree_->CheckAll();
        if (tree_) ShowWindow(tree_->Hwnd(), SW_HIDE);
    } else {
        SetCaption(optionsButton_, L"HideOption");
        state_.optionsShown = 1;
        state_.optionsShownBeforeCustom = 1;
        ShowCategoryArea();
    }
    RECT client{};
    GetClientRect(hwnd_, &client);
    RECT r{110, 120, client.right - 130, client.bottom - 20};
    InvalidateRect(hwnd_, &r, TRUE);
}

void CCheckDlg::OnSave() {
    CheckItemList list = CopyRunList(Selection());
    // When CopyRunList gives no list, a hint shows and the save dialog is not opened.
    if (!list) {
        ShowMessageBox(hwnd_, UiText(L"SaveHit").c_str(), UiText(L"Hit").c_str(), MB_ICONINFORMATION);
        return;
    }
    CSaveCustomCheckSolution dialog(list.get());
    dialog.DoModal(hwnd_);
}

void CCheckDlg::OnLoad() {
    CLoadCustomCheckSolution dialog;
    dialog.DoModal(hwnd_);
    // If the dialog gives no name, loaded_ and the tree keep their current state.
    if (dialog.ChosenName().empty()) return;
    loaded_ = LoadSolutionItems(dialog.ChosenName());
    // The tree is rebuilt from loaded_ when the 10 ms timer fires, not here.
    SetTimer(hwnd_, kTimerSolutionLoaded, 10, nullptr);
}

bool CCheckDlg::OnCommand(WORD id, WORD code, HWND) {
    // Only button clicks act. For other notifications IDOK and IDCANCEL are still reported as
    // handled, so the page does not close.
    if (code != BN_CLICKED) return id == IDOK || id == IDCANCEL;
    switch (id) {
        case IDC_CHECK_START:
            OnStartOrCancel();
            return true;
        case IDC_CHECK_OPTIONS:
            OnOptions();
            return true;
        case IDC_CHECK_SAVE:
            OnSave();
            return true;
        case IDC_CHECK_LOAD:
            OnLoad();
            return true;
        default:
            // Enter and Escape never close a page.
            return id == IDOK || id == IDCANCEL;
    }
}

bool CCheckDlg::OnTimer(UINT_PTR id) {
    // Fires once per cancel click. If the run has already ended, the page repaints and the main
    // window is asked to focus the check page; otherwise this tick does nothing and OnRunEnded
    // resets the caption later.
    if (id == kTimerCancel) {
        KillTimer(hwnd_, kTimerCancel);
        if (!running_) {
            InvalidateRect(hwnd_, nullptr, TRUE);
            SetCaption(startButton_, L"StartChk");
            PostMessageW(GetParent(hwnd_), kMsgFocusCheckPage, 0, 0);
        }
        return true;
    }
    if (id == kTimerSolutionLoaded) {
        KillTimer(hwnd_, kTimerSolutionLoaded);
        // The tree takes the loaded identifiers, then ShowCategoryArea shows or hides it as the
        // options state says.
        if (tree_) tree_->Rebuild(catalog_.get(), state_.current, loaded_);
        ShowCategoryArea();
        return true;
    }
    return false;
}

void CCheckDlg::OnRunEnded() {
    // Runs on kMsgRunEnded from the run's last callback. It drops the worker's handle and puts
    // every control back to idle, including Start's caption after a cancel.
    engineThread_.reset();
    SetCaption(startButton_, L"StartChk");
    EnableControls(true);
    progress_.StopMoving();
    ShowWindow(Item(IDC_CHECK_PROGRESS), SW_HIDE);
    ShowWindow(Item(IDC_CHECK_PROGRESS_TEXT), SW_HIDE);
    running_ = 0;
    run_.reset();
}

bool CCheckDlg::OnAppMessage(UINT msg, WPARAM, LPARAM lParam, LRESULT &result) {
    switch (msg) {
        case kMsgCmdBarClicked:
            // lParam is the clicked category's id text; it is copied into a string for this call.
            if (lParam) SelectCategory(reinterpret_cast<const wchar_t *>(lParam));
            result = 0;
            return true;
        case kMsgCheckItemStarted: {
            std::unique_ptr<std::wstring> name = TakePosted<std::wstring>(lParam);
            ShowWindow(Item(IDC_CHECK_PROGRESS), SW_SHOW);
            ShowWindow(Item(IDC_CHECK_PROGRESS_TEXT), SW_SHOW);
            progress_.StartMoving();
            // The item's name is formatted into the Checking text, up to 512 characters; a missing
            // name gives an empty one.
            checkingText_ = FormatUiText(UiText(L"Checking"), L's', name ? name->c_str() : L"", 512);
            ShowCheckingText();
            return true;
        }
        case kMsgCheckProgressText: {
            std::unique_ptr<std::wstring> text = TakePosted<std::wstring>(lParam);
            // A message without text clears the status, as does the one the run's last callback
            // posts with lParam 0.
            statusText_ = text ? *text : std::wstring();
            DrawStatusText();
            return true;
        }
        case kMsgRunEnded:
            OnRunEnded();
            return true;
        default:
            return false;
    }
}

int CCheckDlg::Observer(int code, const wchar_t *name, const wchar_t *, uintptr_t value, const wchar_t *reportPath, int,
                        int, int, int, void *userData) {
    // Called from the engine, so it reaches the page only by posting messages and through the
    // run's shared fields.
    auto *hold = static_cast<RunHold *>(userData);
    if (!hold || !hold->run) return 0;
    CheckRun &run = *hold->run;
    // The answer is 1 once a cancel was asked. The flag is read once, before the event is handled.
    const int answer = run.cancelRequested ? 1 : 0;
    auto copy = [](const wchar_t *text) { return std::make_unique<std::wstring>(text ? text : L""); };
    try {
        switch (code) {
            case kBeforeItem:
                PostOwned(run.page.load(), kMsgCheckItemStarted, copy(name));
                break;
            case kModuleProgress: {
                const auto *text = reinterpret_cast<const wchar_t *>(value);
                // value carries the module's progress text. Null or empty text posts no string,
                // which clears the status.
                PostOwned(run.page.load(), kMsgCheckProgressText, text && *text ? copy(text) : nullptr);
                break;
            }
            case kRunEnded: {
                // The run's last callback: the run list and the checking flag go with the hold.
                std::unique_ptr<RunHold> last(hold);
                WriteLog(L"EVENT_CHECK_ALL_COMPLETED");
                if (HWND page = run.page) PostMessageW(page, kMsgRunEnded, 0, 0);
                // A finished run sends the report path to the main window; a cancelled one only
                // asks the main window to focus the check page.
                if (!run.cancelRequested)
                    PostOwned(run.mainWindow, kMsgCheckFinished, copy(reportPath));
                else if (run.mainWindow)
                    PostMessageW(run.mainWindow, kMsgFocusCheckPage, 0, 0);
                // Posted last with lParam 0, so the status text is cleared after the run-ended
                // message is handled.
                if (HWND page = run.page) PostMessageW(page, kMsgCheckProgressText, 0, 0);
                return answer;
            }
            default:
                break;
        }
    } catch (...) {
        // No exception leaves the callback into the engine; the answer is still returned below.
        WriteLog(L"Check page: an error in the run observer was stopped");
    }
    return answer;
}

}  // namespace snvo::ui
