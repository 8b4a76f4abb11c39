/*
 * Attaches a CControl object to an existing window. It stores the object pointer in a window
 * property and swaps the window procedure for StaticProc, which finds the object and calls its
 * virtual WndProc. The original procedure comes back through Unsubclass, the destructor or
 * WM_NCDESTROY, whichever comes first.
 */
#include "ui/Control.h"

namespace snvo::ui {

namespace {
constexpr wchar_t kControlProp[] = L"SnvoControlObject";
}

CControl::~CControl() { Unsubclass(); }

CControl *CControl::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    return static_cast<CControl *>(GetPropW(hwnd, kControlProp));
}

bool CControl::Subclass(HWND hwnd) {
    // This refuses a null window, an object that is already attached, or a window that already
    // carries an object.
    if (!hwnd || hwnd_ || FromHandle(hwnd)) return false;
    hwnd_ = hwnd;
    // PreSubclass runs before the property and procedure are set, so messages it causes still
    // reach the original procedure.
    PreSubclass();
    SetPropW(hwnd, kControlProp, this);
    original_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CControl::StaticProc)));
    return true;
}

void CControl::Unsubclass() {
    if (!hwnd_) return;
    // When the window is already gone, only the stored handle is forgotten.
    if (IsWindow(hwnd_) && original_) {
        SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        RemovePropW(hwnd_, kControlProp);
    }
    hwnd_ = nullptr;
}

LRESULT CControl::Default(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (original_) return CallWindowProcW(original_, hwnd_, msg, wParam, lParam);
    return DefWindowProcW(hwnd_, msg, wParam, lParam);
}

LRESULT CALLBACK CControl::StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CControl *self = FromHandle(hwnd);
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    LRESULT r = 0;
    if (msg == WM_NCDESTROY) {
        // The window goes; give it back its own procedure and forget it.
        WNDPROC original = self->original_;
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        RemovePropW(hwnd, kControlProp);
        self->hwnd_ = nullptr;
        return original ? CallWindowProcW(original, hwnd, msg, wParam, lParam)
                        : DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    // No exception from WndProc leaves this procedure; when one is caught, the message returns 0.
    try {
        r = self->WndProc(msg, wParam, lParam);
    } catch (...) {
        r = 0;
    }
    return r;
}

}  // namespace snvo::ui
