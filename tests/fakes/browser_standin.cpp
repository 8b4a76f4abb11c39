// A stand-in for the browser control, registered for a test under the control's class. It answers
// the interfaces a host of the control uses and treats its site as the control does (the host
// flags asked for as the site arrives, in-place activation through the site, events through a
// connection point, the page scripts' external object reached through the UI handler), and writes
// down what the host did. A test reaches it through the functions exported at the end.
#include <windows.h>
#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <ocidl.h>
#include <olectl.h>
#include <oleauto.h>

#include <new>
#include <string>
#include <vector>

namespace {

// What one browser object saw. Kept after the object is gone, so a test can read how it ended.
struct Record {
    // True from the constructor until the destructor runs.
    bool alive = false;
    // The object's only COM count. Release deletes the object when it reaches zero, and the
    // destructor leaves it at zero.
    LONG references = 0;
    // Also stays all ones when the handler's GetHostInfo fails, since the flags are stored only on
    // success.
    DWORD hostFlags = 0xFFFFFFFF;  // as the host's UI handler answered; all ones when never asked
    // Follows the last SetClientSite argument. The destructor releases the site but leaves this
    // flag, so it still shows whether the host handed back a null site first.
    bool holdsSite = false;
    // Raised by Advise and lowered by Unadvise. Sinks released by the destructor are not
    // subtracted.
    int sinks = 0;
    std::wstring journal;  // one line per event: "navigate <address>", "refused <address>", ...
};
// Indexed by browser number. It gains one entry per Browser made and never shrinks.
std::vector<Record> gRecords;
// Net LockServer count, read by DllCanUnloadNow.
LONG gLocks = 0;
// Read on every FindConnectionPoint call, not when a browser is made.
bool gOfferEvents = true;  // false: a browser that reports no events

// Every journal line, including the last, ends with a newline.
void Note(Record &r, const std::wstring &line) { r.journal += line + L"\n"; }

class Browser;
// Uses the same index as gRecords. The destructor nulls the slot, so Live() finds no object for a
// browser that is gone.
std::vector<Browser *> gLive;  // by number, null once gone

// The browser's one connection point, for DWebBrowserEvents2; it lives and counts with its browser.
class EventPoint final : public IConnectionPoint {
public:
    // Holds no count of its own. Every reference taken on the point is a reference on the owner.
    explicit EventPoint(Browser &owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // Names the one event interface this point serves.
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID *iid) override {
        if (!iid) return E_POINTER;
        *iid = DIID_DWebBrowserEvents2;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer **out) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown *sink, DWORD *cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    // Listing connections is not offered.
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections **out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

