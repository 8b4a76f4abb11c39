#include "../UiFixture.h"
#include "ui/Post.h"
#include "ui/resource.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Win.h"
#include "solutions/SolutionStore.h"
#include "ui/CheckDlg.h"
#include "ui/MainDlg.h"
#include "ui/SolutionDlgs.h"

#include <commctrl.h>

#include <memory>

using namespace snvo;
using namespace snvo::ui;
using namespace snvo::uitest;

namespace {

// A stand-in for the main window: records what the page posts to it and frees the report path.
struct Posted {
    std::vector<UINT> messages;
    std::wstring reportPath;
};
Posted gPosted;

LRESULT CALLBACK RecorderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kMsgCheckFinished) {
        std::unique_ptr<std::wstring> path = TakePosted<std::wstring>(lParam);
        gPosted.messages.push_back(msg);
        gPosted.reportPath = path ? *path : std::wstring();
        gIsChecking = 0;
        return 0;
    }
    if (msg == kMsgFocusCheckPage) {
        gPosted.messages.push_back(msg);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND NewRecorder() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecorderProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SnvoPageTestMain";
        RegisterClassW(&wc);
        registered = true;
    }
    return CreateWindowExW(0, L"SnvoPageTestMain", L"main", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 760, 480,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

std::string Item(const char *id, const char *func) {
    return std::string("<item id=\"") + id + "\" name=\"n" + id +
           "\" desc=\"d\" dllname=\"modules\\fake_page_check.dll\" funcname=\"" + func + "\" releasefunc=\"Release" +
           (std::string(func) == "Check005001" ? "005001" : "Slow") + "\" default=\"1\"/>";
}

std::wstring WindowText(HWND h) {
    wchar_t buf[512] = {};
    GetWindowTextW(h, buf, 512);
    return buf;
}

HWND gLoadDialog;

BOOL CALLBACK LoadFirstRow(HWND h, LPARAM) {
    if (!GetDlgItem(h, IDC_SOLUTION_LIST) || !IsWindowVisible(h)) return TRUE;
    gLoadDialog = h;
    HWND list = GetDlgItem(h, IDC_SOLUTION_LIST);
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return FALSE;
}

// The load dialog is modal: a thread timer picks the first row and presses Load inside its loop.
void CALLBACK PressLoadOnFirstRow(HWND, UINT, UINT_PTR, DWORD) {
    if (!gLoadDialog) EnumThreadWindows(GetCurrentThreadId(), LoadFirstRow, 0);
}

class CheckPageTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        gPosted = Posted{};
        EnsureDirectory(plugin_ / L"common\\config");
        EnsureDirectory(plugin_ / L"modules");
        test::WriteTextFile(
            plugin_ / L"common\\config\\funs.xml",
            "<?xml version=\"1.0\" encoding=\"gb2312\"?><Functions>"
            "<Catalog id=\"001\" name=\"General\" desc=\"g\" icon=\"g.png\" bigicon=\"gb.png\" default=\"1\">" +
                Item("001001", "CheckSlow") + Item("001002", "CheckSlow") + Item("001003", "CheckSlow") +
                "</Catalog>"
                "<Catalog id=\"777\" name=\"All\" desc=\"a\" icon=\"a.png\" bigicon=\"ab.png\" default=\"1\"/>"
                "<Catalog id=\"999\" name=\"Custom\" desc=\"c\" icon=\"c.png\" bigicon=\"cb.png\" default=\"1\"/>"
                "</Functions>");
        ASSERT_TRUE(plugin_.CopyTestBinary(L"fake_page_check.dll", L"modules\\fake_page_check.dll"));
        main_ = NewRecorder();
        ASSERT_TRUE(main_);
        page_ = std::make_unique<CCheckDlg>();
        ASSERT_TRUE(page_->CreateModeless(IDD_CHECK_PAGE, main_));
        ShowWindow(main_, SW_SHOW);
        ShowWindow(page_->Hwnd(), SW_SHOW);
        Pump(30);
    }
    void TearDown() override {
        // A run still going is told to stop when the page goes; wait for it to end.
        PumpUntil([&] { return !page_ || !page_->Running(); }, 10000);
        page_.reset();
        if (main_) DestroyWindow(main_);
        Pump(20);
        UiTest::TearDown();
    }
    void Press(int id) {
        SendMessageW(page_->Hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(page_->Item(id)));
    }
    std::wstring StartCaption() { return WindowText(page_->Item(IDC_CHECK_START)); }

    HWND main_ = nullptr;
    std::unique_ptr<CCheckDlg> page_;
};

}  // namespace

