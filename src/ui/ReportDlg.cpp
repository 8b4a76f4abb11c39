/*
 * Runs the report list page: a tree of days and their reports on the left and an embedded report
 * view beside it. Loading the list and deleting reports run on worker threads. They hand their
 * results back with SendMessage, so the tree and the lists its nodes point into change only on the
 * page's thread. The boxes, select-all and the buttons keep a snapshot of the tree's checks in
 * checks_ to tell which box the user changed. Opening details hides the main window behind a
 * full-report window, and repair status messages drive the busy display of both windows.
 */
#include "ui/ReportDlg.h"
#include "remote/RepairLaunch.h"
#include "report/ReportCopy.h"
#include "SnvoShared.h"

#include "host/Flags.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Registry.h"
#include "base/UiStrings.h"
#include "ui/resource.h"
#include "base/Encoding.h"
#include "base/Threads.h"
#include "base/Files.h"
#include "report/ReportCompare.h"
#include "report/ReportText.h"
#include "ui/Banner.h"
#include "ui/Images.h"
#include "ui/PageLayout.h"
#include "ui/Skin.h"
#include "ui/UiSeams.h"

#include <new>

namespace snvo::ui {

namespace {

// Carries only the page's handle to the loader thread, which owns the job and frees it.
struct LoadJob {
    HWND page;
};
// Owned by the deletion thread: the page to notify and the report files to remove, taken from the
// deletion plan.
struct DeleteJob {
    HWND page;
    std::vector<std::wstring> paths;
    // Held until the thread is done, so a page gone meanwhile cannot leave the flag set.
    BusyFlag deleting;
};

std::wstring ReportCopyPath() { return PluginPath(kReportCopyRelative); }

// Report nodes carry a pointer to their HistoryEntry in lParam and day nodes carry 0, so a day
// gives null here. The result is also null when the item cannot be read.
const HistoryEntry *EntryOf(HWND tree, HTREEITEM item) {
    TVITEMW tv{};
    tv.mask = TVIF_PARAM | TVIF_HANDLE;
    tv.hItem = item;
    if (!TreeView_GetItem(tree, &tv)) return nullptr;
    return reinterpret_cast<const HistoryEntry *>(tv.lParam);
}

}  // namespace

struct CReportDlg::LoadResult {
    History history;
    HistoryGroups groups;
    int code = 0;
};

// Same teardown as OnDestroy. Each step still holds when OnDestroy has already run, because the
// vector is then empty and the pointers are null.
CReportDlg::~CReportDlg() {
    for (auto &w : watchers_) w->Stop();
    watchers_.clear();
    full_.reset();
    html_.reset();
}

BOOL CReportDlg::OnInitDialog() {
    FitDialogFont(hwnd_, 2);
    SetDlgItemTextW(hwnd_, IDC_REPORT_DELETE, UiText(L"DeleteReportBtn").c_str());
    SetDlgItemTextW(hwnd_, IDC_REPORT_SHOW_LATEST, UiText(L"ShowLastReportBtn").c_str());
    SetDlgItemTextW(hwnd_, IDC_REPORT_DETAILS, UiText(L"LookDetailBtn").c_str());
    SetDlgItemTextW(hwnd_, IDC_REPORT_COMPARE, UiText(L"CompareReportBtn").c_str());
    SetDlgItemTextW(hwnd_, IDC_REPORT_SELECT_ALL, UiText(L"SelectAll").c_str());
    SetDlgItemTextW(hwnd_, IDC_REPORT_LOADING_TEXT, UiText(L"LoadReprotList").c_str());
    // The texts are set before the OnSize call below, so the first layout measures the final
    // captions.
    deleteButton_.SubclassDlgItem(IDC_REPORT_DELETE, hwnd_);
    latestButton_.SubclassDlgItem(IDC_REPORT_SHOW_LATEST, hwnd_);
    detailsButton_.SubclassDlgItem(IDC_REPORT_DETAILS, hwnd_);
    compareButton_.SubclassDlgItem(IDC_REPORT_COMPARE, hwnd_);
    selectAllBox_.SubclassDlgItem(IDC_REPORT_SELECT_ALL, hwnd_);
    busy_.SubclassDlgItem(IDC_REPORT_BUSY_ANIMATION, hwnd_);
    ShowWindow(GetDlgItem(hwnd_, IDC_REPORT_LOADING_TEXT), SW_HIDE);
    // Delete, Compare and Details start disabled because nothing is checked and no report is shown
    // yet.
    EnableButton(IDC_REPORT_DELETE, false);
    EnableButton(IDC_REPORT_COMPARE, false);
    EnableButton(IDC_REPORT_DETAILS, false);

    // The view is created over the placeholder control. If that fails, html_ is left null, every
    // later use checks for that, and the page works without a report view.
    html_ = std::make_unique<CReportHtmlDlg>();
    if (!html_->CreateOver(hwnd_, IDC_REPORT_HTML_PLACE,
                           [this](const std::wstring &command) { return StartRepairFromPage(command); }))
        html_.reset();
    // Lays the controls out now from the current client size, before the page is first shown.
    const SIZE client = ClientSize(hwnd_);
    OnSize(client.cx, client.cy);
    // The root window's handle is stored in the registry as a DWORD, keeping only its low 32 bits
    // where handles are wider.
    PublishMainWindowHandle();
    if (loadAtStart_) LoadList();
    return TRUE;
}

// Every resize measures the texts again in their own fonts and rebuilds the whole layout, so a
// change of caption or font is taken up on the next resize.
void CReportDlg::OnSize(int width, int height) {
    ReportPageTexts texts;
    texts.selectAll = MeasureItem(hwnd_, IDC_REPORT_SELECT_ALL);
    texts.checkBox = CheckBoxPartWidth(GetDlgItem(hwnd_, IDC_REPORT_SELECT_ALL));
    texts.remove = MeasureItem(hwnd_, IDC_REPORT_DELETE);
    texts.latest = MeasureItem(hwnd_, IDC_REPORT_SHOW_LATEST);
    texts.details = MeasureItem(hwnd_, IDC_REPORT_DETAILS);
    texts.compare = MeasureItem(hwnd_, IDC_REPORT_COMPARE);
    texts.lineHeight = MeasureItem(hwnd_, IDC_REPORT_LOADING_TEXT).cy;
    const Placements layout = ReportPageLayout(SIZE{width, height}, ScreenScale(), texts);
    ApplyPlacements(hwnd_, layout);
    // The report view is moved separately to the rectangle placed for the placeholder.
    if (html_) html_->MoveTo(PlacedRect(layout, IDC_REPORT_HTML_PLACE));
    // The strip is stretched to the page's width: all of it is drawn again.
    const RECT strip = ReportTitleRect(SIZE{width, height}, ScreenScale());
    InvalidateRect(hwnd_, &strip, TRUE);
}

// Recomputes the strip from the current client size, so it matches the area OnSize invalidated.
bool CReportDlg::OnPaint() {
    PaintDc dc(hwnd_);
    const RECT strip = ReportTitleRect(ClientSize(hwnd_), ScreenScale());
    DrawImageStretched(dc.get(), PluginPath(L"common\\pic\\report_title.png"), strip);
    DrawBannerText(dc.get(), hwnd_, L"PageTitleReports", StripTitleRect(strip, strip.right, ScreenScale()),
                   kStripTitleFont);
    return true;
}

// The top-level window that holds this page; null before the page has a window.
HWND CReportDlg::MainWindow() const { return hwnd_ ? GetAncestor(hwnd_, GA_ROOT) : nullptr; }

void CReportDlg::PublishMainWindowHandle() {
    HWND main = MainWindow();
    if (!main) return;
    SetRegistryDword(kRegMainWindowHandle, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(main)));
}

