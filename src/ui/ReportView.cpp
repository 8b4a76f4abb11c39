/*
 * Shows one report in a native dialog: a message, a summary painted with a bar for each category,
 * or the full report as a virtual list with tick boxes. The log text in BrowserEngineAvailable
 * says this view is used when the browser engine's document object cannot be created. ShowReport
 * raises a generation counter and reads the report on a worker thread, which posts the LoadJob
 * back. ModelLoaded drops any job whose generation is stale, then stores the model and a fresh
 * view state, and Refill derives rows_ from both. The list fetches each row's texts and box
 * through LVN_GETDISPINFOW, so model_, state_ and rows_ must change together, followed by Refill
 * or a repaint.
 */
#include "ui/ReportView.h"

#include "base/Files.h"
#include "base/Log.h"
#include "base/Threads.h"
#include "base/UiStrings.h"
#include "report/KeepList.h"
#include "report/ReportCompare.h"
#include "report/ReportText.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/Skin.h"
#include "ui/resource.h"

#include <ole2.h>
#include <windowsx.h>

#include <algorithm>
#include <new>

namespace snvo::ui {

namespace {

// The document object of the browser engine; the import libraries here do not carry it.
const CLSID kClsidHtmlDocument = {0x25336920, 0x03F9, 0x11cf, {0x8F, 0xD0, 0x00, 0xAA, 0x00, 0x68, 0x6F, 0x13}};

// Ids of the four child controls made in OnInitDialog; OnCommand and OnNotify tell the controls
// apart by these ids.
constexpr int kListId = 101;
constexpr int kSelectAllId = 102;
constexpr int kRepairId = 103;
constexpr int kStatusId = 104;
// Not a control: TrackPopupMenu returns this id when the keep entry of the record menu is chosen.
constexpr int kKeepCommand = 105;

std::wstring Text(const wchar_t *key) { return UiText(key); }
// The same lookup in the function form that the report text helpers (TextsOf, SummaryText,
// ProblemsOfText) take.
const TextLookup kText = [](const wchar_t *key) { return UiText(key); };

// A check box image pair (unticked, ticked) for the list's state images: the list draws them and
// leaves the ticking to us, so a virtual list can hold any number of boxes.
HIMAGELIST MakeStateImages(int size) {
    // Image 0 is the unticked box and image 1 the ticked one. State image indexes count from 1, so
    // OnNotify asks for 1 or 2, and 0 shows no box.
    HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 2, 0);
    if (!images) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    for (int ticked = 0; ticked < 2; ++ticked) {
        HBITMAP bmp = CreateCompatibleBitmap(screen, size, size);
        // Each box is drawn into its own bitmap on white, with the frame inset by one pixel. The
        // bitmap is selected out again before it is added to the list.
        HGDIOBJ old = SelectObject(dc, bmp);
        RECT r{0, 0, size, size};
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        InflateRect(&r, -1, -1);
        DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (ticked ? DFCS_CHECKED : 0));
        SelectObject(dc, old);
        ImageList_AddMasked(images, bmp, RGB(1, 2, 3));
        DeleteObject(bmp);
    }
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return images;
}

// Fails only when the clipboard cannot be opened or the data cannot be placed. Once
// SetClipboardData succeeds, the system owns the memory, so it is freed here only on failure. The
// terminating zero is copied too.
bool SetClipboardText(HWND owner, const std::wstring &text) {
    if (!OpenClipboard(owner)) return false;
    EmptyClipboard();
    bool ok = false;
    if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
        if (void *p = GlobalLock(mem)) {
            memcpy(p, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
            GlobalUnlock(mem);
            ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
        }
        if (!ok) GlobalFree(mem);
    }
    CloseClipboard();
    return ok;
}

}  // namespace

// A read request that goes to the reader thread and comes back with its result. It is handed over
// by raw pointer to the thread and returns to the window through PostOwned. The generation ties it
// to the ShowReport call that made it.
struct CReportView::LoadJob {
    HWND view = nullptr;
    unsigned generation = 0;
    std::wstring path;
    bool withJunk = false;
    bool ok = false;
    bool junkMissing = false;
    ReportModel model;
};

