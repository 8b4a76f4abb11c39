// The support page as a window: texts and sections read back from the controls, links pressed by
// real clicks and reached by Tab in the main window, the version from the host's plug-in manager,
// and the library update run through the page against the local update server on loopback.
#include <algorithm>
#include <memory>
#include <utility>

#include "../UiFixture.h"
#include "../../update/LocalUpdateServer.h"
#include "ui/resource.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "ui/MainDlg.h"
#include "ui/SupportDlg.h"
#include "ui/UiSeams.h"
#include "update/LibraryUpdate.h"

using namespace snvo;
using namespace snvo::ui;
using namespace snvo::uitest;

namespace {

// Copies at most 511 characters into a zeroed buffer, so a longer text comes back cut short and a
// control whose text cannot be read compares as an empty string.
std::wstring Text(HWND h) {
    wchar_t buf[512] = {};
    GetWindowTextW(h, buf, 512);
    return buf;
}

// A function-local static, because the free function RecordOpen handed to SetUrlOpener cannot
// reach the fixture; SetUp clears it, and tests compare it whole, in click order, as pairs of
// address and show command.
std::vector<std::pair<std::wstring, int>> &Opened() {
    static std::vector<std::pair<std::wstring, int>> opened;
    return opened;
}
// Installed by SetUp as the page's opener, so each click adds an entry here instead of starting a
// browser or mail program.
void RecordOpen(const std::wstring &address, int show) { Opened().push_back({address, show}); }

class SupportPageTest : public UiTest {
protected:
    // The base SetUp runs first; then the list is emptied and the recorder installed before any
    // page exists, and the check folder is made so the settings written by Config have somewhere
    // to go.
    void SetUp() override {
        UiTest::SetUp();
        Opened().clear();
        SetUrlOpener(RecordOpen);
        EnsureDirectory(plugin_ / L"common\\config\\check");
    }
    // The page object is released while its window and the parent still exist; only then is the
    // parent destroyed, and the base TearDown runs last.
    void TearDown() override {
        page_.reset();
        if (parent_) DestroyWindow(parent_);
        parent_ = nullptr;
        UiTest::TearDown();
    }
    // Replaces the page's whole settings file; tests write it before Open, and the case loops
    // write it again before each reopen.
    void Config(const std::wstring &text) { WriteIni(L"common\\config\\check\\config.ini", text); }
    // The page filling a shown top-level window, so a person could press what it shows.
    CSupportDlg &Open() {
        // Drops any earlier page first; the parent is made once per test and kept, so reopening in
        // a loop reuses the same shown 760 by 480 window.
        page_.reset();
        if (!parent_) {
            parent_ = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 760, 480,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            ShowWindow(parent_, SW_SHOW);
        }
        page_ = std::make_unique<CSupportDlg>();
        // EXPECT rather than ASSERT, since an ASSERT cannot leave a function that returns a
        // reference; a failed create is reported and the test goes on.
        EXPECT_TRUE(page_->CreateModeless(IDD_SUPPORT_PAGE, parent_));
        RECT client{};
        GetClientRect(parent_, &client);
        // The page covers the parent's whole client area, which is the bound the layout test
        // checks the last line against.
        MoveWindow(page_->Hwnd(), 0, 0, client.right, client.bottom, TRUE);
        ShowWindow(page_->Hwnd(), SW_SHOW);
        // Painted before returning, so screenshots and clicks meet a drawn page.
        UpdateWindow(parent_);
        return *page_;
    }
    HWND Item(int id) const { return page_->Item(id); }
    // Reads the control's own WS_VISIBLE bit, so the answer does not depend on whether the parent
    // is shown.
    bool Visible(int id) const { return (GetWindowLongW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
    RECT Rect(int id) const {
        RECT r{};
        GetWindowRect(Item(id), &r);
        // The RECT is passed as its two corner POINTs and mapped from screen to page client
        // coordinates, so layout checks compare page-relative positions.
        MapWindowPoints(nullptr, page_->Hwnd(), reinterpret_cast<POINT *>(&r), 2);
        return r;
    }
    // A person's click on a control of the page; returns once the click has been handled.
    void ClickItem(int id) {
        // The ASSERT ends only this helper on failure; the caller goes on, with the failure
        // recorded.
        ASSERT_TRUE(PressWithRealInput(Item(id))) << "control " << id;
        // Waits up to five seconds for the input queue to drain, then pumps once more, so the
        // page's click handler has run before the caller checks what the click did.
        EXPECT_TRUE(PumpUntil([] { return GetQueueStatus(QS_INPUT) == 0; }, 5000));
        Pump(0);
    }
    // Pumps until the status text reads `text`; false after the time-out.
    bool WaitStatus(const std::wstring &text, DWORD ms = 20000) {
        // Unsigned subtraction of tick counts stays correct even if the counter wraps during the
        // wait.
        DWORD start = GetTickCount();
        while (GetTickCount() - start < ms) {
            // The status text alone is not enough: the run must also have ended, so a matching
            // text shown while gIsUpdating is still set keeps the wait going.
            if (Text(Item(IDC_SUPPORT_UPDATE_STATUS)) == text && !gIsUpdating) return true;
            Pump(20);
        }
        return false;
    }

    // Top-level STATIC window that hosts the page; it lives until TearDown.
    HWND parent_ = nullptr;
    std::unique_ptr<CSupportDlg> page_;
};

// Five addresses for the page's links; the email value has no mailto: prefix, and the click is
// expected to add it.
const wchar_t kUrls[] =
    L"[Urls]\r\nhome=http://home.example/\r\nemail=name@host\r\nfeedback=http://fb.example/\r\n"
    L"forum=http://bbs.example/\r\nsupport=http://support.example/\r\n";

}  // namespace

TEST_F(SupportPageTest, TextsAndSectionsWithEverythingShown) {
    // Desc2 is left out on purpose, so its line reads back empty while Desc1 and Desc3 show their
    // values.
    Config(std::wstring(kUrls) + L"[SupportView]\r\nDesc1=one\r\nDesc3=three\r\n");
    // The page shows this stored text as it is, without reformatting.
    WriteIni(L"common\\Reports\\lastupdate.ini", L"[LastUpdate]\r\ntime=2024-01-02 03:04:05\r\n");
    Open();
    const std::pair<int, std::wstring> texts[] = {
        {IDC_SUPPORT_UPGRADE, L"UpgradeLib"},
        {IDC_SUPPORT_FEEDBACK, L"SubmitReprot"},
        {IDC_SUPPORT_FORUM, L"EntryBBS"},
        {IDC_SUPPORT_SUPPORT, L"SoftAndVer"},
        {IDC_SUPPORT_LAST_UPDATE_LABEL, L"LastUpdate"},
        {IDC_SUPPORT_PUBLISH_LABEL, L"PublishTime"},
        {IDC_SUPPORT_PLUGIN_VER_LABEL, L"PluginVer"},
        {IDC_SUPPORT_HOME, L"http://home.example/"},
        {IDC_SUPPORT_EMAIL, L"name@host"},
        {IDC_SUPPORT_DESC1, L"one"},
        {IDC_SUPPORT_DESC2, L""},
        {IDC_SUPPORT_DESC3, L"three"},
        {IDC_SUPPORT_LAST_UPDATE, L"2024-01-02 03:04:05"},
        {IDC_SUPPORT_PLUGIN_VERSION, L""},  // the manager beside the tests does not list this plug-in
    };
    for (const auto &[id, text] : texts) EXPECT_EQ(Text(Item(id)), text) << id;
    // Status and progress stay hidden until an update run starts.
    EXPECT_FALSE(Visible(IDC_SUPPORT_UPDATE_STATUS));
    EXPECT_FALSE(Visible(IDC_SUPPORT_UPDATE_PROGRESS));
    for (int id : {IDC_SUPPORT_UPGRADE, IDC_SUPPORT_FEEDBACK, IDC_SUPPORT_FORUM, IDC_SUPPORT_SUPPORT, IDC_SUPPORT_HOME,
                   IDC_SUPPORT_EMAIL}) {
        EXPECT_TRUE(Visible(id)) << id;
        EXPECT_TRUE(page_->Link(id).LinkEnabled()) << id;
    }
    // The sections stack top to bottom, 15 pixels apart, each first line 10 below its link.
    EXPECT_EQ(Rect(IDC_SUPPORT_FEEDBACK).top, Rect(IDC_SUPPORT_PUBLISH_LABEL).bottom + 15);
    EXPECT_EQ(Rect(IDC_SUPPORT_DESC2).top, Rect(IDC_SUPPORT_FEEDBACK).bottom + 10);
    EXPECT_EQ(Rect(IDC_SUPPORT_FORUM).top, Rect(IDC_SUPPORT_DESC2).bottom + 15);
    EXPECT_EQ(Rect(IDC_SUPPORT_DESC3).top, Rect(IDC_SUPPORT_FORUM).bottom + 10);
    EXPECT_EQ(Rect(IDC_SUPPORT_SUPPORT).top, Rect(IDC_SUPPORT_DESC3).bottom + 15);
    EXPECT_EQ(Rect(IDC_SUPPORT_PLUGIN_VER_LABEL).top, Rect(IDC_SUPPORT_SUPPORT).bottom + 10);
    // The version sits beside its label, on the same top.
    EXPECT_EQ(Rect(IDC_SUPPORT_PLUGIN_VERSION).top, Rect(IDC_SUPPORT_PLUGIN_VER_LABEL).top);
    EXPECT_GT(Rect(IDC_SUPPORT_HOME).top, Rect(IDC_SUPPORT_PLUGIN_VER_LABEL).bottom);
    // Greater than bottom minus one means the email line may touch the home line but not overlap
    // it.
    EXPECT_GT(Rect(IDC_SUPPORT_EMAIL).top, Rect(IDC_SUPPORT_HOME).bottom - 1);
    RECT page{};
    GetClientRect(page_->Hwnd(), &page);
    EXPECT_LE(Rect(IDC_SUPPORT_EMAIL).bottom, page.bottom) << "the last line stays on the page";

    // Clicks open their addresses: home minimised, the rest shown normally.
    for (int id : {IDC_SUPPORT_HOME, IDC_SUPPORT_EMAIL, IDC_SUPPORT_FEEDBACK, IDC_SUPPORT_FORUM, IDC_SUPPORT_SUPPORT})
        ClickItem(id);
    // The order follows the clicks above; only the home address is opened minimised, and the email
    // address gains its mailto: prefix.
    EXPECT_EQ(Opened(), (std::vector<std::pair<std::wstring, int>>{{L"http://home.example/", SW_SHOWMINIMIZED},
                                                                   {L"mailto:name@host", SW_SHOWNORMAL},
                                                                   {L"http://fb.example/", SW_SHOWNORMAL},
                                                                   {L"http://bbs.example/", SW_SHOWNORMAL},
                                                                   {L"http://support.example/", SW_SHOWNORMAL}}));
    // A clicked link keeps a visited state the page can draw.
    EXPECT_TRUE(page_->Link(IDC_SUPPORT_FORUM).Visited());
}

TEST_F(SupportPageTest, ShowValuesHideSectionsAndPlainLinks) {
    // Each case gives one SupportView line, the controls it should hide, and whether the forum
    // link should turn into plain text.
    struct Case {
        const char *what;
        std::wstring view;
        std::vector<int> hidden;
        bool forumPlain;
    };
    const Case cases[] = {
        {"ShowBBS 1: forum shown as plain text", L"ShowBBS=1", {}, true},
        {"ShowBBS 0: forum hidden, support moves up", L"ShowBBS=0", {IDC_SUPPORT_FORUM, IDC_SUPPORT_DESC3}, false},
        {"ShowSupport 0: support section hidden",
         L"ShowSupport=0",
         {IDC_SUPPORT_SUPPORT, IDC_SUPPORT_PLUGIN_VER_LABEL, IDC_SUPPORT_PLUGIN_VERSION, IDC_SUPPORT_HOME,
          IDC_SUPPORT_EMAIL},
         false},
    };
    const int all[] = {IDC_SUPPORT_UPGRADE,
                       IDC_SUPPORT_DESC1,
                       IDC_SUPPORT_LAST_UPDATE_LABEL,
                       IDC_SUPPORT_PUBLISH_LABEL,
                       IDC_SUPPORT_FEEDBACK,
                       IDC_SUPPORT_DESC2,
                       IDC_SUPPORT_FORUM,
                       IDC_SUPPORT_DESC3,
                       IDC_SUPPORT_SUPPORT,
                       IDC_SUPPORT_PLUGIN_VER_LABEL,
                       IDC_SUPPORT_PLUGIN_VERSION,
                       IDC_SUPPORT_HOME,
                       IDC_SUPPORT_EMAIL};
    // Every case rewrites the settings and reopens the page in the same parent, so no state from
    // the previous case should carry over.
    for (const Case &c : cases) {
        Config(std::wstring(kUrls) + L"[SupportView]\r\n" + c.view + L"\r\n");
        // Emptied per case, so the forum check sees only this case's clicks.
        Opened().clear();
        Open();
        for (int id : all) {
            // A control counts as hidden only when the case lists it; every other control in the
            // list must be visible.
            const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), id) != c.hidden.end();
            EXPECT_EQ(Visible(id), !hidden) << c.what << ": control " << id;
        }
        if (Visible(IDC_SUPPORT_SUPPORT)) {
            // When the forum section is hidden the support link must move up to sit 15 pixels
            // below the feedback line instead.
            const int above = Visible(IDC_SUPPORT_DESC3) ? IDC_SUPPORT_DESC3 : IDC_SUPPORT_DESC2;
            EXPECT_EQ(Rect(IDC_SUPPORT_SUPPORT).top, Rect(above).bottom + 15) << c.what;
        }
        if (c.forumPlain) {
            // Value 1: the link neither acts nor looks like one; a click opens nothing.
            EXPECT_FALSE(page_->Link(IDC_SUPPORT_FORUM).LinkEnabled()) << c.what;
            // CLR_INVALID means the page picked no link colour for it, so it is drawn like
            // ordinary text.
            EXPECT_EQ(page_->Link(IDC_SUPPORT_FORUM).CurrentColor(), CLR_INVALID) << c.what;
            ClickItem(IDC_SUPPORT_FORUM);
            EXPECT_TRUE(Opened().empty()) << c.what;
        }
        // Hiding or flattening the forum must leave the feedback link working in every case.
        EXPECT_TRUE(page_->Link(IDC_SUPPORT_FEEDBACK).LinkEnabled()) << c.what;
    }
}

