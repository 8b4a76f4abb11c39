/*
 * Embeds the browser control and confines it to one folder of pages. CWebHost::Create starts OLE
 * and builds a State that serves as the control's client site, in-place site and UI handler. It
 * then creates the browser, connects a BrowserEvents sink and activates the control in place;
 * Navigate, Move and Close act on the stored browser. BrowserEvents cancels navigation outside the
 * folder and every new window. RepairExternal gives page scripts one method, StartRepair, that
 * hands a text command to the caller's handler. ComObject gives all four object types their
 * reference count.
 */
#include "ui/WebHost.h"

#include "base/Com.h"
#include "base/Log.h"
#include "ui/NavigationRule.h"

#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <ole2.h>
#include <oleauto.h>

#include <atomic>
#include <initializer_list>
#include <new>

namespace snvo::ui {

namespace {

// This is the dispatch id GetIDsOfNames hands out for StartRepair, and the only one Invoke
// accepts.
constexpr DISPID kDispStartRepair = 1;

// One row of an object's interface table: the interface and the object's pointer for it.
struct InterfaceEntry {
    const IID &iid;
    IUnknown *pointer;
};

// Hands out the first matching row's pointer after an AddRef, as COM requires of a successful
// query; on no match the out pointer is nulled.
HRESULT QueryFromTable(REFIID riid, void **out, std::initializer_list<InterfaceEntry> table) {
    if (!out) return E_POINTER;
    for (const InterfaceEntry &e : table)
        if (riid == e.iid) {
            e.pointer->AddRef();
            *out = e.pointer;
            return S_OK;
        }
    *out = nullptr;
    return E_NOINTERFACE;
}

// The reference count and the three IUnknown methods for every object of ours; each object names
// its interfaces once, in QueryTable().
template <typename Derived, typename... Interfaces>
class ComObject : public Interfaces... {
public:
    // Each derived type supplies QueryTable; the static cast reaches it without a virtual call.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
        return static_cast<Derived *>(this)->QueryTable(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // Deletes as Derived, so the derived type's destructor and members are torn down.
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete static_cast<Derived *>(this);
        return n;
    }

protected:
    // Construction and destruction are protected: only a derived type creates one, and deletion
    // goes through Release.
    ComObject() = default;
    ~ComObject() = default;

private:
    // Starts at 1, so whoever creates the object owns the first reference and a matching Release
    // frees it. The count is atomic so AddRef and Release stay exact across threads.
    std::atomic<ULONG> refs_{1};
};

// The page scripts' external object.
class RepairExternal final : public ComObject<RepairExternal, IDispatch> {
public:
    explicit RepairExternal(RepairRequestHandler onRepair) : onRepair_(std::move(onRepair)) {}

