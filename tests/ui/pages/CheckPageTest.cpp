// The check page driven as a person drives it: its buttons, its category bar, its option tree and
// the save and load dialogs pressed with real input at what is shown; screenshots under journeys\.
#include "../UiFixture.h"
#include "ui/Post.h"
#include "ui/resource.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Win.h"
#include "solutions/SolutionStore.h"
#include "ui/CheckDlg.h"
#include "ui/MainDlg.h"
#include "ui/SkinGeometry.h"
#include "ui/SolutionDlgs.h"

#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>

using namespace snvo;
using namespace snvo::ui;
using namespace snvo::uitest;

namespace {

// A stand-in for the main window: records what the page posts to it and frees the report path.
struct Posted {
    // Messages are kept in the order they arrived.
    std::vector<UINT> messages;
    std::wstring reportPath;
};
// The window procedure has no state of its own, so the record is global. SetUp resets it before
// each test.
Posted gPosted;

// On the finished message the procedure takes ownership of the posted path and keeps a copy. It
// clears gIsChecking itself, and the end-of-run test expects that flag to be 0.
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
    // The class is registered once per process. Later calls only create another window.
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

// Builds a catalogue item that loads the fake module. An item using Check005001 is paired with
// Release005001; every other function is paired with ReleaseSlow. All items are on by default.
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

// Lets the input sent so far reach its windows: the queue is drained and what it started has run
// (a modal dialog a press opened included, which returns only when it closes).
void HandleInput() {
    // Waits up to 5 s for the input queue to empty, then pumps whatever that input posted.
    PumpUntil([] { return GetQueueStatus(QS_INPUT) == 0; }, 5000);
    Pump(0);
}

// A real click on a list row's label.
::testing::AssertionResult ClickRow(HWND list, int row) {
    auto pressable = Pressable(list);
    if (!pressable) return pressable;
    RECT r{};
    // LVIR_LABEL gives the label's rectangle. A row index that does not exist fails here instead
    // of clicking elsewhere.
    if (!ListView_GetItemRect(list, row, &r, LVIR_LABEL)) return ::testing::AssertionFailure() << "no row " << row;
    ClickClientPoint(list, Centre(r));
    return ::testing::AssertionSuccess();
}

// Returns -1 when no row is selected.
int SelectedRow(HWND list) { return ListView_GetNextItem(list, -1, LVNI_SELECTED); }

// A real click on a node's check box, found by hit-testing along the node's row left of its text.
::testing::AssertionResult ClickCheckBox(HWND tree, HTREEITEM node) {
    auto pressable = Pressable(tree);
    if (!pressable) return pressable;
    RECT text{};
    if (!TreeView_GetItemRect(tree, node, &text, TRUE)) return ::testing::AssertionFailure() << "the node is not shown";
    const int y = (text.top + text.bottom) / 2;
    int first = -1, last = -1;
    // Walks left from the text's edge along the row's middle. last is the rightmost x where the
    // hit test reports the state icon, and first keeps moving left while it still does. The walk
    // stops at the first miss after that run, so the click lands in the middle of the box.
    for (int x = text.left; x >= 0; --x) {
        TVHITTESTINFO hit{};
        hit.pt = POINT{x, y};
        TreeView_HitTest(tree, &hit);
        if (hit.hItem == node && (hit.flags & TVHT_ONITEMSTATEICON)) {
            if (last < 0) last = x;
            first = x;
        } else if (last >= 0) {
            break;
        }
    }
    if (last < 0) return ::testing::AssertionFailure() << "the node shows no check box";
    ClickClientPoint(tree, POINT{(first + last) / 2, y});
    return ::testing::AssertionSuccess();
}

// A real click on a node's text: it selects the node and gives the tree the keyboard.
::testing::AssertionResult ClickNodeText(HWND tree, HTREEITEM node) {
    auto pressable = Pressable(tree);
    if (!pressable) return pressable;
    RECT text{};
    if (!TreeView_GetItemRect(tree, node, &text, TRUE)) return ::testing::AssertionFailure() << "the node is not shown";
    ClickClientPoint(tree, Centre(text));
    return ::testing::AssertionSuccess();
}

// The visible top-level window of this thread that holds a control `id` (a modal dialog).
struct DialogSearch {
    int id;
    HWND found;
};
// Returns FALSE to stop the enumeration at the first visible window that holds the control.
BOOL CALLBACK HoldsControl(HWND h, LPARAM p) {
    auto *search = reinterpret_cast<DialogSearch *>(p);
    if (!IsWindowVisible(h) || !GetDlgItem(h, search->id)) return TRUE;
    search->found = h;
    return FALSE;
}
HWND FindDialogHolding(int id) {
    DialogSearch search{id, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), HoldsControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Steps taken inside a modal dialog's loop, one per timer tick, each once the dialog shows what
// it waits for; a step that cannot be taken records why and closes the dialog.
struct ModalSteps {
    // A step returns true when it has been taken and false to be tried again on the next tick.
    // Setting the failure text ends the whole sequence.
    std::vector<std::function<bool(HWND dialog, std::string &failure)>> steps;  // true: done
    int dialogControl = 0;
    size_t next = 0;
    int ticks = 0;
    std::vector<std::string> failures;
};
ModalSteps *gSteps = nullptr;

// The timer is a thread timer, so the modal dialog's own message loop dispatches it. That is how
// the steps run while the pressed button has not yet returned.
void CALLBACK TakeStep(HWND, UINT, UINT_PTR, DWORD) {
    ModalSteps &m = *gSteps;
    HWND dialog = FindDialogHolding(m.dialogControl);
    // Ticks count only once the dialog exists.
    if (!dialog) return;
    std::string failure;
    // After 200 ticks of 100 ms (about 20 s) of the dialog not showing what the step waits for,
    // the run gives up.
    if (++m.ticks > 200) failure = "the dialog never showed what step " + std::to_string(m.next) + " waits for";
    if (failure.empty() && m.next < m.steps.size() && m.steps[m.next](dialog, failure)) ++m.next;
    if (!failure.empty()) {
        m.failures.push_back(failure);
        // Skips the remaining steps and closes the dialog so that the modal loop, and RunModal
        // with it, returns.
        m.next = m.steps.size();
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    }
}

// Runs `open` (a press that opens a modal dialog holding `dialogControl`) with the steps taken
// inside the dialog; returns the failures.
std::vector<std::string> RunModal(int dialogControl, const std::function<void()> &open,
                                  std::vector<std::function<bool(HWND, std::string &)>> steps) {
    ModalSteps m;
    m.steps = std::move(steps);
    m.dialogControl = dialogControl;
    gSteps = &m;
    UINT_PTR timer = SetTimer(nullptr, 0, 100, TakeStep);
    // Returns only when the modal dialog that open started has closed.
    open();
    KillTimer(nullptr, timer);
    gSteps = nullptr;
    // A dialog that closed on its own before all steps ran counts as a failure.
    if (m.next < m.steps.size()) m.failures.push_back("the dialog closed before step " + std::to_string(m.next));
    return m.failures;
}

// A step that presses a control of the dialog with real input.
std::function<bool(HWND, std::string &)> PressStep(int id) {
    // The step counts as taken even when the press fails. The failure text is what closes the
    // dialog.
    return [id](HWND dialog, std::string &failure) {
        auto pressed = PressWithRealInput(GetDlgItem(dialog, id));
        if (!pressed) failure = pressed.message();
        return true;
    };
}

class CheckPageTest : public UiTest {
protected:
    // Writes a catalogue with one category of three slow items plus the All and Custom categories,
    // and copies in the fake module. It then creates the page as a modeless child of the recording
    // window, filling its client area. The window is activated so that real input reaches it.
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
        RECT client{};
        GetClientRect(main_, &client);
        MoveWindow(page_->Hwnd(), 0, 0, client.right, client.bottom, TRUE);
        ShowWindow(page_->Hwnd(), SW_SHOW);
        UpdateWindow(main_);
        Activate(main_);
    }
    void TearDown() override {
        // A run still going is told to stop when the page goes; wait for it to end.
        PumpUntil([&] { return !page_ || !page_->Running(); }, 10000);
        page_.reset();
        if (main_) DestroyWindow(main_);
        Pump(20);
        UiTest::TearDown();
    }
    // A person's press of a page button; returns once it has been handled (after any dialog it opened).
    void Press(int id) {
        EXPECT_TRUE(PressWithRealInput(page_->Item(id))) << "button " << id;
        HandleInput();
    }
    // A click on a category of the category bar, where the bar draws it.
    void ChooseCategory(const std::wstring &id) {
        // The bar is hit-tested by position, so the category's index in the catalogue list is
        // counted first. An id that is not found gives the list's length, and the assertion on the
        // current category then fails.
        int index = 0;
        for (const CheckCategory *c = page_->Catalog(); c && id != c->id; c = c->next) ++index;
        HWND bar = page_->Item(IDC_CHECK_CMDBAR);
        ASSERT_TRUE(Pressable(bar));
        ClickClientPoint(bar, Centre(CmdBarItemRect(index, ScreenDpi())));
        HandleInput();
        ASSERT_EQ(page_->State().current, id);
    }
    HWND Tree() const { return page_->TreePage()->Tree(); }
    // Maps a catalogue id to the model's node index and then to the tree control's item.
    HTREEITEM Node(const wchar_t *id) const { return page_->TreePage()->Node(page_->TreePage()->Model().Find(id)); }
    // Whether the model and the control agree that the node is ticked (both must).
    bool Ticked(const wchar_t *id) const {
        // A node counts as ticked only when the model and the control both say so.
        const int n = page_->TreePage()->Model().Find(id);
        return page_->TreePage()->Model().IsChecked(id) && page_->TreePage()->ControlChecked(n);
    }
    // Unticked also needs both to agree. A node on which they disagree is neither Ticked nor
    // Unticked, so both checks catch a mismatch.
    bool Unticked(const wchar_t *id) const {
        const int n = page_->TreePage()->Model().Find(id);
        return !page_->TreePage()->Model().IsChecked(id) && !page_->TreePage()->ControlChecked(n);
    }
    std::wstring StartCaption() { return WindowText(page_->Item(IDC_CHECK_START)); }

    HWND main_ = nullptr;
    std::unique_ptr<CCheckDlg> page_;
};

}  // namespace

