/*
 * Checks the overview page: it fills a plug-in folder with a function catalog, a last-check ini
 * and a check module, then opens the page modeless under a plain window. It pumps messages until
 * the page has links and the quick check has ended, then reads the eight value labels and the
 * single link in the rich text. Hand-built EN_LINK notifications then drive installs against the
 * host folder named in the registry, which HostFolderValue sets for a scope and puts back.
 */
#include "../UiFixture.h"
#include "ui/resource.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "ui/MainDlg.h"
#include "ui/OverviewDlg.h"

#include <richedit.h>

#include <memory>

using namespace snvo;
using namespace snvo::ui;
using namespace snvo::uitest;

namespace {

// Reads at most 511 characters plus the terminator, so longer window text comes back cut short.
std::wstring Text(HWND h) {
    wchar_t buf[512] = {};
    GetWindowTextW(h, buf, 512);
    return buf;
}

std::wstring RichRange(HWND rich, LONG start, LONG end) {
    // One extra character leaves EM_GETTEXTRANGE room for its terminator; for the range 10..20
    // this allocates 11 characters.
    std::wstring buf(static_cast<size_t>(end - start) + 1, L'\0');
    TEXTRANGEW range{{start, end}, buf.data()};
    LRESULT n = SendMessageW(rich, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
    // n counts the characters copied without the terminator, so the resize drops the trailing
    // null.
    buf.resize(static_cast<size_t>(n));
    return buf;
}

// The registry value that names the host's folder, put back afterwards.
class HostFolderValue {
public:
    explicit HostFolderValue(const std::wstring &folder) {
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\CALVENOR\\KESTRUM\\SMB", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key_, nullptr);
        wchar_t buf[MAX_PATH] = {};
        // One character is held back, so a stored value that lacks its terminator still ends in
        // the zeroed last slot of buf.
        DWORD bytes = sizeof(buf) - sizeof(wchar_t);
        // had_ is true only when the key opened and the query returned zero (ERROR_SUCCESS); the
        // destructor uses it to choose between restoring and deleting.
        had_ = key_ && RegQueryValueExW(key_, L"path", nullptr, nullptr, reinterpret_cast<BYTE *>(buf), &bytes) == 0;
        old_ = buf;
        Set(folder);
    }
    // Puts the registry back as it found it: the old value if there was one, otherwise no 'path'
    // value at all.
    ~HostFolderValue() {
        if (had_)
            Set(old_);
        else if (key_)
            RegDeleteValueW(key_, L"path");
        if (key_) RegCloseKey(key_);
    }

private:
    // The byte count includes the terminating null: a four-character folder is written as 10
    // bytes.
    void Set(const std::wstring &v) {
        if (key_)
            RegSetValueExW(key_, L"path", 0, REG_SZ, reinterpret_cast<const BYTE *>(v.c_str()),
                           static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t)));
    }
    HKEY key_ = nullptr;
    bool had_ = false;
    std::wstring old_;
};

class OverviewPageTest : public UiTest {};

}  // namespace

