/*
 * Lets the window tests drive this thread's windows as a person would. Message boxes and URL opens
 * go to recorders that keep their texts in one process-wide Recorded, reset by UiTest::SetUp. The
 * pumps drain the thread's queue for a time or until a condition holds, while the input helpers
 * inject real mouse and key events through SendInput without pumping, so whichever message loop
 * runs next, modal ones included, takes them. Presses are gated by Pressable, DialogAnswer answers
 * a modal dialog from a thread of its own, and UiTest loads the dialog templates once per process
 * before each test's setup and teardown reset records and flags.
 */
#include "UiFixture.h"

#include "ui/MainDlg.h"
#include "ui/Skin.h"

#include <commctrl.h>

#include <vector>

namespace snvo::uitest {

namespace {
// Keeps the text (null as "") and the flags, runs messages for 20 ms as a box's own loop would,
// then returns the answer the test left in boxAnswer, IDOK unless changed.
int RecordBox(HWND, const wchar_t *text, const wchar_t *, UINT flags) {
    Record().boxes.push_back(text ? text : L"");
    Record().boxFlags.push_back(flags);
    // A real box runs a message loop of its own while it waits for the user.
    Pump(20);
    return Record().boxAnswer;
}
// Only the URL is kept; the second argument is ignored.
void RecordUrl(const std::wstring &url, int) { Record().urls.push_back(url); }
// Dispatches every message already queued for this thread and returns as soon as the queue is
// empty; it never waits for new ones.
void PumpOnce() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}
}  // namespace

// One Recorded per process, made on first use; SetUp assigns a fresh one before each test.
Recorded &Record() {
    static Recorded r;
    return r;
}

// The do-while makes one pass even for ms 0, and each pass sleeps 5 ms, so the time can overrun by
// one pass; the unsigned subtraction stays right when GetTickCount wraps.
void Pump(int ms) {
    DWORD start = GetTickCount();
    do {
        PumpOnce();
        Sleep(5);
    } while (GetTickCount() - start < static_cast<DWORD>(ms));
}

