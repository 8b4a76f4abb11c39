// The native report view in the report list page and the full-report window, driven by real mouse
// and key input under Xvfb, on the report the report pages' tests read, with a stand-in repair
// component that writes down the command line it was started with.
#include "host/Flags.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "report/RepairWatcher.h"
#include "report/ReportIndex.h"
#include "ui/ReportDlg.h"
#include "ui/resource.h"
#include "../UiFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

using namespace snvo;
using namespace snvo::ui;
using snvo::test::TempPluginFolder;
using snvo::uitest::Pump;
using snvo::uitest::PumpUntil;

namespace {

std::string AsGb2312(const std::string &utf8) {
    std::wstring wide = Utf8ToWide(utf8);
    int n = WideCharToMultiByte(936, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(936, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string JunkList(int files) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\r\n<Report version=\"1.1\">"
        "<Performance name=\"p\" id=\"006\"><Refuse name=\"r\" id=\"006004\" totalchecked=\"1\">\r\n";
    xml.reserve(static_cast<size_t>(files) * 120 + 200);
    char line[200];
    for (int i = 0; i < files; ++i) {
        snprintf(line, sizeof(line),
                 "<Item id=\"%d\" type=\"temp\" data=\"C:\\Temp\\~DF%06d.tmp\" size=\"%d\" innertype=\"1\" "
                 "fixed=\"0\" />\r\n",
                 i, i, 4096 + i);
        xml += line;
    }
    return xml + "</Refuse></Performance></Report>\r\n";
}

// What a person's hand can reach: shown, enabled, the point inside the control and its top-level
// window, and nothing else on top of it there.
bool Reachable(HWND control, POINT client) {
    if (!control || !IsWindowVisible(control) || !IsWindowEnabled(control)) return false;
    RECT rc{};
    GetClientRect(control, &rc);
    if (!PtInRect(&rc, client)) return false;
    POINT screen = client;
    ClientToScreen(control, &screen);
    RECT top{};
    GetWindowRect(GetAncestor(control, GA_ROOT), &top);
    if (!PtInRect(&top, screen)) return false;
    HWND under = WindowFromPoint(screen);
    return under == control || IsChild(control, under);
}

void SendMouseClick(HWND control, POINT client) {
    // Activating a window that is already active again would take the click for activation.
    HWND top = GetAncestor(control, GA_ROOT);
    if (GetForegroundWindow() != top) {
        SetForegroundWindow(top);
        SetActiveWindow(top);
    }
    POINT screen = client;
    ClientToScreen(control, &screen);
    const int w = GetSystemMetrics(SM_CXSCREEN) - 1, h = GetSystemMetrics(SM_CYSCREEN) - 1;
    INPUT in[3] = {};
    for (INPUT &i : in) {
        i.type = INPUT_MOUSE;
        i.mi.dx = MulDiv(screen.x, 65535, w);
        i.mi.dy = MulDiv(screen.y, 65535, h);
    }
    in[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    SendInput(3, in, sizeof(INPUT));
}

void SendKey(WORD vk, bool control = false) {
    INPUT in[4] = {};
    int n = 0;
    auto key = [&](WORD k, bool up) {
        in[n].type = INPUT_KEYBOARD;
        in[n].ki.wVk = k;
        in[n].ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        ++n;
    };
    if (control) key(VK_CONTROL, false);
    key(vk, false);
    key(vk, true);
    if (control) key(VK_CONTROL, true);
    SendInput(n, in, sizeof(INPUT));
}

// The shared tick cases (tests/pages/tick_cases.txt): the shown texts ticked ("*": select all) and
// the command that the pages build for the same ticks.
std::vector<std::pair<std::wstring, std::wstring>> TickCases() {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    std::wstring text = Utf8ToWide(test::ReadTextFile(test::SourceFolder() + L"tests\\pages\\tick_cases.txt"));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        size_t arrow = line.find(L" => ");
        if (line.empty() || line[0] == L'#' || arrow == std::wstring::npos) continue;
        out.emplace_back(line.substr(0, arrow), line.substr(arrow + 4));
    }
    return out;
}

std::wstring ClipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT))
        if (auto *p = static_cast<const wchar_t *>(GlobalLock(h))) {
            text = p;
            GlobalUnlock(h);
        }
    CloseClipboard();
    return text;
}

