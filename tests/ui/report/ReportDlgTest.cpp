// The report list page and the report windows, driven through their real windows under Xvfb by
// real clicks and keys: a plug-in folder of our own with three reports on two days, a stand-in main
// window that forwards the repair component's 0x600 as 0x474, and the dialogs answered by real input
// from a helper thread.
#include "host/Flags.h"
#include "base/Log.h"
#include "ui/resource.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "report/RepairWatcher.h"
#include "report/ReportIndex.h"
#include "ui/ReportDlg.h"
#include "../UiFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace snvo;
using namespace snvo::ui;
using snvo::test::TempPluginFolder;
using namespace snvo::uitest;

namespace {

SYSTEMTIME Time(int y, int mo, int d, int h, int mi, int s) {
    SYSTEMTIME t = {};
    t.wYear = WORD(y), t.wMonth = WORD(mo), t.wDay = WORD(d), t.wHour = WORD(h), t.wMinute = WORD(mi),
    t.wSecond = WORD(s);
    return t;
}

// The stand-in main window: forwards the repair component's 0x600 unchanged as 0x474.
HWND gPage = nullptr;
std::atomic<int> gForwarded[3];
LRESULT CALLBACK HostProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == 0x600 && gPage) {
        if (w < 3) ++gForwarded[w];
        PostMessageW(gPage, kMsgReportRepairStatus, w, l);
        return 0;
    }
    return DefWindowProcW(h, msg, w, l);
}

std::wstring LogText() {
    std::string bytes;
    ReadWholeFile(LogFilePath(), bytes);
    return AnsiToWide(bytes);
}
size_t Count(const std::wstring &text, const std::wstring &what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::wstring::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class ReportPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(uitest::UsePluginResources());
        ASSERT_TRUE(uitest::RegisterHostClass(L"SnvoReportTestHost", HostProc));
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TREEVIEW_CLASSES};
        InitCommonControlsEx(&icc);

        reports_ = plugin_.Path() + L"common\\Reports\\";
        EnsureDirectory(reports_);
        a1_ = reports_ + L"2024-03-02-10-00-00.xml";
        a2_ = reports_ + L"2024-03-02-08-00-00.xml";
        b1_ = reports_ + L"2024-03-01-09-00-00.xml";
        for (const auto &p : {a1_, a2_, b1_})
            test::WriteTextFile(p,
                                "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\r\n<Report "
                                "version=\"1.1\"><Security id=\"005\" /></Report>\r\n");
        AppendToIndex(Time(2024, 3, 1, 9, 0, 0), b1_, L"b1");
        AppendToIndex(Time(2024, 3, 2, 8, 0, 0), a2_, L"a2");
        AppendToIndex(Time(2024, 3, 2, 10, 0, 0), a1_, L"a1");

        host_ = CreateWindowExW(0, L"SnvoReportTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000, 700,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(host_, nullptr);
        page_ = std::make_unique<CReportDlg>(1);
        ASSERT_TRUE(page_->CreateModeless(IDD_REPORT_PAGE, host_));
        gPage = page_->Hwnd();
        ShowWindow(page_->Hwnd(), SW_SHOW);
        ASSERT_TRUE(WaitLoaded());
    }
    void TearDown() override {
        page_.reset();
        gPage = nullptr;
        if (host_) DestroyWindow(host_);
        Pump(20);
        gIsRepairing = 0;
        SetRepairRunningMark(0);
    }

    bool WaitLoaded() {
        Pump(30);
        return PumpUntil([&] { return gIsLoadingReport == 0 && IsWindowVisible(Item(IDC_REPORT_TREE)); });
    }
    HWND Item(int id) const { return GetDlgItem(page_->Hwnd(), id); }
    HWND Tree() const { return Item(IDC_REPORT_TREE); }
    std::wstring Text(HTREEITEM item) const {
        wchar_t buf[300] = {};
        TVITEMW tv{};
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = item;
        tv.pszText = buf;
        tv.cchTextMax = 300;
        TreeView_GetItem(Tree(), &tv);
        return buf;
    }
    // "2024-03-02[+]: 10:00:00  a1[-], ..." with expansion and boxes.
    std::wstring Describe() const {
        std::wstring s;
        for (HTREEITEM d = TreeView_GetRoot(Tree()); d; d = TreeView_GetNextSibling(Tree(), d)) {
            if (!s.empty()) s += L" | ";
            s += Text(d) + (TreeView_GetCheckState(Tree(), d) == 1 ? L"+" : L"-");
            s += (TreeView_GetItemState(Tree(), d, TVIS_EXPANDED) & TVIS_EXPANDED) ? L"(open):" : L":";
            for (HTREEITEM r = TreeView_GetChild(Tree(), d); r; r = TreeView_GetNextSibling(Tree(), r))
                s += L" " + Text(r) + (TreeView_GetCheckState(Tree(), r) == 1 ? L"+" : L"-");
        }
        return s;
    }
    HTREEITEM Node(int day, int report = -1) const {
        HTREEITEM d = TreeView_GetRoot(Tree());
        for (int i = 0; i < day && d; ++i) d = TreeView_GetNextSibling(Tree(), d);
        if (report < 0 || !d) return d;
        HTREEITEM r = TreeView_GetChild(Tree(), d);
        for (int i = 0; i < report && r; ++i) r = TreeView_GetNextSibling(Tree(), r);
        return r;
    }
    // A real click on a node's check box or its text.
    void ClickBox(HTREEITEM item) {
        TreeView_EnsureVisible(Tree(), item);
        EXPECT_TRUE(ClickTreeNode(Tree(), item, true));
    }
    void ClickText(HTREEITEM item) {
        TreeView_EnsureVisible(Tree(), item);
        EXPECT_TRUE(ClickTreeNode(Tree(), item, false));
    }
    bool Checked(int id) const { return IsDlgButtonChecked(page_->Hwnd(), id) == BST_CHECKED; }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != 0; }
    // A real press of one of the page's buttons; the caller waits on what it does.
    ::testing::AssertionResult Press(int id) { return PressWithRealInput(Item(id)); }
    // Latest pressed, and the newest report shown.
    void ShowLatest() {
        ASSERT_TRUE(Press(IDC_REPORT_SHOW_LATEST));
        ASSERT_TRUE(PumpUntil([&] { return page_->CurrentReport() == a1_; }));
    }
    // Details pressed, and the full-report window shown.
    void PressDetails() {
        ASSERT_TRUE(Press(IDC_REPORT_DETAILS));
        ASSERT_TRUE(PumpUntil([] { return gFullReportDlg && IsWindowVisible(gFullReportDlg->Hwnd()); }));
    }
    std::wstring IndexCount() {
        wchar_t buf[20] = {};
        GetPrivateProfileStringW(L"Reports", L"count", L"", buf, 20, ReportIndexPath().c_str());
        return buf;
    }

    TempPluginFolder plugin_;
    std::wstring reports_, a1_, a2_, b1_;
    HWND host_ = nullptr;
    std::unique_ptr<CReportDlg> page_;
};

}  // namespace