HWND CReportDlg::DetailWindow() const { return full_ ? full_->Hwnd() : nullptr; }

// Counts only the watchers still running. Stopped ones stay in the list until the page goes.
size_t CReportDlg::WatcherCount() const {
    size_t n = 0;
    for (const auto &w : watchers_) n += w->Running() ? 1 : 0;
    return n;
}

// Repairs started from either report view act on the report currently shown on this page.
bool CReportDlg::StartRepairFromPage(const std::wstring &command) { return StartRepair(command, currentReport_); }

// The four skinned buttons are enabled through their own class so their look follows. Any other
// id, or a button not yet subclassed, falls back to EnableWindow on the dialog item.
void CReportDlg::EnableButton(int id, bool enabled) {
    CCustomButton *button = id == IDC_REPORT_DELETE        ? &deleteButton_
                            : id == IDC_REPORT_SHOW_LATEST ? &latestButton_
                            : id == IDC_REPORT_DETAILS     ? &detailsButton_
                            : id == IDC_REPORT_COMPARE     ? &compareButton_
                                                           : nullptr;
    if (button && button->Hwnd())
        button->Enable(enabled);
    else
        EnableWindow(GetDlgItem(hwnd_, id), enabled ? TRUE : FALSE);
}

// A null textKey leaves the busy text as it was.
void CReportDlg::SetBusy(bool busy, const wchar_t *textKey) {
    if (busy) {
        if (textKey) SetDlgItemTextW(hwnd_, IDC_REPORT_BUSY_TEXT, UiText(textKey).c_str());
        ShowWindow(GetDlgItem(hwnd_, IDC_REPORT_BUSY_ANIMATION), SW_SHOW);
        ShowWindow(GetDlgItem(hwnd_, IDC_REPORT_BUSY_TEXT), SW_SHOW);
        busy_.StartMoving();
    } else {
        busy_.StopMoving();
        ShowWindow(GetDlgItem(hwnd_, IDC_REPORT_BUSY_ANIMATION), SW_HIDE);
        ShowWindow(GetDlgItem(hwnd_, IDC_REPORT_BUSY_TEXT), SW_HIDE);
    }
}