// A full run: Start turns into Cancel and greys the options while it runs. When it ends, the
// finished message arrives with a report that exists. The page then returns to its idle captions
// and the busy flag is clear. No message box is shown at any point.
TEST_F(CheckPageTest, ARunGoesFromStartToTheReportHandOver) {
    EXPECT_EQ(page_->State().current, L"001");
    EXPECT_EQ(StartCaption(), L"StartChk");
    Press(IDC_CHECK_START);
    EXPECT_TRUE(page_->Running());
    EXPECT_EQ(gIsChecking.load(), 1);
    EXPECT_EQ(StartCaption(), L"CancelChk");
    EXPECT_FALSE(IsWindowEnabled(page_->Item(IDC_CHECK_OPTIONS)));
    // Waits with PumpUntil's default timeout for the first posted message.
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

// The earlier last-check file is written before the run. A cancelled run must leave both of its
// values unchanged.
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
    // Each message that arrived is the focus request; none is the finished message.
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
    // Both the middle of the left edge and the middle of the top edge must be the frame's colour.
    EXPECT_EQ(GetPixel(dc, 0, r.bottom / 2), RGB(113, 113, 255));
    EXPECT_EQ(GetPixel(dc, r.right / 2, 0), RGB(113, 113, 255));
    ReleaseDC(bar, dc);
}