TEST_F(ReportPage, ListsReportsByDayWithTheNewestDayOpen) {
    EXPECT_EQ(Describe(), L"2024-03-02-(open): 10:00:00  a1- 08:00:00  a2- | 2024-03-01-: 09:00:00  b1-");
    EXPECT_FALSE(IsWindowVisible(Item(IDC_REPORT_LOADING_TEXT)));
    EXPECT_TRUE(Enabled(IDC_REPORT_SELECT_ALL));
    EXPECT_TRUE(Enabled(IDC_REPORT_SHOW_LATEST));
    EXPECT_FALSE(Enabled(IDC_REPORT_DELETE));
    EXPECT_FALSE(Enabled(IDC_REPORT_DETAILS)) << "no report is shown yet";
    // No browser engine runs here, so the default choice is the native view, showing the start text.
    ASSERT_NE(page_->HtmlView(), nullptr);
    EXPECT_EQ(page_->HtmlView()->CurrentPage(), L"InitHtml.htm");
    ASSERT_FALSE(BrowserEngineAvailable());
    ASSERT_NE(page_->HtmlView()->Native(), nullptr);
    EXPECT_TRUE(IsWindowVisible(page_->HtmlView()->Native()->Hwnd()));
    EXPECT_FALSE(page_->HtmlView()->HasBrowser());
    DWORD value = 0, size = sizeof(value);
    RegGetValueW(HKEY_CURRENT_USER, L"Software\\mrnsnvo", L"hwnd", RRF_RT_REG_DWORD, nullptr, &value, &size);
    EXPECT_EQ(value, static_cast<DWORD>(reinterpret_cast<UINT_PTR>(host_))) << "the main window is published";
}