// While loading, the list controls and the report view are hidden and the loading text and
// animation are shown. Showing the list again hides that pair and stops the animation.
void CReportDlg::ShowListControls(bool show) {
    const int show1 = show ? SW_SHOW : SW_HIDE;
    for (int id :
         {IDC_REPORT_TREE, IDC_REPORT_DELETE, IDC_REPORT_SHOW_LATEST, IDC_REPORT_DETAILS, IDC_REPORT_SELECT_ALL})
        ShowWindow(GetDlgItem(hwnd_, id), show1);
    if (html_) ShowWindow(html_->Hwnd(), show1);
    ShowWindow(GetDlgItem(hwnd_, IDC_REPORT_LOADING_TEXT), show ? SW_HIDE : SW_SHOW);
    ShowWindow(GetDlgItem(hwnd_, IDC_REPORT_BUSY_ANIMATION), show ? SW_HIDE : SW_SHOW);
    if (show)
        busy_.StopMoving();
    else
        busy_.StartMoving();
}

// ---- Loading ----

void CReportDlg::LoadList(const std::wstring &reportPath) {
    // With a path, the page first makes that report the shown one. An empty path only reloads the
    // list.
    if (!reportPath.empty()) {
        CopyReportForPages(reportPath, ReportCopyPath());
        currentReport_ = reportPath;
        if (html_) html_->SetReport(reportPath);
    }
    ShowListControls(false);
    // If the job cannot be allocated or the thread cannot start, the controls come back at once
    // and the old list stays in the tree.
    auto *job = new (std::nothrow) LoadJob{hwnd_};
    if (!job || !StartModuleThread(&CReportDlg::LoadThread, job, L"report list")) {
        WriteLogF(L"Cannot start the report list loader (error %lu).", GetLastError());
        delete job;
        ShowListControls(true);
    }
}

// The unique_ptr frees the job on every return path.
DWORD CReportDlg::LoadThread(void *param) {
    std::unique_ptr<LoadJob> job(static_cast<LoadJob *>(param));
    WriteLog(L"Begin to _LoadingReportListThreadProc");
    if (!job->page) {
        WriteLog(L"_LoadingReportListThreadProc: pReportDlg == NULL");
        return 0;
    }
    // One load at a time: a second load waits for the first and then runs on fresh data.
    for (int idle = 0; !gIsLoadingReport.compare_exchange_strong(idle, 1); idle = 0) Sleep(50);
    // From here the flag this loop set is handed to `loading` for the rest of the thread.
    BusyFlag loading = BusyFlag::Adopt(gIsLoadingReport);

    LoadResult result;
    result.history = ReadHistory();
    // Code 1 means no history at all, code 2 means history but no groups, and 0 means both were
    // found; only then does ListLoaded build a tree. The code is also the thread's exit code.
    if (result.history.empty()) {
        WriteLog(L"_LoadingReportListThreadProc: pReportDlg->m_pReportInfoFileLink == NULL");
        result.code = 1;
    } else {
        result.groups = GroupHistory(result.history);
        if (result.groups.empty()) {
            WriteLog(L"_LoadingReportListThreadProc: pReportDlg->m_pReportCatalogLink == NULL");
            result.code = 2;
        } else {
            Sleep(1000);
        }
    }
    // SendMessage waits until the page has handled the message, so the page may read and move from
    // this local result. If the page is gone, the call returns without it.
    SendMessageW(job->page, kMsgListLoaded, 0, reinterpret_cast<LPARAM>(&result));
    WriteLog(L"End to _LoadingReportListThreadProc");
    return static_cast<DWORD>(result.code);
}