TEST_F(CheckPageTest, StartIsRefusedWhileAnotherRunOrARepairIsOnAndWithNothingSelected) {
    // Each busy flag in turn blocks Start with the same message box. The flag is cleared straight
    // after the press so that it does not leak into the next round or test.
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
    ChooseCategory(L"999");
    EXPECT_TRUE(page_->OptionPanelShown());
    EXPECT_TRUE(IsWindowVisible(page_->Item(IDC_CHECK_SAVE)));
    // The custom category (999) starts with nothing ticked, so Start asks for a selection instead.
    Press(IDC_CHECK_START);  // the custom category starts with nothing ticked
    EXPECT_EQ(Record().boxes, std::vector<std::wstring>{L"SelectOption"});
    EXPECT_FALSE(page_->Running());
}

// The custom category's tree ticked by a click on a box and by space, the selection saved through
// the save dialog and, once untouched again, loaded back through the load dialog.
TEST_F(CheckPageTest, TheCustomTreeByClickAndSpaceSavedAndLoaded) {
    ChooseCategory(L"999");
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(Tree()); }));
    for (const wchar_t *id : {L"001", L"001001", L"001002", L"001003"}) EXPECT_TRUE(Unticked(id)) << WideToUtf8(id);

    // A click on an item's box ticks it and its category.
    ASSERT_TRUE(ClickCheckBox(Tree(), Node(L"001002")));
    HandleInput();
    // The category shows ticked when just one of its three items is.
    EXPECT_TRUE(PumpUntil([&] { return Ticked(L"001002") && Ticked(L"001"); }, 5000));
    EXPECT_TRUE(Unticked(L"001001"));
    EXPECT_TRUE(Unticked(L"001003"));

    // Space on the selected item ticks it once (not ticked and unticked again), and once more unticks it.
    ASSERT_TRUE(ClickNodeText(Tree(), Node(L"001001")));
    HandleInput();
    // Space acts on the selected node of the focused tree, so both must hold before the key is
    // pressed.
    ASSERT_EQ(TreeView_GetSelection(Tree()), Node(L"001001"));
    ASSERT_EQ(GetFocus(), Tree());
    PressKey(VK_SPACE);
    // Waiting for the ticked state and then pressing again shows that one space press toggles
    // exactly once.
    EXPECT_TRUE(PumpUntil([&] { return Ticked(L"001001"); }, 5000));
    PressKey(VK_SPACE);
    EXPECT_TRUE(PumpUntil([&] { return Unticked(L"001001"); }, 5000));
    ASSERT_TRUE(ClickNodeText(Tree(), Node(L"001003")));
    HandleInput();
    PressKey(VK_SPACE);
    EXPECT_TRUE(PumpUntil([&] { return Ticked(L"001003"); }, 5000));
    Pump(0);
    EXPECT_TRUE(Ticked(L"001002") && Ticked(L"001003") && Unticked(L"001001"));
    SaveScreenshot(main_, L"check-custom-1-ticked");

    // Saved under the name the dialog proposes.
    std::wstring proposed;
    // The save dialog is recognised by its description control. The steps read the proposed name
    // and take a screenshot, press OK, and wait until the success box has been shown. Saving
    // leaves the dialog open, so Cancel closes it.
    auto failures =
        RunModal(IDC_SOLUTION_DESC, [&] { Press(IDC_CHECK_SAVE); },
                 {[&](HWND dialog, std::string &) {
                      proposed = WindowText(GetDlgItem(dialog, IDC_SOLUTION_NAME));
                      SaveScreenshot(dialog, L"check-custom-2-save-dialog");
                      return true;
                  },
                  PressStep(IDOK), [](HWND, std::string &) { return !Record().boxes.empty(); }, PressStep(IDCANCEL)});
    // Google Test evaluates the streamed message only when the expectation fails, so front() is
    // never called on an empty vector.
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(Record().boxes, std::vector<std::wstring>{L"OptionSaveSuccess"});
    auto stored = ListSolutions();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, proposed);
    // Only the ticked items are stored, in tree order.
    EXPECT_EQ(LoadSolutionItems(proposed), (std::vector<std::wstring>{L"001002", L"001003"}));

    // Everything unticked by the category's box, then the selection loaded back.
    ASSERT_TRUE(ClickCheckBox(Tree(), Node(L"001")));
    HandleInput();
    EXPECT_TRUE(PumpUntil([&] { return Unticked(L"001") && Unticked(L"001002") && Unticked(L"001003"); }, 5000));
    // The load dialog is recognised by its Delete button. Row 0 is clicked, the next step waits
    // until the row is shown selected, and then OK loads the solution.
    failures = RunModal(IDC_SOLUTION_DELETE, [&] { Press(IDC_CHECK_LOAD); },
                        {[](HWND dialog, std::string &failure) {
                             auto clicked = ClickRow(GetDlgItem(dialog, IDC_SOLUTION_LIST), 0);
                             if (!clicked) failure = clicked.message();
                             return true;
                         },
                         [](HWND dialog, std::string &) {
                             if (SelectedRow(GetDlgItem(dialog, IDC_SOLUTION_LIST)) != 0) return false;
                             SaveScreenshot(dialog, L"check-custom-3-load-dialog");
                             return true;
                         },
                         PressStep(IDOK)});
    EXPECT_TRUE(failures.empty()) << failures.front();
    // The loaded solution is kept by the page, and the tree ticks its items and their category.
    EXPECT_EQ(page_->LoadedSolution(), (std::vector<std::wstring>{L"001002", L"001003"}));
    EXPECT_TRUE(PumpUntil([&] { return Ticked(L"001") && Ticked(L"001002") && Ticked(L"001003"); }, 5000));
    EXPECT_TRUE(Unticked(L"001001"));
    SaveScreenshot(main_, L"check-custom-4-loaded");
}

