/*
 * Carries out the host interface through one object, kept as a function-local static that
 * TheExport hands out. Most operations run their body inside Guarded, so a thrown exception
 * becomes a log line and that operation's failure value (1, or -1, or 0 for OpenMainWindow, whose
 * result is dropped) instead of unwinding into the host. The status panel, its creation state and
 * the host parent window live in module-wide variables: ShowView creates the panel once and reuses
 * it, and CloseViews clears them all so the next ShowView starts afresh. Busy answers come from
 * the shared activity flags.
 */
#include "plugin/ZelExport.h"

#include "host/Flags.h"
#include "host/HostServices.h"
#include "base/Log.h"
#include "host/IeVersion.h"
#include "base/PluginPaths.h"
#include "base/UiStrings.h"
#include "plugin/App.h"
#include "base/Encoding.h"
#include "ui/resource.h"
#include "remote/RemoteInvoke.h"
#include "ui/Skin.h"
#include "ui/Views.h"

#include <atomic>
#include <cstring>
#include <new>

namespace snvo {

namespace {

// The views the host opened. Only ever touched on the host's user-interface thread.
ui::CStatusDlg *gStatusDlg = nullptr;
// Kept apart from gStatusDlg so that a failed CreateModeless is retried on the next ShowView with
// the same object, not a new one.
bool gStatusCreated = false;
HWND gParentWnd = nullptr;   // the host window the status panel lives in
HWND gDesktopWnd = nullptr;  // the main window's parent
// 1 while the low-version message box is up; the compare-exchange in OpenMainWindow lets only one
// caller show it at a time.
std::atomic<int> gIeWarningShowing{0};

void AttachParent(HWND parent) { gParentWnd = parent; }

using ui::OpenOrRaiseMainWindow;

// Every operation the host calls runs behind this: an exception becomes the operation's failure
// result and a log line, never an unwinding into the host's frames.
template <typename F>
int Guarded(const wchar_t *operation, int failure, F &&body) {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        WriteLogF(L"Out of memory in %s; it fails.", operation);
    } catch (...) {
        WriteLogF(L"Unexpected error in %s; it fails.", operation);
    }
    return failure;
}

}  // namespace

CZelExport &TheExport() {
    // Constructed on the first call, behind the document's own __cxa_guard_acquire, and never
    // freed by the host (DeletingDestructor does nothing).
    static CZelExport object;
    return object;
}

void __thiscall CZelExport::DeletingDestructor(unsigned int) {
    // The object is static and lives as long as the library: a host that deletes it changes nothing.
}

int __thiscall CZelExport::Initialize(PluginNameRecord *rec) {
    return Guarded(L"Initialize", 1, [&]() -> int {
        TheApp().EnsureStarted();
        ResetActivityFlags();
        // A null record still starts the application and resets the flags, but reports failure 1.
        if (!rec) return 1;
        CopyBounded(rec->pluginName, 101, UiText(L"PluginName").c_str());
        return 0;
    });
}

// Both reserved entries ignore their arguments and report success.
int __thiscall CZelExport::ReservedA(DWORD) { return 0; }
int __thiscall CZelExport::ReservedB(DWORD, DWORD, DWORD) { return 0; }

int __thiscall CZelExport::GetPluginInfo(PluginInfo *info) {
    return Guarded(L"GetPluginInfo", 1, [&]() -> int {
        if (!info) return 1;
        CopyField(info->name, L"name");
        CopyField(info->version, L"version");
        CopyField(info->desc, L"desc");
        CopyField(info->vendor, L"vendor");
        CopyField(info->url, L"url");
        CopyField(info->str, L"str");
        info->value = 1;
        return 0;
    });
}

int __thiscall CZelExport::SetHelperFunctions(const HelperFunctions *table) {
    return Guarded(L"SetHelperFunctions", 1, [&]() -> int {
        if (!table) return 1;
        StoreHelperFunctions(table);
        return 0;
    });
}