// Moves the loaded lists out of result into the page's members. result lives on LoadThread's stack
// and is valid only during this call.
void CReportDlg::ListLoaded(LoadResult &result) {
    HWND tree = Tree();
    // The old nodes point into the old lists: they go first, the lists after.
    quietSelection_ = true;
    TreeView_DeleteAllItems(tree);
    quietSelection_ = false;
    m_pReportInfoFileLink = std::move(result.history);
    m_pReportCatalogLink = std::move(result.groups);

    if (result.code == 0) {
        // Day d of the model and group d of the catalogue are paired by index. Each report node
        // points at entries[r] of its group, so these vectors must not be resized while the tree
        // holds the nodes.
        ReportTree model = BuildReportTree(m_pReportCatalogLink);
        HTREEITEM first = nullptr;
        for (size_t d = 0; d < model.size(); ++d) {
            TVINSERTSTRUCTW ins{};
            ins.hParent = TVI_ROOT;
            ins.hInsertAfter = TVI_LAST;
            ins.item.mask = TVIF_TEXT | TVIF_PARAM;
            // pszText points into model; the tree view copies inserted text, so the model may go
            // at the end of this block.
            ins.item.pszText = model[d].date.data();
            ins.item.lParam = 0;
            HTREEITEM day = TreeView_InsertItem(tree, &ins);
            if (!day) continue;
            TreeView_SetCheckState(tree, day, FALSE);
            if (!first) first = day;
            const auto &entries = m_pReportCatalogLink[d].entries;
            for (size_t r = 0; r < model[d].reports.size() && r < entries.size(); ++r) {
                TVINSERTSTRUCTW child{};
                child.hParent = day;
                child.hInsertAfter = TVI_LAST;
                child.item.mask = TVIF_TEXT | TVIF_PARAM;
                child.item.pszText = model[d].reports[r].label.data();
                child.item.lParam = reinterpret_cast<LPARAM>(&entries[r]);
                if (HTREEITEM item = TreeView_InsertItem(tree, &child)) TreeView_SetCheckState(tree, item, FALSE);
            }
            TreeView_Expand(tree, day, model[d].expanded ? TVE_EXPAND : TVE_COLLAPSE);
        }
        // Details and the summary page come back only when a report was already shown before the
        // reload.
        if (!currentReport_.empty()) {
            EnableButton(IDC_REPORT_DETAILS, true);
            if (html_) html_->Navigate(kSummaryPage);
        }
        // Select-all and Show latest depend on the tree having any nodes at all.
        bool hasNodes = TreeView_GetCount(tree) > 0;
        EnableWindow(GetDlgItem(hwnd_, IDC_REPORT_SELECT_ALL), hasNodes);
        EnableButton(IDC_REPORT_SHOW_LATEST, hasNodes);
        if (first) TreeView_EnsureVisible(tree, first);
    } else {
        EnableWindow(GetDlgItem(hwnd_, IDC_REPORT_SELECT_ALL), FALSE);
        EnableButton(IDC_REPORT_SHOW_LATEST, false);
    }
    // Whatever the outcome, every check is cleared and checks_ is read again, so the next box
    // change is compared with the new tree.
    selectAll_ = false;
    CheckDlgButton(hwnd_, IDC_REPORT_SELECT_ALL, BST_UNCHECKED);
    EnableButton(IDC_REPORT_DELETE, false);
    EnableButton(IDC_REPORT_COMPARE, false);
    checks_ = ReadTree();
    WriteLog(L"_LoadingReportListThreadProc: Show all the controls");
    ShowListControls(true);
}

// ---- The tree ----

ReportTree CReportDlg::ReadTree() const {
    // Tags are the HTREEITEM handles themselves, so a model read here can be written back with
    // WriteChecks only while those nodes exist. A box counts as checked only when its state is 1.
    ReportTree model;
    HWND tree = Tree();
    for (HTREEITEM day = TreeView_GetRoot(tree); day; day = TreeView_GetNextSibling(tree, day)) {
        ReportDay d;
        d.tag = reinterpret_cast<uintptr_t>(day);
        d.checked = TreeView_GetCheckState(tree, day) == 1;
        for (HTREEITEM item = TreeView_GetChild(tree, day); item; item = TreeView_GetNextSibling(tree, item)) {
            ReportNode r;
            r.tag = reinterpret_cast<uintptr_t>(item);
            r.checked = TreeView_GetCheckState(tree, item) == 1;
            if (const HistoryEntry *e = EntryOf(tree, item)) {
                r.path = std::wstring(e->file);
                r.label = e->Label();
            }
            d.reports.push_back(std::move(r));
        }
        model.push_back(std::move(d));
    }
    return model;
}

// Writes every box from the model, days and reports alike, not only the ones that changed.
void CReportDlg::WriteChecks(const ReportTree &model) {
    HWND tree = Tree();
    for (const ReportDay &d : model) {
        TreeView_SetCheckState(tree, reinterpret_cast<HTREEITEM>(d.tag), d.checked);
        for (const ReportNode &r : d.reports)
            TreeView_SetCheckState(tree, reinterpret_cast<HTREEITEM>(r.tag), r.checked);
    }
}