namespace {

// Reads the first column of every row, each cut to 127 characters.
std::vector<std::wstring> Rows(HWND list) {
    std::vector<std::wstring> rows;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
        wchar_t text[128] = {};
        ListView_GetItemText(list, i, 0, text, 128);
        rows.push_back(text);
    }
    return rows;
}

int RowOf(HWND list, const wchar_t *name) {
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = name;
    // An exact-text search from the start. It returns -1 when no row has the name.
    return ListView_FindItem(list, -1, &find);
}

}  // namespace

TEST_F(CheckPageTest, TheLoadDialogsDeleteButtonDeletesTheChosenSolutionOnly) {
    // SaveSolution returns 0 on success.
    ASSERT_EQ(SaveSolution(L"first", L"", {L"001001"}), 0);
    ASSERT_EQ(SaveSolution(L"second", L"", {L"001002"}), 0);
    ChooseCategory(L"999");
    std::vector<std::wstring> boxesWithoutSelection, rowsAfterDelete;
    auto list = [](HWND dialog) { return GetDlgItem(dialog, IDC_SOLUTION_LIST); };
    // Pressing Delete with no row selected only shows a message box. The next step waits for that
    // box and then clicks the row "first". The step after waits until that row is selected before
    // pressing Delete. The last step waits until one row is left, reads the rows and cancels.
    auto failures = RunModal(IDC_SOLUTION_DELETE, [&] { Press(IDC_CHECK_LOAD); },
                             {PressStep(IDC_SOLUTION_DELETE),  // nothing selected: the press only asks for a row
                              [&](HWND dialog, std::string &failure) {
                                  // Returns false until the box from the first press has been
                                  // recorded, so the step is retried on the next tick.
                                  if (Record().boxes.empty()) return false;
                                  boxesWithoutSelection = Record().boxes;
                                  auto clicked = ClickRow(list(dialog), RowOf(list(dialog), L"first"));
                                  if (!clicked) failure = clicked.message();
                                  return true;
                              },
                              [&](HWND dialog, std::string &failure) {
                                  if (SelectedRow(list(dialog)) != RowOf(list(dialog), L"first")) return false;
                                  // The press is made only once the row is seen selected, within
                                  // the same tick as the check.
                                  return PressStep(IDC_SOLUTION_DELETE)(dialog, failure);
                              },
                              [&](HWND dialog, std::string &failure) {
                                  if (ListView_GetItemCount(list(dialog)) != 1) return false;
                                  rowsAfterDelete = Rows(list(dialog));
                                  return PressStep(IDCANCEL)(dialog, failure);
                              }});
    EXPECT_TRUE(failures.empty()) << failures.front();
    EXPECT_EQ(boxesWithoutSelection, std::vector<std::wstring>{L"SelectDelOption"});
    EXPECT_EQ(rowsAfterDelete, std::vector<std::wstring>{L"second"});
    auto left = ListSolutions();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, L"second");
    EXPECT_EQ(LoadSolutionItems(L"second"), std::vector<std::wstring>{L"001002"});
    EXPECT_TRUE(LoadSolutionItems(L"first").empty());
    // Closing the dialog with Cancel leaves the page without a loaded solution.
    EXPECT_TRUE(page_->LoadedSolution().empty()) << "Cancel loads nothing";
}

