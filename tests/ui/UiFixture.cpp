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
void RecordUrl(const std::wstring &url) { Record().urls.push_back(url); }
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

void Click(HWND hwnd, POINT pt) {
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    Pump();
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
        // The overview page's rich text box needs its class, as the plug-in's start-up provides.
        LoadLibraryW(L"riched20.dll");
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