// The test runs once per process and is cached in known (-1 not yet tried, 0 no, 1 yes).
// CoUninitialize runs whenever CoInitialize succeeded, which includes S_FALSE on a thread already
// initialised, so the two calls stay balanced.
bool BrowserEngineAvailable() {
    static int known = -1;
    if (known >= 0) return known != 0;
    HRESULT init = CoInitialize(nullptr);
    IUnknown *doc = nullptr;
    HRESULT hr = CoCreateInstance(kClsidHtmlDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void **>(&doc));
    if (doc) doc->Release();
    if (SUCCEEDED(init)) CoUninitialize();
    known = SUCCEEDED(hr) ? 1 : 0;
    if (!known) WriteLogF(L"No browser engine (0x%08lX); reports use the native view.", static_cast<unsigned long>(hr));
    return known != 0;
}

// Frees the two GDI and image-list objects made in OnInitDialog.
CReportView::~CReportView() {
    if (stateImages_) ImageList_Destroy(stateImages_);
    if (boldFont_) DeleteObject(boldFont_);
}

// A failed dialog creation is logged with the system error and returns false. On success the view
// is placed at rect and shown.
bool CReportView::Create(HWND parent, const RECT &rect, RepairRequestHandler onRepair) {
    onRepair_ = std::move(onRepair);
    if (!CreateModeless(IDD_REPORT_HTML_VIEW, parent)) {
        WriteLogF(L"Cannot create the native report view (error %lu).", GetLastError());
        return false;
    }
    MoveTo(rect);
    ShowWindow(hwnd_, SW_SHOW);
    return true;
}

// Turns design pixels at 96 dpi into screen pixels: at 144 dpi, Scale(24) = 36.
int CReportView::Scale(int px) const { return MulDiv(px, dpi_, 96); }

BOOL CReportView::OnInitDialog() {
    HDC dc = GetDC(hwnd_);
    // The dpi never goes below 96, so Scale never shrinks a design size.
    dpi_ = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(hwnd_, dc);
    if (dpi_ < 96) dpi_ = 96;
    HFONT font = SharedUiFont();
    if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW lf{};
    // The bold font is a copy of the UI font with only its weight changed. Custom draw uses it for
    // category rows and the summary uses it for the totals.
    if (GetObjectW(font, sizeof(lf), &lf)) {
        lf.lfWeight = FW_BOLD;
        boldFont_ = CreateFontIndirectW(&lf);
    }
    HINSTANCE inst = ResourceInstance();
    // LVS_OWNERDATA makes the list hold only a row count. Every text and state comes from
    // LVN_GETDISPINFOW answered out of rows_.
    list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                            WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS, 0, 0, 10, 10, hwnd_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), inst, nullptr);
    selectAll_ =
        CreateWindowExW(0, L"BUTTON", Text(L"ReportSelectAll").c_str(), WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0,
                        10, 10, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSelectAllId)), inst, nullptr);
    repairButton_ =
        CreateWindowExW(0, L"BUTTON", Text(L"ReportRepairSelected").c_str(), WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0,
                        0, 10, 10, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRepairId)), inst, nullptr);
    status_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, 0, 0, 10, 10, hwnd_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusId)), inst, nullptr);
    // A child that failed to be created has a null handle and is skipped.
    for (HWND h : {list_, selectAll_, repairButton_, status_})
        if (h) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (list_) {
        ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
        struct Column {
            const wchar_t *key;
            int width;
        } columns[] = {{L"ReportColName", 230}, {L"ReportColMark", 90}, {L"ReportColDetails", 600}};
        for (int i = 0; i < 3; ++i) {
            std::wstring title = Text(columns[i].key);
            LVCOLUMNW col{};
            col.mask = LVCF_TEXT | LVCF_WIDTH;
            col.pszText = title.data();
            col.cx = Scale(columns[i].width);
            ListView_InsertColumn(list_, i, &col);
        }
        stateImages_ = MakeStateImages(Scale(14));
        if (stateImages_) ListView_SetImageList(list_, stateImages_, LVSIL_STATE);
        // With the state image mask in the callback mask, the list asks for each row's box through
        // LVIF_STATE, so ticks live only in state_.
        ListView_SetCallbackMask(list_, LVIS_STATEIMAGEMASK);
    }
    return TRUE;
}