int __thiscall CZelExport::ShowView(ViewRequest *req) {
    return Guarded(L"ShowView", -1, [&]() -> int {
        TheApp().EnsureStarted();
        ui::SetSharedUiFont(TheApp().Font());
        // With no request the application is still started and the font set, but nothing is shown
        // and 0 is returned.
        if (!req) return 0;
        AttachParent(req->parent);
        // Kinds 0, 1 and 2 all show the same status panel; kind 3 or any out-of-range kind does
        // nothing and still returns 0.
        if (req->kind >= 0 && req->kind <= 2) {
            if (!gStatusDlg) gStatusDlg = new ui::CStatusDlg();
            if (!gStatusCreated) {
                if (gStatusDlg->CreateModeless(IDD_STATUS_PANEL, gParentWnd)) gStatusCreated = true;
            }
            // When the panel has no window, req->view and req->height keep what the host put
            // there, and the result is still 0.
            if (gStatusCreated && gStatusDlg->Hwnd()) {
                req->view = gStatusDlg->Hwnd();
                ShowWindow(gStatusDlg->Hwnd(), SW_SHOW);
                req->height = gStatusDlg->ClientHeight();
            }
        } else if (req->kind == 4) {
            OpenOrRaiseMainWindow();
        }
        return 0;
    });
}

int __thiscall CZelExport::CloseViews(CloseRequest *req) {
    return Guarded(L"CloseViews", -1, [&]() -> int {
        TheApp().EnsureStarted();
        // Code 1 only asks: -1 while any of the four activity flags is set (the host should not
        // close), else 0, and nothing is closed.
        if (req && req->code == 1) {
            return (gIsMainWndOpen || gIsChecking || gIsQuickChecking || gIsLoadingReport) ? -1 : 0;
        }
        gParentWnd = nullptr;
        gDesktopWnd = nullptr;
        ui::DestroyMainWindow();
        // A view may be closed from inside one of its own handlers: deletion waits until it returns.
        if (gStatusDlg) gStatusDlg->DeleteWhenIdle();
        // Dropped at once, so a later ShowView builds a new panel rather than reusing the one
        // awaiting deletion.
        gStatusDlg = nullptr;
        gStatusCreated = false;
        gIsMainWndOpen = 0;
        return 0;
    });
}

int __thiscall CZelExport::GetRemotePagePath(RemotePagePath *out) {
    return Guarded(L"GetRemotePagePath", -1, [&]() -> int {
        if (!out) return 0;
        CopyField(out->folder, GetPluginFolder() + L"common\\html\\remotecheck");
        CopyField(out->fileName, L"Sanovo.htm");
        return 0;
    });
}

int __thiscall CZelExport::RemoteInvoke(const HelperFunctions *table, InvokeMethod *method, InvokeResult *result) {
    // Set before Guarded so that an exception, or a null method (snvo::RemoteInvoke then returns
    // -1 without touching result), still leaves the host a refusal.
    if (result) result->resultCode = ZEL_INVOKE_REFUSED;  // until the command is accepted
    return Guarded(L"RemoteInvoke", -1, [&]() -> int {
        TheApp().EnsureStarted();
        StoreHelperFunctions(table);
        return snvo::RemoteInvoke(method, result);
    });
}

int __thiscall CZelExport::GetBusyState() {
    return Guarded(L"GetBusyState", 1, [&]() -> int {
        // Failure is also 1, so an exception reads to the host as busy; 2 means only a remote
        // repair is running.
        if (gIsMainWndOpen || gIsChecking || gIsQuickChecking || gIsLoadingReport) return 1;
        if (gIsRemoteRepairing) return 2;
        return 0;
    });
}

void __thiscall CZelExport::SetNotifyCallback(NotifyCallback cb) { snvo::SetNotifyCallback(cb); }

void __thiscall CZelExport::OpenMainWindow(DWORD, const HelperFunctions *table) {
    Guarded(L"OpenMainWindow", 0, [&]() -> int {
        TheApp().EnsureStarted();
        if (IsIeVersionSufficient()) {
            StoreHelperFunctions(table);
            ui::SetSharedUiFont(TheApp().Font());
            OpenOrRaiseMainWindow();
            NotifyHost(1);
            return 0;
        }
        int expected = 0;
        // A second caller while the box is up finds expected at 1 and returns 0 without notifying
        // the host.
        if (!gIeWarningShowing.compare_exchange_strong(expected, 1)) return 0;
        NotifyHost(1);
        MessageBoxW(nullptr, UiText(L"IEVerLow").c_str(), UiText(L"Hit").c_str(), MB_OK | MB_ICONERROR);
        // Cleared before NotifyHost(2), so a call made once the host hears 2 can show the message
        // again.
        gIeWarningShowing = 0;
        NotifyHost(2);
        return 0;
    });
}

}  // namespace snvo