TEST_F(CheckPageTest, SaveDialogRefusesBadNamesAndAsksBeforeOverwriting) {
    // With MyChkOption0 and 1 taken, the dialog proposes the next free number, MyChkOption2.
    ASSERT_EQ(SaveSolution(L"MyChkOption0", L"", {}), 0);
    ASSERT_EQ(SaveSolution(L"MyChkOption1", L"", {}), 0);
    CheckItem item{};
    // The dialog is given this one item, and what it saves is expected to be exactly 001003.
    wcscpy(item.id, L"001003");
    CSaveCustomCheckSolution dialog(&item);
    ASSERT_TRUE(dialog.CreateModeless(IDD_SAVE_SOLUTION, main_));
    HWND h = dialog.Hwnd();
    ShowWindow(h, SW_SHOW);
    UpdateWindow(h);
    EXPECT_EQ(WindowText(GetDlgItem(h, IDC_SOLUTION_NAME)), L"MyChkOption2");
    EXPECT_EQ(ListView_GetItemCount(GetDlgItem(h, IDC_SOLUTION_LIST)), 2);

    auto saveAs = [&](const wchar_t *name) {
        SetDlgItemTextW(h, IDC_SOLUTION_NAME, name);
        EXPECT_TRUE(PressWithRealInput(GetDlgItem(h, IDOK)));
        HandleInput();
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
    // boxAnswer is the value the recorded message box returns to the dialog.
    Record().boxAnswer = IDNO;
    // Names are matched ignoring letter case, so this name asks before overwriting MyChkOption0.
    // Answering No stores nothing.
    saveAs(L"mychkoption0");
    EXPECT_EQ(Record().boxes, std::vector<std::wstring>{L"OverWrite"});
    EXPECT_EQ(ListSolutions().size(), 2u);

    Record() = Recorded{};
    Record().boxAnswer = IDYES;
    // The surrounding spaces are trimmed. The overwritten entry keeps its place in the list but
    // takes the new letter case and the dialog's items. After the save the name box is cleared and
    // the list still has two rows.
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
    UpdateWindow(h);
    HWND list = GetDlgItem(h, IDC_SOLUTION_LIST), button = GetDlgItem(h, IDC_SOLUTION_DELETE);
    ASSERT_EQ(ListView_GetItemCount(list), 2);
    // An ASSERT inside the lambda returns only from the lambda, not from the test.
    auto pressDelete = [&](int row) {
        ASSERT_TRUE(ClickRow(list, row));
        HandleInput();
        ASSERT_EQ(SelectedRow(list), row);
        ASSERT_TRUE(PressWithRealInput(button));
        HandleInput();
    };
    {
        // The index file is held open here with read and write sharing only. While this handle is
        // open the delete fails, and the row must stay.
        UniqueHandle held(CreateFileW(SolutionIndexPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        Record() = Recorded{};
        pressDelete(0);
        EXPECT_EQ(Record().boxes, std::vector<std::wstring>{L"OptionDeleteFailed"});
        EXPECT_EQ(ListView_GetItemCount(list), 2) << "the row of a solution still stored stays";
    }
    // The hold has ended with the block, and both solutions are still stored.
    EXPECT_EQ(ListSolutions().size(), 2u);
    Record() = Recorded{};
    // Row 1 is "gone". Its delete now succeeds without any message box, and its row goes with it.
    pressDelete(1);
    EXPECT_TRUE(Record().boxes.empty());
    EXPECT_EQ(ListView_GetItemCount(list), 1);
    ASSERT_EQ(ListSolutions().size(), 1u);
    EXPECT_EQ(ListSolutions()[0].name, L"kept");
    dialog.Destroy();
}