TEST_F(CheckPageTest, ARunGoesFromStartToTheReportHandOver) {
    EXPECT_EQ(page_->State().current, L"001");
    EXPECT_EQ(StartCaption(), L"StartChk");
    Press(IDC_CHECK_START);
    EXPECT_TRUE(page_->Running());
    EXPECT_EQ(gIsChecking.load(), 1);
    EXPECT_EQ(StartCaption(), L"CancelChk");
    EXPECT_FALSE(IsWindowEnabled(page_->Item(IDC_CHECK_OPTIONS)));
    ASSERT_TRUE(PumpUntil([] { return !gPosted.messages.empty(); }));
    PumpUntil([&] { return !page_->Running(); });
    EXPECT_EQ(gPosted.messages, std::vector<UINT>{kMsgCheckFinished});
    EXPECT_TRUE(FileExists(gPosted.reportPath)) << WideToUtf8(gPosted.reportPath);
    EXPECT_EQ(page_->CheckingText(), L"Checking");  // the key itself: no %s, so no name
    EXPECT_EQ(StartCaption(), L"StartChk");
    EXPECT_TRUE(IsWindowEnabled(page_->Item(IDC_CHECK_OPTIONS)));
    EXPECT_FALSE(IsWindowVisible(page_->Item(IDC_CHECK_PROGRESS)));
    EXPECT_EQ(gIsChecking.load(), 0);
    EXPECT_TRUE(Record().boxes.empty());
}

TEST_F(CheckPageTest, ACancelledRunBringsTheCheckPageForwardInsteadOfTheReport) {
    const std::wstring lastCheck = plugin_ / L"common\\Reports\\lastcheck.ini";
    EnsureDirectory(plugin_ / L"common\\Reports");
    WriteIni(L"common\\Reports\\lastcheck.ini",
             L"[LastCheck]\r\nReportFile=earlier.xml\r\ntime=2026-12-01 08:00:00\r\n");
    Press(IDC_CHECK_START);
    ASSERT_TRUE(page_->Running());
    // Cancelled while the first item runs, so the run sees the request between items.
    ASSERT_TRUE(PumpUntil([&] { return !page_->CheckingText().empty(); }));
    Press(IDC_CHECK_START);
    EXPECT_EQ(StartCaption(), L"Canceling");
    EXPECT_FALSE(IsWindowEnabled(page_->Item(IDC_CHECK_START)));
    ASSERT_TRUE(PumpUntil([&] { return !page_->Running(); }));
    ASSERT_TRUE(PumpUntil([&] { return !gPosted.messages.empty() && StartCaption() == L"StartChk"; }));
    for (UINT m : gPosted.messages) EXPECT_EQ(m, kMsgFocusCheckPage);
    EXPECT_EQ(StartCaption(), L"StartChk");
    EXPECT_EQ(gIsChecking.load(), 0);
    // The last check is still the earlier one: its report, its time.
    wchar_t value[MAX_PATH] = {};
    GetPrivateProfileStringW(L"LastCheck", L"ReportFile", L"", value, MAX_PATH, lastCheck.c_str());
    EXPECT_STREQ(value, L"earlier.xml");
    GetPrivateProfileStringW(L"LastCheck", L"time", L"", value, MAX_PATH, lastCheck.c_str());
    EXPECT_STREQ(value, L"2026-12-01 08:00:00");
}

