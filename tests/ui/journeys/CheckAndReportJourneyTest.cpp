// A person's road from the host's status panel through a check to its report and the report list,
// by real clicks at the centre of what is shown and real keys; each step waits on the windows' own
// state, and screenshots are saved under journeys\ for a person to look at.
#include "../UiFixture.h"
#include "base/Files.h"
#include "base/UiStrings.h"
#include "host/Flags.h"
#include "report/ReportIndex.h"
#include "ui/MainDlg.h"
#include "ui/ReportDlg.h"
#include "ui/StatusDlg.h"
#include "ui/resource.h"

#include <commctrl.h>

#include <memory>

using namespace snvo;
using namespace snvo::ui;
using namespace snvo::uitest;

namespace {

// Builds one item element for funs.xml with the given id, named "n" plus the id and pointing at
// the fake module's CheckSlow and ReleaseSlow.
std::string FakeItem(const char *id) {
    return std::string("<item id=\"") + id + "\" name=\"n" + id +
           "\" desc=\"d\" dllname=\"modules\\fake_page_check.dll\" funcname=\"CheckSlow\" releasefunc=\"ReleaseSlow\" "
           "default=\"1\"/>";
}

// The tree's check boxes as a person reads them, day by day: "+" ticked, "-" not.
std::wstring Boxes(HWND tree) {
    // Walks the day nodes in order, writing each day's box and then its reports' boxes in
    // parentheses: "-(+-)+(+)" is an unticked day whose first report is ticked, then a ticked day
    // whose one report is ticked. Only check state 1 counts as ticked; anything else reads as "-".
    std::wstring s;
    for (HTREEITEM d = TreeView_GetRoot(tree); d; d = TreeView_GetNextSibling(tree, d)) {
        s += TreeView_GetCheckState(tree, d) == 1 ? L"+" : L"-";
        s += L"(";
        for (HTREEITEM r = TreeView_GetChild(tree, d); r; r = TreeView_GetNextSibling(tree, r))
            s += TreeView_GetCheckState(tree, r) == 1 ? L"+" : L"-";
        s += L")";
    }
    return s;
}

// Indices count from 0: Node(tree, 1) is the second day and Node(tree, 1, 0) its first report; a
// negative report gives the day itself, and an index past the end gives null.
HTREEITEM Node(HWND tree, int day, int report = -1) {
    HTREEITEM d = TreeView_GetRoot(tree);
    for (int i = 0; i < day && d; ++i) d = TreeView_GetNextSibling(tree, d);
    if (report < 0 || !d) return d;
    HTREEITEM r = TreeView_GetChild(tree, d);
    for (int i = 0; i < report && r; ++i) r = TreeView_GetNextSibling(tree, r);
    return r;
}

class Journey : public UiTest {
protected:
    // The plug-in folder gets the built plug-in's common files, then the fake module and a
    // funs.xml listing its two items under one catalog, followed by two catalogs that hold no
    // items.
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(plugin_.CopyFromBuiltPlugin(L"common"));
        // Two quick items from a fake module, so that a whole run takes a moment.
        EnsureDirectory(plugin_ / L"modules");
        ASSERT_TRUE(plugin_.CopyTestBinary(L"fake_page_check.dll", L"modules\\fake_page_check.dll"));
        test::WriteTextFile(plugin_ / L"common\\config\\funs.xml",
                            "<?xml version=\"1.0\" encoding=\"gb2312\"?><Functions>"
                            "<Catalog id=\"001\" name=\"General\" desc=\"g\" icon=\"g.png\" bigicon=\"gb.png\" "
                            "default=\"1\">" +
                                FakeItem("001001") + FakeItem("001002") +
                                "</Catalog>"
                                "<Catalog id=\"777\" name=\"All\" desc=\"a\" icon=\"a.png\" bigicon=\"ab.png\" "
                                "default=\"1\"/>"
                                "<Catalog id=\"999\" name=\"Custom\" desc=\"c\" icon=\"c.png\" bigicon=\"cb.png\" "
                                "default=\"1\"/>"
                                "</Functions>");
    }
    void TearDown() override {
        // The full report window is closed first; then up to 10 s of pumping waits for
        // gIsChecking, gIsLoadingReport and gIsDeletingReports to reach 0 before the panel and
        // host are removed.
        if (gFullReportDlg && gFullReportDlg->Hwnd()) DestroyWindow(gFullReportDlg->Hwnd());
        PumpUntil([] { return gIsChecking == 0 && gIsLoadingReport == 0 && gIsDeletingReports == 0; }, 10000);
        panel_.reset();
        if (host_) DestroyWindow(host_);
        UiTest::TearDown();
    }
    // Null while there is no main dialog, so MainShown is false then.
    static HWND MainHwnd() { return gMainDlg ? gMainDlg->Hwnd() : nullptr; }
    static bool MainShown() { return MainHwnd() && IsWindowVisible(MainHwnd()); }
    // Null when the main dialog, the page or the control is missing, so a PumpUntil condition
    // built on it keeps waiting rather than crashing.
    static HWND PageItem(int page, int id) {
        CPage *p = gMainDlg ? gMainDlg->Page(page) : nullptr;
        return p ? GetDlgItem(p->Hwnd(), id) : nullptr;
    }
    // Looks up the tab bound to the command in the main window's layout and returns its centre in
    // client coordinates; a missing tab fails the test without stopping it and gives (0, 0).
    static POINT TabCentre(int command) {
        for (const auto &tab : gMainDlg->Layout().tabs)
            if (tab.cmdId == command) return Centre(tab.rect);
        ADD_FAILURE() << "no tab for command " << command;
        return POINT{};
    }
    // The status panel as the host embeds it, in a window of the host's.
    HWND OpenStatusPanel() {
        // The class is registered once per process through the static's initializer, and a failure
        // stays recorded for every later call.
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"SnvoJourneyHost";
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            return RegisterClassW(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        // The host is a 300 by 100 white popup at (40, 40), and the panel is stretched to fill it.
        host_ = CreateWindowExW(0, L"SnvoJourneyHost", L"host", WS_POPUP | WS_VISIBLE, 40, 40, 300, 100, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        panel_ = std::make_unique<CStatusDlg>();
        EXPECT_TRUE(panel_->CreateModeless(IDD_STATUS_PANEL, host_));
        SetWindowPos(panel_->Hwnd(), nullptr, 0, 0, 300, 100, SWP_NOZORDER);
        ShowWindow(panel_->Hwnd(), SW_SHOW);
        // Brought forward with the pointer over it so real clicks and keys reach the panel.
        Activate(host_);
        return panel_->Hwnd();
    }

    HWND host_ = nullptr;
    std::unique_ptr<CStatusDlg> panel_;
};

TEST_F(Journey, TheStatusPanelsCheckNowLinkOpensTheMainWindow) {
    HWND panel = OpenStatusPanel();
    HWND link = GetDlgItem(panel, IDC_STATUS_LABEL);
    // The link can take a moment to become pressable; on timeout the message says why it is not.
    ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(Pressable(link)); })) << Pressable(link).message();
    SaveScreenshot(host_, L"status-1-panel");
    ASSERT_TRUE(PressWithRealInput(link));
    ASSERT_TRUE(PumpUntil(MainShown));
    // The main window has marked itself open in the shared flag.
    EXPECT_EQ(gIsMainWndOpen.load(), 1);
    SaveScreenshot(MainHwnd(), L"status-2-main-window");
}

