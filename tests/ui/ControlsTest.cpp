// The skinned controls on a real dialog: states, notifications to the parent and the parent's veto.
#include "UiFixture.h"
#include "ui/resource.h"
#include "ui/Controls.h"
#include "ui/Skin.h"

#include <gtest/gtest.h>

#include <memory>

using namespace snvo;
using namespace snvo::ui;
using namespace snvo::uitest;

namespace {

// A parent that records what its controls tell it and may refuse a command-bar switch.
class ProbeDialog : public CDialogBase {
public:
    // One notification as the parent received it. The text is filled only for a command-bar click,
    // where lParam points to the item's code (for example "002"), and it is copied while the
    // message is handled.
    struct Note {
        UINT msg;
        WPARAM wParam;
        std::wstring text;
    };
    std::vector<Note> notes;
    std::vector<WORD> clicked;  // the buttons whose BN_CLICKED arrived
    // What the parent answers to a command-bar click. The tests set it to 1 to keep the current
    // selection and to 0 to let the switch happen.
    LRESULT veto = 0;

protected:
    bool OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) override {
        // Only the three control notifications are recorded; false leaves every other message
        // unhandled here.
        if (msg != kMsgCmdBarClicked && msg != kMsgLabelClicked && msg != kMsgHyperlinkClicked) return false;
        notes.push_back({msg, wParam, msg == kMsgCmdBarClicked ? reinterpret_cast<const wchar_t *>(lParam) : L""});
        result = msg == kMsgCmdBarClicked ? veto : 0;
        return true;
    }
    bool OnCommand(WORD id, WORD code, HWND) override {
        // OK and Cancel are left out, so only the page's own buttons are counted.
        if (code == BN_CLICKED && id != IDOK && id != IDCANCEL) clicked.push_back(id);
        return true;
    }
};

class Controls : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // A plain popup serves as the dialog's parent, so each test gets a fresh check page to
        // subclass controls on.
        host_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 760, 420, nullptr, nullptr, nullptr,
                                nullptr);
        dlg_ = std::make_unique<ProbeDialog>();
        ASSERT_TRUE(dlg_->CreateModeless(IDD_CHECK_PAGE, host_));
        ShowWindow(dlg_->Hwnd(), SW_SHOW);
        Pump();
    }
    void TearDown() override {
        // The dialog object goes before the host window, which is its parent.
        dlg_.reset();
        DestroyWindow(host_);
        UiTest::TearDown();
    }
    HWND host_ = nullptr;
    std::unique_ptr<ProbeDialog> dlg_;
};

