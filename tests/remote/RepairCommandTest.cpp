// Repair commands: one grammar, the repair library's road against a check report, and the repair
// component's signalling (events, message 0x600, the Repairing value, the terminate event).
#include "base/Registry.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Win.h"
#include "remote/RemoteInvoke.h"
#include "remote/RepairCommand.h"
#include "remote/RepairLaunch.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace snvo;
using snvo::test::TempPluginFolder;

namespace {

std::wstring ProbeFake(const wchar_t *name) { return test::TestBinFolder() + L"..\\probe\\bin\\" + name; }

// A plug-in folder with a catalogue whose "005004" and "006003" repair through the probe's fake
// repair module, and a check report listing three untrusted processes.
void SetUpPlugin(const TempPluginFolder &plugin) {
    EnsureDirectory(plugin / L"mods");
    CopyFileW(ProbeFake(L"probe_fix.dll").c_str(), (plugin / L"mods\\probe_fix.dll").c_str(), FALSE);
    test::WriteTextFile(plugin / L"common\\config\\funs.xml",
                        "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<Functions><Catalog id=\"005\">"
                        "<item id=\"005004\" name=\"proc\" resolutiondll=\"mods\\probe_fix.dll\" />"
                        "<item id=\"005005\" name=\"mal\" resolutiondll=\"mods\\missing.dll\" />"
                        "</Catalog></Functions>\n");
    test::WriteTextFile(plugin / L"report.xml",
                        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\n"
                        "<Report version=\"1.1\"><Security name=\"s\" id=\"005\">"
                        "<Process name=\"p\" id=\"005004\"><summary />"
                        "<Item id=\"0\" name=\"a.exe\" path=\"ok-a\" />"
                        "<Item id=\"1\" name=\"b.exe\" path=\"bad-b\" />"
                        "<Item id=\"2\" name=\"c.exe\" path=\"none-c\" />"
                        "</Process></Security></Report>\n");
}

}  // namespace

// One grammar, read by the repair road and by the pages' requests alike: each part six ASCII
// digits, then "-" and an item number (1 to 9 ASCII digits) any number of times, then "/".
TEST(RepairCommand, OneGrammarForEveryRoad) {
    struct Case {
        std::wstring command;
        bool ok;
        const char *parsed;  // check:item,item;...
    };
    const Case cases[] = {
        {L"005004-1-2/006003/", true, "005004:1,2;006003:;"},
        {L"006004/", true, "006004:;"},
        {L"005004-123456789/", true, "005004:123456789;"},
        {L"", false, ""},
        {L"/", false, ""},
        {L"005004-1-2", false, ""},  // no closing slash
        {L"00500-1/", false, ""},    // five digits
        {L"0050045/", false, ""},    // seven digits
        {L"0050x4/", false, ""},
        {L"005004-/", false, ""},  // empty item
        {L"005004--1/", false, ""},
        {L"005004-1a/", false, ""},
        {L"005004-1234567890/", false, ""},  // item too long
        {L"005004-1 /", false, ""},
        {L"005004-1/ 006003/", false, ""},
        {L"005004-1/\" & calc.exe/", false, ""},
        {L"005004-1/..\\x/", false, ""},
        {L"００５００４/", false, ""},  // full-width digits
        {L"005004-١/", false, ""},      // Arabic-Indic digit
        {L"005004-1//", false, ""},
        {L"005004-1/\n", false, ""},
        {std::wstring(L"005004/", 7) + L'\0' + L"006003/", false, ""},
    };
    for (const Case &c : cases) {
        std::vector<RepairTarget> fromRoad, fromPage;
        EXPECT_EQ(ParseRepairCommand(c.command, fromRoad), c.ok) << WideToUtf8(c.command);
        EXPECT_EQ(ParseRepairRequest(c.command, fromPage), c.ok) << WideToUtf8(c.command);
        if (!c.ok) continue;
        std::string parsed;
        for (const auto &t : fromPage) {
            parsed += WideToUtf8(t.checkId) + ":";
            for (size_t i = 0; i < t.itemIds.size(); ++i) {
                if (i) parsed.push_back(',');
                parsed.append(WideToUtf8(t.itemIds[i]));
            }
            parsed += ";";
        }
        EXPECT_EQ(parsed, c.parsed);
        EXPECT_EQ(fromRoad.size(), fromPage.size());
        EXPECT_EQ(FormatRepairCommand(fromPage), c.command);
    }
    // A page's request longer than the limit is refused even when every part is well formed.
    std::wstring longCommand;
    while (longCommand.size() <= kMaxRepairCommandLength) longCommand += L"005004-1/";
    std::vector<RepairTarget> targets;
    EXPECT_FALSE(ParseRepairRequest(longCommand, targets));
}

TEST(RepairCommand, TheCommandStringListsEachPidAndItsCids) {
    CidEntry c2{L"2", L"", nullptr}, c1{L"1", L"", &c2};
    PidEntry second{L"006003", nullptr, nullptr}, first{L"005004", &c1, &second};
    EXPECT_EQ(BuildRepairCommand(&first), L"005004-1-2/006003/");
    EXPECT_EQ(BuildRepairCommand(nullptr), L"");
}