TEST_F(ReportPage, ASecondLoadWaitsForTheFirstAndBothDeliver) {
    // A loader logs this line once the page has taken its list; a load sleeps a second after
    // taking the loading flag, so a second load that waits for the first delivers at least that
    // much later, while two loads running side by side would deliver together.
    const std::wstring delivered = L"End to _LoadingReportListThreadProc";
    const size_t before = Count(LogText(), delivered);
    page_->LoadList();
    page_->LoadList();
    ASSERT_TRUE(PumpUntil([&] { return gIsLoadingReport != 0; }));
    EXPECT_FALSE(IsWindowVisible(Tree())) << "the list is hidden while it loads";
    ASSERT_TRUE(PumpUntil([&] { return Count(LogText(), delivered) >= before + 1; }, 15000));
    const DWORD first = GetTickCount();
    ASSERT_TRUE(PumpUntil([&] { return Count(LogText(), delivered) >= before + 2; }, 15000));
    const DWORD second = GetTickCount();
    EXPECT_GE(second - first, 900u) << "the second load ran beside the first";
    ASSERT_TRUE(PumpUntil([&] { return gIsLoadingReport == 0 && IsWindowVisible(Tree()); }));
    EXPECT_EQ(Count(LogText(), delivered), before + 2);
    EXPECT_EQ(TreeView_GetCount(Tree()), 5u) << "the list is whole, not doubled";
}

TEST_F(ReportPage, CheckBoxRulesAndTheSelectionTimer) {
    ClickBox(Node(0, 0));
    ClickBox(Node(0, 1));
    const std::wstring bothOfTheFirstDay =
        L"2024-03-02+(open): 10:00:00  a1+ 08:00:00  a2+ | 2024-03-01-: 09:00:00  b1-";
    PumpUntil([&] { return Describe() == bothOfTheFirstDay && Enabled(IDC_REPORT_DELETE); });
    EXPECT_EQ(Describe(), bothOfTheFirstDay);
    EXPECT_TRUE(Enabled(IDC_REPORT_DELETE));
    EXPECT_FALSE(Checked(IDC_REPORT_SELECT_ALL));

    // The day's box sets its reports; the last unchecked report checks select-all after 20 ms.
    TreeView_Expand(Tree(), Node(1), TVE_EXPAND);
    ClickBox(Node(1));
    EXPECT_FALSE(Checked(IDC_REPORT_SELECT_ALL)) << "not before the timer";
    EXPECT_TRUE(PumpUntil([&] { return Checked(IDC_REPORT_SELECT_ALL); }));
    EXPECT_EQ(Describe(), L"2024-03-02+(open): 10:00:00  a1+ 08:00:00  a2+ | 2024-03-01+(open): 09:00:00  b1+");

    // The space key on the report chosen by a click follows the same rules.
    ClickText(Node(0, 1));
    ASSERT_TRUE(PumpUntil([&] { return TreeView_GetSelection(Tree()) == Node(0, 1) && GetFocus() == Tree(); }));
    PressKey(VK_SPACE);
    const std::wstring spaced = L"2024-03-02-(open): 10:00:00  a1+ 08:00:00  a2- | 2024-03-01+(open): 09:00:00  b1+";
    PumpUntil([&] { return Describe() == spaced && !Checked(IDC_REPORT_SELECT_ALL); });
    EXPECT_EQ(Describe(), spaced);
    EXPECT_FALSE(Checked(IDC_REPORT_SELECT_ALL));

    // Select all toggles every box, and back.
    const std::wstring all = L"2024-03-02+(open): 10:00:00  a1+ 08:00:00  a2+ | 2024-03-01+(open): 09:00:00  b1+";
    ASSERT_TRUE(Press(IDC_REPORT_SELECT_ALL));
    PumpUntil([&] { return Describe() == all; });
    EXPECT_EQ(Describe(), all);
    const std::wstring none = L"2024-03-02-(open): 10:00:00  a1- 08:00:00  a2- | 2024-03-01-(open): 09:00:00  b1-";
    ASSERT_TRUE(Press(IDC_REPORT_SELECT_ALL));
    PumpUntil([&] { return Describe() == none && !Enabled(IDC_REPORT_DELETE); });
    EXPECT_EQ(Describe(), none);
    EXPECT_FALSE(Enabled(IDC_REPORT_DELETE));
}

