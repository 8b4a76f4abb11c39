// The two things a window here does that tests must see without a person in front of the
// screen: message boxes and opening addresses in the shell. Both can be replaced.
#pragma once
#include <windows.h>

#include <string>

namespace snvo::ui {

using MessageBoxFn = int (*)(HWND owner, const wchar_t *text, const wchar_t *caption, UINT flags);
using UrlOpenerFn = void (*)(const std::wstring &url, int show);

// Null restores the platform's own.
void SetMessageBoxFunction(MessageBoxFn fn);
void SetUrlOpener(UrlOpenerFn fn);

int ShowMessageBox(HWND owner, const wchar_t *text, const wchar_t *caption, UINT flags);
// Opens the address with the shell verb "open" and the show command given. The shell's failure to
// open an address is not the user's business here, so nothing is reported.
void OpenUrl(const std::wstring &url, int show = SW_SHOWNORMAL);

}  // namespace snvo::ui