TEST_F(OverviewPageTest, ShowsTheLastRunAndTheSecuritySummaryWithItsInstallLink) {
    EnsureDirectory(plugin_ / L"common\\config");
    EnsureDirectory(plugin_ / L"common\\Reports");
    EnsureDirectory(plugin_ / L"modules");
    test::WriteTextFile(
        plugin_ / L"common\\config\\funs.xml",
        "<?xml version=\"1.0\" encoding=\"gb2312\"?><Functions>"
        "<Catalog id=\"005\" name=\"Security\" desc=\"s\" icon=\"s.png\" bigicon=\"sb.png\" default=\"1\">"
        "<item id=\"005001\" name=\"cfg\" desc=\"d\" dllname=\"modules\\fake_page_check.dll\" "
        "funcname=\"Check005001\" releasefunc=\"Release005001\" default=\"1\"/></Catalog></Functions>");
    test::WriteTextFile(plugin_ / L"common\\Reports\\lastcheck.ini",
                        "[LastCheck]\r\ntime=2024-05-06 07:08:09\r\nTotalChecked=10\r\nTotalOK=12\r\nTotalFixed=3\r\n");
    ASSERT_TRUE(plugin_.CopyTestBinary(L"fake_page_check.dll", L"modules\\fake_page_check.dll"));

    // A plain STATIC window is enough to act as the page's parent.
    HWND main = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 760, 480, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    auto page = std::make_unique<COverviewDlg>();
    ASSERT_TRUE(page->CreateModeless(IDD_OVERVIEW_PAGE, main));
    ShowWindow(page->Hwnd(), SW_SHOW);
    HWND rich = page->Item(IDC_OVERVIEW_RICHTEXT);
    // Both wait loops share one 10-second budget counted from this tick.
    DWORD start = GetTickCount();
    while (page->Links().empty() && GetTickCount() - start < 10000) Pump(20);
    while (gIsQuickChecking && GetTickCount() - start < 10000) Pump(20);

    std::vector<std::wstring> values;
    // The value labels sit at every second control ID, from IDC_OVERVIEW_VALUE_FIRST through
    // IDC_OVERVIEW_VALUE_FIRST + 14.
    for (int i = 0; i < 8; ++i) values.push_back(Text(page->Item(IDC_OVERVIEW_VALUE_FIRST + 2 * i)));
    EXPECT_EQ(values,
              (std::vector<std::wstring>{L"2024-05-06 07:08:09", L"10", L"10", L"0", L"0.00%", L"0", L"0%", L"0"}));

    ASSERT_EQ(page->Links().size(), 1u);  // the installed product has no link
    const OverviewLink link = page->Links()[0];
    EXPECT_EQ(RichRange(rich, link.start, link.end), L"Install it");
    EXPECT_EQ(link.pluginId, L"0123456789ABCDEF0123456789ABCDEF");
    // Selecting exactly the link's range and reading the selection's format shows whether CFE_LINK
    // covers the link text.
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof(cf);
    CHARRANGE sel{link.start, link.end};
    SendMessageW(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    SendMessageW(rich, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    EXPECT_TRUE(cf.dwEffects & CFE_LINK);
    EXPECT_EQ(Text(rich).find(L"Checking"), std::wstring::npos);
    EXPECT_NE(Text(rich).find(L"Antivirus Y  Install nothing"), std::wstring::npos);

    // A click on the link asks the host's plug-in manager (the stand-in beside the tests).
    {
        HostFolderValue host(test::TestBinFolder());
        // WM_LBUTTONUP as the message makes this notification count as a click on the link.
        ENLINK click{};
        click.nmhdr.hwndFrom = rich;
        click.nmhdr.idFrom = IDC_OVERVIEW_RICHTEXT;
        click.nmhdr.code = EN_LINK;
        click.msg = WM_LBUTTONUP;
        click.chrg = {link.start, link.end};
        SendMessageW(page->Hwnd(), WM_NOTIFY, IDC_OVERVIEW_RICHTEXT, reinterpret_cast<LPARAM>(&click));
        EXPECT_EQ(Record().boxes, std::vector<std::wstring>{L"DownloadFailed"});
        // Clears the recorded boxes, so the next check sees only what the following click
        // produces.
        Record() = Recorded{};
        click.chrg = {link.start, link.end + 1};  // not a link's range: nothing happens
        SendMessageW(page->Hwnd(), WM_NOTIFY, IDC_OVERVIEW_RICHTEXT, reinterpret_cast<LPARAM>(&click));
        EXPECT_TRUE(Record().boxes.empty());
    }
    // zelhost's own stand-in, without settings beside it: the install goes through, and a second
    // click finds the plug-in installed.
    {
        // A temporary folder holding only Plumex.dll becomes the host folder for this block.
        test::TempDir hostFolder;
        ASSERT_TRUE(CopyFileW((test::BuiltPluginFolder() + L"Plumex.dll").c_str(), (hostFolder / L"Plumex.dll").c_str(),
                              FALSE));
        HostFolderValue host(hostFolder.Path());
        ENLINK click{};
        click.nmhdr = {rich, IDC_OVERVIEW_RICHTEXT, EN_LINK};
        click.msg = WM_LBUTTONUP;
        click.chrg = {link.start, link.end};
        Record() = Recorded{};
        SendMessageW(page->Hwnd(), WM_NOTIFY, IDC_OVERVIEW_RICHTEXT, reinterpret_cast<LPARAM>(&click));
        EXPECT_TRUE(Record().boxes.empty()) << "an install that succeeds shows no failure";
        SendMessageW(page->Hwnd(), WM_NOTIFY, IDC_OVERVIEW_RICHTEXT, reinterpret_cast<LPARAM>(&click));
        EXPECT_EQ(Record().boxes, std::vector<std::wstring>{L"Installed"});
    }
    // The page is destroyed before its parent window, and the final pump drains any messages still
    // pending.
    page.reset();
    DestroyWindow(main);
    Pump(20);
}
