// The browser control inside a window of ours, through plain COM: the client and in-place sites,
// a frame, the UI handler that sets the host flags and hands the page scripts an external object
// whose one method is StartRepair(command), and an event sink that keeps the browser inside one
// folder of pages.
#pragma once
#include <windows.h>
#include <exdisp.h>
#include <oaidl.h>
#include <ocidl.h>

#include "base/Com.h"

#include <functional>
#include <string>

namespace snvo::ui {

// Dialog mode, no 3-D border.
constexpr DWORD kWebHostFlags = 0x1 | 0x4;

// What a page script's window.external.StartRepair(command) runs; its answer goes back to the script.
using RepairRequestHandler = std::function<bool(const std::wstring &command)>;

class CWebHost {
public:
    CWebHost();
    ~CWebHost();
    CWebHost(const CWebHost &) = delete;
    CWebHost &operator=(const CWebHost &) = delete;

    // Creates the control over rect of parent; it shows only files inside pagesFolder. False when
    // no browser can be had, or none that lets the host refuse a navigation.
    bool Create(HWND parent, const RECT &rect, RepairRequestHandler onRepair, const std::wstring &pagesFolder);
    bool Navigate(const std::wstring &url);
    void Move(const RECT &rect);
    void Close();
    bool Created() const { return static_cast<bool>(browser_); }

private:
    struct State;
    ComPtr<State> state_;  // the client site, in-place site and UI handler in one object
    ComPtr<IWebBrowser2> browser_;
    ComPtr<IConnectionPoint> events_;
    DWORD eventsCookie_ = 0;
    bool comInitialized_ = false;
};

// The external object on its own, for the hosts and for tests: an IDispatch whose only method is
// StartRepair(command). The caller releases it.
IDispatch *NewRepairExternal(RepairRequestHandler onRepair);

}  // namespace snvo::ui
