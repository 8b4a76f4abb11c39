// What painting costs: the main window's full repaint and a tab switch against a bare BitBlt of
// the same area, and the processor time an idle main window and a moving progress bar take over
// ten seconds against a plain window of the same size doing nothing.
#include "Bench.h"
#include "TestSupport.h"
#include "ui/Controls.h"
#include "ui/DialogBase.h"
#include "ui/MainDlg.h"
#include "ui/Post.h"
#include "ui/UiSeams.h"

#include <cstdio>
#include <memory>
#include <string>

using namespace snvo;
using namespace snvo::ui;

namespace {

struct UiSetUp {
    test::TempPluginFolder plugin;
    bool ok = false;
    UiSetUp() {
        // The dialog templates live in the plug-in's resources; the pictures in its folder.
        HMODULE templates =
            LoadLibraryExW((test::BuiltPluginFolder() + L"SnvoMain.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        LoadLibraryW(L"riched20.dll");
        if (!templates) return;
        SetResourceInstance(templates);
        SetMessageBoxFunction([](HWND, const wchar_t *, const wchar_t *, UINT) { return IDOK; });
        ok = plugin.CopyFromBuiltPlugin(L"common");
    }
};

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Runs the thread's messages for `seconds` and answers the processor time the process used.
double CpuSecondsWhilePumping(double seconds) {
    FILETIME created, exited, kernel0, user0, kernel1, user1;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel0, &user0);
    const double end = bench::Now() + seconds;
    while (bench::Now() < end) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        Pump();
    }
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel1, &user1);
    auto ticks = [](const FILETIME &f) { return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return static_cast<double>(ticks(kernel1) - ticks(kernel0) + ticks(user1) - ticks(user0)) / 1e7;
}

HWND PlainWindow(int width, int height) {
    HWND w = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr,
                             nullptr);
    Pump();
    return w;
}

// A bare copy of an area of the window from a memory bitmap: what showing those pixels costs at
// least. Under Wine the copy is handed to the X server without waiting for it, so the ratios are
// large; they are for comparing builds (pictures decoded on every paint: full repaint 631 ms,
// 14,577x; tab switch 580 ms, 9,098x).
template <typename Show>
bench::Pair AgainstBitBlt(HWND hwnd, const RECT &area, int rounds, Show &&show) {
    HDC screen = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, area.right - area.left, area.bottom - area.top);
    HGDIOBJ old = SelectObject(mem, bitmap);
    bench::Pair pair = bench::Compare(
        rounds, [] { Pump(); }, show,
        [&] {
            BitBlt(screen, area.left, area.top, area.right - area.left, area.bottom - area.top, mem, 0, 0, SRCCOPY);
            GdiFlush();
        });
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(hwnd, screen);
    return pair;
}

}  // namespace

SNVO_BENCH(MainWindowPaint) {
    UiSetUp setUp;
    if (!setUp.ok) {
        std::printf("MainWindowPaint: no built plug-in to take the templates and pictures from\n");
        return;
    }
    OpenOrRaiseMainWindow();
    Pump();
    if (!gMainDlg) return;
    HWND hwnd = gMainDlg->Hwnd();
    RECT client{};
    GetClientRect(hwnd, &client);
    // Every page once, so a first creation is not what is measured.
    for (int page : {kPageCheck, kPageSupport, kPageOverview}) gMainDlg->SelectCommand(page);
    Pump();

    bench::Pair full = AgainstBitBlt(hwnd, client, 30, [&] {
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        GdiFlush();
    });
    bench::ReportRatio("main window: full repaint vs BitBlt", full.ours, full.baseline, 250.0);

    int next = kPageSupport;
    bench::Pair tabs = AgainstBitBlt(hwnd, client, 30, [&] {
        gMainDlg->SelectCommand(next);
        RedrawWindow(hwnd, nullptr, nullptr, RDW_ALLCHILDREN | RDW_UPDATENOW);
        GdiFlush();
        next = next == kPageSupport ? kPageOverview : kPageSupport;
    });
    bench::ReportRatio("main window: tab switch vs BitBlt", tabs.ours, tabs.baseline, 400.0);

    const double idle = CpuSecondsWhilePumping(10.0);
    DestroyMainWindow();
    Pump();
    HWND plain = PlainWindow(client.right, client.bottom);
    const double bare = CpuSecondsWhilePumping(10.0);
    DestroyWindow(plain);
    std::printf("%-44s ours %9.0f ms CPU   plain window %6.0f ms CPU over 10 s\n", "main window: idle", idle * 1e3,
                bare * 1e3);
    std::fflush(stdout);
}

SNVO_BENCH(ProgressAnimation) {
    UiSetUp setUp;
    if (!setUp.ok) return;
    // The check page as a run shows it: the moving block on its 100 ms timer and the item's name.
    OpenOrRaiseMainWindow();
    Pump();
    if (!gMainDlg) return;
    gMainDlg->SelectCommand(kPageCheck);
    Pump();
    CPage *check = gMainDlg->Page(kPageCheck);
    if (!check) return;
    const double idle = CpuSecondsWhilePumping(10.0);
    PostOwned(check->Hwnd(), kMsgCheckItemStarted, std::make_unique<std::wstring>(L"006005"));
    const double moving = CpuSecondsWhilePumping(10.0);
    DestroyMainWindow();
    Pump();
    std::printf("%-44s ours %9.0f ms CPU   same window idle %6.0f ms CPU over 10 s\n", "check page: progress animation",
                moving * 1e3, idle * 1e3);
    std::fflush(stdout);
}
