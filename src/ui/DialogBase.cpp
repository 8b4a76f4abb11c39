/*
 * Binds a dialog window to its CDialogBase object and sorts its messages into virtual handlers.
 * StaticProc stores the object pointer from WM_INITDIALOG in DWLP_USER, reads it back for later
 * messages and unlinks it at WM_NCDESTROY. It counts nested dispatch in depth_, which lets
 * DeleteWhenIdle postpone a delete until the outermost frame returns. OnMessage first offers
 * WM_COMMAND and colour messages to the sending control's own CControl, then to the dialog's
 * handlers. Answers that are not the handled flag go through DWLP_MSGRESULT.
 */
#include "ui/DialogBase.h"

#include "ui/Control.h"

namespace snvo::ui {

namespace {
HINSTANCE gResourceInstance = nullptr;
}

// With no instance set, templates load from the executable's own module.
HINSTANCE ResourceInstance() { return gResourceInstance ? gResourceInstance : GetModuleHandleW(nullptr); }
void SetResourceInstance(HINSTANCE instance) { gResourceInstance = instance; }

CDialogBase::~CDialogBase() {
    // Detach first so no message reaches a half-destroyed object, then destroy the window.
    if (hwnd_) {
        SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
        HWND h = hwnd_;
        hwnd_ = nullptr;
        // hwnd_ is already null here, so a message reaching StaticProc during this DestroyWindow
        // finds DWLP_USER cleared and gets FALSE without touching the object.
        if (IsWindow(h)) DestroyWindow(h);
    }
}

bool CDialogBase::CreateModeless(int templateId, HWND parent) {
    // Set before creation because a handler running inside WM_INITDIALOG may call Destroy or
    // OnClose, which choose between EndDialog and DestroyWindow from it. hwnd_ is assigned in
    // StaticProc before CreateDialogParamW returns.
    modal_ = false;
    HWND h = CreateDialogParamW(ResourceInstance(), MAKEINTRESOURCEW(templateId), parent, StaticProc,
                                reinterpret_cast<LPARAM>(this));
    return h != nullptr;
}

INT_PTR CDialogBase::DoModal(int templateId, HWND parent) {
    modal_ = true;
    // Blocks until EndDialog; the value comes back from there, and it is IDCANCEL when Destroy or
    // OnClose end the dialog.
    return DialogBoxParamW(ResourceInstance(), MAKEINTRESOURCEW(templateId), parent, StaticProc,
                           reinterpret_cast<LPARAM>(this));
}

void CDialogBase::DeleteWhenIdle() {
    // Deleting while a StaticProc frame is on the stack would free the object that frame still
    // decrements and reads afterwards; StaticProc performs the pending delete once depth_ falls
    // back to 0.
    if (depth_ > 0)
        deletePending_ = true;
    else
        delete this;
}

void CDialogBase::Destroy() {
    // A no-op once WM_NCDESTROY has cleared hwnd_.
    if (!hwnd_) return;
    if (modal_)
        EndDialog(hwnd_, IDCANCEL);
    else
        DestroyWindow(hwnd_);
}

void CDialogBase::OnClose() {
    if (modal_)
        EndDialog(hwnd_, IDCANCEL);
    else
        DestroyWindow(hwnd_);
}

INT_PTR CDialogBase::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_COMMAND:
            // Controls of ours hear their own notifications first (label and link clicks).
            if (lParam) {
                if (CControl *c = CControl::FromHandle(reinterpret_cast<HWND>(lParam)))
                    if (c->OnReflectedCommand(HIWORD(wParam))) return TRUE;
            }
            return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)) ? TRUE : FALSE;
        case WM_NOTIFY: {
            LRESULT result = 0;
            if (OnNotify(reinterpret_cast<NMHDR *>(lParam), result)) {
                // The procedure's return value only says "handled", so the notification's own
                // answer must be stored in DWLP_MSGRESULT.
                SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
                return TRUE;
            }
            return FALSE;
        }
        case WM_TIMER:
            return OnTimer(wParam) ? TRUE : FALSE;
        case WM_PAINT:
            return OnPaint() ? TRUE : FALSE;
        case WM_SIZE:
            if (wParam != SIZE_MINIMIZED) OnSize(LOWORD(lParam), HIWORD(lParam));
            // FALSE lets the default processing continue after OnSize.
            return FALSE;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORDLG: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            HWND control = reinterpret_cast<HWND>(lParam);
            // A non-null brush from the control's wrapper wins; otherwise OnCtlColor decides, and
            // a null result there leaves the colours to the dialog manager.
            if (CControl *c = CControl::FromHandle(control))
                if (HBRUSH b = c->OnReflectedCtlColor(dc, msg)) return reinterpret_cast<INT_PTR>(b);
            return reinterpret_cast<INT_PTR>(OnCtlColor(dc, control, msg));
        }
        case WM_CLOSE:
            OnClose();
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            return FALSE;
        default:
            // Only application-range messages reach OnAppMessage; any other unlisted message is
            // reported unhandled.
            if (msg >= WM_USER) {
                LRESULT result = 0;
                if (OnAppMessage(msg, wParam, lParam, result)) {
                    SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
                    return TRUE;
                }
            }
            return FALSE;
    }
}

INT_PTR CALLBACK CDialogBase::StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    CDialogBase *self = nullptr;
    // WM_INITDIALOG is the first message that carries the pointer; messages that arrive earlier
    // find no object and get FALSE.
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<CDialogBase *>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        if (self) self->hwnd_ = hwnd;
    } else {
        self = reinterpret_cast<CDialogBase *>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    if (!self) return FALSE;
    INT_PTR r = FALSE;
    // A handler that sends messages to its own window re-enters here, so depth_ can exceed 1.
    ++self->depth_;
    try {
        r = self->OnMessage(msg, wParam, lParam);
    } catch (...) {
        // No exception may cross into the system's dialog code; a throwing handler counts as
        // unhandled.
        r = FALSE;
    }
    --self->depth_;
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        // Once the window is gone, a null hwnd_ makes Destroy a no-op and stops the destructor
        // from destroying the window again.
        self->hwnd_ = nullptr;
    }
    // Only the outermost frame deletes, and self is not touched after this.
    if (self->deletePending_ && self->depth_ == 0) delete self;
    return r;
}

}  // namespace snvo::ui
