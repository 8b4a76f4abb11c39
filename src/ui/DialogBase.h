// The dialog base: one static procedure that stores `this` on WM_INITDIALOG and routes every
// message to a virtual OnMessage; no exception leaves the procedure. Modal and modeless.
//
// Objects may be deleted safely from inside their own handlers: DeleteWhenIdle() defers the
// delete until the outermost dispatch of the window has returned.
#pragma once
#include <windows.h>

namespace snvo::ui {

HINSTANCE ResourceInstance();
void SetResourceInstance(HINSTANCE instance);

class CDialogBase {
public:
    CDialogBase() = default;
    virtual ~CDialogBase();
    CDialogBase(const CDialogBase &) = delete;
    CDialogBase &operator=(const CDialogBase &) = delete;

    bool CreateModeless(int templateId, HWND parent);
    INT_PTR DoModal(int templateId, HWND parent);
    void Destroy();
    HWND Hwnd() const { return hwnd_; }
    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
    // True while one of this window's handlers is on the stack.
    bool InDispatch() const { return depth_ > 0; }
    // Deletes the object now, or when its outermost handler returns.
    void DeleteWhenIdle();

protected:
    virtual INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual bool OnCommand(WORD id, WORD code, HWND control) { return false; }
    virtual bool OnNotify(NMHDR *hdr, LRESULT &result) { return false; }
    virtual bool OnTimer(UINT_PTR id) { return false; }
    virtual bool OnPaint() { return false; }
    // The client area's new size (not called while minimised).
    virtual void OnSize(int width, int height) {}
    virtual bool OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) { return false; }
    // Colours of a child control; null lets the dialog manager decide.
    virtual HBRUSH OnCtlColor(HDC dc, HWND control, UINT msg) { return nullptr; }
    virtual void OnClose();
    virtual void OnDestroy() {}
    // Sets the result of a message whose answer is not the procedure's return value.
    INT_PTR SetResult(LRESULT result) {
        SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
        return TRUE;
    }

    HWND hwnd_ = nullptr;
    bool modal_ = false;

private:
    static INT_PTR CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    int depth_ = 0;
    bool deletePending_ = false;
};

}  // namespace snvo::ui