TEST_F(ReportPage, CompareIsOfferedForExactlyTwoReportsAndShowsTheirDifference) {
    // The newest report gains a start-up entry the one before lacks.
    test::WriteTextFile(a1_,
                        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\r\n<Report "
                        "version=\"1.1\"><Performance id=\"006\" name=\"perf\"><StartUp id=\"006005\" "
                        "name=\"startup\"><Item id=\"0\" name=\"Agent\" cmdline=\"a.exe\" /></StartUp>"
                        "</Performance></Report>\r\n");
    test::WriteTextFile(a2_,
                        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\r\n<Report "
                        "version=\"1.1\"><Performance id=\"006\" name=\"perf\"><StartUp id=\"006005\" "
                        "name=\"startup\"></StartUp></Performance></Report>\r\n");
    EXPECT_FALSE(Enabled(IDC_REPORT_COMPARE));
    ClickBox(Node(0, 0));
    ASSERT_TRUE(PumpUntil([&] { return Enabled(IDC_REPORT_DELETE); }));
    EXPECT_FALSE(Enabled(IDC_REPORT_COMPARE));  // one report alone
    ClickBox(Node(0, 1));
    ASSERT_TRUE(PumpUntil([&] { return Enabled(IDC_REPORT_COMPARE); }));
    ClickBox(Node(1, 0));
    ASSERT_TRUE(PumpUntil([&] { return !Enabled(IDC_REPORT_COMPARE); }));  // three is one too many
    ClickBox(Node(1, 0));
    ASSERT_TRUE(PumpUntil([&] { return Enabled(IDC_REPORT_COMPARE); }));

    ASSERT_TRUE(Press(IDC_REPORT_COMPARE));
    ASSERT_TRUE(PumpUntil([&] { return !page_->LastComparison().empty(); }));
    // Older first, whatever order the boxes were ticked in: the entry shows as new, not gone.
    const std::wstring &shown = page_->LastComparison();
    EXPECT_NE(shown.find(L"+ Agent | a.exe"), std::wstring::npos) << WideToUtf8(shown);
}

TEST_F(ReportPage, DeletionAskedFirstAndTheLastReportOfADayTakesTheDay) {
    TreeView_Expand(Tree(), Node(1), TVE_EXPAND);
    ClickBox(Node(1, 0));
    ASSERT_TRUE(PumpUntil([&] { return Enabled(IDC_REPORT_DELETE); }));
    for (int answer : {IDCANCEL, 0}) {  // no, and closed as by its close box
        DialogAnswer no(L"DeleteReportAffirm", answer);
        ASSERT_TRUE(Press(IDC_REPORT_DELETE));
        EXPECT_TRUE(PumpUntil([&] { return no.Answered() && gIsDeleteConfirmOpen == 0; })) << no.Trouble();
    }
    EXPECT_TRUE(FileExists(b1_)) << "no and the close box delete nothing";
    EXPECT_EQ(gIsDeleteConfirmOpen.load(), 0);
    {
        DialogAnswer yes(L"DeleteReportAffirm", IDOK);
        ASSERT_TRUE(Press(IDC_REPORT_DELETE));
        EXPECT_TRUE(PumpUntil([&] { return yes.Answered() && gIsDeleteConfirmOpen == 0; })) << yes.Trouble();
    }
    EXPECT_EQ(gIsDeletingReports.load(), 1);
    EXPECT_TRUE(IsWindowVisible(Item(IDC_REPORT_BUSY_TEXT)));
    EXPECT_FALSE(IsWindowEnabled(Tree()));
    ASSERT_TRUE(PumpUntil([] { return gIsDeletingReports == 0; }));
    EXPECT_FALSE(FileExists(b1_));
    EXPECT_EQ(IndexCount(), L"2");
    EXPECT_EQ(Describe(), L"2024-03-02-(open): 10:00:00  a1- 08:00:00  a2-");
    EXPECT_FALSE(IsWindowVisible(Item(IDC_REPORT_BUSY_TEXT)));
    EXPECT_TRUE(IsWindowEnabled(Tree()));
}