// Searches report nodes only, comparing file paths without regard to case; null when none matches.
HTREEITEM CReportDlg::FindReportNode(const std::wstring &path) const {
    HWND tree = Tree();
    for (HTREEITEM day = TreeView_GetRoot(tree); day; day = TreeView_GetNextSibling(tree, day))
        for (HTREEITEM item = TreeView_GetChild(tree, day); item; item = TreeView_GetNextSibling(tree, item))
            if (const HistoryEntry *e = EntryOf(tree, item); e && EqualsNoCase(std::wstring(e->file), path))
                return item;
    return nullptr;
}

void CReportDlg::CheckBoxChanged(HTREEITEM) {
    // The control has toggled the box by now (for clicks and the space key alike); the node whose
    // box differs from what the page last set is the one the user changed.
    ReportTree now = ReadTree();
    bool found = false;
    for (size_t d = 0; d < now.size() && !found; ++d) {
        const ReportDay *before = nullptr;
        for (const ReportDay &b : checks_)
            if (b.tag == now[d].tag) before = &b;
        if (!before) continue;
        if (before->checked != now[d].checked) {
            SetDayChecked(now, d, now[d].checked);
            found = true;
            break;
        }
        for (size_t r = 0; r < now[d].reports.size(); ++r) {
            bool was = false;
            for (const ReportNode &b : before->reports)
                if (b.tag == now[d].reports[r].tag) was = b.checked;
            if (was != now[d].reports[r].checked) {
                SetReportChecked(now, d, r, now[d].reports[r].checked);
                found = true;
                break;
            }
        }
    }
    // The whole model is written back even when nothing differed, for example after a click beside
    // any box.
    WriteChecks(now);
    checks_ = std::move(now);
    // Setting the timer again with the same id restarts it, so a burst of changes within 20 ms
    // updates the buttons once, in OnTimer.
    SetTimer(hwnd_, kSelectionTimer, 20, nullptr);
}

// Compare needs exactly two checked reports, so three checked leaves it disabled; Delete needs
// any.
void CReportDlg::UpdateSelectionControls() {
    CheckSummary s = SummarizeChecks(ReadTree());
    selectAll_ = s.all;
    CheckDlgButton(hwnd_, IDC_REPORT_SELECT_ALL, s.all ? BST_CHECKED : BST_UNCHECKED);
    EnableButton(IDC_REPORT_DELETE, s.any);
    EnableButton(IDC_REPORT_COMPARE, s.count == 2);
}

namespace {

ComparisonWords ComparisonWordsFromUi() {
    ComparisonWords w;
    w.checkLine = UiText(L"CompareCheckLine");
    w.junk = UiText(L"CompareJunk");
    w.newProblems = UiText(L"CompareNewProblems");
    w.fixedProblems = UiText(L"CompareFixedProblems");
    w.onlyInOld = UiText(L"CompareOnlyInOld");
    w.onlyInNew = UiText(L"CompareOnlyInNew");
    w.noChange = UiText(L"CompareNoChange");
    return w;
}

}  // namespace

void CReportDlg::CompareChecked() {
    std::wstring older, newer;
    // Nothing happens unless CheckedPair yields an older and a newer report.
    if (!CheckedPair(ReadTree(), older, newer)) return;
    ReportComparison c;
    std::wstring error, text;
    if (CompareReportFiles(older, newer, c, error)) {
        text = FormatUiW(UiText(L"CompareReportOf"), FileNameOf(older).c_str(), FileNameOf(newer).c_str()) + L"\n" +
               FormatComparisonText(c, ComparisonWordsFromUi());
    } else {
        text = UiText(L"CompareReportFailed");
    }
    // The text is kept in lastComparison_ and shown in the view even when the comparison failed;
    // it is then the failure message.
    lastComparison_ = text;
    if (html_) html_->ShowText(text);
}

void CReportDlg::SelectAllClicked() {
    // The page's own flag is toggled rather than reading the box's state.
    selectAll_ = !selectAll_;
    ReportTree model = ReadTree();
    SetAllChecked(model, selectAll_);
    WriteChecks(model);
    checks_ = std::move(model);
    CheckDlgButton(hwnd_, IDC_REPORT_SELECT_ALL, selectAll_ ? BST_CHECKED : BST_UNCHECKED);
    // Delete and Compare follow only a select-all: clearing it disables both, while selecting all
    // enables Compare only when exactly two reports end up checked.
    EnableButton(IDC_REPORT_DELETE, selectAll_ && SummarizeChecks(checks_).any);
    EnableButton(IDC_REPORT_COMPARE, selectAll_ && SummarizeChecks(checks_).count == 2);
}

// Unticks only the select-all box; the tree's checks stay as they are.
void CReportDlg::ClearSelectAll() {
    selectAll_ = false;
    CheckDlgButton(hwnd_, IDC_REPORT_SELECT_ALL, BST_UNCHECKED);
}

// ---- Showing reports ----