TEST_F(SupportPageTest, AddressesFromTheSettingsThatAreNotWebPagesAreNotOpened) {
    // Of these five addresses only the support one is a web address; the others are a local
    // program path, a mail address carrying an attachment query, a file address and a script
    // address.
    Config(
        L"[Urls]\r\nhome=C:\\Windows\\system32\\calc.exe\r\nemail=x@host?attach=C:\\boot.ini\r\n"
        L"feedback=file:///C:/evil.exe\r\nforum=javascript:alert(1)\r\nsupport=https://ok.example/s\r\n");
    Open();
    for (int id : {IDC_SUPPORT_HOME, IDC_SUPPORT_EMAIL, IDC_SUPPORT_FEEDBACK, IDC_SUPPORT_FORUM, IDC_SUPPORT_SUPPORT})
        ClickItem(id);
    // The other four clicks must leave no entry at all, not even a rewritten address.
    EXPECT_EQ(Opened(), (std::vector<std::pair<std::wstring, int>>{{L"https://ok.example/s", SW_SHOWNORMAL}}));
}

TEST_F(SupportPageTest, VersionFromTheHostsPluginManager) {
    // The manager stand-in in a folder of its own; once loaded, the page's load by bare name finds it.
    test::TempDir host;
    ASSERT_TRUE(CopyFileW((test::BuiltPluginFolder() + L"Plumex.dll").c_str(), (host / L"Plumex.dll").c_str(), FALSE));
    // The version must be read from this file beside the loaded module; the copy beside the tests
    // lists no version for this plug-in, which is why the first test expects an empty text.
    test::WriteUtf16File(host / L"Plumex.ini",
                         L"[Plugins]\r\nAAAA0000AAAA0000AAAA0000AAAA0000=C:\\other.dll\r\n"
                         L"E19A4C2B7D3F4E8A96B1C05D2F7E3A48=2.6.0.118\r\n");
    HMODULE manager = LoadLibraryW((host / L"Plumex.dll").c_str());
    ASSERT_NE(manager, nullptr);
    Open();
    EXPECT_EQ(Text(Item(IDC_SUPPORT_PLUGIN_VERSION)), L"2.6.0.118");
    // The module is freed only after the check, so it stays loaded for as long as the page is
    // opened and read.
    FreeLibrary(manager);
}