TEST_F(Journey, MinimisedByItsBoxTheMainWindowComesBackWholeFromTheStatusPanel) {
    HWND panel = OpenStatusPanel();
    HWND link = GetDlgItem(panel, IDC_STATUS_LABEL);
    ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(Pressable(link)); })) << Pressable(link).message();
    ASSERT_TRUE(PressWithRealInput(link));
    ASSERT_TRUE(PumpUntil(MainShown));
    HWND main = MainHwnd();
    Activate(main);
    RECT before{};
    // The rectangle before minimising, compared after the restore.
    GetWindowRect(main, &before);

    // The minimise box is drawn by the main window itself, so it is clicked at the centre of its
    // rectangle in client coordinates.
    ClickClientPoint(main, Centre(gMainDlg->MinimizeRect()));
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(main) != FALSE; }));
    EXPECT_EQ(gIsMainWndOpen.load(), 1) << "minimised is still open";

    // The panel's link brings the one window back where it was, in front, its page working.
    Activate(host_);
    ASSERT_TRUE(PressWithRealInput(link));
    ASSERT_TRUE(PumpUntil([&] { return !IsIconic(main) && IsWindowVisible(main) && GetForegroundWindow() == main; }));
    // The same handle shows the link restored the existing window instead of building another.
    EXPECT_EQ(MainHwnd(), main);
    RECT after{};
    GetWindowRect(main, &after);
    EXPECT_TRUE(EqualRect(&before, &after))
        << after.left << "," << after.top << "-" << after.right << "," << after.bottom;
    // The overview's start button being pressable shows the restored page still works, and the tab
    // click then switches pages.
    HWND start = PageItem(kPageOverview, IDC_OVERVIEW_START);
    EXPECT_TRUE(PumpUntil([&] { return static_cast<bool>(Pressable(start)); })) << Pressable(start).message();
    SaveScreenshot(main, L"minimise-1-restored");
    ClickClientPoint(main, TabCentre(kPageCheck));
    EXPECT_TRUE(PumpUntil([] { return gMainDlg->CurrentCommand() == kPageCheck; }));
}

