// The report windows' browser host against a stand-in browser (tests/fakes/browser_standin.cpp),
// registered under the browser control's class while a test runs: where the host
// sends it, the host flags it answers, what the page scripts' external object offers, which
// navigations it refuses, and that closing a window lets go of every reference it took.
#include "host/Flags.h"
#include "base/Files.h"
#include "report/RepairWatcher.h"
#include "report/ReportIndex.h"
#include "ui/ReportDlg.h"
#include "ui/resource.h"
#include "../UiFixture.h"
#include "TestSupport.h"

#include <exdisp.h>
#include <mshtmhst.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace snvo;
using namespace snvo::ui;
using snvo::test::TempPluginFolder;
using snvo::uitest::Pump;
using snvo::uitest::PumpUntil;

namespace {

// The stand-in, loaded by the test itself so its records outlive the objects COM makes of it, and
// registered under the browser control's class for this process while the object lives. Wine reads
// classes from the machine's registration only (a per-user one is not seen), and changing that
// would change the prefix every other test shares; a class object registered by the process is
// what COM hands out first, and it goes with the process.
class Standin {
public:
    Standin() {
        using GetClassObject = HRESULT(STDAPICALLTYPE *)(REFCLSID, REFIID, void **);
        auto get = Get<GetClassObject>("DllGetClassObject");
        IUnknown *factory = nullptr;
        if (!module_ || !get || FAILED(OleInitialize(nullptr))) return;
        oleInitialized_ = true;
        if (FAILED(get(CLSID_WebBrowser, IID_IClassFactory, reinterpret_cast<void **>(&factory))) || !factory) return;
        registered_ = SUCCEEDED(
            CoRegisterClassObject(CLSID_WebBrowser, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
        factory->Release();
    }
    ~Standin() {
        if (registered_) CoRevokeClassObject(cookie_);
        if (oleInitialized_) OleUninitialize();
        if (module_) FreeLibrary(module_);
    }
    Standin(const Standin &) = delete;
    Standin &operator=(const Standin &) = delete;
    bool Ready() const { return registered_ && Count && Journal && ExternalCall; }

    template <typename F>
    F Get(const char *name) const {
        return module_ ? reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddress(module_, name))) : nullptr;
    }
    std::wstring JournalOf(int i) const {
        wchar_t buffer[8192] = {};
        Journal(i, buffer, 8192);
        return buffer;
    }

private:
    // Loaded before the functions below are looked up in it.
    HMODULE module_ = LoadLibraryW((test::TestBinFolder() + L"browser_standin.dll").c_str());
    DWORD cookie_ = 0;
    bool oleInitialized_ = false;
    bool registered_ = false;

public:
    void(__cdecl *const OfferEvents)(BOOL) = Get<void(__cdecl *)(BOOL)>("StandinOfferEvents");
    int(__cdecl *const Count)() = Get<int(__cdecl *)()>("StandinBrowsers");
    BOOL(__cdecl *const Alive)(int) = Get<BOOL(__cdecl *)(int)>("StandinAlive");
    LONG(__cdecl *const References)(int) = Get<LONG(__cdecl *)(int)>("StandinReferences");
    DWORD(__cdecl *const HostFlags)(int) = Get<DWORD(__cdecl *)(int)>("StandinHostFlags");
    BOOL(__cdecl *const HoldsSite)(int) = Get<BOOL(__cdecl *)(int)>("StandinHoldsSite");
    int(__cdecl *const Sinks)(int) = Get<int(__cdecl *)(int)>("StandinSinks");
    int(__cdecl *const Journal)(int, wchar_t *, int) = Get<int(__cdecl *)(int, wchar_t *, int)>("StandinJournal");
    int(__cdecl *const FollowLink)(int,
                                   const wchar_t *) = Get<int(__cdecl *)(int, const wchar_t *)>("StandinFollowLink");
    int(__cdecl *const OpenWindow)(int,
                                   const wchar_t *) = Get<int(__cdecl *)(int, const wchar_t *)>("StandinOpenWindow");
    HRESULT(__cdecl *const ExternalName)
    (int, const wchar_t *, DISPID *) = Get<HRESULT(__cdecl *)(int, const wchar_t *, DISPID *)>("StandinExternalName");
    HRESULT(__cdecl *const ExternalCall)
    (int, DISPID, const wchar_t *,
     int *) = Get<HRESULT(__cdecl *)(int, DISPID, const wchar_t *, int *)>("StandinExternalCall");
};

class BrowserHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(standin_.Ready()) << "the stand-in browser cannot be loaded or registered";
        ASSERT_TRUE(uitest::UsePluginResources());
        ASSERT_TRUE(uitest::RegisterHostClass(L"SnvoBrowserHostTestHost", DefWindowProcW));
        ASSERT_TRUE(plugin_.CopyFromBuiltPlugin(L"common\\config\\Resource.ini"));
        ASSERT_TRUE(plugin_.CopyTestBinary(L"stand_in_repair.exe", L"SnvoRepair.exe"));
        // The user asks for the page view; with no engine the windows would show the native one.
        test::WriteUtf16File(plugin_.Path() + L"common\\config\\options.ini", L"[User]\r\nReportView=html\r\n");
        pages_ = plugin_.Path() + L"common\\Reports\\html\\";
        report_ = plugin_.Path() + L"common\\Reports\\2024-05-18-09-41-07.xml";
        EnsureDirectory(pages_);
        test::WriteTextFile(report_, test::ReadTextFile(test::SourceFolder() + L"tests\\pages\\sample_report.xml"));
        SYSTEMTIME t{};
        t.wYear = 2024, t.wMonth = 5, t.wDay = 18, t.wHour = 9, t.wMinute = 41, t.wSecond = 7;
        ASSERT_TRUE(AppendToIndex(t, report_, L"r"));

