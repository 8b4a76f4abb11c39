/*
 * Drives the pointer and keyboard by injecting input with SendInput and then pumping this thread's
 * messages, so each action has been handled before the caller looks at the windows. MovePointer
 * and ClickAt are the shared path for every click, and each waits on observable state (the cursor
 * position, an empty input queue) with WaitFor, not on fixed sleeps. Pressable is the gate
 * ClickControl uses before clicking a control's centre. SaveScreenshot copies the screen pixels
 * under a window into a BMP file under the test folder.
 */
#include "Input.h"

#include "TestSupport.h"
#include "base/Files.h"

#include <vector>

namespace snvo::journey {

namespace {
void PumpOnce() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void MovePointer(POINT screen) {
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in{};
    in.type = INPUT_MOUSE;
    // Absolute moves take coordinates normalised to 0..65535 across the primary screen, so x = 0
    // maps to 0 and x = w - 1 maps to 65535.
    in.mi.dx = MulDiv(screen.x, 65535, w - 1);
    in.mi.dy = MulDiv(screen.y, 65535, h - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof(in));
    // The move is not handled instantly, so this waits up to a second for the cursor to reach the
    // target; a timeout is ignored and the click still goes ahead.
    WaitFor(
        [&] {
            POINT at{};
            GetCursorPos(&at);
            return at.x == screen.x && at.y == screen.y;
        },
        1000);
}

void ClickAt(POINT screen) {
    MovePointer(screen);
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // Down and up are sent in one call so no other input can fall between them.
    SendInput(2, in, sizeof(INPUT));
    // The click has been taken once the queue holds no more input for this thread.
    WaitFor([] { return GetQueueStatus(QS_INPUT) == 0; }, 1000);
    // One more pump dispatches whatever messages the click itself produced.
    PumpOnce();
}
}  // namespace

bool WaitFor(const std::function<bool()> &done, int ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        // Pumping comes before the check, so `done` sees state after pending messages, and it is
        // checked at least once even when `ms` is zero.
        PumpOnce();
        if (done()) return true;
        // Unsigned tick subtraction still gives the elapsed time across a GetTickCount wrap.
        if (GetTickCount() - start > static_cast<DWORD>(ms)) return false;
        // Sleeps at most 10 ms, waking early when any message arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

::testing::AssertionResult Pressable(HWND control) {
    if (!control || !IsWindow(control)) return ::testing::AssertionFailure() << "no such control";
    if (!IsWindowVisible(control)) return ::testing::AssertionFailure() << "the control is hidden";
    if (!IsWindowEnabled(control)) return ::testing::AssertionFailure() << "the control is disabled";
    RECT rc{};
    GetWindowRect(control, &rc);
    // Inside every ancestor's client area up to its top-level window.
    for (HWND parent = GetParent(control); parent && (GetWindowLongPtrW(control, GWL_STYLE) & WS_CHILD);
         control = parent, parent = GetParent(parent)) {
        RECT client{};
        GetClientRect(parent, &client);
        // A RECT is two POINTs, so this turns the parent's client rectangle into screen
        // coordinates to match `rc`.
        MapWindowPoints(parent, HWND_DESKTOP, reinterpret_cast<POINT *>(&client), 2);
        RECT inside{};
        IntersectRect(&inside, &rc, &client);
        // The intersection equals `rc` only when the control lies wholly inside the client area; a
        // control clipped by even one pixel fails.
        if (!EqualRect(&inside, &rc))
            return ::testing::AssertionFailure() << "the control lies outside its parent (" << rc.left << "," << rc.top
                                                 << "-" << rc.right << "," << rc.bottom << ")";
        if (!(GetWindowLongPtrW(parent, GWL_STYLE) & WS_CHILD)) break;
    }
    // Centre of the control's own rectangle, e.g. (10,20)-(110,50) gives (60,35).
    POINT centre{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    HWND hit = WindowFromPoint(centre);
    if (hit != control && !IsChild(control, hit))
        return ::testing::AssertionFailure() << "another window covers the control's centre";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ClickControl(HWND control) {
    ::testing::AssertionResult ok = Pressable(control);
    if (!ok) return ok;
    RECT rc{};
    GetWindowRect(control, &rc);
    // Same centre arithmetic Pressable used for its hit test.
    ClickAt(POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
    return ::testing::AssertionSuccess();
}

void ClickClientPoint(HWND window, POINT client) {
    ClientToScreen(window, &client);
    ClickAt(client);
}

// Sends the whole chord in one call: with {VK_CONTROL, VK_SHIFT} and 'S' that is Ctrl down, Shift
// down, S down, S up, Shift up, Ctrl up.
void PressKey(WORD key, std::initializer_list<WORD> modifiers) {
    std::vector<INPUT> in;
    auto add = [&](WORD vk, bool up) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        in.push_back(i);
    };
    for (WORD m : modifiers) add(m, false);
    add(key, false);
    add(key, true);
    // Modifiers are released in reverse order of pressing.
    for (auto it = modifiers.end(); it != modifiers.begin();) add(*--it, true);
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
    WaitFor([] { return GetQueueStatus(QS_INPUT) == 0; }, 1000);
    PumpOnce();
}

void Activate(HWND top) {
    RECT rc{};
    GetWindowRect(top, &rc);
    MovePointer(POINT{rc.left + 4, rc.bottom - 4});
    SetForegroundWindow(top);
    SetActiveWindow(top);
    // Waits up to two seconds; the result is not checked.
    WaitFor([&] { return GetForegroundWindow() == top; }, 2000);
}

void SaveScreenshot(HWND window, const std::wstring &name) {
    // Forces pending paints now so the capture shows current state.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT rc{};
    GetWindowRect(window, &rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // A window with an empty rectangle writes no file.
    if (w <= 0 || h <= 0) return;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    // A positive height makes a bottom-up DIB, the row order a BMP file stores.
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    // Copies from the screen DC, so anything overlapping the window is captured too.
    BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
    // Ensures the blit has landed in `bits` before they are read.
    GdiFlush();
    // BMP rows are padded to four bytes: w = 101 gives 303 bytes, rounded up to 304.
    const DWORD stride = (w * 3 + 3) & ~3u, size = stride * h;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // A 24-bit image has no colour table, so pixels follow the two headers directly.
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + size;
    std::string bytes(reinterpret_cast<const char *>(&file), sizeof(file));
    bytes.append(reinterpret_cast<const char *>(&info.bmiHeader), sizeof(info.bmiHeader));
    bytes.append(static_cast<const char *>(bits), size);
    const std::wstring folder = test::TestBinFolder() + L"journeys\\";
    // The result is ignored; creation simply fails when the folder already exists.
    CreateDirectoryW(folder.c_str(), nullptr);
    test::WriteTextFile(folder + name + L".bmp", bytes);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

}  // namespace snvo::journey