// The stand-in main window: forwards the repair component's 0x600 as 0x474.
HWND gViewPage = nullptr;
LRESULT CALLBACK ViewHostProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == 0x600 && gViewPage) {
        PostMessageW(gViewPage, kMsgReportRepairStatus, w, l);
        return 0;
    }
    return DefWindowProcW(h, msg, w, l);
}

class NativeReport : public ::testing::Test {
protected:
    void SetUp() override { Open(4); }

    void Open(int junkFiles) {
        ASSERT_TRUE(uitest::UsePluginResources());
        ASSERT_TRUE(uitest::RegisterHostClass(L"SnvoNativeViewTestHost", ViewHostProc));
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&icc);
        ASSERT_TRUE(plugin_.CopyFromBuiltPlugin(L"common\\config\\Resource.ini"));
        ASSERT_TRUE(plugin_.CopyTestBinary(L"stand_in_repair.exe", L"SnvoRepair.exe"));

        const std::wstring reports = plugin_.Path() + L"common\\Reports\\";
        EnsureDirectory(reports);
        report_ = reports + L"2024-05-18-09-41-07.xml";
        test::WriteTextFile(report_,
                            AsGb2312(test::ReadTextFile(test::SourceFolder() + L"tests\\pages\\sample_report.xml")));
        test::WriteTextFile(reports + L"2024-05-18-09-41-09-systrash.xml", JunkList(junkFiles));
        SYSTEMTIME t{};
        t.wYear = 2024, t.wMonth = 5, t.wDay = 18, t.wHour = 9, t.wMinute = 41, t.wSecond = 7;
        ASSERT_TRUE(AppendToIndex(t, report_, L"r"));

        host_ = CreateWindowExW(0, L"SnvoNativeViewTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1000,
                                700, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(host_, nullptr);
        page_ = std::make_unique<CReportDlg>(1);
        ASSERT_TRUE(page_->CreateModeless(IDD_REPORT_PAGE, host_));
        gViewPage = page_->Hwnd();
        ShowWindow(page_->Hwnd(), SW_SHOW);
        ASSERT_TRUE(PumpUntil(
            [&] { return gIsLoadingReport == 0 && IsWindowVisible(GetDlgItem(gViewPage, IDC_REPORT_TREE)); }));
        page_->ShowLatestReport();
        ASSERT_EQ(page_->CurrentReport(), report_);
    }
    void TearDown() override {
        page_.reset();
        gViewPage = nullptr;
        if (host_) DestroyWindow(host_);
        Pump(20);
        gIsRepairing = 0;
        SetRepairRunningMark(0);
    }

    CReportView *OpenFull() {
        page_->OpenDetails();
        if (!gFullReportDlg || !gFullReportDlg->View()) return nullptr;
        CReportView *view = gFullReportDlg->View()->Native();
        if (!view || !PumpUntil([&] { return view->Loaded(); }, 60000)) return nullptr;
        Pump(50);
        return view;
    }