    HRESULT QueryTable(REFIID riid, void **out) {
        return QueryFromTable(riid, out, {{IID_IUnknown, this}, {IID_IDispatch, this}});
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) override {
        if (!names || !ids) return E_POINTER;
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            // Only the first name may match, case-insensitively; it names the method, and any
            // further names (its parameter names) are marked unknown.
            if (i == 0 && names[0] && _wcsicmp(names[0], L"StartRepair") == 0) {
                ids[0] = kDispStartRepair;
            } else {
                ids[i] = DISPID_UNKNOWN;
                hr = DISP_E_UNKNOWNNAME;
            }
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *result,
                                     EXCEPINFO *, UINT *argErr) override {
        // Only a method call of StartRepair is served; property reads and writes are refused.
        if (id != kDispStartRepair) return DISP_E_MEMBERNOTFOUND;
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        // Exactly one argument is required: the command text.
        if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        VARIANT text;
        VariantInit(&text);
        // Any argument the platform can convert to text is accepted, a number included; one that
        // cannot be converted is reported as argument 0.
        if (FAILED(VariantChangeType(&text, &params->rgvarg[0], 0, VT_BSTR))) {
            if (argErr) *argErr = 0;
            return DISP_E_TYPEMISMATCH;
        }
        // A null BSTR becomes an empty command; the length comes from the BSTR, so embedded nulls
        // are kept.
        std::wstring command = text.bstrVal ? std::wstring(text.bstrVal, SysStringLen(text.bstrVal)) : L"";
        VariantClear(&text);
        bool ok = false;
        // An empty handler counts as a refusal. An exception must not cross the COM boundary into
        // the browser, so it is logged and read as false.
        try {
            ok = onRepair_ && onRepair_(command);
        } catch (...) {
            WriteLog(L"StartRepair: unexpected error; the request is dropped.");
            ok = false;
        }
        // The script sees true or false, while the call itself reports S_OK either way.
        if (result) {
            VariantInit(result);
            result->vt = VT_BOOL;
            result->boolVal = ok ? VARIANT_TRUE : VARIANT_FALSE;
        }
        return S_OK;
    }

private:
    RepairRequestHandler onRepair_;
};

// A by-reference argument as the browser passes it: the VARIANT itself, or one it points to.
const VARIANT &Referred(const VARIANT &v) { return v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal ? *v.pvarVal : v; }

std::wstring TextArgument(const VARIANT &arg) {
    const VARIANT &v = Referred(arg);
    // Accepts a text value or a text pointer, held directly or through a referred VARIANT;
    // anything else gives an empty address.
    BSTR text = v.vt == VT_BSTR ? v.bstrVal : v.vt == (VT_BSTR | VT_BYREF) && v.pbstrVal ? *v.pbstrVal : nullptr;
    return text ? std::wstring(text, SysStringLen(text)) : std::wstring();
}

VARIANT_BOOL *CancelArgument(const VARIANT &arg) {
    const VARIANT &v = Referred(arg);
    if (v.vt == (VT_BOOL | VT_BYREF)) return v.pboolVal;
    // A plain boolean is writable only when reached through a reference; one held directly in the
    // argument array would not reach the browser, so it gives null.
    if (&v != &arg && v.vt == VT_BOOL) return &const_cast<VARIANT &>(v).boolVal;
    return nullptr;
}

// The browser's events. Every navigation, the host's own and any a page starts, passes the folder
// rule before it happens; a page may open no window of its own, since that window would have
// neither this host nor its rule.
class BrowserEvents final : public ComObject<BrowserEvents, IDispatch> {
public:
    explicit BrowserEvents(std::wstring pagesFolder) : pagesFolder_(std::move(pagesFolder)) {}

    HRESULT QueryTable(REFIID riid, void **out) {
        return QueryFromTable(riid, out,
                              {{IID_IUnknown, this}, {IID_IDispatch, this}, {DIID_DWebBrowserEvents2, this}});
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **info) override {
        if (info) *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS *params, VARIANT *, EXCEPINFO *,
                                     UINT *) override {
        // The arguments arrive last first: BeforeNavigate2's address is the second of seven,
        // NewWindow3's cancel flag the second of five.
        switch (id) {
            case DISPID_BEFORENAVIGATE2:
                // BeforeNavigate2 has 7 arguments: the cancel flag is last, so index 0, and the
                // address is second, so index 5.
                return Answer(params, 7, 0, 5, true);
            case DISPID_NEWWINDOW2:
                // NewWindow2 names no address; its cancel flag is the last of two, index 0.
                return Answer(params, 2, 0, -1, false);
            case DISPID_NEWWINDOW3:
                // NewWindow3's cancel flag is the second of five, index 5 − 1 − 1 = 3; its address
                // is the last, index 0.
                return Answer(params, 5, 3, 0, false);
            default:
                // Other events are ignored but still answered with success.
                return S_OK;
        }
    }

private:
    // Sets the event's cancel flag unless it is a navigation to a page of the folder. addressAt
    // is the argument naming the address, -1 when the event names none.
    HRESULT Answer(DISPPARAMS *params, UINT count, UINT cancelAt, int addressAt, bool navigation) {
        // An event with an unexpected shape cancels nothing and changes nothing.
        if (!params || !params->rgvarg || params->cArgs != count) return DISP_E_BADPARAMCOUNT;
        VARIANT_BOOL *cancel = CancelArgument(params->rgvarg[cancelAt]);
        if (!cancel) return DISP_E_TYPEMISMATCH;
        std::wstring address = addressAt >= 0 ? TextArgument(params->rgvarg[addressAt]) : std::wstring();
        // A new-window event is never allowed, whatever its address.
        bool allowed = navigation && AddressInsideFolder(address, pagesFolder_);
        if (!allowed) {
            // Long addresses are cut to 300 characters plus an ellipsis before logging.
            if (address.size() > 300) address = address.substr(0, 300) + L"...";
            WriteLogF(navigation ? L"The report view stays on its own pages; it does not go to: %s"
                                 : L"The report view opens no new window (asked for: %s).",
                      address.c_str());
        }
        *cancel = allowed ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }

    std::wstring pagesFolder_;
};

// This is the in-place frame the control asks for: it reports the parent window and otherwise
// accepts or declines each request without acting.
class Frame final : public ComObject<Frame, IOleInPlaceFrame> {
public:
    explicit Frame(HWND hwnd) : hwnd_(hwnd) {}
    HRESULT QueryTable(REFIID riid, void **out) {
        return QueryFromTable(riid, out,
                              {{IID_IUnknown, this},
                               {IID_IOleWindow, this},
                               {IID_IOleInPlaceUIWindow, this},
                               {IID_IOleInPlaceFrame, this}});
    }
    HRESULT STDMETHODCALLTYPE GetWindow(HWND *out) override {
        if (!out) return E_POINTER;
        *out = hwnd_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject *, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    // S_FALSE means the frame did not consume the keystroke, so the control keeps processing it.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

private:
    HWND hwnd_;
};

}  // namespace

// The client site, in-place site and UI handler in one object, so the control finds them all
// through one QueryInterface.
struct CWebHost::State final : public ComObject<CWebHost::State, IOleClientSite, IOleInPlaceSite, IDocHostUIHandler> {
    // Both helpers allocate without throwing. A failed allocation leaves external or frame null,
    // which GetExternal and GetWindowContext then report.
    State(HWND parent, const RECT &rect, RepairRequestHandler onRepair)
        : hwnd(parent),
          rect(rect),
          external(NewRepairExternal(std::move(onRepair))),
          frame(new (std::nothrow) Frame(parent)) {}