TEST_F(CheckPageTest, TheCommandBarIsFramed) {
    HWND bar = page_->Item(IDC_CHECK_CMDBAR);
    ASSERT_TRUE(IsWindowVisible(bar));
    UpdateWindow(bar);
    RECT r{};
    GetClientRect(bar, &r);
    HDC dc = GetDC(bar);
    EXPECT_EQ(GetPixel(dc, 0, r.bottom / 2), RGB(113, 113, 255));
    EXPECT_EQ(GetPixel(dc, r.right / 2, 0), RGB(113, 113, 255));
    ReleaseDC(bar, dc);
}

TEST_F(CheckPageTest, StartIsRefusedWhileAnotherRunOrARepairIsOnAndWithNothingSelected) {
    for (auto *flag : {&gIsChecking, &gIsRepairing}) {
        Record() = Recorded{};
        *flag = 1;
        Press(IDC_CHECK_START);
        *flag = 0;
        EXPECT_EQ(Record().boxes, std::vector<std::wstring>{L"OrvChking"});
        EXPECT_FALSE(page_->Running());
        EXPECT_EQ(StartCaption(), L"StartChk");
        EXPECT_TRUE(IsWindowEnabled(page_->Item(IDC_CHECK_OPTIONS)));
    }
    Record() = Recorded{};
    SendMessageW(page_->Hwnd(), kMsgCmdBarClicked, 0, reinterpret_cast<LPARAM>(L"999"));
    EXPECT_TRUE(page_->OptionPanelShown());
    EXPECT_TRUE(IsWindowVisible(page_->Item(IDC_CHECK_SAVE)));
    Press(IDC_CHECK_START);  // the custom category starts with nothing ticked
    EXPECT_EQ(Record().boxes, std::vector<std::wstring>{L"SelectOption"});
    EXPECT_FALSE(page_->Running());
}

TEST_F(CheckPageTest, LoadingASavedSolutionTicksItsItems) {
    ASSERT_EQ(SaveSolution(L"mine", L"", {L"001002"}), 0);
    SendMessageW(page_->Hwnd(), kMsgCmdBarClicked, 0, reinterpret_cast<LPARAM>(L"999"));
    // The load dialog is modal: a thread timer picks the first row and presses Load inside its loop.
    gLoadDialog = nullptr;
    UINT_PTR timer = SetTimer(nullptr, 0, 100, PressLoadOnFirstRow);
    Press(IDC_CHECK_LOAD);
    KillTimer(nullptr, timer);
    ASSERT_TRUE(gLoadDialog);
    EXPECT_EQ(page_->LoadedSolution(), std::vector<std::wstring>{L"001002"});
    Pump(100);
    const CheckTreeModel &tree = page_->TreePage()->Model();
    EXPECT_TRUE(tree.IsChecked(L"001"));
    EXPECT_TRUE(tree.IsChecked(L"001002"));
    EXPECT_FALSE(tree.IsChecked(L"001001"));
    EXPECT_TRUE(page_->TreePage()->ControlChecked(tree.Find(L"001002")));
    EXPECT_FALSE(page_->TreePage()->ControlChecked(tree.Find(L"001003")));
}

namespace {

// The load dialog's Delete button, pressed with real input from inside the dialog's modal loop, a
// step per timer tick; the last step presses Cancel, or closes the dialog when a step went wrong.
struct DeleteRun {
    int step = 0;
    std::vector<std::string> failures;
    std::vector<std::wstring> boxesWithoutSelection;
    std::vector<std::wstring> rowsAfterDelete;
} gDeleteRun;

BOOL CALLBACK IsLoadDialog(HWND h, LPARAM out) {
    if (!GetDlgItem(h, IDC_SOLUTION_DELETE) || !IsWindowVisible(h)) return TRUE;
    *reinterpret_cast<HWND *>(out) = h;
    return FALSE;
}

HWND FindLoadDialog() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), IsLoadDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