// done is checked after each drain, so a condition already true returns at once. Between drains
// the wait lasts at most 10 ms and ends early when any message arrives, so the loop neither spins
// nor reacts late.
bool PumpUntil(const std::function<bool()> &done, int ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        PumpOnce();
        if (done()) return true;
        if (GetTickCount() - start >= static_cast<DWORD>(ms)) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Posts the down and up in client coordinates and pumps: the real pointer does not move and there
// is no hit test or capture, so the window's handlers see the click whatever covers it.
void Click(HWND hwnd, POINT pt) {
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    Pump();
}

// Only the message is posted; the real cursor stays where it is.
void MoveMouse(HWND hwnd, POINT pt) {
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
    Pump(20);
}

// Integer halves: {0, 0, 5, 3} gives (2, 1).
POINT Centre(const RECT &r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

::testing::AssertionResult Pressable(HWND control) {
    if (!control || !IsWindow(control)) return ::testing::AssertionFailure() << "no such control";
    if (!IsWindowVisible(control)) return ::testing::AssertionFailure() << "the control is hidden";
    if (!IsWindowEnabled(control)) return ::testing::AssertionFailure() << "the control is disabled";
    RECT rc{};
    GetWindowRect(control, &rc);
    // Inside every ancestor's client area up to its top-level window.
    for (HWND child = control, parent = GetParent(control); parent && (GetWindowLongPtrW(child, GWL_STYLE) & WS_CHILD);
         child = parent, parent = GetParent(parent)) {
        // Each parent's client area is mapped to screen coordinates (the RECT passed as two
        // points) and intersected with the control's screen rectangle; an intersection smaller
        // than the control means part of it is clipped. The walk stops at the first window without
        // WS_CHILD, the top-level one.
        RECT client{};
        GetClientRect(parent, &client);
        MapWindowPoints(parent, HWND_DESKTOP, reinterpret_cast<POINT *>(&client), 2);
        RECT inside{};
        IntersectRect(&inside, &rc, &client);
        if (!EqualRect(&inside, &rc))
            return ::testing::AssertionFailure() << "the control lies outside its parent (" << rc.left << "," << rc.top
                                                 << "-" << rc.right << "," << rc.bottom << ")";
    }
    // The centre must hit the control itself or one of its children; any other window there would
    // take the click.
    HWND hit = WindowFromPoint(Centre(rc));
    if (hit != control && !IsChild(control, hit))
        return ::testing::AssertionFailure() << "another window covers the control's centre";
    return ::testing::AssertionSuccess();
}

void MovePointer(POINT screen) {
    // Absolute moves use a 0..65535 scale across the primary screen: with w = 1920, x = 1919 maps
    // to 65535 and x = 0 to 0.
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = MulDiv(screen.x, 65535, w - 1);
    in.mi.dy = MulDiv(screen.y, 65535, h - 1);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof(in));
    // Polled without pumping, so that a caller inside a timer of a modal loop is not re-entered.
    const DWORD start = GetTickCount();
    // Waits up to a second for the cursor to arrive, checking every 1 ms; a failing GetCursorPos
    // ends the wait early.
    for (POINT at{}; GetCursorPos(&at) && (at.x != screen.x || at.y != screen.y) && GetTickCount() - start < 1000;)
        Sleep(1);
}

bool ClickScreenPoint(POINT screen) {
    // Two clicks of a person's at one spot are two clicks, not a double click: the second waits
    // out the system's double-click time.
    static POINT lastAt{-1, -1};
    static DWORD lastTick = 0;
    // lastAt and lastTick are shared by every click in the process, and lastAt starts off the
    // screen. With a 500 ms double-click time and a click 100 ms ago at the same spot, the wait is
    // 500 − 100 + 20 = 420 ms.
    const DWORD since = GetTickCount() - lastTick, limit = GetDoubleClickTime();
    if (abs(screen.x - lastAt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
        abs(screen.y - lastAt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) && since <= limit)
        Sleep(limit - since + 20);
    MovePointer(screen);
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // Stored before sending, so the next call measures its gap from this click.
    lastAt = screen;
    lastTick = GetTickCount();
    // True only when both the down and the up went into the input stream.
    return SendInput(2, in, sizeof(INPUT)) == 2;
}

::testing::AssertionResult PressWithRealInput(HWND control) {
    if (!control || !IsWindow(control)) return ::testing::AssertionFailure() << "no such control";
    // The root window is brought forward before Pressable runs, because the centre hit test would
    // otherwise find whatever window lies in front of it.
    HWND top = GetAncestor(control, GA_ROOT);
    SetForegroundWindow(top);
    SetActiveWindow(top);
    ::testing::AssertionResult ok = Pressable(control);
    if (!ok) return ok;
    RECT rc{};
    GetWindowRect(control, &rc);
    if (!ClickScreenPoint(Centre(rc))) return ::testing::AssertionFailure() << "SendInput refused the press";
    return ::testing::AssertionSuccess();
}

void ClickClientPoint(HWND window, POINT client) {
    // The click's success is not passed on to the caller.
    ClientToScreen(window, &client);
    ClickScreenPoint(client);
}

// Builds every event first and sends them in one call; for 'A' with {VK_CONTROL, VK_SHIFT} the
// order is Ctrl down, Shift down, A down, A up, Shift up, Ctrl up.
bool SendKeys(WORD key, std::initializer_list<WORD> modifiers) {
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
    for (auto it = modifiers.end(); it != modifiers.begin();) add(*--it, true);
    // True only when every event was inserted.
    return SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT)) == in.size();
}

void PressKey(WORD key, std::initializer_list<WORD> modifiers) {
    // SendKeys' result is not checked; TakeInput then runs the messages the keys produced.
    SendKeys(key, modifiers);
    TakeInput();
}

void TakeInput() {
    // Waits up to a second for the queue to hold no input, then drains once more for messages
    // posted while that input was handled.
    PumpUntil([] { return GetQueueStatus(QS_INPUT) == 0; }, 1000);
    PumpOnce();
}