// In the main window, as a person without a mouse: Tab reaches each link that acts as one, skips
// one shown as plain text, and Enter or space opens it.
TEST_F(SupportPageTest, LinksAreReachedByTabAndOpenedByEnterOrSpace) {
    // The main window is opened against a full copy of the built plug-in's common folder, with the
    // URL settings written over it.
    ASSERT_TRUE(plugin_.CopyFromBuiltPlugin(L"common"));
    // ShowBBS=1 turns the forum into plain text, which the Tab sequence below must skip.
    Config(std::wstring(kUrls) + L"[SupportView]\r\nShowBBS=1\r\n");
    OpenOrRaiseMainWindow();
    ASSERT_TRUE(PumpUntil([] { return gMainDlg && IsWindowVisible(gMainDlg->Hwnd()); }));
    HWND main = gMainDlg->Hwnd();
    Activate(main);
    POINT tab{};
    // Finds the centre of the support tab from the main window's layout; if no tab matches, the
    // point stays at the window's origin and the wait below fails.
    for (const auto &t : gMainDlg->Layout().tabs)
        if (t.cmdId == kPageSupport) tab = Centre(t.rect);
    ClickClientPoint(main, tab);
    ASSERT_TRUE(PumpUntil([] { return gMainDlg->CurrentCommand() == kPageSupport; }));
    HWND page = gMainDlg->Page(kPageSupport)->Hwnd();
    auto link = [&](int id) { return GetDlgItem(page, id); };

    // At most thirty presses, so a focus that never lands ends the loop instead of hanging the
    // test.
    for (int i = 0; i < 30 && GetFocus() != link(IDC_SUPPORT_FEEDBACK); ++i) PressKey(VK_TAB);
    ASSERT_EQ(GetFocus(), link(IDC_SUPPORT_FEEDBACK)) << "Tab never reached the feedback link";
    SaveScreenshot(main, L"support-1-focus-on-feedback");
    // Enter and space alternate over the four links, so both keys are shown to open a link, each
    // press adding one entry to the list checked below.
    PressKey(VK_RETURN);
    PressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), link(IDC_SUPPORT_SUPPORT)) << "the plain forum text is no tab stop";
    PressKey(VK_SPACE);
    PressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), link(IDC_SUPPORT_HOME));
    PressKey(VK_RETURN);
    PressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), link(IDC_SUPPORT_EMAIL));
    PressKey(VK_SPACE);
    SaveScreenshot(main, L"support-2-focus-on-email");
    // Shift is held for this press, so focus steps back one link.
    PressKey(VK_TAB, {VK_SHIFT});
    EXPECT_EQ(GetFocus(), link(IDC_SUPPORT_HOME)) << "Shift+Tab goes back";
    EXPECT_TRUE(IsWindow(main)) << "Enter opened links, it did not close the window";
    // The upgrade link was passed by Tab without a press, so only the four pressed links appear,
    // in press order.
    EXPECT_EQ(Opened(), (std::vector<std::pair<std::wstring, int>>{{L"http://fb.example/", SW_SHOWNORMAL},
                                                                   {L"http://support.example/", SW_SHOWNORMAL},
                                                                   {L"http://home.example/", SW_SHOWMINIMIZED},
                                                                   {L"mailto:name@host", SW_SHOWNORMAL}}));
}