TEST_F(Controls, CustomButtonStates) {
    CCustomButton button;
    ASSERT_TRUE(button.SubclassDlgItem(IDC_CHECK_START, dlg_->Hwnd()));
    HWND h = button.Hwnd();
    EXPECT_EQ(button.State(), kButtonResting);
    // The move is posted and pumped rather than sent, so it arrives through the message loop the
    // way a real pointer move does.
    PostMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    Pump(20);
    EXPECT_EQ(button.State(), kButtonHover);
    SendMessageW(h, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(button.State(), kButtonResting);
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(button.State(), kButtonPressed);
    SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    button.Enable(false);
    EXPECT_EQ(button.State(), kButtonDisabled);
    EXPECT_FALSE(IsWindowEnabled(h));
    // The pointer leaving a button that was disabled under it does not bring the resting look back.
    SendMessageW(h, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(button.State(), kButtonDisabled);
    button.Enable(true);
    EXPECT_EQ(button.State(), kButtonResting);
    EXPECT_TRUE(IsWindowEnabled(h));
}

// Two quick presses are two presses, as on a push button: the second falls inside the
// double-click time, which an owner-drawn button would otherwise take as no click at all.
TEST_F(Controls, CustomButtonCountsBothPressesOfAQuickPair) {
    CCustomButton button;
    ASSERT_TRUE(button.SubclassDlgItem(IDC_CHECK_START, dlg_->Hwnd()));
    // The button is given a known place on top, and the host is activated, so that synthesized
    // input lands on the button and not on another window.
    SetWindowPos(button.Hwnd(), HWND_TOP, 10, 10, 100, 30, SWP_SHOWWINDOW);
    Activate(host_);
    ASSERT_TRUE(PressWithRealInput(button.Hwnd()));
    ASSERT_TRUE(PressWithRealInput(button.Hwnd()));
    EXPECT_TRUE(PumpUntil([&] { return dlg_->clicked.size() >= 2; }, 5000));
    EXPECT_EQ(dlg_->clicked, (std::vector<WORD>{IDC_CHECK_START, IDC_CHECK_START}));
}

TEST_F(Controls, CommandBarRefusesIncompleteItemsAndHonoursTheParentsVeto) {
    CBitmapCmdBar bar;
    ASSERT_TRUE(bar.SubclassDlgItem(IDC_CHECK_CMDBAR, dlg_->Hwnd()));
    // An item with an empty image path or an empty code is refused with 0 and not stored.
    EXPECT_EQ(bar.AddItem(L"", L"desc", L"name", L"001"), 0);
    EXPECT_EQ(bar.AddItem(L"C:\\a.png", L"desc", L"name", L""), 0);
    EXPECT_EQ(bar.AddItem(L"C:\\a.png", L"d", L"General", L"001"), 1);
    EXPECT_EQ(bar.AddItem(L"C:\\b.png", L"d", std::wstring(80, L'x'), L"002"), 1);
    ASSERT_EQ(bar.Items().size(), 2u);
    // An 80-character name is stored cut to 49 characters.
    EXPECT_EQ(bar.Items()[1].name.size(), 49u);
    EXPECT_EQ(bar.Selected(), 0);

    // With veto 1 the click still reaches the parent, carrying the code "002", but the selection
    // stays at 0. With veto 0 the same click selects item 1.
    POINT second = Centre(CmdBarItemRect(1));
    dlg_->veto = 1;
    Click(bar.Hwnd(), second);
    ASSERT_EQ(dlg_->notes.size(), 1u);
    EXPECT_EQ(dlg_->notes[0].msg, kMsgCmdBarClicked);
    EXPECT_EQ(dlg_->notes[0].text, L"002");
    EXPECT_EQ(bar.Selected(), 0);
    dlg_->veto = 0;
    Click(bar.Hwnd(), second);
    EXPECT_EQ(bar.Selected(), 1);
    // A click that hits no item sends nothing, so the count stays at the two earlier notes.
    Click(bar.Hwnd(), POINT{70, 30});  // between items: nothing
    EXPECT_EQ(dlg_->notes.size(), 2u);
}

TEST_F(Controls, LabelTellsItsParent) {
    CCustomLable label;
    ASSERT_TRUE(label.SubclassDlgItem(IDC_CHECK_PROGRESS_TEXT, dlg_->Hwnd()));
    Click(label.Hwnd(), POINT{3, 3});
    ASSERT_EQ(dlg_->notes.size(), 1u);
    EXPECT_EQ(dlg_->notes[0].msg, kMsgLabelClicked);
    EXPECT_EQ(dlg_->notes[0].wParam, static_cast<WPARAM>(IDC_CHECK_PROGRESS_TEXT));
    // The label's own colour, transparent.
    HDC dc = GetDC(label.Hwnd());
    // The label answers its reflected colour message with the null stock brush and sets its green
    // text colour on the DC it was given.
    EXPECT_EQ(label.OnReflectedCtlColor(dc, WM_CTLCOLORSTATIC), GetStockObject(NULL_BRUSH));
    EXPECT_EQ(GetTextColor(dc), RGB(9, 124, 36));
    ReleaseDC(label.Hwnd(), dc);
}

TEST_F(Controls, HyperlinkNotifiesOnlyWhileEnabledButIsAlwaysVisited) {
    CMyHyperLink link;
    ASSERT_TRUE(link.SubclassDlgItem(IDC_CHECK_STATUS, dlg_->Hwnd()));
    link.SetLinkText(L"www.example.invalid");
    wchar_t text[64] = {};
    GetWindowTextW(link.Hwnd(), text, 64);
    EXPECT_STREQ(text, L"www.example.invalid");
    // A link that has not been enabled reports CLR_INVALID as its colour; a click still marks it
    // visited but tells the parent nothing.
    EXPECT_EQ(link.CurrentColor(), CLR_INVALID);
    Click(link.Hwnd(), POINT{3, 3});
    EXPECT_TRUE(dlg_->notes.empty());
    EXPECT_TRUE(link.Visited());
    EXPECT_EQ(link.CurrentColor(), CLR_INVALID);  // disabled links keep the default colour

    CMyHyperLink enabled;
    ASSERT_TRUE(enabled.SubclassDlgItem(IDC_CHECK_PROGRESS_TEXT, dlg_->Hwnd()));
    enabled.EnableLink(true);
    // Once enabled, the link reports pure blue before any click and the darker visited blue after
    // one.
    EXPECT_EQ(enabled.CurrentColor(), RGB(0, 0, 255));
    Click(enabled.Hwnd(), POINT{3, 3});
    ASSERT_EQ(dlg_->notes.size(), 1u);
    EXPECT_EQ(dlg_->notes[0].msg, kMsgHyperlinkClicked);
    EXPECT_EQ(dlg_->notes[0].wParam, static_cast<WPARAM>(IDC_CHECK_PROGRESS_TEXT));
    EXPECT_EQ(enabled.CurrentColor(), RGB(5, 34, 143));
}

TEST_F(Controls, ProgressBarMovesOnItsTimerAndPaints) {
    CZZProgressBar bar;
    ASSERT_TRUE(bar.SubclassDlgItem(IDC_CHECK_PROGRESS, dlg_->Hwnd()));
    bar.StartMoving();
    for (int i = 0; i < 3; ++i) {
        // Each timer message with id 1 moves the block, and UpdateWindow paints it. Three ticks
        // bring blockOffset to 27, and StopMoving puts it back to 0.
        SendMessageW(bar.Hwnd(), WM_TIMER, 1, 0);
        UpdateWindow(bar.Hwnd());
    }
    EXPECT_EQ(bar.Fields().blockOffset, 27);
    bar.StopMoving();
    EXPECT_EQ(bar.Fields().blockOffset, 0);
    bar.SetProportional(50, 100);
    UpdateWindow(bar.Hwnd());
    // The border colour and the white inside, whatever the tile image.
    HDC dc = GetDC(bar.Hwnd());
    RECT r{};
    GetClientRect(bar.Hwnd(), &r);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(188, 189, 183));
    EXPECT_EQ(GetPixel(dc, 4, r.bottom - 3), RGB(255, 255, 255));
    ReleaseDC(bar.Hwnd(), dc);
}

TEST_F(Controls, FontFitKeepsTheComboBoxsDroppedHeight) {
    // The combo box is made 200 pixels tall, so its dropped list starts out well over 100 pixels
    // high. After FitDialogFont the list must still be over 100 pixels high and use the shared
    // font.
    HWND combo = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 300, 100, 200,
                                 dlg_->Hwnd(), reinterpret_cast<HMENU>(9999), nullptr, nullptr);
    SendMessageW(combo, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(SYSTEM_FONT)), FALSE);
    RECT before{};
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&before));
    ASSERT_GT(before.bottom - before.top, 100);
    FitDialogFont(dlg_->Hwnd(), 2);
    RECT after{};
    SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&after));
    EXPECT_GT(after.bottom - after.top, 100);  // scaled from the list's height, not the edit's
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0)), SharedUiFont());
}

}  // namespace

