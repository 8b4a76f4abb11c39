// A subclassed control: the object attaches to an existing window (usually a dialog item),
// sees its messages first through WndProc and hands the rest to the original procedure.
// The dialog base reflects WM_COMMAND notifications and WM_CTLCOLOR* to the control object.
#pragma once
#include <windows.h>

namespace snvo::ui {

class CControl {
public:
    CControl() = default;
    virtual ~CControl();
    CControl(const CControl &) = delete;
    CControl &operator=(const CControl &) = delete;

    bool Subclass(HWND hwnd);
    bool SubclassDlgItem(int id, HWND parent) { return Subclass(GetDlgItem(parent, id)); }
    void Unsubclass();
    HWND Hwnd() const { return hwnd_; }
    int Id() const { return hwnd_ ? GetDlgCtrlID(hwnd_) : 0; }
    void Invalidate(bool erase = true) const {
        if (hwnd_) InvalidateRect(hwnd_, nullptr, erase);
    }
    static CControl *FromHandle(HWND hwnd);

    // Notifications the parent received from this control; true when handled here.
    virtual bool OnReflectedCommand(WORD code) { return false; }
    // The control's colours as the parent's WM_CTLCOLOR* would give them; null for the default.
    virtual HBRUSH OnReflectedCtlColor(HDC dc, UINT msg) { return nullptr; }

protected:
    // Called once the window is known, before the procedure is replaced.
    virtual void PreSubclass() {}
    virtual LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) { return Default(msg, wParam, lParam); }
    LRESULT Default(UINT msg, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;

private:
    static LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    WNDPROC original_ = nullptr;
};

}  // namespace snvo::ui