    // The row whose shown name or details hold text, read back from the list control itself.
    static int ListRow(HWND list, const std::wstring &text) {
        wchar_t buf[1024];
        for (int i = 0, n = ListView_GetItemCount(list); i < n; ++i)
            for (int col : {0, 2}) {
                buf[0] = 0;
                ListView_GetItemText(list, i, col, buf, 1024);
                if (std::wstring(buf).find(text) != std::wstring::npos) return i;
            }
        return -1;
    }
    static std::wstring Cell(HWND list, int row, int col) {
        wchar_t buf[1024] = {};
        ListView_GetItemText(list, row, col, buf, 1024);
        return buf;
    }
    // A real click on a row's check box: the point the list's own hit test calls the state icon.
    static bool ClickBox(HWND list, int row) {
        ListView_EnsureVisible(list, row, FALSE);
        RECT r{};
        ListView_GetItemRect(list, row, &r, LVIR_BOUNDS);
        LVHITTESTINFO hit{};
        for (int x = r.left; x < r.left + 60; ++x) {
            hit.pt = {x, (r.top + r.bottom) / 2};
            if (ListView_HitTest(list, &hit) == row && (hit.flags & LVHT_ONITEMSTATEICON)) {
                if (!Reachable(list, hit.pt)) return false;
                SendMouseClick(list, hit.pt);
                return true;
            }
        }
        return false;
    }
    // A real click on a row's label, which selects and focuses it.
    static bool ClickRow(HWND list, int row) {
        ListView_EnsureVisible(list, row, FALSE);
        RECT r{};
        ListView_GetItemRect(list, row, &r, LVIR_LABEL);
        POINT p{r.left + 20, (r.top + r.bottom) / 2};
        if (!Reachable(list, p)) {
            ADD_FAILURE() << "row " << row << " not reachable at " << p.x << "," << p.y;
            return false;
        }
        SendMouseClick(list, p);
        bool focused = PumpUntil([&] { return ListView_GetNextItem(list, -1, LVNI_FOCUSED) == row; }, 1500);
        if (!focused) {
            // Under bare Xvfb the first click after a key press is at times taken for activation.
            SendMouseClick(list, p);
            focused = PumpUntil([&] { return ListView_GetNextItem(list, -1, LVNI_FOCUSED) == row; }, 1500);
        }
        if (!focused) {
            LVHITTESTINFO hit{};
            hit.pt = p;
            int under = ListView_HitTest(list, &hit);
            POINT cur{};
            GetCursorPos(&cur);
            POINT sp = p;
            ClientToScreen(list, &sp);
            ADD_FAILURE() << "row " << row << " focus " << ListView_GetNextItem(list, -1, LVNI_FOCUSED) << " under "
                          << under << " cursor " << cur.x << "," << cur.y << " want " << sp.x << "," << sp.y;
        }
        return focused;
    }
    static bool ClickCentre(HWND control) {
        RECT r{};
        GetClientRect(control, &r);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        if (!Reachable(control, p)) return false;
        SendMouseClick(control, p);
        return true;
    }
    // Opens a closed check by keyboard: its row clicked, then Enter.
    static bool OpenCheck(HWND list, const std::wstring &name) {
        int row = ListRow(list, name);
        if (row < 0 || !ClickRow(list, row)) return false;
        int before = ListView_GetItemCount(list);
        SendKey(VK_RETURN);
        return PumpUntil([&] { return ListView_GetItemCount(list) > before; }, 3000);
    }

    TempPluginFolder plugin_;
    std::wstring report_;
    HWND host_ = nullptr;
    std::unique_ptr<CReportDlg> page_;
};

}  // namespace