void CReportView::MoveTo(const RECT &rect) {
    if (hwnd_) MoveWindow(hwnd_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

// Only the full report keeps a band of 74 design pixels at the top for the summary lines. In the
// other modes the summary is painted over the whole client area.
int CReportView::SummaryHeight() const {
    if (mode_ == ReportViewMode::Full) return Scale(74);
    return 0;
}

// Places one row under the summary band, holding the select-all box, the repair button and the
// status text, with the list below it. At 96 dpi the status text starts at 6 + 220 + 150 + 12 =
// 388 and the list at 74 + 24 + 6 = 104. Widths and heights are clamped at zero in a small window.
void CReportView::Layout() {
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    const bool full = mode_ == ReportViewMode::Full && loaded_;
    const int pad = Scale(6), rowH = Scale(24);
    int top = SummaryHeight();
    int x = pad;
    const int boxW = Scale(220), buttonW = Scale(150);
    MoveWindow(selectAll_, x, top, boxW, rowH, TRUE);
    MoveWindow(repairButton_, x + boxW + pad, top, buttonW, rowH, TRUE);
    int statusX = x + boxW + buttonW + 2 * pad;
    MoveWindow(status_, statusX, top, std::max(0, static_cast<int>(rc.right) - statusX - pad), rowH, TRUE);
    int listTop = top + rowH + pad;
    MoveWindow(list_, 0, listTop, rc.right, std::max(0, static_cast<int>(rc.bottom) - listTop), TRUE);
    // The controls are shown only for a loaded full report. While a report loads, or for a message
    // or summary, only the painted text shows.
    const int show = full ? SW_SHOW : SW_HIDE;
    for (HWND h : {list_, selectAll_, repairButton_, status_}) ShowWindow(h, show);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void CReportView::ShowMessage(const std::wstring &text) {
    // Raising the generation makes ModelLoaded drop any read still running.
    ++generation_;
    mode_ = ReportViewMode::Message;
    message_ = text;
    loaded_ = false;
    model_ = ReportModel();
    rows_.clear();
    // rows_ is cleared and the list count set to zero together, so the list never asks for a row
    // that no longer exists.
    if (list_) ListView_SetItemCountEx(list_, 0, 0);
    Layout();
}

void CReportView::ShowReport(ReportViewMode mode, const std::wstring &reportPath) {
    // A Message request or an empty path shows the current message again and starts no read.
    if (mode == ReportViewMode::Message || reportPath.empty()) {
        ShowMessage(message_);
        return;
    }
    // ShowMessage sets the mode to Message and raises the generation. The requested mode is set
    // only after it, and the job takes the new generation.
    ShowMessage(Text(L"ReportLoading"));
    mode_ = mode;
    path_ = reportPath;
    auto *job = new (std::nothrow) LoadJob;
    // If the allocation fails, the view stays on the loading text.
    if (!job) return;
    job->view = hwnd_;
    job->generation = generation_;
    job->path = reportPath;
    // Only the full report reads the junk records. The summary mode reads just the summary part.
    job->withJunk = mode == ReportViewMode::Full;
    if (!StartModuleThread(&CReportView::LoadThread, job, L"native report view")) {
        WriteLogF(L"Cannot start the report reader (error %lu); reading here.", GetLastError());
        // The read then runs on the window's thread, but its result still arrives as a posted
        // message.
        LoadThread(job);  // posts to us and hands the job over
    }
}

DWORD CReportView::LoadThread(void *param) {
    // The thread owns the job from here until PostOwned hands it back to the window.
    std::unique_ptr<LoadJob> job(static_cast<LoadJob *>(param));
    job->ok = job->withJunk ? ReadReportModel(job->path, job->model) : ReadReportSummary(job->path, job->model);
    // The full report of the newest run shows what came since the run before it.
    if (job->ok && job->withJunk)
        MarkNewRecords(job->model, NewSinceLastRun(job->model.orifile.empty() ? job->path : job->model.orifile));
    if (job->ok && job->withJunk)
        for (ReportCategory &cat : job->model.categories)
            for (ReportCheck &check : cat.checks)
                if (!check.junkReport.empty() && !ReadJunkRecords(FolderOf(job->path), check)) job->junkMissing = true;
    // The handle is read before the move, because job is empty afterwards.
    HWND view = job->view;
    PostOwned(view, kMsgModelLoaded, std::move(job));
    return 0;
}

void CReportView::ModelLoaded(LoadJob &job) {
    if (job.generation != generation_) return;  // a newer request replaced this one
    // A failed read leaves the failure text in Message mode, which keeps the list controls hidden.
    if (!job.ok) {
        const ReportViewMode mode = mode_;
        ShowMessage(Text(L"ReportLoadFailed"));
        mode_ = mode == ReportViewMode::Full ? ReportViewMode::Message : ReportViewMode::Message;
        return;
    }
    model_ = std::move(job.model);
    state_ = InitialViewState(model_);
    // junkMissing only says that some read failed. The Missing mark goes on every check that names
    // a junk report and ended up with no records.
    if (job.junkMissing)
        for (size_t c = 0; c < model_.categories.size(); ++c)
            for (size_t k = 0; k < model_.categories[c].checks.size(); ++k)
                if (!model_.categories[c].checks[k].junkReport.empty() &&
                    model_.categories[c].checks[k].records.empty())
                    state_.junk[c][k] = JunkList::Missing;
    loaded_ = true;
    // The select-all box and the repair button work only when some item is repairable. The box
    // starts unticked because the view state is new.
    bool repairable = AnyRepairable(model_);
    EnableWindow(selectAll_, repairable);
    EnableWindow(repairButton_, repairable);
    SendMessageW(selectAll_, BM_SETCHECK, BST_UNCHECKED, 0);
    SetWindowTextW(status_, L"");
    Layout();
    // Row 0 is selected and focused.
    Refill(0);
}

// keepRow is selected and focused when it is a valid row; -1 selects none. LVSICF_NOSCROLL keeps
// the scroll position while the count changes.
void CReportView::Refill(int keepRow) {
    rows_ = BuildRows(model_, state_);
    if (!list_) return;
    ListView_SetItemCountEx(list_, static_cast<int>(rows_.size()), LVSICF_NOSCROLL);
    if (keepRow >= 0 && keepRow < static_cast<int>(rows_.size())) {
        ListView_SetItemState(list_, keepRow, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    }
    InvalidateRect(list_, nullptr, FALSE);
}

// Returns the first row whose name or details contain text, matching case, or -1. It builds the
// texts of every row it passes.
int CReportView::FindRow(const std::wstring &text) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        RowTexts t = TextsOf(model_, state_, rows_[i], kText);
        if (t.name.find(text) != std::wstring::npos || t.details.find(text) != std::wstring::npos)
            return static_cast<int>(i);
    }
    return -1;
}

// The clipboard form of a row: two spaces of indent per level, then name, mark and details
// separated by tabs. Out of range gives an empty text.
std::wstring CReportView::RowText(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return L"";
    RowTexts t = TextsOf(model_, state_, rows_[row], kText);
    return std::wstring(t.level * 2, L' ') + t.name + L"\t" + t.mark + L"\t" + t.details;
}

void CReportView::ToggleRow(int row) {
    // Ticking works only in the full report and only on rows that have a box.
    if (row < 0 || row >= static_cast<int>(rows_.size()) || mode_ != ReportViewMode::Full) return;
    if (!RowHasBox(model_, rows_[row])) return;
    SetRowTicked(model_, state_, rows_[row], !RowTicked(model_, state_, rows_[row]));
    UpdateSelectAll();
    InvalidateRect(list_, nullptr, FALSE);
}

// An lParam of -1 means the menu key or Shift+F10, and the menu then opens under the focused row's
// label. Otherwise the clicked row is found by hit test. The menu is offered only for record rows
// of the full report; with no row it does not open.
void CReportView::RecordMenu(LPARAM screenPoint) {
    int row = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    POINT at{GET_X_LPARAM(screenPoint), GET_Y_LPARAM(screenPoint)};
    if (screenPoint == static_cast<LPARAM>(-1)) {
        // From the keyboard: the menu opens at the focused row.
        RECT r{};
        ListView_GetItemRect(list_, row, &r, LVIR_LABEL);
        at = POINT{r.left, r.bottom};
        ClientToScreen(list_, &at);
    } else {
        LVHITTESTINFO hit{};
        hit.pt = at;
        ScreenToClient(list_, &hit.pt);
        row = ListView_HitTest(list_, &hit);
    }
    if (mode_ != ReportViewMode::Full || row < 0 || row >= static_cast<int>(rows_.size())) return;
    const ViewRow &r = rows_[row];
    if (r.kind != RowKind::Record) return;
    const ReportCheck &check = model_.categories[r.category].checks[r.check];
    const ReportRecord &record = check.records[r.index];
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    // The keep entry is greyed when the record is already kept or has no keep text.
    const bool can = !(record.flags & kRecordKept) && !KeepTextOf(check, record).empty();
    AppendMenuW(menu, MF_STRING | (can ? 0 : MF_GRAYED), kKeepCommand, Text(L"ReportKeepRecord").c_str());
    // TPM_RETURNCMD returns the chosen id here instead of sending WM_COMMAND, and 0 means nothing
    // was chosen.
    int chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd_, nullptr);
    DestroyMenu(menu);
    if (chosen == kKeepCommand) KeepRow(row);
}

void CReportView::KeepRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size()) || rows_[row].kind != RowKind::Record) return;
    const ViewRow r = rows_[row];
    ReportCheck &check = model_.categories[r.category].checks[r.check];
    ReportRecord &record = check.records[r.index];
    std::wstring text = KeepTextOf(check, record);
    if (text.empty() || (record.flags & kRecordKept)) return;
    // The list file is loaded, extended and saved. When the load fails, nothing is saved, so a
    // file that could not be read is not replaced by a list holding only this entry.
    KeepList list;
    bool saved = list.Load(KeepList::DefaultPath());
    if (saved) {
        list.Add(check.id, text);
        saved = list.Save(KeepList::DefaultPath());
    }
    if (!saved) {
        SetWindowTextW(status_, Text(L"ReportKeepFailed").c_str());
        return;
    }
    // A kept problem record no longer counts among its check's problems, and the guard keeps the
    // count from going below zero.
    if (record.problem && check.problems > 0) --check.problems;
    MarkKept(record);
    // A kept record loses its tick, so a later repair command leaves it out.
    state_.checks[r.category][r.check].ticked[r.index] = 0;
    SetWindowTextW(status_, FormatUiW(Text(L"ReportKeptDone"), text.c_str()).c_str());
    UpdateSelectAll();
    InvalidateRect(list_, nullptr, FALSE);
}