std::vector<std::wstring> Rows(HWND list) {
    std::vector<std::wstring> rows;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
        wchar_t text[128] = {};
        ListView_GetItemText(list, i, 0, text, 128);
        rows.push_back(text);
    }
    return rows;
}

void CALLBACK DeleteStep(HWND, UINT, UINT_PTR, DWORD) {
    HWND dialog = FindLoadDialog();
    if (!dialog) return;
    HWND list = GetDlgItem(dialog, IDC_SOLUTION_LIST), remove = GetDlgItem(dialog, IDC_SOLUTION_DELETE);
    auto fail = [&](const std::string &what) {
        gDeleteRun.failures.push_back(what);
        gDeleteRun.step = 99;
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    };
    switch (gDeleteRun.step++) {
        case 0: {  // nothing selected: the press only asks for a row
            auto pressed = PressWithRealInput(remove);
            if (!pressed) fail(pressed.message());
            break;
        }
        case 1: {
            gDeleteRun.boxesWithoutSelection = Record().boxes;
            LVFINDINFOW find{};
            find.flags = LVFI_STRING;
            find.psz = L"first";
            int row = ListView_FindItem(list, -1, &find);
            if (row < 0) return fail("the row of the solution is missing");
            ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            auto pressed = PressWithRealInput(remove);
            if (!pressed) fail(pressed.message());
            break;
        }
        case 2: {
            gDeleteRun.rowsAfterDelete = Rows(list);
            auto pressed = PressWithRealInput(GetDlgItem(dialog, IDCANCEL));
            if (!pressed) fail(pressed.message());
            break;
        }
        default:
            if (gDeleteRun.step > 60) PostMessageW(dialog, WM_CLOSE, 0, 0);  // Cancel never arrived
            break;
    }
}

}  // namespace

TEST_F(CheckPageTest, TheLoadDialogsDeleteButtonDeletesTheChosenSolutionOnly) {
    ASSERT_EQ(SaveSolution(L"first", L"", {L"001001"}), 0);
    ASSERT_EQ(SaveSolution(L"second", L"", {L"001002"}), 0);
    SendMessageW(page_->Hwnd(), kMsgCmdBarClicked, 0, reinterpret_cast<LPARAM>(L"999"));
    gDeleteRun = DeleteRun{};
    UINT_PTR timer = SetTimer(nullptr, 0, 150, DeleteStep);
    Press(IDC_CHECK_LOAD);
    KillTimer(nullptr, timer);
    EXPECT_TRUE(gDeleteRun.failures.empty()) << gDeleteRun.failures.front();
    EXPECT_EQ(gDeleteRun.boxesWithoutSelection, std::vector<std::wstring>{L"SelectDelOption"});
    EXPECT_EQ(gDeleteRun.rowsAfterDelete, std::vector<std::wstring>{L"second"});
    auto left = ListSolutions();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, L"second");
    EXPECT_EQ(LoadSolutionItems(L"second"), std::vector<std::wstring>{L"001002"});
    EXPECT_TRUE(LoadSolutionItems(L"first").empty());
    EXPECT_TRUE(page_->LoadedSolution().empty()) << "Cancel loads nothing";
}