    // Advise only appends, so cookies run 1, 2, 3 and a cookie is never reused after Unadvise.
    std::vector<IDispatch *> sinks;  // slot = cookie - 1; empty slots stay null

private:
    Browser &owner_;
};

// One object answers all four interfaces, and every interface shares the one count kept in its
// Record.
class Browser final : public IWebBrowser2,
                      public IOleObject,
                      public IOleInPlaceObject,
                      public IConnectionPointContainer {
public:
    // index_ is taken before emplace_back, so it is the new record's position. For example, the
    // third browser made gets 2. The count starts at 1, which belongs to the creator.
    Browser() : index_(gRecords.size()), point_(*this) {
        gRecords.emplace_back();
        gLive.push_back(this);
        Rec().alive = true;
        Rec().references = 1;
    }
    // Drops every reference still held: remaining sinks, the client site and the in-place site.
    // The Record itself stays for the tests.
    ~Browser() {
        for (IDispatch *&sink : point_.sinks)
            if (sink) sink->Release();
        if (site_) site_->Release();
        if (inPlace_) inPlace_->Release();
        gLive[index_] = nullptr;
        Rec().alive = false;
        Rec().references = 0;
    }
    // Looked up by index on each call, because a reference into gRecords would not survive the
    // vector growing when another browser is made.
    Record &Rec() { return gRecords[index_]; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // All the browser interfaces and IDispatch resolve to the IWebBrowser2 base. IOleWindow
        // resolves to IOleInPlaceObject, which derives from it.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IWebBrowser || riid == IID_IWebBrowserApp ||
            riid == IID_IWebBrowser2)
            *out = static_cast<IWebBrowser2 *>(this);
        else if (riid == IID_IOleObject)
            *out = static_cast<IOleObject *>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject)
            *out = static_cast<IOleInPlaceObject *>(this);
        else if (riid == IID_IConnectionPointContainer)
            *out = static_cast<IConnectionPointContainer *>(this);
        else
            return E_NOINTERFACE;
        // A reference is added only when an interface was found.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++Rec().references; }
    // n is a local copy, so returning it after delete this does not touch the freed object.
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = --Rec().references;
        if (n == 0) delete this;
        return n;
    }

    // IDispatch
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
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *, EXCEPINFO *,
                                     UINT *) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    // IWebBrowser2: going somewhere, as the control does it (the sinks may cancel first).
    HRESULT STDMETHODCALLTYPE Navigate(BSTR url, VARIANT *, VARIANT *, VARIANT *, VARIANT *) override {
        if (!url) return E_INVALIDARG;
        Go(std::wstring(url, SysStringLen(url)));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate2(VARIANT *url, VARIANT *, VARIANT *, VARIANT *, VARIANT *) override {
        // Accepts only a plain VT_BSTR. A by-reference string or any other type is rejected.
        if (!url || url->vt != VT_BSTR || !url->bstrVal) return E_INVALIDARG;
        Go(std::wstring(url->bstrVal, SysStringLen(url->bstrVal)));
        return S_OK;
    }
    // Only writes the journal.
    HRESULT STDMETHODCALLTYPE Stop() override {
        Note(Rec(), L"stop");
        return S_OK;
    }
    // Everything from here to the end of IWebBrowser2 is unsupported and answers E_NOTIMPL without
    // touching its outputs.
    HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoHome() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoSearch() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Refresh() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Refresh2(VARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Application(IDispatch **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Parent(IDispatch **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Container(IDispatch **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TopLevelContainer(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Type(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Left(LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Left(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Top(LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Top(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Width(LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Width(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Height(LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Height(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocationName(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocationURL(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Busy(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Quit() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ClientToWindow(int *, int *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PutProperty(BSTR, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProperty(BSTR, VARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_HWND(SHANDLE_PTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FullName(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Path(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Visible(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Visible(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusBar(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_StatusBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusText(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_StatusText(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ToolBar(int *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ToolBar(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MenuBar(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_MenuBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FullScreen(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_FullScreen(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryStatusWB(OLECMDID, OLECMDF *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ExecWB(OLECMDID, OLECMDEXECOPT, VARIANT *, VARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowBrowserBar(VARIANT *, VARIANT *, VARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ReadyState(READYSTATE *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Offline(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Offline(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Silent(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Silent(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RegisterAsBrowser(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RegisterAsBrowser(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RegisterAsDropTarget(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RegisterAsDropTarget(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TheaterMode(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_TheaterMode(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AddressBar(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AddressBar(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Resizable(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Resizable(VARIANT_BOOL) override { return E_NOTIMPL; }

    // IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite *site) override {
        if (site) site->AddRef();
        if (site_) site_->Release();
        site_ = site;
        Rec().holdsSite = site != nullptr;
        Note(Rec(), site ? L"site" : L"site released");
        // The control asks for the host flags as soon as it has a site.
        IDocHostUIHandler *ui = nullptr;
        // A site without a UI handler leaves hostFlags as it was.
        if (site && SUCCEEDED(site->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void **>(&ui))) && ui) {
            DOCHOSTUIINFO info{};
            info.cbSize = sizeof(info);
            if (SUCCEEDED(ui->GetHostInfo(&info))) Rec().hostFlags = info.dwFlags;
            ui->Release();
        }
        return S_OK;
    }
    // Answers S_OK with a null pointer when no site is held.
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite **out) override {
        if (!out) return E_POINTER;
        *out = site_;
        if (site_) site_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    // Tells the in-place site it is deactivated and lets it go. The client site is kept until
    // SetClientSite(null) or the destructor.
    HRESULT STDMETHODCALLTYPE Close(DWORD) override {
        if (inPlace_) {
            inPlace_->OnInPlaceDeactivate();
            inPlace_->Release();
            inPlace_ = nullptr;
        }
        Note(Rec(), L"close");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker **out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject *, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject **out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    // Hide only writes the journal. In-place activate and show go on to activation, and every
    // other verb answers E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite *site, LONG, HWND parent, LPCRECT) override {
        if (verb == OLEIVERB_HIDE) {
            Note(Rec(), L"hide");
            return S_OK;
        }
        if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW) return E_NOTIMPL;
        // Falls back to the site given by SetClientSite when the verb brings none.
        if (!site) site = site_;
        IOleInPlaceSite *inPlace = nullptr;
        if (!site || FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void **>(&inPlace))) || !inPlace)
            return E_UNEXPECTED;
        // Anything but S_OK, including S_FALSE, refuses activation, and nothing is stored.
        if (inPlace->CanInPlaceActivate() != S_OK) {
            inPlace->Release();
            return E_FAIL;
        }
        inPlace->OnInPlaceActivate();
        IOleInPlaceFrame *frame = nullptr;
        IOleInPlaceUIWindow *doc = nullptr;
        RECT pos{}, clip{};
        OLEINPLACEFRAMEINFO info{};
        info.cb = sizeof(info);
        // The window context is asked for and released at once. The host's answer only has to
        // succeed, or fail, without harm.
        if (SUCCEEDED(inPlace->GetWindowContext(&frame, &doc, &pos, &clip, &info))) {
            if (frame) frame->Release();
            if (doc) doc->Release();
        }
        // A second activation replaces the stored in-place site, so at most one is held.
        if (inPlace_) inPlace_->Release();
        inPlace_ = inPlace;
        // The journal line depends only on whether a parent window was passed.
        Note(Rec(), parent ? L"in place" : L"in place without a window");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB **out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID *id) override {
        if (!id) return E_POINTER;
        *id = CLSID_WebBrowser;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR *out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink *, DWORD *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA **out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    // Reports no status bits.
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD *status) override {
        if (status) *status = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE *) override { return E_NOTIMPL; }

    // IOleInPlaceObject
    HRESULT STDMETHODCALLTYPE GetWindow(HWND *out) override {
        if (out) *out = nullptr;
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // Does nothing. The in-place site is released only by Close or the destructor.
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
    // Accepts any rectangle but a null position.
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT pos, LPCRECT) override { return pos ? S_OK : E_POINTER; }
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }

    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints **out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Also answers no connection for any other event interface.
        if (riid != DIID_DWebBrowserEvents2 || !gOfferEvents) return CONNECT_E_NOCONNECTION;
        *out = &point_;
        AddRef();
        return S_OK;
    }

    // What a page would do, for the exported functions below.

    // Fires BeforeNavigate2 (the address, by reference, and a cancel flag the sinks may set) and
    // goes there unless a sink cancelled. 1: cancelled, 0: went, -1: nobody listens.
    int Go(const std::wstring &address) {
        AddRef();  // a sink may let go of the browser while it listens
        VARIANT_BOOL cancel = VARIANT_FALSE;
        int heard = Fire(DISPID_BEFORENAVIGATE2, address, cancel);
        // Written before the Release below, which may be the last one. The return uses only
        // locals.
        Note(Rec(), (cancel ? L"refused " : L"navigate ") + address);
        Release();
        return heard ? (cancel ? 1 : 0) : -1;
    }
    // NewWindow3, as a script's window.open: 1 when a sink cancelled it.
    int OpenWindow(const std::wstring &address) {
        AddRef();
        VARIANT_BOOL cancel = VARIANT_FALSE;
        int heard = Fire(DISPID_NEWWINDOW3, address, cancel);
        // Uses the same pattern as Go: the journal is written first, and the result comes from
        // locals after the Release.
        Note(Rec(), (cancel ? L"no window " : L"window ") + address);
        Release();
        return heard ? (cancel ? 1 : 0) : -1;
    }
    // The external object of the page, from the host's UI handler; the caller releases it.
    IDispatch *External() {
        IDocHostUIHandler *ui = nullptr;
        IDispatch *external = nullptr;
        if (site_ && SUCCEEDED(site_->QueryInterface(IID_IDocHostUIHandler, reinterpret_cast<void **>(&ui))) && ui) {
            if (FAILED(ui->GetExternal(&external))) external = nullptr;
            ui->Release();
        }
        return external;
    }

private:
    // Calls each advised sink with the event's arguments in DISPPARAMS order, last parameter
    // first, and answers how many sinks were called.
    int Fire(DISPID id, const std::wstring &address, VARIANT_BOOL &cancel) {
        // One string serves every sink and is freed once at the end. The VARIANTs around it do not
        // own it and are never cleared.
        BSTR text = SysAllocStringLen(address.data(), static_cast<UINT>(address.size()));
        VARIANT url, empty, cancelRef, urlRef, flagsRef, frameRef, postRef, headersRef;
        VariantInit(&url);
        url.vt = VT_BSTR;
        url.bstrVal = text;
        VariantInit(&empty);
        // Wraps a VARIANT by reference, so a sink sees VT_VARIANT | VT_BYREF, as the event's
        // signature has it.
        auto byRef = [](VARIANT &ref, VARIANT *target) {
            VariantInit(&ref);
            ref.vt = VT_VARIANT | VT_BYREF;
            ref.pvarVal = target;
        };
        VariantInit(&cancelRef);
        cancelRef.vt = VT_BOOL | VT_BYREF;
        // Every sink writes through to the caller's flag. A sink called later sees the value an
        // earlier one left, and the caller sees the final one.
        cancelRef.pboolVal = &cancel;
        int heard = 0;
        // Walks by index and rereads the size, so a sink that advises during a call is reached and
        // a push_back cannot leave a stale iterator.
        for (size_t i = 0; i < point_.sinks.size(); ++i) {
            IDispatch *sink = point_.sinks[i];
            if (!sink) continue;
            // Counts only the slots still connected. A sink counts even if its Invoke fails.
            ++heard;
            // Holds the sink through the call, so an Unadvise from inside Invoke cannot free it
            // mid-call.
            sink->AddRef();
            if (id == DISPID_BEFORENAVIGATE2) {
                VARIANT args[7];
                VariantInit(&args[6]);
                args[6].vt = VT_DISPATCH;
                // The browser is passed without a reference of its own. Go and OpenWindow hold one
                // for the whole call.
                args[6].pdispVal = static_cast<IWebBrowser2 *>(this);
                byRef(urlRef, &url), byRef(flagsRef, &empty), byRef(frameRef, &empty), byRef(postRef, &empty),
                    byRef(headersRef, &empty);
                // The first parameter, the browser, sits in args[6], and Cancel is last, in
                // args[0].
                args[5] = urlRef, args[4] = flagsRef, args[3] = frameRef, args[2] = postRef, args[1] = headersRef;
                args[0] = cancelRef;
                DISPPARAMS params{args, nullptr, 7, 0};
                sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
            } else {
                IDispatch *window = nullptr;
                VARIANT args[5];
                VariantInit(&args[4]);
                args[4].vt = VT_DISPATCH | VT_BYREF;
                // A sink may hand back a window through this pointer. Any window it sets is
                // released after the call.
                args[4].ppdispVal = &window;
                args[3] = cancelRef;
                VariantInit(&args[2]);
                args[2].vt = VT_I4;
                args[2].lVal = 0;
                VariantInit(&args[1]);
                args[1].vt = VT_BSTR;
                args[1].bstrVal = nullptr;
                // The URL copy shares the BSTR and does not own it.
                args[0] = url;
                DISPPARAMS params{args, nullptr, 5, 0};
                sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
                if (window) window->Release();
            }
            sink->Release();
        }
        SysFreeString(text);
        return heard;
    }

    size_t index_;
    // Lives and dies inside the browser, so its interface pointer is valid only while the
    // browser's count is above zero.
    EventPoint point_;
    // Owned reference, taken in SetClientSite.
    IOleClientSite *site_ = nullptr;
    // Owned reference, the one obtained in DoVerb.
    IOleInPlaceSite *inPlace_ = nullptr;
};

HRESULT EventPoint::QueryInterface(REFIID riid, void **out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Asked for IUnknown, the point answers itself, not the browser.
    if (riid != IID_IUnknown && riid != IID_IConnectionPoint) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
}
// Both counts go straight to the owner, so releasing the point can delete the browser.
ULONG EventPoint::AddRef() { return owner_.AddRef(); }
ULONG EventPoint::Release() { return owner_.Release(); }
HRESULT EventPoint::GetConnectionPointContainer(IConnectionPointContainer **out) {
    if (!out) return E_POINTER;
    *out = &owner_;
    owner_.AddRef();
    return S_OK;
}
HRESULT EventPoint::Advise(IUnknown *sink, DWORD *cookie) {
    if (!sink || !cookie) return E_POINTER;
    // As the control does: the events' own interface, else plain IDispatch.
    IDispatch *dispatch = nullptr;
    // The reference from whichever query succeeds is the one kept in the slot and released by
    // Unadvise or the destructor.
    if (FAILED(sink->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void **>(&dispatch))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&dispatch))))
        return CONNECT_E_CANNOTCONNECT;
    // The cookie is the slot plus one. For example, the first sink goes to slot 0 and gets cookie
    // 1.
    sinks.push_back(dispatch);
    *cookie = static_cast<DWORD>(sinks.size());
    ++owner_.Rec().sinks;
    return S_OK;
}
HRESULT EventPoint::Unadvise(DWORD cookie) {
    // Rejects cookie 0, cookies past the end, and cookies already unadvised, so a second Unadvise
    // of the same cookie fails.
    if (cookie == 0 || cookie > sinks.size() || !sinks[cookie - 1]) return CONNECT_E_NOCONNECTION;
    sinks[cookie - 1]->Release();
    sinks[cookie - 1] = nullptr;
    --owner_.Rec().sinks;
    return S_OK;
}

// A static factory. Its counts are fixed answers and it is never deleted.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // The new browser starts at 1. QueryInterface adds one on success and the Release takes it
    // back, so the caller ends up with the only reference. On failure the count hits zero and the
    // browser is deleted, but its Record remains with alive false.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        Browser *browser = new (std::nothrow) Browser();
        if (!browser) return E_OUTOFMEMORY;
        HRESULT hr = browser->QueryInterface(riid, out);
        browser->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        // The count is not held at or above zero, so more unlocks than locks make it negative.
        lock ? ++gLocks : --gLocks;
        return S_OK;
    }
};
Factory gFactory;

// Answers null for any index out of range. Records outlive their objects, so a gone browser is
// still found.
Record *Find(int i) { return i >= 0 && static_cast<size_t>(i) < gRecords.size() ? &gRecords[i] : nullptr; }

}  // namespace

// Only the browser's class is served. Any other class answers CLASS_E_CLASSNOTAVAILABLE.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void **out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_WebBrowser) return CLASS_E_CLASSNOTAVAILABLE;
    return gFactory.QueryInterface(riid, out);
}

// Answers S_FALSE while any browser is alive or the lock count is above zero, and S_OK otherwise.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    for (const Record &r : gRecords)
        if (r.alive) return S_FALSE;
    return gLocks > 0 ? S_FALSE : S_OK;
}

// ---- For the tests: browser objects are numbered from 0 in the order they were made. ----

namespace {
// Unlike Find, answers null for a browser that has been destroyed.
Browser *Live(int i) { return i >= 0 && static_cast<size_t>(i) < gLive.size() ? gLive[i] : nullptr; }
}  // namespace

#define STANDIN_EXPORT extern "C" __declspec(dllexport)

// Whether browsers made from now on offer their events.
STANDIN_EXPORT void __cdecl StandinOfferEvents(BOOL offer) { gOfferEvents = offer != FALSE; }
// Counts every browser ever made, including those already gone.
STANDIN_EXPORT int __cdecl StandinBrowsers() { return static_cast<int>(gRecords.size()); }
STANDIN_EXPORT BOOL __cdecl StandinAlive(int i) { return Find(i) && Find(i)->alive; }
// References the host still holds on the object (all its interfaces count together).
STANDIN_EXPORT LONG __cdecl StandinReferences(int i) { return Find(i) ? Find(i)->references : -1; }
// All ones for an unknown index, the same as a browser that was never asked.
STANDIN_EXPORT DWORD __cdecl StandinHostFlags(int i) { return Find(i) ? Find(i)->hostFlags : 0xFFFFFFFF; }
STANDIN_EXPORT BOOL __cdecl StandinHoldsSite(int i) { return Find(i) && Find(i)->holdsSite; }
// -1 for an unknown index.
STANDIN_EXPORT int __cdecl StandinSinks(int i) { return Find(i) ? Find(i)->sinks : -1; }
// The journal's lines into buffer (terminated, cut to fit); answers the journal's whole length.
STANDIN_EXPORT int __cdecl StandinJournal(int i, wchar_t *buffer, int capacity) {
    const Record *r = Find(i);
    if (!r || !buffer || capacity <= 0) return -1;
    size_t n = r->journal.copy(buffer, static_cast<size_t>(capacity - 1));
    buffer[n] = 0;
    return static_cast<int>(r->journal.size());
}
// A link followed on the page: 1 when the host cancelled it, 0 when the browser went, -1 when no
// sink listens or the object is gone.
STANDIN_EXPORT int __cdecl StandinFollowLink(int i, const wchar_t *address) {
    Browser *b = Live(i);
    return b && address ? b->Go(address) : -1;
}
// A script's window.open: 1 when the host cancelled it.
STANDIN_EXPORT int __cdecl StandinOpenWindow(int i, const wchar_t *address) {
    Browser *b = Live(i);
    return b && address ? b->OpenWindow(address) : -1;
}
// A page script naming a member of window.external.
STANDIN_EXPORT HRESULT __cdecl StandinExternalName(int i, const wchar_t *name, DISPID *id) {
    Browser *b = Live(i);
    IDispatch *external = b ? b->External() : nullptr;
    if (!external) return E_NOINTERFACE;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = external->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
    external->Release();
    return hr;
}
// A page script calling a member of window.external with one text; *answer is the boolean it
// returned (-1: none).
STANDIN_EXPORT HRESULT __cdecl StandinExternalCall(int i, DISPID id, const wchar_t *argument, int *answer) {
    Browser *b = Live(i);
    IDispatch *external = b ? b->External() : nullptr;
    if (!external) return E_NOINTERFACE;
    VARIANT arg, result;
    VariantInit(&arg);
    VariantInit(&result);
    arg.vt = VT_BSTR;
    arg.bstrVal = SysAllocString(argument);
    DISPPARAMS params{&arg, nullptr, 1, 0};
    HRESULT hr =
        external->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    // The result stays VT_EMPTY when Invoke fails or returns nothing, so answer becomes -1. A
    // VARIANT_TRUE reads as 1.
    if (answer) *answer = result.vt == VT_BOOL ? (result.boolVal ? 1 : 0) : -1;
    VariantClear(&arg);
    VariantClear(&result);
    external->Release();
    return hr;
}