namespace {

// A dialog that asks for its own deletion from inside its handler.
class SelfDeleting : public CDialogBase {
public:
    // The flags are static, so the test can read them after the object itself has been deleted.
    static inline bool destroyed = false;
    static inline bool aliveInHandler = false;
    ~SelfDeleting() override { destroyed = true; }

protected:
    bool OnAppMessage(UINT msg, WPARAM, LPARAM, LRESULT &) override {
        if (msg != WM_APP + 1) return false;
        // After DeleteWhenIdle the object must still exist and still be inside dispatch.
        // aliveInHandler records both.
        DeleteWhenIdle();
        aliveInHandler = !destroyed && InDispatch();
        return true;
    }
};

TEST_F(Controls, AnObjectDeletedFromItsOwnHandlerGoesWhenTheHandlerReturns) {
    // The object is never deleted here: DeleteWhenIdle takes over its lifetime, and once
    // SendMessageW returns both the object and its window must be gone.
    auto *dlg = new SelfDeleting();
    ASSERT_TRUE(dlg->CreateModeless(IDD_REPORT_HTML_VIEW, host_));
    HWND hwnd = dlg->Hwnd();
    SendMessageW(hwnd, WM_APP + 1, 0, 0);
    EXPECT_TRUE(SelfDeleting::aliveInHandler);
    EXPECT_TRUE(SelfDeleting::destroyed);
    EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