// open is -1 to toggle, 0 to close and 1 to open. On a fact, record or message row only closing
// works, and it acts on the nearest check row above. For example, Left on record row 7 under check
// row 4 closes row 4 and selects it. Other kinds of row are ignored.
void CReportView::ToggleOpen(int row, int open) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    ViewRow r = rows_[row];
    if (r.kind == RowKind::Fact || r.kind == RowKind::Record || r.kind == RowKind::Message) {
        if (open != 0) return;  // a child row closes its check
        for (int i = row; i >= 0; --i)
            if (rows_[i].kind == RowKind::Check) {
                row = i;
                r = rows_[i];
                break;
            }
    }
    if (r.kind != RowKind::Check) return;
    bool &isOpen = state_.checks[r.category][r.check].open;
    bool next = open < 0 ? !isOpen : open != 0;
    if (next == isOpen) return;
    isOpen = next;
    // Row numbers shift after the rebuild, so every old selection is cleared before Refill selects
    // the check row.
    for (int i = 0; i < ListView_GetItemCount(list_); ++i) ListView_SetItemState(list_, i, 0, LVIS_SELECTED);
    Refill(row);
    ListView_EnsureVisible(list_, row, FALSE);
}

void CReportView::UpdateSelectAll() {
    SendMessageW(selectAll_, BM_SETCHECK, AllTicked(model_, state_) ? BST_CHECKED : BST_UNCHECKED, 0);
}