void CReportDlg::ShowReport(const std::wstring &path) {
    // The report is copied to where the pages read it before the view is pointed at it.
    CopyReportForPages(path, ReportCopyPath());
    currentReport_ = path;
    EnableButton(IDC_REPORT_DETAILS, true);
    if (html_) {
        html_->SetReport(path);
        html_->Navigate(kSummaryPage);
    }
}

// Reads the history again rather than the loaded lists. Without a report view or a latest path,
// nothing changes.
void CReportDlg::ShowLatestReport() {
    History history = ReadHistory();
    std::wstring path = LatestReportPath(history);
    if (!html_ || path.empty()) return;
    CopyReportForPages(path, ReportCopyPath());
    currentReport_ = path;
    html_->SetReport(path);
    // The node is selected quietly, so OnNotify does not run ShowReport and copy and navigate a
    // second time.
    if (HTREEITEM item = FindReportNode(path)) {
        quietSelection_ = true;
        TreeView_SelectItem(Tree(), item);
        quietSelection_ = false;
    }
    html_->Navigate(kSummaryPage);
    EnableButton(IDC_REPORT_DETAILS, true);
}

// ---- Deleting ----

void CReportDlg::DeleteCheckedReports() {
    // Returns when nothing is checked or a confirmation is already open, for example on a second
    // click while the question is up.
    if (!SummarizeChecks(ReadTree()).any) return;
    if (gIsDeleteConfirmOpen) return;
    bool yes = false;
    {
        // This flag is held only while the question is open.
        BusyFlag asking(gIsDeleteConfirmOpen);
        yes = CDelReportConfirmDlg::Ask(hwnd_);
    }
    if (!yes) return;

    // Every control that could start another action stays disabled until DeletionFinished.
    SetBusy(true, L"DeleteingReport");
    EnableWindow(Tree(), FALSE);
    EnableWindow(GetDlgItem(hwnd_, IDC_REPORT_SELECT_ALL), FALSE);
    EnableButton(IDC_REPORT_DELETE, false);
    EnableButton(IDC_REPORT_COMPARE, false);
    EnableButton(IDC_REPORT_SHOW_LATEST, false);
    EnableButton(IDC_REPORT_DETAILS, false);
    BusyFlag deleting(gIsDeletingReports);

    // Read again: a list load may have refilled the tree while the question was open.
    ReportTree model = ReadTree();
    // The nodes leave the tree at once; the files are removed afterwards, by the thread or here.
    DeletionPlan plan = TakeCheckedReports(model, currentReport_);
    quietSelection_ = true;
    for (uintptr_t tag : plan.removedTags) TreeView_DeleteItem(Tree(), reinterpret_cast<HTREEITEM>(tag));
    quietSelection_ = false;
    // These two flags carry the outcome to DeletionFinished, which may run later on the page's
    // thread.
    deletionRemovedAny_ = !plan.paths.empty();
    deletionRemovedCurrent_ = plan.currentDeleted;

    // The flag goes with the job. If the job cannot be made or the thread cannot start, the flag
    // is taken back, the files are deleted here, and DeletionFinished is called directly.
    auto *job = new (std::nothrow) DeleteJob{hwnd_, plan.paths, std::move(deleting)};
    if (!job || !StartModuleThread(&CReportDlg::DeleteThread, job, L"report deletion")) {
        WriteLogF(L"Cannot start the report deletion thread (error %lu); deleting here.", GetLastError());
        if (job) deleting = std::move(job->deleting);
        delete job;
        DeleteReports(plan.paths);
        DeletionFinished();
    }
}

// The job, its paths and its flag are freed when the thread returns.
DWORD CReportDlg::DeleteThread(void *param) {
    std::unique_ptr<DeleteJob> job(static_cast<DeleteJob *>(param));
    DeleteReports(job->paths);
    Sleep(1000);
    // Sent, so the page has taken the result before the flag is cleared here; a page that is
    // gone by now cannot leave the flag set.
    SendMessageW(job->page, kMsgReportsDeleted, 0, 0);
    return 0;
}