TEST_F(ReportPage, DeletingTheShownReportSwitchesTheViewAndOthersLeaveItAlone) {
    ClickText(Node(0, 0));
    PumpUntil([&] { return page_->CurrentReport() == a1_; });
    EXPECT_EQ(page_->CurrentReport(), a1_);
    EXPECT_EQ(page_->HtmlView()->CurrentPage(), L"summarize.htm");
    EXPECT_TRUE(Enabled(IDC_REPORT_DETAILS));

    ClickBox(Node(0, 1));  // a2, not the shown one
    ASSERT_TRUE(PumpUntil([&] { return Enabled(IDC_REPORT_DELETE); }));
    {
        DialogAnswer yes(L"DeleteReportAffirm", IDOK);
        ASSERT_TRUE(Press(IDC_REPORT_DELETE));
        EXPECT_TRUE(PumpUntil([&] { return yes.Answered() && gIsDeleteConfirmOpen == 0; })) << yes.Trouble();
    }
    ASSERT_TRUE(PumpUntil([] { return gIsDeletingReports == 0; }));
    EXPECT_EQ(page_->HtmlView()->CurrentPage(), L"summarize.htm");
    EXPECT_TRUE(Enabled(IDC_REPORT_DETAILS));

    ClickBox(Node(0, 0));  // a1, the shown one
    ASSERT_TRUE(PumpUntil([&] { return Enabled(IDC_REPORT_DELETE); }));
    {
        DialogAnswer yes(L"DeleteReportAffirm", IDOK);
        ASSERT_TRUE(Press(IDC_REPORT_DELETE));
        EXPECT_TRUE(PumpUntil([&] { return yes.Answered() && gIsDeleteConfirmOpen == 0; })) << yes.Trouble();
    }
    ASSERT_TRUE(PumpUntil([] { return gIsDeletingReports == 0; }));
    EXPECT_EQ(page_->HtmlView()->CurrentPage(), L"no_select_report.htm");
    EXPECT_FALSE(Enabled(IDC_REPORT_DETAILS));
    EXPECT_EQ(Describe(), L"2024-03-01-: 09:00:00  b1-");
    EXPECT_EQ(IndexCount(), L"1");
}

TEST_F(ReportPage, ShowLatestCopiesTheNewestReportWithItsSource) {
    ShowLatest();
    EXPECT_EQ(TreeView_GetSelection(Tree()), Node(0, 0));
    EXPECT_EQ(page_->HtmlView()->CurrentPage(), L"summarize.htm");
    EXPECT_TRUE(Enabled(IDC_REPORT_DETAILS));
    std::string copy = test::ReadTextFile(plugin_.Path() + kReportCopyRelative);
    EXPECT_NE(copy.find("orifile=\"" + WideToAnsi(a1_) + "\""), std::string::npos) << copy;
    // Picking another report replaces the copy.
    ClickText(Node(0, 1));
    ASSERT_TRUE(PumpUntil([&] { return page_->CurrentReport() == a2_; }));
    copy = test::ReadTextFile(plugin_.Path() + kReportCopyRelative);
    EXPECT_NE(copy.find("orifile=\"" + WideToAnsi(a2_) + "\""), std::string::npos) << copy;
}

TEST_F(ReportPage, DetailsTwiceStartsTwoWatchersAndBothStopWithThePage) {
    ShowLatest();
    PressDetails();
    EXPECT_FALSE(IsWindowVisible(host_)) << "the main window steps aside";
    EXPECT_TRUE(page_->DetailsShown());
    EXPECT_EQ(page_->WatcherCount(), 1u);
    {
        // The page's button is out of reach now; a second request made by code is refused.
        DialogAnswer ok(L"Hit", IDOK);
        page_->OpenDetails();
        EXPECT_TRUE(ok.Answered()) << "a second window is refused with a message";
    }
    EXPECT_TRUE(IsWindowVisible(host_));
    EXPECT_EQ(page_->WatcherCount(), 2u);
    size_t ended = Count(LogText(), L"_WaitRepairProc  thread end ");
    page_.reset();
    EXPECT_EQ(Count(LogText(), L"_WaitRepairProc  thread end "), ended + 2);
    EXPECT_EQ(gFullReportDlg, nullptr);
}

