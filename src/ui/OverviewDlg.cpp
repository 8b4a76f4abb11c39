/*
 * The overview page shows the statistics of the last check and the results of a quick security
 * check. OnInitDialog fills the labels and values, writes a "checking" line and starts a thread
 * that holds the quick-check busy flag until it returns. The thread loads the check module from
 * the catalog, copies its records and posts them back as kMsgQuickCheckDone. OnAppMessage then
 * rebuilds the rich text, one line per record, keeping each install link's character range in
 * links_ so that OnNotify can map a click back to a plug-in id. The start button asks the parent
 * to show the check page.
 */
#include "ui/OverviewDlg.h"

#include "engine/Catalog.h"
#include "host/Flags.h"
#include "host/HostServices.h"
#include "host/SharedRuntime.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/UiStrings.h"
#include "ui/Banner.h"
#include "ui/resource.h"
#include "base/Threads.h"
#include "base/Encoding.h"
#include "base/Win.h"
#include "ui/Images.h"
#include "ui/CheckPageLogic.h"
#include "ui/MainDlg.h"
#include "ui/Post.h"
#include "ui/Skin.h"
#include "ui/UiSeams.h"

#include <richedit.h>

#include <memory>

namespace snvo::ui {
namespace {

// Progress callback passed to HostDownloadAndInstallPlugin: the status is read as 32-bit fields,
// field 3 taken as the owner window and field 1 as a code; only codes 5 and 10 show a message, and
// the result is always 0.
int __cdecl InstallProgress(void *status) {
    if (!status) return 0;
    const auto *fields = static_cast<const int32_t *>(status);
    HWND owner = reinterpret_cast<HWND>(static_cast<intptr_t>(fields[3]));
    if (fields[1] == 5) ShowMessageBox(owner, UiText(L"DownloadFailed").c_str(), nullptr, MB_OK);
    if (fields[1] == 10) ShowMessageBox(owner, UiText(L"InstallFailed").c_str(), nullptr, MB_OK);
    return 0;
}

// Runs the security-configuration check and hands a copy of its records to the page.
void QuickCheck(HWND page) {
    // Walks every category and its items, stopping at the first item with that id inside a
    // category with that id.
    UniqueCatalog catalog(LoadPluginCatalog());
    const CheckItem *item = nullptr;
    for (const CheckCategory *c = catalog.get(); c && !item; c = c->next)
        if (std::wstring(c->id) == L"005")
            for (const CheckItem *i = c->firstItem; i && !item; i = i->next)
                if (std::wstring(i->id) == L"005001") item = i;
    // Without its module the page still hears the end, so "checking" does not stay for good.
    auto nothing = [page] { PostMessageW(page, kMsgQuickCheckDone, 1, 0); };
    // wParam 1 with no list makes OnAppMessage add the unavailable note after clearing the text.
    if (!item) return nothing();
    UniqueModule module = OpenPluginModule(PluginPath(FieldText(item->dllname)));
    auto check = ModuleFunction<SnvoCheckFn>(module, FieldText(item->funcname));
    auto release = ModuleFunction<SnvoReleaseFn>(module, FieldText(item->releasefunc));
    if (!check || !release) return nothing();
    void *records = nullptr;
    int count = 0;
    // Only the record list is used afterwards; count is not read.
    check(&records, nullptr, &count, 0);
    std::vector<QuickCheckRecord> copied = CopyQuickCheckRecords(static_cast<SNVO_SECCONFIG_RECORD *>(records));
    // An empty copy posts a null payload. The records are copied before release frees the module's
    // buffer, and the module stays loaded until this function returns.
    PostOwned(page, kMsgQuickCheckDone,
              copied.empty() ? nullptr : std::make_unique<std::vector<QuickCheckRecord>>(std::move(copied)));
    release(records);
}

// Runs on a thread of its own (StartModuleThread keeps the plug-in loaded until it returns); the
// page handed it the quick-check flag.
DWORD QuickCheckThread(void *param) {
    // Takes over the flag the page set before starting the thread, so it covers the whole run;
    // catching everything keeps an exception from leaving the thread function.
    BusyFlag quickChecking = BusyFlag::Adopt(gIsQuickChecking);
    try {
        QuickCheck(static_cast<HWND>(param));
    } catch (...) {
        WriteLog(L"Overview: the quick security check stopped on an error");
    }
    return 0;
}

}  // namespace

COverviewDlg::COverviewDlg() {
    // The template's rich text control needs its class registered before the dialog is made.
    static HMODULE richEdit = LoadLibraryW(L"riched20.dll");
    (void)richEdit;
}

COverviewDlg::~COverviewDlg() = default;

void COverviewDlg::OnDestroy() {
    // The link ranges and the white brush go with the window.
    links_.clear();
    whiteBrush_.reset();
}

BOOL COverviewDlg::OnInitDialog() {
    FitDialogFont(hwnd_, 2);
    startButton_.SubclassDlgItem(IDC_OVERVIEW_START, hwnd_);
    SetWindowTextW(startButton_.Hwnd(), UiText(L"StartChk").c_str());
    const wchar_t *labels[] = {L"PreviousChk",  L"ChkOption", L"RightOption", L"QuestionOption",
                               L"QuestionRate", L"RepairOpt", L"RepairRate",  L"LeaveQuestion"};
    // Labels sit on every second control id from IDC_OVERVIEW_LABEL_FIRST, in the order of these
    // text keys.
    for (int i = 0; i < 8; ++i) SetDlgItemTextW(hwnd_, IDC_OVERVIEW_LABEL_FIRST + 2 * i, UiText(labels[i]).c_str());
    HWND rich = Item(IDC_OVERVIEW_RICHTEXT);
    // ENM_LINK makes the control send EN_LINK to OnNotify; read-only keeps the results from being
    // edited.
    SendMessageW(rich, EM_SETEVENTMASK, 0, ENM_LINK);
    SendMessageW(rich, EM_SETREADONLY, TRUE, 0);
    SendMessageW(rich, EM_AUTOURLDETECT, TRUE, 0);
    whiteBrush_.reset(CreateSolidBrush(RGB(255, 255, 255)));

    RefreshStats();
    // A placeholder while the check runs; Fill clears it when the result message arrives.
    Append(FormatUiText(UiText(L"Checking"), L's', UiText(L"SecurityCfg"), 512), false, false);
    // Busy from the moment the thread is asked for, so a host asking at once sees it.
    BusyFlag quickChecking(gIsQuickChecking);
    HANDLE thread = nullptr;
    if (StartModuleThread(QuickCheckThread, hwnd_, L"quick check", &thread)) {
        // Only on success is the flag handed on for the thread to adopt; on failure the local
        // keeps it, and with no result message coming the placeholder stays.
        quickChecking.HandOn();
        quickThread_.reset(thread);
    } else {
        WriteLogF(L"Overview: cannot start the quick check (error %lu)", GetLastError());
    }
    return TRUE;
}

void COverviewDlg::RefreshStats() {
    OverviewStats s =
        ComputeOverviewStats(ReadLastCheck(PluginPath(L"common\\Reports\\lastcheck.ini")), UiText(L"NoChkdPc"));
    const std::wstring *values[] = {&s.lastCheck,   &s.checked,  &s.correct,    &s.problems,
                                    &s.problemRate, &s.repaired, &s.repairRate, &s.remaining};
    // Values sit on every second id from IDC_OVERVIEW_VALUE_FIRST, in the same order as their
    // labels.
    for (int i = 0; i < 8; ++i) SetDlgItemTextW(hwnd_, IDC_OVERVIEW_VALUE_FIRST + 2 * i, values[i]->c_str());
    // A value may be longer than the one laid out before (a date after "never checked").
    Relayout();
}

void COverviewDlg::OnSize(int, int) { Relayout(); }

void COverviewDlg::Relayout() {
    OverviewTexts texts;
    for (int i = 0; i < 8; ++i) {
        texts.labels[i] = MeasureItem(hwnd_, IDC_OVERVIEW_LABEL_FIRST + 2 * i);
        texts.values[i] = MeasureItem(hwnd_, IDC_OVERVIEW_VALUE_FIRST + 2 * i);
    }
    texts.start = MeasureItem(hwnd_, IDC_OVERVIEW_START);
    // The line height is taken from the first label.
    texts.lineHeight = texts.labels[0].cy;
    layout_ = OverviewPageLayout(ClientSize(hwnd_), ScreenScale(), texts);
    ApplyPlacements(hwnd_, layout_.controls);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

LONG COverviewDlg::TextLength() const {
    // A precise count in UTF-16 characters (code page 1200), the same unit as the ranges stored in
    // links_ and reported by EN_LINK.
    GETTEXTLENGTHEX g{GTL_NUMCHARS | GTL_PRECISE, 1200};
    return static_cast<LONG>(
        SendMessageW(Item(IDC_OVERVIEW_RICHTEXT), EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&g), 0));
}

void COverviewDlg::Append(const std::wstring &text, bool bold, bool link) {
    HWND rich = Item(IDC_OVERVIEW_RICHTEXT);
    // An empty selection at the end, so the format set next applies to the text that EM_REPLACESEL
    // inserts there.
    CHARRANGE end{-1, -1};
    SendMessageW(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof(cf);
    cf.dwMask = CFM_BOLD | CFM_LINK;
    cf.dwEffects = (bold ? CFE_BOLD : 0) | (link ? CFE_LINK : 0);
    SendMessageW(rich, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    SendMessageW(rich, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void COverviewDlg::Fill(const std::vector<QuickCheckRecord> &records) {
    HWND rich = Item(IDC_OVERVIEW_RICHTEXT);
    SetWindowTextW(rich, L"");
    links_.clear();
    const std::wstring install = UiText(L"Install");
    for (const auto &record : records) {
        OverviewLine line = BuildOverviewLine(record, install);
        Append(line.name, true, false);
        Append(L"  " + line.plain, false, false);
        if (!line.link.empty()) {
            // The link's range starts at the length before it is added, e.g. 40 characters so far
            // and an 8-character link give {40, 48}.
            LONG start = TextLength();
            Append(line.link, false, true);
            links_.push_back({start, start + static_cast<LONG>(line.link.size()), line.pluginId, line.target});
            Append(L" ", false, false);
        }
        Append(L" \r\n", false, false);
        CHARFORMAT2W font{};
        font.cbSize = sizeof(font);
        font.dwMask = CFM_FACE | CFM_SIZE;
        // 175 twips is 8.75 points; SCF_ALL applies the face and size to all the text after every
        // line.
        font.yHeight = 175;
        wcscpy(font.szFaceName, L"Arial");
        SendMessageW(rich, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&font));
    }
    // Wine's rich edit drops the link effect from text that is not an address when later text
    // goes in nearby: the ranges are marked again once every line is in.
    for (const auto &l : links_) {
        CHARRANGE range{l.start, l.end};
        SendMessageW(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        CHARFORMAT2W cf{};
        cf.cbSize = sizeof(cf);
        cf.dwMask = CFM_LINK;
        cf.dwEffects = CFE_LINK;
        SendMessageW(rich, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    }
    // The caret after the last character: Wine's rich edit reads {-1, -1} as "select everything".
    LONG length = TextLength();
    CHARRANGE end{length, length};
    SendMessageW(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
}

void COverviewDlg::InstallFromLink(LONG start, LONG end) {
    const OverviewLink *link = nullptr;
    for (const auto &l : links_)
        if (l.start == start && l.end == end) link = &l;
    // Only a click whose range matches a recorded link exactly does anything.
    if (!link) return;
    // The id is copied out of links_ before the host calls are made.
    const std::wstring id = link->pluginId;
    // Negative means the host cannot answer, nonzero means already installed (a notice only), and
    // zero leads to a download and install that reports through InstallProgress with this page as
    // owner.
    const int installed = HostIsPluginInstalled(id.c_str());
    if (installed < 0) {
        WriteLog(L"Overview: the host's plug-in manager cannot be asked");
        return;
    }
    if (installed) {
        ShowMessageBox(nullptr, UiText(L"Installed").c_str(), UiText(L"Hit").c_str(), MB_OK);
        return;
    }
    HostDownloadAndInstallPlugin(id.c_str(), InstallProgress, hwnd_);
}

bool COverviewDlg::OnNotify(NMHDR *hdr, LRESULT &result) {
    if (!hdr || hdr->idFrom != IDC_OVERVIEW_RICHTEXT || hdr->code != EN_LINK) return false;
    const auto *link = reinterpret_cast<const ENLINK *>(hdr);
    // Only a button-up starts an install, but every EN_LINK from the rich text is claimed with
    // result 0.
    if (link->msg == WM_LBUTTONUP) InstallFromLink(link->chrg.cpMin, link->chrg.cpMax);
    result = 0;
    return true;
}

bool COverviewDlg::OnCommand(WORD id, WORD code, HWND) {
    if (id == IDC_OVERVIEW_START && code == BN_CLICKED) {
        PostMessageW(GetParent(hwnd_), kMsgShowCheckPage, 0, 0);
        return true;
    }
    // IDOK, IDCANCEL and the two fixed ids are reported handled without any action taken.
    return id == IDOK || id == IDCANCEL || id == 8011 || id == 8015;
}

bool COverviewDlg::OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &) {
    if (msg != kMsgQuickCheckDone) return false;
    // TakePosted takes ownership of the heap list; a null payload becomes an empty list, which
    // still clears the placeholder.
    auto list = TakePosted<std::vector<QuickCheckRecord>>(lParam);
    Fill(list ? *list : std::vector<QuickCheckRecord>{});
    if (wParam == 1) Append(UiText(L"QuickCheckUnavailable"), false, false);
    // The thread has posted its only result message, so its handle is released here.
    quickThread_.reset();
    return true;
}

bool COverviewDlg::OnPaint() {
    PaintDc dc(hwnd_);
    auto draw = [&](const wchar_t *image, const RECT &r) {
        DrawImageFile(dc.get(), PluginPath(image), r.left, r.top, r.right - r.left, r.bottom - r.top);
    };
    // Each picture is stretched to the rectangle Relayout computed for it.
    draw(L"common\\pic\\overview.bmp", layout_.banner);
    draw(L"common\\pic\\vline.bmp", layout_.rule);
    draw(L"common\\pic\\oobi.bmp", layout_.heading);
    const Scale s = ScreenScale();
    const BannerLines lines = OverviewBannerLines(layout_.banner, s);
    DrawBannerText(dc.get(), hwnd_, L"OverviewBannerTitle", lines.title, kBannerTitleFont);
    DrawBannerText(dc.get(), hwnd_, L"OverviewBannerNote", lines.note, kBannerNoteFont);
    DrawBannerText(dc.get(), hwnd_, L"LastCheckHeading", HeadingTextRect(layout_.heading, s), kHeadingFont);
    return true;
}

HBRUSH COverviewDlg::OnCtlColor(HDC dc, HWND, UINT msg) {
    if (msg == WM_CTLCOLORSTATIC) {
        // Static controls paint with a transparent background over the drawn page; every other
        // control gets the white brush, which lives until OnDestroy.
        SetBkMode(dc, TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    return whiteBrush_.get();
}

}  // namespace snvo::ui