// An auto check box has already flipped itself before BN_CLICKED arrives, so its new state is read
// and applied to every item.
void CReportView::SelectAllClicked() {
    bool ticked = SendMessageW(selectAll_, BM_GETCHECK, 0, 0) == BST_CHECKED;
    SetAllTicked(model_, state_, ticked);
    InvalidateRect(list_, nullptr, FALSE);
}

void CReportView::RepairClicked() {
    // lastCommand_ keeps the latest command, even an empty one.
    std::wstring command = BuildRepairCommand(TickedSelections(model_, state_));
    lastCommand_ = command;
    if (command.empty()) {
        SetWindowTextW(status_, Text(L"ReportNoneSelected").c_str());
        return;
    }
    bool started = false;
    // A missing handler counts as not started, and an exception from the handler is caught so that
    // none leaves the window procedure.
    try {
        started = onRepair_ && onRepair_(command);
    } catch (...) {
        started = false;
    }
    if (!started) {
        SetWindowTextW(status_, Text(L"ReportRepairNotStarted").c_str());
        return;
    }
    // The repair button is disabled only when the repair really started.
    EnableWindow(repairButton_, FALSE);
    SetWindowTextW(status_, Text(L"ReportRepairStarted").c_str());
}

void CReportView::CopySelection() {
    // With no row selected, Ctrl+C copies the summary instead. Selected rows go out in list order,
    // each ending in CRLF.
    if (ListView_GetSelectedCount(list_) == 0) return CopySummary();
    std::wstring text;
    for (int i = ListView_GetNextItem(list_, -1, LVNI_SELECTED); i >= 0;
         i = ListView_GetNextItem(list_, i, LVNI_SELECTED))
        text += RowText(i) + L"\r\n";
    if (!text.empty()) SetClipboardText(hwnd_, text);
}