TEST_F(ReportPage, RepairRoadFromStartToReload) {
    ShowLatest();
    PressDetails();
    CFullReportHtmlDlg *full = gFullReportDlg;
    ASSERT_NE(full, nullptr);
    HWND fullHwnd = full->Hwnd();
    HWND status = GetDlgItem(fullHwnd, IDC_FULL_STATUS_TEXT);
    auto closeText = [&] {
        wchar_t b[64] = {};
        GetDlgItemTextW(fullHwnd, IDCANCEL, b, 64);
        return std::wstring(b);
    };
    EXPECT_EQ(closeText(), L"CloseBtn");

    // Start, as the repair component posts it to the main window.
    PostMessageW(host_, 0x600, 0, 0);
    Pump(30);
    EXPECT_TRUE(page_->Repairing());
    // The main window stands aside while the details show, so the page's own flag is what counts.
    EXPECT_TRUE(GetWindowLongW(Item(IDC_REPORT_BUSY_TEXT), GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(IsWindowEnabled(page_->HtmlView()->Hwnd()));
    EXPECT_TRUE(IsWindowVisible(status));
    EXPECT_EQ(gIsRepairing.load(), 1);
    EXPECT_EQ(closeText(), L"Close");

    // The status text crosses processes as an atom, which the page deletes.
    ATOM atom = GlobalAddAtomW(L"正在修复 005004");
    PostMessageW(host_, 0x600, 2, atom);
    Pump(30);
    wchar_t text[64] = {};
    GetWindowTextW(status, text, 64);
    EXPECT_STREQ(text, L"正在修复 005004");
    EXPECT_EQ(GlobalGetAtomNameW(atom, text, 64), 0u);

    // Close during the repair asks the component to stop and keeps the window.
    HANDLE cancel = CreateEventW(nullptr, FALSE, FALSE, kRepairCancelEventName);
    ASSERT_TRUE(PressWithRealInput(GetDlgItem(fullHwnd, IDCANCEL)));
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0; }));
    CloseHandle(cancel);
    EXPECT_TRUE(IsWindow(fullHwnd));
    EXPECT_EQ(closeText(), L"Canceling");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(fullHwnd, IDCANCEL)));
    ASSERT_TRUE(CloseWithAltF4(fullHwnd));
    TakeInput();
    EXPECT_TRUE(IsWindow(fullHwnd)) << "closing the window waits for the end as well";

    // End: the window can close and tells the page that a repair took place; the page reloads.
    PostMessageW(host_, 0x600, 1, 0);
    Pump(30);
    EXPECT_FALSE(page_->Repairing());
    EXPECT_EQ(gIsRepairing.load(), 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(fullHwnd, IDCANCEL)));
    EXPECT_EQ(closeText(), L"Close");
    EXPECT_TRUE(full->RepairedSinceOpen());
    EXPECT_EQ(page_->HtmlView()->CurrentPage(), L"summarize.htm");
    size_t reloads = Count(LogText(), L"Begin to Insert the Stuff into the tree ctrl.");
    ASSERT_TRUE(PressWithRealInput(GetDlgItem(fullHwnd, IDCANCEL)));
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(fullHwnd) && gFullReportDlg == nullptr; }));
    EXPECT_EQ(gFullReportDlg, nullptr);
    EXPECT_FALSE(page_->DetailsShown());
    EXPECT_TRUE(IsWindowVisible(host_));
    EXPECT_EQ(Count(LogText(), L"Begin to Insert the Stuff into the tree ctrl."), reloads + 1);
    ASSERT_TRUE(WaitLoaded());
    EXPECT_EQ(TreeView_GetCount(Tree()), 5u);
}

TEST_F(ReportPage, TheRepairComponentIsStartedOnlyOnAWellFormedCommand) {
    ASSERT_TRUE(plugin_.CopyFromBuiltPlugin(L"SnvoRepair.exe"));
    ShowLatest();
    EXPECT_FALSE(page_->StartRepairFromPage(L"005004-1/ & calc"));
    for (auto &f : gForwarded) f = 0;
    ASSERT_TRUE(page_->StartRepairFromPage(L"005004-1/"));
    // The component signals start and end; the main window forwards them to the page.
    EXPECT_TRUE(PumpUntil([&] { return gForwarded[1] > 0; }, 15000));
    EXPECT_EQ(gForwarded[0].load(), 1);
    Pump(50);
    EXPECT_FALSE(page_->Repairing());
    EXPECT_NE(LogText().find(L"SnvoRepair started (cmd=005004-1/)"), std::wstring::npos);
}