        first_ = standin_.Count();
        host_ = CreateWindowExW(0, L"SnvoBrowserHostTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000,
                                700, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(host_, nullptr);
        OpenPage();
    }
    void OpenPage() {
        page_ = std::make_unique<CReportDlg>(1);
        ASSERT_TRUE(page_->CreateModeless(IDD_REPORT_PAGE, host_));
        ShowWindow(page_->Hwnd(), SW_SHOW);
        ASSERT_TRUE(PumpUntil([&] { return gIsLoadingReport == 0; }));
    }
    void TearDown() override {
        if (standin_.OfferEvents) standin_.OfferEvents(TRUE);
        page_.reset();
        if (host_) DestroyWindow(host_);
        Pump(20);
        gIsRepairing = 0;
        SetRepairRunningMark(0);
    }

    std::wstring Page(const std::wstring &name) const { return L"file://" + pages_ + name; }

    // Closing lets go of everything: no reference left, the site handed back, the sink withdrawn.
    void ExpectReleased(int browser) {
        EXPECT_TRUE(PumpUntil([&] { return !standin_.Alive(browser); }, 5000))
            << standin_.References(browser) << " references are still held";
        EXPECT_FALSE(standin_.HoldsSite(browser)) << "the host never took its site back";
        EXPECT_EQ(standin_.Sinks(browser), 0) << "the host never withdrew its event sink";
    }

    Standin standin_;
    TempPluginFolder plugin_;
    std::wstring pages_, report_;
    int first_ = 0;
    HWND host_ = nullptr;
    std::unique_ptr<CReportDlg> page_;
};

}  // namespace