// Runs on the page's thread, whether the deletion ran on the worker or here. When the shown report
// was deleted, the selection and the view are emptied; when anything was removed, every remaining
// box is cleared.
void CReportDlg::DeletionFinished() {
    HWND tree = Tree();
    if (deletionRemovedAny_) {
        if (deletionRemovedCurrent_) {
            quietSelection_ = true;
            TreeView_SelectItem(tree, nullptr);
            quietSelection_ = false;
            currentReport_.clear();
            if (html_) {
                html_->SetReport(L"");
                html_->Navigate(kNoSelectionPage);
            }
        }
        ReportTree model = ReadTree();
        SetAllChecked(model, false);
        WriteChecks(model);
    }
    // Show latest and select-all come back only if nodes remain.
    bool hasNodes = TreeView_GetCount(tree) > 0;
    EnableButton(IDC_REPORT_DELETE, false);
    EnableButton(IDC_REPORT_COMPARE, false);
    EnableButton(IDC_REPORT_SHOW_LATEST, hasNodes);
    // The shown report is still there when it was not among the deleted ones.
    EnableButton(IDC_REPORT_DETAILS, !currentReport_.empty());
    selectAll_ = false;
    CheckDlgButton(hwnd_, IDC_REPORT_SELECT_ALL, BST_UNCHECKED);
    SetBusy(false, nullptr);
    EnableWindow(tree, TRUE);
    EnableWindow(GetDlgItem(hwnd_, IDC_REPORT_SELECT_ALL), hasNodes);
    // checks_ is taken after the boxes are cleared, so the next change is compared against them.
    checks_ = ReadTree();
    deletionRemovedAny_ = deletionRemovedCurrent_ = false;
}

// ---- Details and repairs ----

void CReportDlg::OpenDetails() {
    // The main window is hidden first and shown again on every path that opens no full-report
    // window.
    HWND main = MainWindow();
    if (main) ShowWindow(main, SW_HIDE);
    // An open full-report window, or a check in progress, makes the page refuse with a message
    // box.
    if (gFullReportDlg || gIsChecking) {
        if (main) ShowWindow(main, SW_SHOW);
        ShowMessageBox(hwnd_, UiText(L"CheckingNoLookReport").c_str(), UiText(L"Hit").c_str(),
                       MB_OK | MB_ICONINFORMATION);
    } else {
        full_ = std::make_unique<CFullReportHtmlDlg>(
            hwnd_, [this](const std::wstring &command) { return StartRepairFromPage(command); });
        // If Open fails, the object is dropped and the main window comes back.
        if (full_->Open()) {
            if (full_->View()) full_->View()->SetReport(currentReport_);
            detailsShown_ = true;
        } else {
            full_.reset();
            if (main) ShowWindow(main, SW_SHOW);
        }
    }
    // Every opening starts a watcher of its own; the page stops them all when it goes.
    auto watcher = std::make_unique<CRepairWatcher>();
    // A watcher is kept only when it starts, and one is started even when the request above was
    // refused.
    if (watcher->Start(hwnd_)) watchers_.push_back(std::move(watcher));
}

// When the closed window's report was repaired, the list is reloaded with that report as the shown
// one. In every case the latest report is shown afterwards.
void CReportDlg::FullReportClosed(bool repaired) {
    WriteLog(L"Begin to close the Full report dlg.");
    // The window is gone by now: the message is posted just before it destroys itself.
    if (full_ && !IsWindow(full_->Hwnd())) full_.reset();
    if (HWND main = MainWindow()) {
        ShowWindow(main, SW_SHOW);
        // The main window is shown and asked, by a posted message, to bring this page forward.
        PostMessageW(main, kMsgFocusReportPage, 0, 0);
    }
    if (repaired) {
        WriteLogF(L"Begin to Insert the Stuff into the tree ctrl.(file = %s)", currentReport_.c_str());
        LoadList(currentReport_);
        WriteLogF(L"End to Insert the Stuff into the tree ctrl.(file = %s)", currentReport_.c_str());
    }
    detailsShown_ = false;
    WriteLog(L"Show the last report.");
    ShowLatestReport();
    WriteLog(L"End to close the Full report dlg.");
}

// Each code goes through NextRepairStatus with the current repairing_ state, which decides whether
// a repair begins, ends or only updates its text.
void CReportDlg::RepairStatus(WPARAM code, LPARAM lParam) {
    if (code == kRepairStatusStart)
        WriteLog(L"[CReportDlg::OnUpdateRepairStatus] - received a \"repair start\" message.");
    if (code == kRepairStatusEnd) WriteLog(L"[CReportDlg::OnUpdateRepairStatus] - received a \"repair end\" message.");
    // The atom is taken even when no window shows the text, so none is left behind.
    std::wstring text = code == kRepairStatusText ? TakeRepairStatusText(lParam) : std::wstring();
    RepairStatusStep step = NextRepairStatus(repairing_, code);
    repairing_ = step.repairing;
    if (step.begin) {
        SetBusy(true, L"Repairing");
        if (html_) html_->EnableView(false);
        if (gFullReportDlg) gFullReportDlg->RepairStarted();
    }
    if (step.end) {
        SetBusy(false, nullptr);
        if (html_) {
            html_->EnableView(true);
            html_->Navigate(kSummaryPage);
        }
        // An end counts as finished unless lParam is kRepairEndedUnfinished. An unfinished end
        // shows the busy text again with its own message after SetBusy has hidden it.
        const bool finished = lParam != kRepairEndedUnfinished;
        if (gFullReportDlg) gFullReportDlg->RepairEnded(finished);
        if (!finished) {
            SetDlgItemTextW(hwnd_, IDC_REPORT_BUSY_TEXT, UiText(L"RepairUnfinished").c_str());
            ShowWindow(GetDlgItem(hwnd_, IDC_REPORT_BUSY_TEXT), SW_SHOW);
        }
    }
    // The status text is shown only in an open full-report window.
    if (step.text && gFullReportDlg) gFullReportDlg->SetStatusText(text);
}