    HRESULT QueryTable(REFIID riid, void **out) {
        // Each row casts to one base per interface. IUnknown always comes from the IOleClientSite
        // base, so every query for it returns the same pointer. IOleWindow is served by the
        // in-place site's GetWindow.
        return QueryFromTable(riid, out,
                              {{IID_IUnknown, static_cast<IOleClientSite *>(this)},
                               {IID_IOleClientSite, static_cast<IOleClientSite *>(this)},
                               {IID_IOleWindow, static_cast<IOleInPlaceSite *>(this)},
                               {IID_IOleInPlaceSite, static_cast<IOleInPlaceSite *>(this)},
                               {IID_IDocHostUIHandler, static_cast<IDocHostUIHandler *>(this)}});
    }

    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker **m) override {
        if (m) *m = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer **c) override {
        if (c) *c = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE GetWindow(HWND *out) override {
        if (!out) return E_POINTER;
        *out = hwnd;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
    // Hands the control an added reference to the frame, no separate document window, and the
    // stored rect as both position and clip; Move keeps that rect current.
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame **f, IOleInPlaceUIWindow **doc, LPRECT pos, LPRECT clip,
                                               LPOLEINPLACEFRAMEINFO info) override {
        if (!f || !doc || !pos || !clip || !info) return E_POINTER;
        // The frame's allocation failed in the constructor.
        if (!frame) return E_OUTOFMEMORY;
        frame->AddRef();
        *f = frame.get();
        *doc = nullptr;
        *pos = rect;
        *clip = rect;
        info->fMDIApp = FALSE;
        info->hwndFrame = hwnd;
        info->haccel = nullptr;
        info->cAccelEntries = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

    // IDocHostUIHandler
    HRESULT STDMETHODCALLTYPE ShowContextMenu(DWORD, POINT *, IUnknown *, IDispatch *) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetHostInfo(DOCHOSTUIINFO *info) override {
        if (!info) return E_POINTER;
        info->dwFlags = kWebHostFlags;
        info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
        return S_OK;
    }
    // S_OK tells the control the host has shown its own UI, so the control adds no menus or
    // toolbars.
    HRESULT STDMETHODCALLTYPE ShowUI(DWORD, IOleInPlaceActiveObject *, IOleCommandTarget *, IOleInPlaceFrame *,
                                     IOleInPlaceUIWindow *) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HideUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UpdateUI() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow *, BOOL) override { return S_OK; }
    // S_FALSE lets the control handle every keystroke itself.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, const GUID *, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetOptionKeyPath(LPOLESTR *key, DWORD) override {
        if (key) *key = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDropTarget(IDropTarget *, IDropTarget **out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetExternal(IDispatch **out) override {
        // Scripts reach this object as window.external; an added reference goes with it, and
        // S_FALSE reports that none exists.
        if (!out) return E_POINTER;
        *out = external.get();
        if (external) external->AddRef();
        return external ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR *out) override {
        if (out) *out = nullptr;
        // S_FALSE passes addresses through untranslated; they still meet BeforeNavigate2.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject *, IDataObject **out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }

    HWND hwnd;
    // Read by GetWindowContext; Move overwrites it so the control's next query sees the new size.
    RECT rect;
    // Owns the RepairExternal given to scripts; it is null when that allocation failed.
    ComPtr<IDispatch> external;
    ComPtr<Frame> frame;
};

CWebHost::CWebHost() = default;
CWebHost::~CWebHost() { Close(); }

bool CWebHost::Create(HWND parent, const RECT &rect, RepairRequestHandler onRepair, const std::wstring &pagesFolder) {
    // A second Create first tears down the earlier browser and its OLE initialisation.
    Close();
    HRESULT hr = OleInitialize(nullptr);
    // Only a successful OleInitialize, S_FALSE included, is balanced by OleUninitialize in Close.
    comInitialized_ = SUCCEEDED(hr);
    // The State starts with one reference, held here until it moves into state_ on success.
    ComPtr<State> state(new (std::nothrow) State(parent, rect, std::move(onRepair)));
    if (!state) return false;
    ComPtr<IOleObject> object;
    hr = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                          reinterpret_cast<void **>(&object));
    if (FAILED(hr) || !object) {
        WriteLogF(L"The browser control cannot be created (0x%08lX); reports use the native view.",
                  static_cast<unsigned long>(hr));
        state.reset();
        // Close here undoes OleInitialize before the caller falls back to the native view.
        Close();
        return false;
    }
    // The events come first, before the browser can go anywhere. Without them the host could not
    // refuse a page outside the folder, and a browser that offers none is not used.
    {
        ComPtr<IConnectionPointContainer> points;
        ComPtr<BrowserEvents> sink(new (std::nothrow) BrowserEvents(pagesFolder));
        // Each step runs only if the previous one succeeded. hr carries the first failure past
        // this block, so a browser without events skips activation and takes the failure path
        // below.
        hr = sink ? object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void **>(&points))
                  : E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) hr = points ? points->FindConnectionPoint(DIID_DWebBrowserEvents2, &events_) : E_NOINTERFACE;
        // Advise gives the connection point its own reference to the sink, so the sink outlives
        // the local pointer; Close passes the cookie back to Unadvise.
        if (SUCCEEDED(hr))
            hr = events_ ? events_->Advise(static_cast<IDispatch *>(sink.get()), &eventsCookie_) : E_NOINTERFACE;
        if (FAILED(hr)) events_.reset();
    }
    ComPtr<IWebBrowser2> browser;
    // The client site is set only after the events are connected, so every navigation the control
    // makes already passes the folder rule.
    if (SUCCEEDED(hr)) hr = object->SetClientSite(static_cast<IOleClientSite *>(state.get()));
    if (SUCCEEDED(hr)) {
        RECT r = rect;
        // Activates the control inside the parent at the given rectangle; a copy is passed because
        // DoVerb takes a non-const pointer.
        hr = object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite *>(state.get()), 0, parent,
                            &r);
    }
    if (SUCCEEDED(hr)) hr = object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void **>(&browser));
    if (FAILED(hr) || !browser) {
        WriteLogF(L"The browser control cannot be placed (0x%08lX); reports use the native view.",
                  static_cast<unsigned long>(hr));
        // Detaches the site and closes the object before releasing it; Close then unadvises the
        // events and ends OLE.
        object->SetClientSite(nullptr);
        object->Close(OLECLOSE_NOSAVE);
        object.reset();
        state.reset();
        Close();
        return false;
    }
    // Only a fully placed browser is stored; from here Close owns the teardown.
    state_ = std::move(state);
    browser_ = std::move(browser);
    // Pushes the rect to both the stored state and the control's object rectangles.
    Move(rect);
    return true;
}