TEST(RepairCommand, RepairsOnlyTheNamedItemsByTheirRepairKeys) {
    TempPluginFolder plugin;
    SetUpPlugin(plugin);
    std::wstring xml = plugin / L"out\\repair.xml";
    EnsureDirectory(plugin / L"out");
    // Only "005004" is in the report; the other two checks are skipped.
    EXPECT_EQ(ExecuteRepairCommand(L"005004-0-2/005005/009999/", plugin / L"report.xml", xml), 1);
    std::string out = test::ReadTextFile(xml);
    EXPECT_NE(out.find("<Item name=\"ok-a\" result=\"0\" />"), std::string::npos) << out;
    EXPECT_NE(out.find("<Item name=\"none-c\" result=\"1\" />"), std::string::npos);
    EXPECT_EQ(out.find("bad-b"), std::string::npos);
    EXPECT_EQ(out.find("005005"), std::string::npos);  // its repair module is missing
    EXPECT_NE(out.find("nResult=\"3\""), std::string::npos);
    std::string calls = test::ReadTextFile(plugin / L"mods\\calls.log");
    EXPECT_EQ(calls, "fix ok-a\nfix none-c\n");
    // An unreadable report or a malformed command repairs nothing.
    EXPECT_EQ(ExecuteRepairCommand(L"005004/", plugin / L"nothing.xml", xml), -1);
    EXPECT_EQ(ExecuteRepairCommand(L"5004/", plugin / L"report.xml", xml), -1);
}

namespace {

struct StatusWindow {
    HWND hwnd = nullptr;
    std::vector<std::pair<WPARAM, std::wstring>> received;
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == 0x600) {
            auto *self = reinterpret_cast<StatusWindow *>(GetWindowLongPtrW(h, GWLP_USERDATA));
            std::wstring text;
            if (w == 2) {
                wchar_t buf[256] = {};
                GlobalGetAtomNameW(static_cast<ATOM>(l), buf, 256);
                GlobalDeleteAtom(static_cast<ATOM>(l));
                text = buf;
            }
            if (self) self->received.push_back({w, text});
            return 0;
        }
        return DefWindowProcW(h, m, w, l);
    }
    StatusWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"SnvoRepairStatusTest";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetRegistryDword(L"HKEY_CURRENT_USER\\Software\\mrnsnvo\\hwnd",
                         static_cast<DWORD>(reinterpret_cast<UINT_PTR>(hwnd)));
    }
    ~StatusWindow() {
        SetRegistryDword(L"HKEY_CURRENT_USER\\Software\\mrnsnvo\\hwnd", 0);
        DestroyWindow(hwnd);
    }
    // Pumps messages until the process ends; a waiting thread counts the start/end signals the
    // way the plug-in's watcher does.
    int RunComponent(const std::wstring &commandLine, HANDLE startEnd) {
        std::atomic<int> signals{0};
        std::atomic<bool> stop{false};
        // After the stop request the waiter still takes a signal already given, so an end signal
        // set just before the component exited is counted.
        std::thread waiter([&] {
            for (;;) {
                if (WaitForSingleObject(startEnd, 50) == WAIT_OBJECT_0)
                    ++signals;
                else if (stop)
                    break;
            }
        });
        STARTUPINFOW si{sizeof(si)};
        PROCESS_INFORMATION pi{};
        std::wstring cl = commandLine;
        if (CreateProcessW(nullptr, cl.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            for (;;) {
                DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 30000, QS_ALLINPUT);
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                if (r != WAIT_OBJECT_0 + 1) break;
            }
            // Whatever the component posted is queued by the time it has exited.
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
        stop = true;
        waiter.join();
        return signals;
    }
};

}  // namespace

TEST(RepairComponent, SignalsStartAndEndAndPostsItsStatus) {
    TempPluginFolder plugin;
    SetUpPlugin(plugin);
    ASSERT_TRUE(plugin.CopyFromBuiltPlugin(L"SnvoRepair.exe"));
    UniqueHandle startEnd(CreateEventW(nullptr, FALSE, FALSE, L"PWQfyfm734172366208_YsverHkwu"));
    StatusWindow window;
    std::wstring xml = plugin / L"component.xml";
    int signals = window.RunComponent(
        L"\"" + (plugin / L"SnvoRepair.exe") + L"\" 005004-0/ \"" + (plugin / L"report.xml") + L"\" \"" + xml + L"\"",
        startEnd.get());
    EXPECT_EQ(signals, 2);
    ASSERT_GE(window.received.size(), 3u);
    EXPECT_EQ(window.received.front().first, 0u);
    EXPECT_EQ(window.received[1].first, 2u);
    EXPECT_EQ(window.received[1].second, L"p");  // the check's display name
    EXPECT_EQ(window.received.back().first, 1u);
    RegistryKey key;
    key.Create(L"Software\\mrnsnvo");
    EXPECT_EQ(key.ReadDword(L"Repairing", 9), 0u);
    EXPECT_NE(test::ReadTextFile(xml).find("name=\"ok-a\" result=\"0\""), std::string::npos);
}

TEST(RepairComponent, StopsBetweenChecksWhenAskedTo) {
    TempPluginFolder plugin;
    SetUpPlugin(plugin);
    ASSERT_TRUE(plugin.CopyFromBuiltPlugin(L"SnvoRepair.exe"));
    UniqueHandle startEnd(CreateEventW(nullptr, FALSE, FALSE, L"PWQfyfm734172366208_YsverHkwu"));
    // The stop request is already pending when the component starts: it repairs nothing.
    UniqueHandle terminate(CreateEventW(nullptr, FALSE, TRUE, L"zdxtse_2.0_qiggquifn_avmnfi_ytmjf_wdxa"));
    StatusWindow window;
    std::wstring xml = plugin / L"stopped.xml";
    window.RunComponent(
        L"\"" + (plugin / L"SnvoRepair.exe") + L"\" 005004-0/ \"" + (plugin / L"report.xml") + L"\" \"" + xml + L"\"",
        startEnd.get());
    std::string out = test::ReadTextFile(xml);
    EXPECT_EQ(out.find("<PID"), std::string::npos) << out;
    EXPECT_FALSE(FileExists(plugin / L"mods\\calls.log"));
    EXPECT_FALSE(window.received.empty());
    if (!window.received.empty()) EXPECT_EQ(window.received.back().first, 1u);
}