TEST_F(NativeReport, SummaryAndEveryCategoryAreShownAndCopyable) {
    // The report list page's pane: the summary, copied as text with Ctrl+C after a click on it.
    CReportView *summary = page_->HtmlView()->Native();
    ASSERT_NE(summary, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return summary->Loaded(); }));
    EXPECT_EQ(summary->Mode(), ReportViewMode::Summary);
    ASSERT_TRUE(ClickCentre(summary->Hwnd()));
    Pump(50);
    SendKey('C', true);
    std::wstring copied;
    ASSERT_TRUE(PumpUntil([&] { return (copied = ClipboardText()).find(L"391") != std::wstring::npos; }, 3000));
    for (const wchar_t *figure :
         {L"检查时间: 2024-05-18 09:41:07", L"计算机名: 研发部-王工", L"IP 地址: 192.168.1.23", L"检查项目: 391",
          L"发现问题: 322", L"正常: 69", L"性能检查: 316 个问题 / 320 项", L"硬件驱动: 1 个问题 / 41 项"})
        EXPECT_NE(copied.find(figure), std::wstring::npos) << figure << "\n" << WideToUtf8(copied);

    // The full report: a distinctive record of each category, problems first and marked.
    CReportView *view = OpenFull();
    ASSERT_NE(view, nullptr);
    HWND list = view->List();
    EXPECT_GE(ListRow(list, L"Intel(R) Core(TM) i5-4590"), 0) << "a short list of facts is open";
    EXPECT_GE(ListRow(list, L"PCI 简易通讯控制器"), 0);
    EXPECT_LT(ListRow(list, L"办公套件 2016"), 0) << "a check without problems starts closed";
    ASSERT_TRUE(OpenCheck(list, L"已安装软件"));
    EXPECT_GE(ListRow(list, L"办公套件 2016"), 0);
    ASSERT_TRUE(OpenCheck(list, L"网络连通"));
    EXPECT_GE(ListRow(list, L"1 个网络适配器工作正常"), 0);
    int suspicious = ListRow(list, L"svch0st.exe"), unknown = ListRow(list, L"update_helper.exe"),
        safe = ListRow(list, L"explorer.exe");
    ASSERT_GE(suspicious, 0);
    EXPECT_LT(suspicious, safe) << "problems come first within a check";
    EXPECT_LT(unknown, safe);
    EXPECT_EQ(Cell(list, suspicious, 1), L"问题");
    EXPECT_EQ(Cell(list, safe, 1), L"");
    int proposal = ListRow(list, L"系统垃圾");
    ASSERT_GE(proposal, 0);
    EXPECT_NE(Cell(list, proposal, 2).find(L"建议: "), std::wstring::npos) << "the check's proposal is shown";
    EXPECT_GE(ListRow(list, L"OldUpdater"), 0);

    // Rows are copyable: the selected row's texts go to the clipboard.
    ASSERT_TRUE(ClickRow(list, suspicious));
    SendKey('C', true);
    ASSERT_TRUE(PumpUntil([&] { return ClipboardText().find(L"svch0st.exe") != std::wstring::npos; }, 3000));
    EXPECT_NE(ClipboardText().find(L"C:\\Users\\wang\\AppData\\Roaming\\svch0st.exe"), std::wstring::npos);
}