bool CWebHost::Navigate(const std::wstring &url) {
    // Nothing is attempted without a browser or with an empty address.
    if (!browser_ || url.empty()) return false;
    Bstr address(url.c_str());
    if (!address.get()) return false;
    VARIANT empty;
    VariantInit(&empty);
    // The four optional arguments (flags, target frame, post data, headers) go as empty VARIANTs;
    // the navigation still passes through BeforeNavigate2 and the folder rule.
    HRESULT hr = browser_->Navigate(address.get(), &empty, &empty, &empty, &empty);
    if (FAILED(hr)) WriteLogF(L"Navigating to %s failed (0x%08lX).", url.c_str(), static_cast<unsigned long>(hr));
    return SUCCEEDED(hr);
}

void CWebHost::Move(const RECT &rect) {
    // The rect is stored even without a browser, so a later GetWindowContext reports the new size.
    if (state_) state_->rect = rect;
    if (!browser_) return;
    ComPtr<IOleInPlaceObject> inPlace;
    if (SUCCEEDED(browser_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void **>(&inPlace))) && inPlace)
        inPlace->SetObjectRects(&rect, &rect);
}

void CWebHost::Close() {
    // Events are disconnected first, so no event reaches the sink while the browser is torn down.
    if (events_) {
        events_->Unadvise(eventsCookie_);
        events_.reset();
        eventsCookie_ = 0;
    }
    if (browser_) {
        // Stops any loading before the control is hidden and closed.
        browser_->Stop();
        ComPtr<IOleObject> object;
        if (SUCCEEDED(browser_->QueryInterface(IID_IOleObject, reinterpret_cast<void **>(&object))) && object) {
            object->DoVerb(OLEIVERB_HIDE, nullptr, static_cast<IOleClientSite *>(state_.get()), 0, nullptr, nullptr);
            object->Close(OLECLOSE_NOSAVE);
            // The client site is detached last, so the object lets go of State before state_ is
            // released.
            object->SetClientSite(nullptr);
        }
        browser_.reset();
    }
    // Releases this host's reference to the State; the external object and frame it holds go with
    // it once nothing else holds them.
    state_.reset();
    if (comInitialized_) {
        // OLE ends only after every COM object this host held has been released.
        OleUninitialize();
        comInitialized_ = false;
    }
}

IDispatch *NewRepairExternal(RepairRequestHandler onRepair) {
    // Returns the object holding its first reference, or null when allocation fails; the handler
    // is moved in rather than copied.
    return new (std::nothrow) RepairExternal(std::move(onRepair));
}

}  // namespace snvo::ui
