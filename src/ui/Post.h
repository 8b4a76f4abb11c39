// Handing a result from a worker thread to a window. The payload travels as the lParam of a posted
// message and belongs to the receiver from then on; when the post fails it is freed here, so a
// gone window costs nothing. A null payload posts lParam 0.
#pragma once
#include <windows.h>

#include <memory>

namespace snvo::ui {

template <typename T>
bool PostOwned(HWND to, UINT msg, std::unique_ptr<T> payload, WPARAM wParam = 0) {
    if (!to || !PostMessageW(to, msg, wParam, reinterpret_cast<LPARAM>(payload.get()))) return false;
    payload.release();
    return true;
}

// The receiver's side: the payload PostOwned sent, now owned by the caller (null for lParam 0).
template <typename T>
std::unique_ptr<T> TakePosted(LPARAM lParam) {
    return std::unique_ptr<T>(reinterpret_cast<T *>(lParam));
}

}  // namespace snvo::ui