TEST_F(NativeReport, TwoTicksByHandStartTheRepairWithTheShownReportThenCancelAndReload) {
    CReportView *view = OpenFull();
    ASSERT_NE(view, nullptr);
    HWND list = view->List();
    auto cases = TickCases();
    ASSERT_EQ(cases.size(), 2u);
    ASSERT_EQ(cases[0].first, L"svch0st.exe|FastBoot");
    int process = ListRow(list, L"svch0st.exe"), startup = ListRow(list, L"FastBoot");
    ASSERT_GE(process, 0);
    ASSERT_GE(startup, 0);
    EXPECT_EQ(ListView_GetItemState(list, ListRow(list, L"explorer.exe"), LVIS_STATEIMAGEMASK), 0u)
        << "a safe record has no box";
    EXPECT_EQ(ListView_GetItemState(list, process, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    ASSERT_TRUE(ClickBox(list, process));
    ASSERT_TRUE(PumpUntil(
        [&] { return ListView_GetItemState(list, process, LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2); }, 3000));
    // The space key ticks the focused row too: the start-up entry is ticked by keyboard.
    ASSERT_TRUE(ClickRow(list, startup));
    SendKey(VK_SPACE);
    ASSERT_TRUE(PumpUntil(
        [&] { return ListView_GetItemState(list, startup, LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2); }, 3000));
    EXPECT_EQ(SendMessageW(view->SelectAllBox(), BM_GETCHECK, 0, 0), BST_UNCHECKED);

    const std::wstring recorded = plugin_.Path() + L"repair-command.txt";
    ASSERT_TRUE(ClickCentre(view->RepairButton()));
    ASSERT_TRUE(PumpUntil([&] { return FileExists(recorded); }, 15000)) << "the stand-in repair component ran";
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(recorded, bytes));
    std::wstring line(reinterpret_cast<const wchar_t *>(bytes.data()), bytes.size() / 2);
    // The command the pages build for the same ticks, from the table both suites read.
    EXPECT_EQ(line, L"\"" + plugin_.Path() + L"SnvoRepair.exe\" \"" + cases[0].second + L"\" \"" + report_ + L"\"");
    EXPECT_FALSE(IsWindowEnabled(view->RepairButton())) << "one repair per press";

    // The repair component reports its start: the view is held while it runs.
    HWND fullHwnd = gFullReportDlg->Hwnd();
    PostMessageW(host_, 0x600, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return gFullReportDlg->Repairing(); }));
    EXPECT_FALSE(IsWindowEnabled(gFullReportDlg->View()->Hwnd()));
    // Close while it runs asks the component to stop, by a real click on the button.
    HANDLE cancel = CreateEventW(nullptr, FALSE, FALSE, kRepairCancelEventName);
    ASSERT_TRUE(ClickCentre(GetDlgItem(fullHwnd, IDCANCEL)));
    EXPECT_TRUE(PumpUntil([&] { return WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0; }, 5000));
    CloseHandle(cancel);
    EXPECT_TRUE(IsWindow(fullHwnd));
    // The end: the report is read again, the ticks are gone and the button is back.
    PostMessageW(host_, 0x600, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return !gFullReportDlg->Repairing(); }));
    CReportView *again = gFullReportDlg->View()->Native();
    ASSERT_TRUE(PumpUntil([&] { return again->Loaded(); }));
    EXPECT_TRUE(IsWindowEnabled(again->RepairButton()));
    int row = ListRow(again->List(), L"svch0st.exe");
    EXPECT_EQ(ListView_GetItemState(again->List(), row, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
}

TEST_F(NativeReport, SelectAllTicksEveryRepairableBoxAndTheJunkCheckWhole) {
    CReportView *view = OpenFull();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(ClickCentre(view->SelectAllBox()));
    ASSERT_TRUE(PumpUntil([&] { return SendMessageW(view->SelectAllBox(), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    ASSERT_TRUE(ClickCentre(view->RepairButton()));
    const std::wstring recorded = plugin_.Path() + L"repair-command.txt";
    ASSERT_TRUE(PumpUntil([&] { return FileExists(recorded); }, 15000));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(recorded, bytes));
    std::wstring line(reinterpret_cast<const wchar_t *>(bytes.data()), bytes.size() / 2);
    // Every repairable problem of the fixture, in report order, as the pages build it.
    auto cases = TickCases();
    ASSERT_EQ(cases.size(), 2u);
    ASSERT_EQ(cases[1].first, L"*");
    EXPECT_NE(line.find(L"\"" + cases[1].second + L"\""), std::wstring::npos) << WideToUtf8(line);
}

class LongNativeReport : public NativeReport {
protected:
    void SetUp() override { Open(300000); }
};

TEST_F(LongNativeReport, ThreeHundredThousandFilesOpenAndScrollWithoutHoldingTheWindow) {
    // While the list is read, the window keeps answering: another thread's messages come back.
    std::atomic<bool> reading{true};
    std::atomic<int> unanswered{0}, answered{0};
    page_->OpenDetails();
    ASSERT_NE(gFullReportDlg, nullptr);
    CReportView *view = gFullReportDlg->View()->Native();
    ASSERT_NE(view, nullptr);
    HWND target = view->Hwnd();
    std::thread prober([&] {
        while (reading) {
            DWORD_PTR r = 0;
            if (SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &r))
                ++answered;
            else
                ++unanswered;
            Sleep(20);
        }
    });
    bool loaded = PumpUntil([&] { return view->Loaded(); }, 120000);
    reading = false;
    prober.join();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(unanswered.load(), 0);
    EXPECT_GT(answered.load(), 0);

    HWND list = view->List();
    const int junk = ListRow(list, L"系统垃圾");
    ASSERT_TRUE(OpenCheck(list, L"系统垃圾"));
    EXPECT_GT(ListView_GetItemCount(list), 300000);
    SendKey(VK_END);
    ASSERT_TRUE(PumpUntil([&] {
        return ListView_GetTopIndex(list) + ListView_GetCountPerPage(list) >= ListView_GetItemCount(list) - 1;
    }));
    // The junk check's rows follow it in file order, the start-up entries after them.
    std::wstring text = Cell(list, junk + 300000, 0) + Cell(list, junk + 300000, 2);
    EXPECT_NE(text.find(L"~DF299999.tmp"), std::wstring::npos) << WideToUtf8(text);
}
