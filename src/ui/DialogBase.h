// The dialog base: one static procedure that stores `this` on WM_INITDIALOG and routes every
// message to a virtual OnMessage; no exception leaves the procedure. Modal and modeless.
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

protected:
    virtual INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual bool OnCommand(WORD id, WORD code, HWND control) { return false; }
    virtual bool OnNotify(NMHDR *hdr, LRESULT &result) { return false; }
    virtual bool OnTimer(UINT_PTR id) { return false; }
    virtual bool OnPaint() { return false; }
    virtual bool OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) { return false; }
    virtual void OnClose();
    virtual void OnDestroy() {}

    HWND hwnd_ = nullptr;
    bool modal_ = false;

private:
    static INT_PTR CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

}  // namespace snvo::ui
