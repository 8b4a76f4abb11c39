/*
 * Routes message boxes and address opening through replaceable function pointers. Each call uses
 * the installed replacement when one is set, otherwise MessageBoxW or ShellExecuteW. The pointers
 * are plain globals with no locking.
 */
#include "ui/UiSeams.h"

#include <shellapi.h>

namespace snvo::ui {

namespace {
MessageBoxFn gMessageBox = nullptr;
UrlOpenerFn gUrlOpener = nullptr;
}  // namespace

void SetMessageBoxFunction(MessageBoxFn fn) { gMessageBox = fn; }
void SetUrlOpener(UrlOpenerFn fn) { gUrlOpener = fn; }

int ShowMessageBox(HWND owner, const wchar_t *text, const wchar_t *caption, UINT flags) {
    if (gMessageBox) return gMessageBox(owner, text, caption, flags);
    return MessageBoxW(owner, text, caption, flags);
}

void OpenUrl(const std::wstring &url, int show) {
    // An empty address opens nothing, so a rejected link action is a no-op.
    if (url.empty()) return;
    if (gUrlOpener) {
        gUrlOpener(url, show);
        return;
    }
    ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, show);
}

}  // namespace snvo::ui