TEST_F(Journey, OverviewStartRunsACheckToItsEndAndTheReportPageShowsTheNewReport) {
    // Opened directly rather than through the panel, so this journey starts at the main window.
    OpenOrRaiseMainWindow();
    ASSERT_TRUE(PumpUntil(MainShown));
    Activate(MainHwnd());

    HWND start = PageItem(kPageOverview, IDC_OVERVIEW_START);
    ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(Pressable(start)); })) << Pressable(start).message();
    ASSERT_TRUE(PressWithRealInput(start));
    // The overview's start button moves the main window to its check page.
    ASSERT_TRUE(PumpUntil([] { return gMainDlg->CurrentCommand() == kPageCheck; }));
    SaveScreenshot(MainHwnd(), L"check-1-check-page");

    HWND run = PageItem(kPageCheck, IDC_CHECK_START);
    ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(Pressable(run)); })) << Pressable(run).message();
    ASSERT_TRUE(PressWithRealInput(run));
    // The press has started a run once gIsChecking turns nonzero.
    ASSERT_TRUE(PumpUntil([] { return gIsChecking != 0; }));
    SaveScreenshot(MainHwnd(), L"check-2-running");

    // The run ends on the report page with the new report shown, and its full report opened.
    ASSERT_TRUE(PumpUntil([] { return gIsChecking == 0 && gMainDlg->CurrentCommand() == kPageReports; }, 30000));
    auto *reports = static_cast<CReportDlg *>(gMainDlg->Page(kPageReports));
    ASSERT_NE(reports, nullptr);
    const std::wstring shown = reports->CurrentReport();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(FileExists(shown));
    // rfind from position 0 can only match at the start, so this checks that the plug-in's Reports
    // folder is a prefix of the report's path.
    EXPECT_EQ(shown.rfind(plugin_ / L"common\\Reports\\", 0), 0u) << "the report lies in the plug-in's folder";
    ASSERT_TRUE(PumpUntil([] { return gFullReportDlg && IsWindowVisible(gFullReportDlg->Hwnd()); }));
    SaveScreenshot(gFullReportDlg->Hwnd(), L"check-3-full-report");

    // Closing the full report brings the main window back on its report list, which lists the report.
    HWND close = GetDlgItem(gFullReportDlg->Hwnd(), IDCANCEL);
    ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(Pressable(close)); })) << Pressable(close).message();
    ASSERT_TRUE(PressWithRealInput(close));
    ASSERT_TRUE(PumpUntil([] { return gFullReportDlg == nullptr && MainShown() && gIsLoadingReport == 0; }));
    HWND tree = PageItem(kPageReports, IDC_REPORT_TREE);
    // Two tree items: one day node and the one report under it.
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tree) && TreeView_GetCount(tree) == 2u; }))
        << "one day holding the one report";
    // Closing the full report leaves the same report current on the page.
    EXPECT_EQ(reports->CurrentReport(), shown);
    SaveScreenshot(MainHwnd(), L"check-4-report-page");
}