void CReportView::CopySummary() {
    if (loaded_) SetClipboardText(hwnd_, SummaryText(model_, kText));
}

// Only clicks on the two buttons act. Everything else goes back to the dialog base, except IDOK
// and IDCANCEL.
bool CReportView::OnCommand(WORD id, WORD code, HWND) {
    if (id == kSelectAllId && code == BN_CLICKED) {
        SelectAllClicked();
        return true;
    }
    if (id == kRepairId && code == BN_CLICKED) {
        RepairClicked();
        return true;
    }
    return id == IDOK || id == IDCANCEL;  // Enter and Escape inside a view must not end it
}

bool CReportView::OnNotify(NMHDR *hdr, LRESULT &result) {
    // Only the list's notifications are handled here.
    if (!hdr || hdr->hwndFrom != list_) return false;
    switch (hdr->code) {
        case LVN_GETDISPINFOW: {
            auto *info = reinterpret_cast<NMLVDISPINFOW *>(hdr);
            LVITEMW &item = info->item;
            // An index outside rows_ is answered without filling anything in.
            if (item.iItem < 0 || item.iItem >= static_cast<int>(rows_.size())) return true;
            const ViewRow &row = rows_[item.iItem];
            if (item.mask & LVIF_TEXT) {
                RowTexts t = TextsOf(model_, state_, row, kText);
                std::wstring s;
                if (item.iSubItem == 0) {
                    // The first column indents three spaces per level and puts "- " before an open
                    // check and "+ " before a closed one.
                    s.assign(static_cast<size_t>(t.level) * 3, L' ');
                    if (row.kind == RowKind::Check) s += state_.checks[row.category][row.check].open ? L"- " : L"+ ";
                    s += t.name;
                } else {
                    s = item.iSubItem == 1 ? t.mark : t.details;
                }
                // The text is cut to the list's buffer size, cchTextMax.
                if (item.pszText && item.cchTextMax > 0) lstrcpynW(item.pszText, s.c_str(), item.cchTextMax);
            }
            if (item.mask & LVIF_STATE) {
                item.stateMask |= LVIS_STATEIMAGEMASK;
                UINT image = 0;
                // Image 0 shows no box, 1 the unticked box and 2 the ticked one. Boxes appear only
                // in the full report.
                if (mode_ == ReportViewMode::Full && RowHasBox(model_, row))
                    image = RowTicked(model_, state_, row) ? 2 : 1;
                item.state = (item.state & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(image);
            }
            return true;
        }
        case NM_CUSTOMDRAW: {
            auto *cd = reinterpret_cast<NMLVCUSTOMDRAW *>(hdr);
            // At prepaint the list is asked to send one notification for each item.
            if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
                result = CDRF_NOTIFYITEMDRAW;
                return true;
            }
            if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
                size_t i = cd->nmcd.dwItemSpec;
                result = CDRF_DODEFAULT;
                if (i >= rows_.size()) return true;
                const ViewRow &row = rows_[i];
                bool problem = false;
                if (row.kind == RowKind::Record) {
                    const ReportRecord &r = model_.categories[row.category].checks[row.check].records[row.index];
                    // A record counts as a problem until it is fixed. A check counts as one while
                    // its problem count is above zero, and such rows are drawn in red.
                    problem = r.problem && !r.fixed;
                } else if (row.kind == RowKind::Check) {
                    problem = model_.categories[row.category].checks[row.check].problems > 0;
                }
                if (problem) cd->clrText = RGB(0xC0, 0x1C, 0x1C);
                if (row.kind == RowKind::Category && boldFont_) {
                    SelectObject(cd->nmcd.hdc, boldFont_);
                    // CDRF_NEWFONT tells the list that a font was selected for this item.
                    result = CDRF_NEWFONT;
                }
            }
            return true;
        }
        case NM_CLICK: {
            auto *act = reinterpret_cast<NMITEMACTIVATE *>(hdr);
            LVHITTESTINFO hit{};
            hit.pt = act->ptAction;
            int row = ListView_SubItemHitTest(list_, &hit);
            // Only a click on the box itself toggles the tick; a click elsewhere on the row just
            // selects it.
            if (row >= 0 && (hit.flags & LVHT_ONITEMSTATEICON)) ToggleRow(row);
            return true;
        }
        case NM_DBLCLK: {
            auto *act = reinterpret_cast<NMITEMACTIVATE *>(hdr);
            // A double click on empty space gives -1, which ToggleOpen rejects.
            ToggleOpen(act->iItem, -1);
            return true;
        }
        case NM_RETURN:
            ToggleOpen(ListView_GetNextItem(list_, -1, LVNI_FOCUSED), -1);
            return true;
        case LVN_KEYDOWN: {
            auto *key = reinterpret_cast<NMLVKEYDOWN *>(hdr);
            int focused = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
            // Space ticks, Right opens, Left closes (also from a child row), Ctrl+C copies and
            // Ctrl+A selects every row, since -1 means all items.
            if (key->wVKey == VK_SPACE) ToggleRow(focused);
            if (key->wVKey == VK_RIGHT) ToggleOpen(focused, 1);
            if (key->wVKey == VK_LEFT) ToggleOpen(focused, 0);
            if (key->wVKey == 'C' && (GetKeyState(VK_CONTROL) & 0x8000)) CopySelection();
            if (key->wVKey == 'A' && (GetKeyState(VK_CONTROL) & 0x8000))
                ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED);
            return true;
        }
        default:
            return false;
    }
}