TEST_F(CheckPageTest, SaveDialogRefusesBadNamesAndAsksBeforeOverwriting) {
    ASSERT_EQ(SaveSolution(L"MyChkOption0", L"", {}), 0);
    ASSERT_EQ(SaveSolution(L"MyChkOption1", L"", {}), 0);
    CheckItem item{};
    wcscpy(item.id, L"001003");
    CSaveCustomCheckSolution dialog(&item);
    ASSERT_TRUE(dialog.CreateModeless(IDD_SAVE_SOLUTION, main_));
    HWND h = dialog.Hwnd();
    EXPECT_EQ(WindowText(GetDlgItem(h, IDC_SOLUTION_NAME)), L"MyChkOption2");
    EXPECT_EQ(ListView_GetItemCount(GetDlgItem(h, IDC_SOLUTION_LIST)), 2);

    auto saveAs = [&](const wchar_t *name) {
        SetDlgItemTextW(h, IDC_SOLUTION_NAME, name);
        SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    struct Case {
        const wchar_t *name;
        const wchar_t *box;
    } refusals[] = {{L"   ", L"InputOptionName"}, {L"it's", L"InvalidName"}, {L"a\"b", L"InvalidName"}};
    for (const auto &c : refusals) {
        Record() = Recorded{};
        saveAs(c.name);
        EXPECT_EQ(Record().boxes, std::vector<std::wstring>{c.box}) << WideToUtf8(c.name);
        EXPECT_EQ(GetFocus(), GetDlgItem(h, IDC_SOLUTION_NAME));
    }
    EXPECT_EQ(ListSolutions().size(), 2u);

    Record() = Recorded{};
    Record().boxAnswer = IDNO;
    saveAs(L"mychkoption0");
    EXPECT_EQ(Record().boxes, std::vector<std::wstring>{L"OverWrite"});
    EXPECT_EQ(ListSolutions().size(), 2u);

    Record() = Recorded{};
    Record().boxAnswer = IDYES;
    saveAs(L"  mychkoption0 ");
    EXPECT_EQ(Record().boxes, (std::vector<std::wstring>{L"OverWrite", L"OptionSaveSuccess"}));
    auto list = ListSolutions();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, L"mychkoption0");
    EXPECT_EQ(LoadSolutionItems(L"MYCHKOPTION0"), std::vector<std::wstring>{L"001003"});
    EXPECT_EQ(WindowText(GetDlgItem(h, IDC_SOLUTION_NAME)), L"");
    EXPECT_EQ(ListView_GetItemCount(GetDlgItem(h, IDC_SOLUTION_LIST)), 2);
    dialog.Destroy();
}

// Delete in the load dialog: a row goes only when its solution did.
TEST_F(CheckPageTest, LoadDialogKeepsTheRowOfAFailedDelete) {
    ASSERT_EQ(SaveSolution(L"kept", L"", {L"001001"}), 0);
    ASSERT_EQ(SaveSolution(L"gone", L"", {L"001002"}), 0);
    CLoadCustomCheckSolution dialog;
    ASSERT_TRUE(dialog.CreateModeless(IDD_LOAD_SOLUTION, main_));
    HWND h = dialog.Hwnd();
    ShowWindow(h, SW_SHOW);
    HWND list = GetDlgItem(h, IDC_SOLUTION_LIST), button = GetDlgItem(h, IDC_SOLUTION_DELETE);
    ASSERT_EQ(ListView_GetItemCount(list), 2);
    auto pressDelete = [&](int row) {
        ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ASSERT_TRUE(IsWindowVisible(button) && IsWindowEnabled(button));
        RECT r{};
        GetClientRect(button, &r);
        Click(button, Centre(r));
        Pump(50);
    };
    {
        UniqueHandle held(CreateFileW(SolutionIndexPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        Record() = Recorded{};
        pressDelete(0);
        EXPECT_EQ(Record().boxes, std::vector<std::wstring>{L"OptionDeleteFailed"});
        EXPECT_EQ(ListView_GetItemCount(list), 2) << "the row of a solution still stored stays";
    }
    EXPECT_EQ(ListSolutions().size(), 2u);
    Record() = Recorded{};
    pressDelete(1);
    EXPECT_TRUE(Record().boxes.empty());
    EXPECT_EQ(ListView_GetItemCount(list), 1);
    ASSERT_EQ(ListSolutions().size(), 1u);
    EXPECT_EQ(ListSolutions()[0].name, L"kept");
    dialog.Destroy();
}
