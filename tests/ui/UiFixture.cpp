#include "UiFixture.h"

#include "ui/MainDlg.h"
#include "ui/Skin.h"

namespace snvo::uitest {

namespace {
int RecordBox(HWND, const wchar_t *text, const wchar_t *, UINT flags) {
    Record().boxes.push_back(text ? text : L"");
    Record().boxFlags.push_back(flags);
    // A real box runs a message loop of its own while it waits for the user.
    Pump(20);
    return Record().boxAnswer;
}
void RecordUrl(const std::wstring &url, int) { Record().urls.push_back(url); }
}  // namespace

Recorded &Record() {
    static Recorded r;
    return r;
}

void Pump(int ms) {
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (GetTickCount() - start < static_cast<DWORD>(ms));
}

bool PumpUntil(const std::function<bool()> &done, int ms) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start >= static_cast<DWORD>(ms)) return false;
        Pump(5);
    }
    return true;
}

void Click(HWND hwnd, POINT pt) {
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    Pump();
}

::testing::AssertionResult PressWithRealInput(HWND control) {
    if (!IsWindow(control)) return ::testing::AssertionFailure() << "no such control";
    if (!IsWindowVisible(control)) return ::testing::AssertionFailure() << "the control is hidden";
    if (!IsWindowEnabled(control)) return ::testing::AssertionFailure() << "the control is disabled";
    HWND parent = GetParent(control);
    RECT inner{}, outer{};
    GetWindowRect(control, &inner);
    GetClientRect(parent, &outer);
    MapWindowPoints(parent, nullptr, reinterpret_cast<POINT *>(&outer), 2);
    if (inner.left < outer.left || inner.top < outer.top || inner.right > outer.right || inner.bottom > outer.bottom)
        return ::testing::AssertionFailure() << "the control lies outside its window";
    HWND top = GetAncestor(control, GA_ROOT);
    SetForegroundWindow(top);
    SetActiveWindow(top);
    const POINT centre = Centre(inner);
    if (WindowFromPoint(centre) != control)
        return ::testing::AssertionFailure() << "another window covers the control's centre";
    INPUT input[3] = {};
    for (INPUT &i : input) i.type = INPUT_MOUSE;
    input[0].mi.dx = MulDiv(centre.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
    input[0].mi.dy = MulDiv(centre.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    if (SendInput(3, input, sizeof(INPUT)) != 3) return ::testing::AssertionFailure() << "SendInput refused the press";
    return ::testing::AssertionSuccess();
}

void MoveMouse(HWND hwnd, POINT pt) {
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
    Pump(20);
}

POINT Centre(const RECT &r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

void ClearFlags() {
    snvo::ResetActivityFlags();
    gIsMainWndOpen = 0;
    gIsDeleteConfirmOpen = 0;
}

void UiTest::SetUpTestSuite() {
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
    ClearFlags();
    Record() = Recorded{};
}

void UiTest::TearDown() {
    ui::DestroyMainWindow();
    Pump(10);
    ClearFlags();
}

}  // namespace snvo::uitest