void CReportView::PaintSummary(HDC dc, const RECT &area) {
    const int pad = Scale(8), lineH = Scale(20);
    HFONT font = SharedUiFont();
    if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    int y = area.top + pad;
    auto line = [&](const std::wstring &text, COLORREF color, HFONT f) {
        SelectObject(dc, f ? f : font);
        SetTextColor(dc, color);
        RECT r{area.left + pad, y, area.right - pad, y + lineH};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                  DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_VCENTER);
        y += lineH;
    };
    // Before a report is loaded, the message is split at line feeds, one line each, until the area
    // is full. Because pos may equal the length, a final line feed or an empty message paints one
    // empty line.
    if (!loaded_) {
        // A message may run over several lines (a comparison of two reports).
        for (size_t pos = 0; pos <= message_.size() && y < area.bottom;) {
            size_t end = message_.find(L'\n', pos);
            if (end == std::wstring::npos) end = message_.size();
            line(message_.substr(pos, end - pos), GetSysColor(COLOR_WINDOWTEXT), nullptr);
            pos = end + 1;
        }
        SelectObject(dc, oldFont);
        return;
    }
    const COLORREF normal = GetSysColor(COLOR_WINDOWTEXT), bad = RGB(0xC0, 0x1C, 0x1C), good = RGB(0x1E, 0x7B, 0x34);
    std::wstring info;
    // Empty values are left out, with four spaces between the parts that remain.
    auto part = [&](const wchar_t *key, const std::wstring &value) {
        if (value.empty()) return;
        if (!info.empty()) info += L"    ";
        info += Text(key) + L": " + value;
    };
    part(L"ReportCheckTime", model_.time);
    part(L"ReportPcName", model_.pcName);
    part(L"ReportIp", model_.ip);
    line(info, normal, nullptr);
    CategoryTotals t = ReportTotals(model_);
    std::wstring totals = Text(L"ReportItems") + L": " + std::to_wstring(t.items) + L"    " + Text(L"ReportProblems") +
                          L": " + std::to_wstring(t.err) + L"    " + Text(L"ReportOk") + L": " +
                          std::to_wstring(std::max(0, t.noerr));
    line(totals, t.err > 0 ? bad : good, boldFont_);
    if (!model_.resultMessage.empty()) line(model_.resultMessage, normal, nullptr);
    // Only the summary mode goes on to the rows for each category; the full report shows just
    // these lines in its band.
    if (mode_ != ReportViewMode::Summary) {
        SelectObject(dc, oldFont);
        return;
    }
    y += pad;
    line(Text(L"ReportPerCategory"), normal, boldFont_);
    const int nameW = Scale(110), countW = Scale(170), barH = Scale(12);
    for (const CategoryTotals &c : model_.categoryTotals) {
        RECT name{area.left + pad, y, area.left + pad + nameW, y + lineH};
        SelectObject(dc, font);
        SetTextColor(dc, normal);
        DrawTextW(dc, c.name.c_str(), -1, &name, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_VCENTER);
        int trackL = name.right + pad,
            trackR = std::max(trackL + Scale(40), static_cast<int>(area.right) - pad - countW);
        RECT track{trackL, y + (lineH - barH) / 2, trackR, y + (lineH + barH) / 2};
        HBRUSH trackBrush = CreateSolidBrush(RGB(0xE4, 0xE7, 0xEB));
        FillRect(dc, &track, trackBrush);
        DeleteObject(trackBrush);
        int share = ProblemShare(c.err, c.items);
        RECT fill = track;
        // The filled part is the problem share in percent of the track: 25 on a track 200 pixels
        // wide fills 50 pixels.
        fill.right = track.left + MulDiv(track.right - track.left, share, 100);
        HBRUSH fillBrush = CreateSolidBrush(c.err > 0 ? bad : good);
        if (share > 0) FillRect(dc, &fill, fillBrush);
        DeleteObject(fillBrush);
        std::wstring count = ProblemsOfText(c.err, c.items, kText);
        RECT countRect{trackR + pad, y, area.right - pad, y + lineH};
        DrawTextW(dc, count.c_str(), -1, &countRect,
                  DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_VCENTER);
        y += lineH;
    }
    // Each return path puts the dialog font back into the DC.
    SelectObject(dc, oldFont);
}