TEST_F(BrowserHost, TheReportPageShowsItsPagesWithTheHostFlagsAndOnlyStartRepairOutside) {
    ASSERT_TRUE(page_->HtmlView() && page_->HtmlView()->HasBrowser());
    ASSERT_EQ(standin_.Count(), first_ + 1) << "one browser for the page";
    const int b = first_;
    EXPECT_EQ(standin_.HostFlags(b), DWORD(DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_NO3DBORDER));
    EXPECT_NE(standin_.JournalOf(b).find(L"navigate " + Page(L"InitHtml.htm") + L"\n"), std::wstring::npos)
        << standin_.JournalOf(b);
    page_->ShowLatestReport();
    EXPECT_TRUE(PumpUntil([&] {
        return standin_.JournalOf(b).find(L"navigate " + Page(L"summarize.htm") + L"\n") != std::wstring::npos;
    })) << standin_.JournalOf(b);

    // A page script sees one member, StartRepair; every other name is unknown.
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(standin_.ExternalName(b, L"StartRepair", &id), S_OK);
    for (const wchar_t *name : {L"execScript", L"ShellExecute", L"eval", L"StartRepairs", L"toString", L""}) {
        DISPID other = 12345;
        EXPECT_EQ(standin_.ExternalName(b, name, &other), DISP_E_UNKNOWNNAME) << name;
        EXPECT_EQ(other, DISPID_UNKNOWN) << name;
    }
    int answer = -1;
    EXPECT_EQ(standin_.ExternalCall(b, DISPID_VALUE, L"005004-1/", &answer), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(standin_.ExternalCall(b, id + 1, L"005004-1/", &answer), DISP_E_MEMBERNOTFOUND);
    // StartRepair reaches the page, which refuses a command outside the repair grammar.
    EXPECT_EQ(standin_.ExternalCall(b, id, L"005004-1/ & calc", &answer), S_OK);
    EXPECT_EQ(answer, 0);

    // Links and scripts on a page: the pages' own folder only, and no window of their own.
    const std::wstring outside[] = {
        L"http://127.0.0.1/report.htm",
        L"file:///C:/windows/win.ini",
        L"file://" + pages_ + L"..\\..\\config\\options.ini",
        L"file://" + pages_ + L"%2e%2e/%2e%2e/config/options.ini",
        L"file://server/share/report.htm",
        L"javascript:window.external.StartRepair('005004-1/')",
    };
    for (const std::wstring &address : outside) EXPECT_EQ(standin_.FollowLink(b, address.c_str()), 1) << address;
    EXPECT_EQ(standin_.FollowLink(b, (Page(L"report.htm") + L"?lang=en#top").c_str()), 0);
    EXPECT_EQ(standin_.OpenWindow(b, Page(L"report.htm").c_str()), 1);
    const std::wstring journal = standin_.JournalOf(b);
    for (const std::wstring &address : outside)
        EXPECT_EQ(journal.find(L"navigate " + address + L"\n"), std::wstring::npos) << address;

    page_.reset();
    ExpectReleased(b);
}

TEST_F(BrowserHost, TheFullReportWindowStartsARepairFromItsPageAndLetsGoWhenClosed) {
    page_->ShowLatestReport();
    ASSERT_EQ(page_->CurrentReport(), report_);
    page_->OpenDetails();
    ASSERT_TRUE(gFullReportDlg && gFullReportDlg->View() && gFullReportDlg->View()->HasBrowser());
    ASSERT_EQ(standin_.Count(), first_ + 2) << "one browser for the page, one for the window";
    const int b = first_ + 1;
    EXPECT_EQ(standin_.HostFlags(b), DWORD(DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_NO3DBORDER));
    EXPECT_NE(standin_.JournalOf(b).find(L"navigate " + Page(L"report.htm") + L"\n"), std::wstring::npos)
        << standin_.JournalOf(b);
    EXPECT_EQ(standin_.FollowLink(b, L"file:///C:/windows/win.ini"), 1);

    // The page's StartRepair(command) starts the repair component with the shown report.
    DISPID id = DISPID_UNKNOWN;
    ASSERT_EQ(standin_.ExternalName(b, L"StartRepair", &id), S_OK);
    int answer = -1;
    ASSERT_EQ(standin_.ExternalCall(b, id, L"005004-1/", &answer), S_OK);
    EXPECT_EQ(answer, 1);
    const std::wstring recorded = plugin_.Path() + L"repair-command.txt";
    ASSERT_TRUE(PumpUntil([&] { return FileExists(recorded); }, 15000)) << "the stand-in repair component ran";
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(recorded, bytes));
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t *>(bytes.data()), bytes.size() / 2),
              L"\"" + plugin_.Path() + L"SnvoRepair.exe\" \"005004-1/\" \"" + report_ + L"\"");

    // Closed by its close button, the window lets go of its browser; the page keeps its own.
    HWND full = gFullReportDlg->Hwnd();
    ASSERT_TRUE(snvo::uitest::PressWithRealInput(GetDlgItem(full, IDCANCEL)));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(full); }, 10000));
    ExpectReleased(b);
    EXPECT_TRUE(standin_.Alive(first_));

    page_.reset();
    ExpectReleased(first_);
}

TEST_F(BrowserHost, ABrowserThatReportsNoNavigationsIsNotUsed) {
    page_.reset();
    ExpectReleased(first_);
    // Without its events the host could not keep the browser on the report pages.
    standin_.OfferEvents(FALSE);
    OpenPage();
    ASSERT_EQ(standin_.Count(), first_ + 2);
    const int b = first_ + 1;
    EXPECT_FALSE(page_->HtmlView()->HasBrowser());
    EXPECT_NE(page_->HtmlView()->Native(), nullptr) << "the native view shows the reports instead";
    EXPECT_EQ(standin_.JournalOf(b).find(L"navigate "), std::wstring::npos) << standin_.JournalOf(b);
    ExpectReleased(b);
}