// Adds the library update to the page tests: one loopback update server and one signing key pair
// are shared by every test of the suite, while each test gets its own served folder.
class SupportUpdateTest : public SupportPageTest {
protected:
    static void SetUpTestSuite() {
        SupportPageTest::SetUpTestSuite();
        // A loopback address of its own for this suite's server.
        server_ = new test::LocalUpdateServer(L"127.0.0.6");
        started_ = server_->Start();
        keys_ = new test::TempDir();
        // If the server did not start, no key pair is made; either failure leaves started_ false.
        started_ = started_ && test::MakeKeyPair(keys_->Path(), L"trusted");
    }
    // Frees the shared server and key folder once every test of the suite has run, and clears the
    // pointers.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        delete keys_;
        keys_ = nullptr;
    }
    void SetUp() override {
        SupportPageTest::SetUp();
        // A failed start is reported by each test, not by the suite setup, so the cause shows next
        // to every failure.
        ASSERT_TRUE(started_) << "the local update server or its signing key is missing";
        // The public half becomes the plug-in's key file, which the update run checks against.
        test::WriteTextFile(plugin_ / L"UpdateKeys.pem", test::ReadTextFile(*keys_ / L"trusted.pub"));
        // The server serves this test's root_ and signs with the private half; Reset is expected
        // to return zero.
        ASSERT_EQ(server_->Reset(root_.Path(), "", *keys_ / L"trusted.pem"), 0);
        // Points the check and download addresses at the local server; a later Config call
        // replaces these lines.
        Config(L"[Update]\r\ncheckurl=" + server_->CheckUrl() + L"\r\ndownloadserver=" + server_->DownloadServer() +
               L"\r\n");
    }
    // The server answers the version request with this text.
    void Answer(const std::string &response) {
        // Written first, then the server is told to answer the version request with that file,
        // given as a forward-slash path.
        test::WriteTextFile(root_ / L"answer.xml", response);
        server_->Control({{"response_file", test::UnixPathOf(root_ / L"answer.xml")}});
    }
    std::wstring LastUpdate(const wchar_t *key) const {
        wchar_t buf[100] = {};
        // Reads the plug-in's last-update file; a missing key or file reads back empty.
        GetPrivateProfileStringW(L"LastUpdate", key, L"", buf, 100,
                                 (plugin_ / L"common\\Reports\\lastupdate.ini").c_str());
        return buf;
    }

    // Static so it outlives each test and is shared by the whole suite.
    static test::LocalUpdateServer *server_;
    static bool started_;
    static test::TempDir *keys_;
    // Per-test folder holding the files the server hands out.
    test::TempDir root_;
};