bool CReportView::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    RECT rc{};
    GetClientRect(hwnd_, &rc);
    // The whole background is filled here, which is why WM_ERASEBKGND reports the erase as done.
    FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
    RECT area = rc;
    // A loaded full report confines the summary to its band above the controls.
    if (mode_ == ReportViewMode::Full && loaded_) area.bottom = SummaryHeight();
    PaintSummary(dc, area);
    EndPaint(hwnd_, &ps);
    return true;
}

bool CReportView::OnAppMessage(UINT msg, WPARAM, LPARAM lParam, LRESULT &) {
    if (msg != kMsgModelLoaded) return false;
    // The job is taken back from the posted message. It is freed when this function ends, after
    // ModelLoaded has moved its model out.
    std::unique_ptr<LoadJob> job = TakePosted<LoadJob>(lParam);
    if (job) ModelLoaded(*job);
    return true;
}

INT_PTR CReportView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_SIZE:
            Layout();
            return TRUE;
        case WM_ERASEBKGND:
            return SetResult(1);
        case WM_LBUTTONDOWN:
            // A click gives the view the focus, so the summary can receive Ctrl+C.
            SetFocus(hwnd_);
            return TRUE;
        case WM_SETFOCUS:
            // The summary alone keeps the focus itself, for its copy key; the full report hands
            // it to the list as a dialog does.
            if (mode_ != ReportViewMode::Full || !loaded_) return TRUE;
            break;
        case WM_KEYDOWN:
            if (wParam == 'C' && (GetKeyState(VK_CONTROL) & 0x8000)) CopySummary();
            return TRUE;
        case WM_GETDLGCODE:
            // The dialog manager is asked to pass characters and arrow keys to the view, not to
            // use them for navigation.
            return SetResult(DLGC_WANTCHARS | DLGC_WANTARROWS);
        case WM_CONTEXTMENU:
            // A context menu on the view copies the summary. On the list it opens the record menu.
            if (reinterpret_cast<HWND>(wParam) == hwnd_) CopySummary();
            if (reinterpret_cast<HWND>(wParam) == list_) RecordMenu(lParam);
            return TRUE;
        default:
            return CDialogBase::OnMessage(msg, wParam, lParam);
    }
}

void CReportView::OnDestroy() {
    ++generation_;  // a reader still running posts to a window that is gone; its job is dropped there
    // The child windows go with the dialog, so their handles are cleared.
    list_ = selectAll_ = repairButton_ = status_ = nullptr;
}

}  // namespace snvo::ui