TEST_F(Journey, TheReportListByClicksAndKeysDownToTheFullReportAndBack) {
    const std::wstring reports = plugin_ / L"common\\Reports\\";
    EnsureDirectory(reports);
    const std::wstring a1 = reports + L"2024-03-02-10-00-00.xml", a2 = reports + L"2024-03-02-08-00-00.xml",
                       b1 = reports + L"2024-03-01-09-00-00.xml";
    // Three reports over two days: a1 and a2 on 2 March, b1 on 1 March. Each index time is a
    // SYSTEMTIME in field order year, month, day of week, day, hour, minute, second, milliseconds,
    // matching its file name.
    const std::pair<std::wstring, SYSTEMTIME> made[] = {{b1, SYSTEMTIME{2024, 3, 5, 1, 9, 0, 0, 0}},
                                                        {a2, SYSTEMTIME{2024, 3, 6, 2, 8, 0, 0, 0}},
                                                        {a1, SYSTEMTIME{2024, 3, 6, 2, 10, 0, 0, 0}}};
    for (const auto &[path, time] : made) {
        test::WriteTextFile(path,
                            "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\r\n<Report "
                            "version=\"1.1\"><Security id=\"005\" /></Report>\r\n");
        ASSERT_TRUE(AppendToIndex(time, path, L"report"));
    }
    OpenOrRaiseMainWindow();
    ASSERT_TRUE(PumpUntil(MainShown));
    Activate(MainHwnd());
    ClickClientPoint(MainHwnd(), TabCentre(kPageReports));
    ASSERT_TRUE(PumpUntil([] { return gMainDlg->CurrentCommand() == kPageReports; }));
    auto *page = static_cast<CReportDlg *>(gMainDlg->Page(kPageReports));
    HWND tree = PageItem(kPageReports, IDC_REPORT_TREE);
    auto item = [&](int id) { return PageItem(kPageReports, id); };
    ASSERT_TRUE(
        PumpUntil([&] { return gIsLoadingReport == 0 && IsWindowVisible(tree) && TreeView_GetCount(tree) == 5u; }));
    // The newest day comes first and open; the other is opened by its expand button, as a person does.
    TreeView_EnsureVisible(tree, Node(tree, 1));
    // Clicking the second day's text selects it, and Right then expands it; the test waits for the
    // expanded state.
    ASSERT_TRUE(ClickTreeNode(tree, Node(tree, 1), false));
    PressKey(VK_RIGHT);
    ASSERT_TRUE(
        PumpUntil([&] { return (TreeView_GetItemState(tree, Node(tree, 1), TVIS_EXPANDED) & TVIS_EXPANDED) != 0; }));
    SaveScreenshot(MainHwnd(), L"reports-1-list");

    // A box by a click; another report chosen by a click on its text and ticked by the space key.
    ASSERT_TRUE(ClickTreeNode(tree, Node(tree, 0, 0), true));
    EXPECT_TRUE(PumpUntil([&] { return Boxes(tree) == L"-(+-)-(-)" && IsWindowEnabled(item(IDC_REPORT_DELETE)); }))
        << Boxes(tree);
    // A click on b1's text makes it current and gives the tree focus, which the space key needs.
    ASSERT_TRUE(ClickTreeNode(tree, Node(tree, 1, 0), false));
    ASSERT_TRUE(PumpUntil([&] { return page->CurrentReport() == b1 && GetFocus() == tree; }));
    PressKey(VK_SPACE);
    // With b1, its day's only report, ticked, the day reads as ticked too.
    EXPECT_TRUE(PumpUntil([&] { return Boxes(tree) == L"-(+-)+(+)"; })) << Boxes(tree);
    SaveScreenshot(MainHwnd(), L"reports-2-two-ticked");

    // Select all ticks every box; pressed again it clears them all.
    ASSERT_TRUE(PressWithRealInput(item(IDC_REPORT_SELECT_ALL)));
    EXPECT_TRUE(PumpUntil([&] { return Boxes(tree) == L"+(++)+(+)"; })) << Boxes(tree);
    // Pressed again, every box clears, and Delete goes disabled with nothing ticked.
    ASSERT_TRUE(PressWithRealInput(item(IDC_REPORT_SELECT_ALL)));
    EXPECT_TRUE(PumpUntil([&] { return Boxes(tree) == L"-(--)-(-)" && !IsWindowEnabled(item(IDC_REPORT_DELETE)); }))
        << Boxes(tree);

    // Delete the older day's report: "no" keeps it, "yes" deletes it and its day.
    ASSERT_TRUE(ClickTreeNode(tree, Node(tree, 1, 0), true));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(item(IDC_REPORT_DELETE)) != FALSE; }));
    const std::wstring question = UiText(L"DeleteReportAffirm");
    {
        // The answering thread is made before the press and waits for the box. The press does not
        // pump, so PumpUntil dispatches it; the delete handler's modal box runs inside that
        // dispatch, and the thread presses its button. Leaving the block joins the thread.
        DialogAnswer no(question, IDCANCEL);
        ASSERT_TRUE(PressWithRealInput(item(IDC_REPORT_DELETE)));
        // gIsDeleteConfirmOpen back at 0 shows the box has closed.
        EXPECT_TRUE(PumpUntil([&] { return no.Answered() && gIsDeleteConfirmOpen == 0; })) << no.Trouble();
    }
    EXPECT_TRUE(FileExists(b1)) << "no deletes nothing";
    {
        DialogAnswer yes(question, IDOK);
        ASSERT_TRUE(PressWithRealInput(item(IDC_REPORT_DELETE)));
        EXPECT_TRUE(PumpUntil([&] { return yes.Answered() && gIsDeleteConfirmOpen == 0; })) << yes.Trouble();
    }
    // Deletion runs on after the box closes, so the test waits for gIsDeletingReports to return to
    // 0.
    ASSERT_TRUE(PumpUntil([] { return gIsDeletingReports == 0; }));
    EXPECT_FALSE(FileExists(b1));
    EXPECT_TRUE(FileExists(a1) && FileExists(a2));
    // Only the newer day remains, with both of its reports unticked.
    EXPECT_TRUE(PumpUntil([&] { return Boxes(tree) == L"-(--)"; })) << Boxes(tree);
    SaveScreenshot(MainHwnd(), L"reports-3-deleted");

    // Latest shows the newest report; details opens it in the full-report window, and its close
    // button brings the main window back.
    ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(Pressable(item(IDC_REPORT_SHOW_LATEST))); }));
    ASSERT_TRUE(PressWithRealInput(item(IDC_REPORT_SHOW_LATEST)));
    // Show latest makes a1 current and enables Details; the selection is the first report of the
    // first day.
    ASSERT_TRUE(PumpUntil([&] { return page->CurrentReport() == a1 && IsWindowEnabled(item(IDC_REPORT_DETAILS)); }));
    EXPECT_EQ(TreeView_GetSelection(tree), Node(tree, 0, 0));
    ASSERT_TRUE(PressWithRealInput(item(IDC_REPORT_DETAILS)));
    ASSERT_TRUE(PumpUntil([] { return gFullReportDlg && IsWindowVisible(gFullReportDlg->Hwnd()); }));
    HWND full = gFullReportDlg->Hwnd();
    SaveScreenshot(full, L"reports-4-full-report");
    HWND close = GetDlgItem(full, IDCANCEL);
    ASSERT_TRUE(PumpUntil([&] { return static_cast<bool>(Pressable(close)); })) << Pressable(close).message();
    ASSERT_TRUE(PressWithRealInput(close));
    // Closing removes the window and clears gFullReportDlg, and the main window is shown again.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(full) && gFullReportDlg == nullptr && MainShown(); }));
    // The page no longer counts its details as shown.
    EXPECT_FALSE(page->DetailsShown());
    SaveScreenshot(MainHwnd(), L"reports-5-back");
}

}  // namespace