test::LocalUpdateServer *SupportUpdateTest::server_ = nullptr;
bool SupportUpdateTest::started_ = false;
test::TempDir *SupportUpdateTest::keys_ = nullptr;

TEST_F(SupportUpdateTest, SuccessfulRunShowsProgressThenTheNewTimes) {
    test::WriteTextFile(root_ / L"RunLib.xml", "<?xml version=\"1.0\"?><RunLib VersionNum=\"9.0\"/>");
    // The manifest names no file to fetch; its third header line is when the library was published.
    test::WriteTextFile(root_ / L"Update.txt", "Library manifest\r\n1.0.0.7\r\n2026-11-30\r\n[cfg]");
    // Two items are offered, each pointing at a file in root_.
    Answer(
        "<?xml version=\"1.0\" encoding=\"gb2312\"?><Response>"
        "<Item id=\"1\" newversion=\"9.0\" url=\"/RunLib.xml\"/>"
        "<Item id=\"14\" newversion=\"1.0.0.7\" url=\"/Update.txt\"/></Response>");
    // A one-second delay keeps the run in its checking state long enough to be seen.
    server_->Control({{"delay", "1"}});
    WriteIni(L"common\\Reports\\lastupdate.ini", L"[LastUpdate]\r\ntime=2020-01-01 00:00:00\r\n");
    Open();
    // Before the run, the page shows the stored time.
    EXPECT_EQ(Text(Item(IDC_SUPPORT_LAST_UPDATE)), L"2020-01-01 00:00:00");
    EXPECT_EQ(Text(Item(IDC_SUPPORT_PUBLISHED)), L"") << "no manifest installed yet";
    SaveScreenshot(parent_, L"support-update-1-before");

    ClickItem(IDC_SUPPORT_UPGRADE);
    // While the server thinks (a second): the status and the moving bar show, the link rests.
    ASSERT_TRUE(PumpUntil([&] { return Text(Item(IDC_SUPPORT_UPDATE_STATUS)) == L"ChkingUpdate"; }));
    // Exactly one run is going while the status reads the checking text.
    EXPECT_EQ(gIsUpdating.load(), 1);
    EXPECT_TRUE(Visible(IDC_SUPPORT_UPDATE_STATUS));
    EXPECT_TRUE(Visible(IDC_SUPPORT_UPDATE_PROGRESS));
    EXPECT_EQ(Text(Item(IDC_SUPPORT_UPDATE_STATUS)), L"ChkingUpdate");
    EXPECT_EQ(page_->ProgressBar().Fields().movingEnabled, 1);
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_SUPPORT_UPGRADE)));
    SaveScreenshot(parent_, L"support-update-2-checking");

    ASSERT_TRUE(WaitStatus(L"AutoUpdateSuccess"));
    // The offered file lands in the check folder, byte for byte as served.
    EXPECT_EQ(test::ReadTextFile(plugin_ / L"common\\config\\check\\RunLib.xml"),
              "<?xml version=\"1.0\"?><RunLib VersionNum=\"9.0\"/>");
    EXPECT_TRUE(Visible(IDC_SUPPORT_UPDATE_STATUS)) << "the result stays readable";
    EXPECT_FALSE(Visible(IDC_SUPPORT_UPDATE_PROGRESS));
    EXPECT_EQ(page_->ProgressBar().Fields().movingEnabled, 0);
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_SUPPORT_UPGRADE)));
    const std::wstring now = LastUpdate(L"time");
    EXPECT_NE(now, L"2020-01-01 00:00:00");
    // A fresh stamp: 19 characters, date then time of day, written on success in place of the
    // stored time.
    EXPECT_EQ(now.size(), 19u);
    // On success the check time and the update time are the same stamp.
    EXPECT_EQ(LastUpdate(L"checktime"), now);
    EXPECT_EQ(Text(Item(IDC_SUPPORT_LAST_UPDATE)), now) << "shown without reopening the page";
    EXPECT_EQ(Text(Item(IDC_SUPPORT_PUBLISHED)), L"2026-11-30") << "shown without reopening the page";
    SaveScreenshot(parent_, L"support-update-3-done");
}