void Activate(HWND top) {
    RECT rc{};
    GetWindowRect(top, &rc);
    // The pointer goes 4 pixels inside the window's lower-left corner first; the wait to become
    // foreground is bounded at 2 s and its outcome ignored.
    MovePointer(POINT{rc.left + 4, rc.bottom - 4});
    SetForegroundWindow(top);
    SetActiveWindow(top);
    PumpUntil([&] { return GetForegroundWindow() == top; }, 2000);
}

void ClearFlags() {
    // Zeroes the shared activity flags so one test's state does not carry into the next.
    snvo::ResetActivityFlags();
    gIsMainWndOpen = 0;
    gIsDeleteConfirmOpen = 0;
}

void SaveScreenshot(HWND window, const std::wstring &name) {
    // Pending painting is finished first; the pixels come from the screen, so any window covering
    // this one is captured too.
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT rc{};
    GetWindowRect(window, &rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    // A positive height makes a bottom-up DIB, the row order a BMP file stores, so the bits are
    // written out unchanged.
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
    // GdiFlush ensures the BitBlt has finished before the bits are read.
    GdiFlush();
    // Rows are padded to whole 4-byte units: w = 101 gives 303 bytes per row, rounded up to 304.
    const DWORD stride = (w * 3 + 3) & ~3u, size = stride * h;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + size;
    std::string bytes(reinterpret_cast<const char *>(&file), sizeof(file));
    bytes.append(reinterpret_cast<const char *>(&info.bmiHeader), sizeof(info.bmiHeader));
    bytes.append(static_cast<const char *>(bits), size);
    const std::wstring folder = test::TestBinFolder() + L"journeys\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    test::WriteTextFile(folder + name + L".bmp", bytes);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
}

::testing::AssertionResult ClickTreeNode(HWND tree, HTREEITEM item, bool box) {
    if (!item) return ::testing::AssertionFailure() << "no such node";
    ::testing::AssertionResult ok = Pressable(tree);
    if (!ok) return ok;
    RECT text{};
    // TRUE asks for the rectangle of the node's text alone.
    if (!TreeView_GetItemRect(tree, item, &text, TRUE)) return ::testing::AssertionFailure() << "the node is not shown";
    TVHITTESTINFO hit{};
    hit.pt = Centre(text);
    if (box) {
        // Scans leftward from just left of the text, at most 39 pixels and never past x = 0, hit
        // testing each point until one lands on a state icon, the node's check box.
        for (int x = text.left - 1; x >= 0 && x > text.left - 40; --x) {
            hit.pt.x = x;
            TreeView_HitTest(tree, &hit);
            if (hit.flags & TVHT_ONITEMSTATEICON) break;
        }
        // The box found must belong to this node, not to a neighbour.
        if (!(hit.flags & TVHT_ONITEMSTATEICON) || hit.hItem != item)
            return ::testing::AssertionFailure() << "the node's check box is not shown";
    }
    RECT client{};
    GetClientRect(tree, &client);
    // A node scrolled out of the client area is refused rather than clicked.
    if (!PtInRect(&client, hit.pt)) return ::testing::AssertionFailure() << "the node lies outside the tree";
    ClickClientPoint(tree, hit.pt);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CloseWithAltF4(HWND window) {
    if (!IsWindow(window) || !IsWindowVisible(window))
        return ::testing::AssertionFailure() << "the window is not shown";
    SetForegroundWindow(window);
    // Polled without pumping, like MovePointer: keys go to the foreground window.
    const DWORD start = GetTickCount();
    while (GetForegroundWindow() != window && GetTickCount() - start < 2000) Sleep(1);
    if (GetForegroundWindow() != window) return ::testing::AssertionFailure() << "the window did not come forward";
    if (!SendKeys(VK_F4, {VK_MENU})) return ::testing::AssertionFailure() << "SendInput refused the keys";
    return ::testing::AssertionSuccess();
}

// The thread starts in the constructor; thread_ is declared after stop_, answered_, lock_ and
// trouble_, so those exist before Run uses them.
DialogAnswer::DialogAnswer(std::wstring caption, int button)
    : thread_([this, caption = std::move(caption), button] { Run(caption, button); }) {}

// stop_ ends Run's polls within about 10 ms plus any press under way, and join waits for that, so
// no press arrives after the object is gone.
DialogAnswer::~DialogAnswer() {
    stop_ = true;
    thread_.join();
}

std::string DialogAnswer::Trouble() const {
    std::lock_guard<std::mutex> hold(lock_);
    // Empty once answered, whatever was noted along the way.
    return answered_ ? std::string() : trouble_;
}

void DialogAnswer::Note(const std::string &trouble) {
    std::lock_guard<std::mutex> hold(lock_);
    trouble_ = trouble;
}

void DialogAnswer::Run(const std::wstring &caption, int button) {
    // Bounded polls: the dialog appears, and its button becomes pressable, on the window thread's time.
    const DWORD start = GetTickCount();
    // Every poll stops on stop_ or 20 s after Run began.
    auto waiting = [&] { return !stop_ && GetTickCount() - start < 20000; };
    HWND dialog = nullptr;
    for (; waiting(); Sleep(10)) {
        // "#32770" is the system dialog class, which message boxes use as well; only a visible
        // window of this process counts.
        dialog = FindWindowW(L"#32770", caption.c_str());
        DWORD pid = 0;
        if (dialog) GetWindowThreadProcessId(dialog, &pid);
        if (dialog && pid == GetCurrentProcessId() && IsWindowVisible(dialog)) break;
        dialog = nullptr;
    }
    if (!dialog) {
        Note("no dialog came up");
        return;
    }
    if (button) {
        HWND control = GetDlgItem(dialog, button);
        ::testing::AssertionResult pressed = ::testing::AssertionFailure();
        // Retries every 10 ms while the dialog exists; pressed keeps the last failure, whose
        // message becomes the trouble.
        for (; waiting() && IsWindow(dialog); Sleep(10))
            if (Pressable(control) && (pressed = PressWithRealInput(control))) break;
        Note(pressed ? "" : pressed.message());
        answered_ = static_cast<bool>(pressed);
        return;
    }
    // Without a button, Alt+F4 is retried until it goes through or the dialog disappears.
    for (; waiting() && IsWindow(dialog); Sleep(10)) {
        ::testing::AssertionResult pressed = CloseWithAltF4(dialog);
        Note(pressed ? "" : pressed.message());
        if (pressed) {
            answered_ = true;
            return;
        }
    }
}

bool UsePluginResources() {
    // Loaded once per process as a data file and image resource; a failure is kept as well, so
    // every later call also returns false.
    static HMODULE resources = LoadLibraryExW((test::BuiltPluginFolder() + L"SnvoMain.dll").c_str(), nullptr,
                                              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!resources) return false;
    ui::SetResourceInstance(resources);
    return true;
}

bool RegisterHostClass(const wchar_t *name, WNDPROC proc) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name;
    // A class already registered counts as success, so any test can call this again.
    return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void UiTest::ShowRealMessageBoxes() { ui::SetMessageBoxFunction(nullptr); }

void UiTest::SetUpTestSuite() {
    // Loaded once per process and reused by later suites; if ASSERT_NE fails it returns from this
    // function, and the recorders below are not installed.
    static HMODULE templates = nullptr;
    if (!templates) {
        // The dialog templates live in the plug-in's resources.
        std::wstring dll = test::BuiltPluginFolder() + L"SnvoMain.dll";
        templates = LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(templates, nullptr) << "cannot load the templates of " << std::string(dll.begin(), dll.end());
        ui::SetResourceInstance(templates);
    }
    ui::SetMessageBoxFunction(RecordBox);
    ui::SetUrlOpener(RecordUrl);
}

void UiTest::SetUp() {
    // Installed again for every test because an earlier test may have called ShowRealMessageBoxes.
    ui::SetMessageBoxFunction(RecordBox);
    ClearFlags();
    Record() = Recorded{};
}

void UiTest::TearDown() {
    // The main window is destroyed first, then 10 ms of messages let its destruction run before
    // the flags are cleared.
    ui::DestroyMainWindow();
    Pump(10);
    ClearFlags();
}

}  // namespace snvo::uitest