// ---- Messages ----

bool CReportDlg::OnCommand(WORD id, WORD code, HWND) {
    // Each button acts only on BN_CLICKED, but its other notifications are still reported as
    // handled.
    switch (id) {
        case IDC_REPORT_DELETE:
            if (code == BN_CLICKED) DeleteCheckedReports();
            return true;
        case IDC_REPORT_SHOW_LATEST:
            if (code == BN_CLICKED) ShowLatestReport();
            return true;
        case IDC_REPORT_DETAILS:
            if (code == BN_CLICKED) OpenDetails();
            return true;
        case IDC_REPORT_COMPARE:
            if (code == BN_CLICKED) CompareChecked();
            return true;
        case IDC_REPORT_SELECT_ALL:
            if (code == BN_CLICKED) SelectAllClicked();
            return true;
        case IDOK:
        case IDCANCEL:
            return true;  // Enter and Escape do not end a page
        default:
            return false;
    }
}

bool CReportDlg::OnNotify(NMHDR *hdr, LRESULT &result) {
    // Only the tree's notifications are looked at, and all of them return false so the default
    // handling still runs.
    if (!hdr || hdr->idFrom != IDC_REPORT_TREE) return false;
    switch (hdr->code) {
        case TVN_SELCHANGEDW: {
            if (quietSelection_) return false;
            auto *nm = reinterpret_cast<NMTREEVIEWW *>(hdr);
            HTREEITEM item = nm->itemNew.hItem;
            // Only a node without children whose entry has a file opens a report; days and empty
            // days do nothing.
            if (item && !TreeView_GetChild(Tree(), item))
                if (const HistoryEntry *e = EntryOf(Tree(), item); e && !e->file.empty())
                    ShowReport(std::wstring(e->file));
            return false;
        }
        case NM_CLICK:
            // Posted, not handled here: NM_CLICK arrives before the control toggles the box, and
            // the posted message is read after the toggle, as CheckBoxChanged expects. Every click
            // is posted, whether on a box or not.
            PostMessageW(hwnd_, kMsgCheckChanged, 0, 0);
            return false;
        case TVN_KEYDOWN:
            // The space key toggles the focused node's box, so it is handled the same way as a
            // click.
            if (reinterpret_cast<NMTVKEYDOWN *>(hdr)->wVKey == VK_SPACE) PostMessageW(hwnd_, kMsgCheckChanged, 0, 0);
            return false;
        default:
            return false;
    }
}

bool CReportDlg::OnTimer(UINT_PTR id) {
    if (id != kSelectionTimer) return false;
    // The timer fires once: it is killed before the update.
    KillTimer(hwnd_, kSelectionTimer);
    UpdateSelectionControls();
    return true;
}

bool CReportDlg::OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) {
    switch (msg) {
        case kMsgListLoaded:
            // lParam points at LoadThread's local result, which is valid only while that thread
            // waits in SendMessage.
            if (lParam) ListLoaded(*reinterpret_cast<LoadResult *>(lParam));
            return true;
        case kMsgCheckChanged:
            CheckBoxChanged(nullptr);
            return true;
        case kMsgReportRepairStatus:
            RepairStatus(wParam, lParam);
            return true;
        case kMsgFullReportClosed:
            // A non-zero wParam means the closed window's report was repaired.
            FullReportClosed(wParam != 0);
            return true;
        case kMsgReportsDeleted:
            DeletionFinished();
            return true;
        default:
            return false;
    }
}

// The order matters: the watchers and windows go first, then the tree's nodes, and only then the
// lists those nodes point into. quietSelection_ stays set, so removing the nodes opens nothing.
void CReportDlg::OnDestroy() {
    KillTimer(hwnd_, kSelectionTimer);
    for (auto &w : watchers_) w->Stop();
    watchers_.clear();
    full_.reset();
    html_.reset();
    busy_.StopMoving();
    // The tree's nodes point into the lists; the control goes with the page, the lists after it.
    quietSelection_ = true;
    TreeView_DeleteAllItems(Tree());
    FreeTreeCheckBoxImages(Tree());
    m_pReportCatalogLink = HistoryGroups();
    m_pReportInfoFileLink = History();
}

}  // namespace snvo::ui