// The real repair component killed while a module works, after a cancel that the module never
// lets it reach: no end signal ever comes, so only the component's process ending can end the
// repair state. The page and the full-report window leave it, say the repair did not finish and
// can be closed; the check report is byte for byte what it was and the repair report whole or
// absent.
TEST_F(ReportPage, TheRealComponentKilledMidRepairEndsTheRepairAsUnfinished) {
    ASSERT_TRUE(plugin_.CopyFromBuiltPlugin(L"SnvoRepair.exe"));
    ASSERT_TRUE(plugin_.CopyTestBinary(L"fake_repair_module.dll", L"modules\\fake_repair_module.dll"));
    // The fake module is built on the shared runtime, which the component preloads from its folder.
    for (const wchar_t *runtime : {L"snvo-gcc_s_dw2.dll", L"snvo-stdc++.dll", L"snvo-winpthread.dll"})
        ASSERT_TRUE(plugin_.CopyFromBuiltPlugin(runtime));
    test::WriteTextFile(plugin_.Path() + L"common\\config\\funs.xml",
                        "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n<Functions><Catalog id=\"005\" name=\"s\">"
                        "<item id=\"005004\" name=\"v\" dllname=\"\" funcname=\"\" "
                        "resolutiondll=\"modules\\fake_repair_module.dll\" resolutionfunc=\"FixItemByName\" "
                        "releasefunc=\"\"/></Catalog></Functions>\r\n");
    const std::string checkReport =
        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\r\n<Report version=\"1.1\"><Security "
        "id=\"005\"><Virus id=\"005004\" name=\"v\"><Item id=\"1\" name=\"v\" path=\"hold-here\" "
        "/></Virus></Security></Report>\r\n";
    test::WriteTextFile(a1_, checkReport);
    const std::wstring repairReport = plugin_.Path() + L"common\\Reports\\html\\repairreport.xml";
    UniqueHandle holding(CreateEventW(nullptr, TRUE, FALSE, L"SnvoFakeRepairHolding"));
    ASSERT_TRUE(holding);
    // A component this test failed to end must not hold the repair of a later one.
    struct Release {
        ~Release() {
            UniqueHandle release(CreateEventW(nullptr, TRUE, FALSE, L"SnvoFakeRepairRelease"));
            if (release) SetEvent(release.get());
        }
    } releaseAtEnd;

    ShowLatest();
    PressDetails();
    CFullReportHtmlDlg *full = gFullReportDlg;
    ASSERT_NE(full, nullptr);
    HWND fullHwnd = full->Hwnd();
    HWND close = GetDlgItem(fullHwnd, IDCANCEL);
    ASSERT_TRUE(page_->StartRepairFromPage(L"005004-1/"));
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(holding.get(), 0) == WAIT_OBJECT_0; }, 30000))
        << "the module never started holding the repair:\n"
        << WideToUtf8(LogText());
    ASSERT_TRUE(PumpUntil([&] { return page_->Repairing(); }, 15000));
    ASSERT_TRUE(PressWithRealInput(close));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowEnabled(close); }, 15000)) << "the close press asks for a cancel";

    DWORD pid = std::strtoul(test::ReadTextFile(plugin_.Path() + L"modules\\hold.pid").c_str(), nullptr, 10);
    UniqueHandle component(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    ASSERT_TRUE(component) << "pid " << pid;
    ASSERT_TRUE(TerminateProcess(component.get(), 9));
    ASSERT_EQ(WaitForSingleObject(component.get(), 15000), WAIT_OBJECT_0);

    EXPECT_TRUE(PumpUntil([&] { return !page_->Repairing(); }, 15000));
    EXPECT_EQ(gIsRepairing.load(), 0);
    EXPECT_TRUE(PumpUntil([&] { return IsWindowEnabled(close) != 0; }, 5000)) << "the window stays closable";
    wchar_t closeText[64] = {};
    GetWindowTextW(close, closeText, 64);
    EXPECT_STREQ(closeText, L"Close");
    wchar_t busy[128] = {};
    GetDlgItemTextW(page_->Hwnd(), IDC_REPORT_BUSY_TEXT, busy, 128);
    EXPECT_STREQ(busy, L"RepairUnfinished");
    EXPECT_NE(LogText().find(L"The repair component ended without finishing the repair."), std::wstring::npos);
    EXPECT_EQ(test::ReadTextFile(a1_), checkReport);
    if (FileExists(repairReport)) {
        std::string saved = test::ReadTextFile(repairReport);
        std::wstring text =
            saved.size() >= 2 && static_cast<unsigned char>(saved[0]) == 0xFF
                ? std::wstring(reinterpret_cast<const wchar_t *>(saved.data() + 2), (saved.size() - 2) / 2)
                : AnsiToWide(saved);
        EXPECT_NE(text.find(L"</RepairReport>"), std::wstring::npos) << "a half-written repair report";
    }
}