TEST_F(SupportUpdateTest, OutcomesOtherThanSuccessKeepTheLastTime) {
    // Each case sets how the server behaves, what it answers, and which status the page must end
    // on.
    struct Case {
        const char *what;
        std::map<std::string, std::string> control;
        std::string answer;
        std::wstring status;
    };
    const Case cases[] = {
        {"404 on the check", {{"check_status", "404"}}, "", L"DownloadFailed"},
        {"nothing offered", {}, "<Response></Response>", L"CurNoUpdate"},
        {"offered file missing on the server",
         {},
         "<Response><Item id=\"2\" newversion=\"2\" url=\"/gone.xml\"/></Response>",
         L"DownloadFailed"},
    };
    for (const Case &c : cases) {
        // Reset per case, so the request count and any earlier answer start fresh.
        ASSERT_EQ(server_->Reset(root_.Path(), "", *keys_ / L"trusted.pem"), 0);
        // The 404 case needs no answer file, since the check itself fails.
        if (!c.answer.empty()) Answer(c.answer);
        server_->Control(c.control);
        WriteIni(L"common\\Reports\\lastupdate.ini", L"[LastUpdate]\r\ntime=2020-01-01 00:00:00\r\n");
        Open();
        ClickItem(IDC_SUPPORT_UPGRADE);
        ASSERT_TRUE(WaitStatus(c.status)) << c.what << ": " << WideToAnsi(Text(Item(IDC_SUPPORT_UPDATE_STATUS)));
        // Control with no settings reads back the request count, here one version request per run.
        EXPECT_EQ(server_->Control({}), 1) << c.what;
        // Failure or nothing to do leaves the stored update time alone, but a new 19-character
        // check time is still written.
        EXPECT_EQ(LastUpdate(L"time"), L"2020-01-01 00:00:00") << c.what;
        EXPECT_EQ(LastUpdate(L"checktime").size(), 19u) << c.what;
        EXPECT_EQ(Text(Item(IDC_SUPPORT_LAST_UPDATE)), L"2020-01-01 00:00:00") << c.what;
        EXPECT_FALSE(Visible(IDC_SUPPORT_UPDATE_PROGRESS)) << c.what;
    }
}

TEST_F(SupportUpdateTest, WithoutATrustedKeyThePageSaysWhy) {
    test::WriteTextFile(root_ / L"RunLib.xml", "<?xml version=\"1.0\"?><RunLib VersionNum=\"9.0\"/>");
    Answer(
        "<?xml version=\"1.0\" encoding=\"gb2312\"?><Response>"
        "<Item id=\"1\" newversion=\"9.0\" url=\"/RunLib.xml\"/></Response>");
    // The key file as shipped: it names no key.
    test::WriteTextFile(plugin_ / L"UpdateKeys.pem",
                        test::ReadTextFile(test::SourceFolder() + L"data\\UpdateKeys.pem"));
    // The key file lists no key, so the run must stop before installing anything and say why.
    Open();
    ClickItem(IDC_SUPPORT_UPGRADE);
    ASSERT_TRUE(WaitStatus(L"UpdateNoTrustedKey")) << WideToAnsi(Text(Item(IDC_SUPPORT_UPDATE_STATUS)));
    EXPECT_FALSE(FileExists(plugin_ / L"common\\config\\check\\RunLib.xml"));
    // The link works again once the run has stopped.
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_SUPPORT_UPGRADE)));
}

TEST_F(SupportUpdateTest, ClicksDuringASlowAnswerSendOneRequest) {
    Answer("<Response></Response>");
    // A delay of a second and a half keeps the run open while the extra clicks below arrive.
    server_->Control({{"delay", "1.5"}});
    Open();
    ClickItem(IDC_SUPPORT_UPGRADE);
    ASSERT_TRUE(PumpUntil([&] { return Text(Item(IDC_SUPPORT_UPDATE_STATUS)) == L"ChkingUpdate"; }));
    // Pressable is expected false while the run holds the link, so a real click cannot reach it.
    EXPECT_FALSE(Pressable(Item(IDC_SUPPORT_UPGRADE))) << "the link rests while the run goes on";
    // Even a click that reaches the page while the link rests starts nothing.
    SendMessageW(page_->Hwnd(), kMsgHyperlinkClicked, IDC_SUPPORT_UPGRADE, 0);
    // Waits until the server has the request, so the next message arrives while the answer is
    // still pending.
    ASSERT_TRUE(PumpUntil([&] { return server_->Control({}) >= 1; }));
    SendMessageW(page_->Hwnd(), kMsgHyperlinkClicked, IDC_SUPPORT_UPGRADE, 0);
    ASSERT_TRUE(WaitStatus(L"CurNoUpdate"));
    // Every click above was handled before the run ended, so a second run would be going now.
    EXPECT_EQ(gIsUpdating.load(), 0);
    EXPECT_EQ(server_->Control({}), 1);
    // A refused click shows no message box.
    EXPECT_TRUE(Record().boxes.empty()) << "a refused click shows nothing";

    // Once it has ended, the link starts the next run.
    server_->Control({{"delay", "0"}});
    ClickItem(IDC_SUPPORT_UPGRADE);
    // The count rises to two once the fresh click's request arrives.
    EXPECT_TRUE(PumpUntil([&] { return server_->Control({}) == 2; }));
    ASSERT_TRUE(WaitStatus(L"CurNoUpdate"));
    EXPECT_EQ(server_->Control({}), 2);
}

TEST_F(SupportUpdateTest, UpdateLinkWithoutLinkBitStartsNothing) {
    // A check address and ShowUpdate=1, but no download server; the upgrade link is expected to be
    // shown without acting as a link.
    Config(L"[Update]\r\ncheckurl=" + server_->CheckUrl() + L"\r\n[SupportView]\r\nShowUpdate=1\r\n");
    Open();
    ClickItem(IDC_SUPPORT_UPGRADE);
    // Half a second of pumping gives any wrongly started run time to show.
    Pump(500);
    EXPECT_EQ(gIsUpdating.load(), 0);
    EXPECT_FALSE(Visible(IDC_SUPPORT_UPDATE_STATUS));
    // Not even a version request reaches the server.
    EXPECT_EQ(server_->Control({}), 0);
}
