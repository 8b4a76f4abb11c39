#include "ui/WebHost.h"

#include "base/Log.h"

#include <exdisp.h>
#include <mshtmhst.h>
#include <ole2.h>
#include <oleauto.h>

#include <atomic>
#include <new>

namespace snvo::ui {

namespace {

constexpr DISPID kDispStartRepair = 1;

// The page scripts' external object.
class RepairExternal final : public IDispatch {
public:
    explicit RepairExternal(RepairRequestHandler onRepair) : onRepair_(std::move(onRepair)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *out = static_cast<IDispatch *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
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
        if (id != kDispStartRepair) return DISP_E_MEMBERNOTFOUND;
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        VARIANT text;
        VariantInit(&text);
        if (FAILED(VariantChangeType(&text, &params->rgvarg[0], 0, VT_BSTR))) {
            if (argErr) *argErr = 0;
            return DISP_E_TYPEMISMATCH;
        }
        std::wstring command = text.bstrVal ? std::wstring(text.bstrVal, SysStringLen(text.bstrVal)) : L"";
        VariantClear(&text);
        bool ok = false;
        try {
            ok = onRepair_ && onRepair_(command);
        } catch (...) {
            WriteLog(L"StartRepair: unexpected error; the request is dropped.");
            ok = false;
        }
        if (result) {
            VariantInit(result);
            result->vt = VT_BOOL;
            result->boolVal = ok ? VARIANT_TRUE : VARIANT_FALSE;
        }
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
    RepairRequestHandler onRepair_;
};

class Frame final : public IOleInPlaceFrame {
public:
    explicit Frame(HWND hwnd) : hwnd_(hwnd) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IOleWindow || riid == IID_IOleInPlaceUIWindow ||
            riid == IID_IOleInPlaceFrame) {
            *out = static_cast<IOleInPlaceFrame *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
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
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

private:
    std::atomic<ULONG> refs_{1};
    HWND hwnd_;
};

}  // namespace

// The client site, in-place site and UI handler in one object, so the control finds them all
// through one QueryInterface.
struct CWebHost::State final : public IOleClientSite, public IOleInPlaceSite, public IDocHostUIHandler {
    State(HWND parent, const RECT &rect, RepairRequestHandler onRepair)
        : hwnd(parent), rect(rect), external(NewRepairExternal(std::move(onRepair))), frame(new Frame(parent)) {}
    ~State() {
        if (external) external->Release();
        if (frame) frame->Release();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
        if (!out) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IOleClientSite)
            *out = static_cast<IOleClientSite *>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite)
            *out = static_cast<IOleInPlaceSite *>(this);
        else if (riid == IID_IDocHostUIHandler)
            *out = static_cast<IDocHostUIHandler *>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs;
        if (n == 0) delete this;
        return n;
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
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame **f, IOleInPlaceUIWindow **doc, LPRECT pos, LPRECT clip,
                                               LPOLEINPLACEFRAMEINFO info) override {
        if (!f || !doc || !pos || !clip || !info) return E_POINTER;
        frame->AddRef();
        *f = frame;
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
        if (!out) return E_POINTER;
        *out = external;
        if (external) external->AddRef();
        return external ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE TranslateUrl(DWORD, LPWSTR, LPWSTR *out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE FilterDataObject(IDataObject *, IDataObject **out) override {
        if (out) *out = nullptr;
        return S_FALSE;
    }

    std::atomic<ULONG> refs{1};
    HWND hwnd;
    RECT rect;
    IDispatch *external;
    Frame *frame;
};

IDispatch *NewRepairExternal(RepairRequestHandler onRepair) {
    return new (std::nothrow) RepairExternal(std::move(onRepair));
}

CWebHost::~CWebHost() { Close(); }

bool CWebHost::Create(HWND parent, const RECT &rect, RepairRequestHandler onRepair) {
    Close();
    HRESULT hr = OleInitialize(nullptr);
    comInitialized_ = SUCCEEDED(hr);
    auto *state = new (std::nothrow) State(parent, rect, std::move(onRepair));
    if (!state) return false;
    IOleObject *object = nullptr;
    hr = CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                          reinterpret_cast<void **>(&object));
    if (FAILED(hr) || !object) {
        WriteLogF(L"The browser control cannot be created (0x%08lX); reports are shown as text.",
                  static_cast<unsigned long>(hr));
        state->Release();
        Close();
        return false;
    }
    IWebBrowser2 *browser = nullptr;
    hr = object->SetClientSite(static_cast<IOleClientSite *>(state));
    if (SUCCEEDED(hr)) {
        RECT r = rect;
        hr = object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite *>(state), 0, parent, &r);
    }
    if (SUCCEEDED(hr)) hr = object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void **>(&browser));
    if (FAILED(hr) || !browser) {
        WriteLogF(L"The browser control cannot be placed (0x%08lX); reports are shown as text.",
                  static_cast<unsigned long>(hr));
        object->SetClientSite(nullptr);
        object->Close(OLECLOSE_NOSAVE);
        object->Release();
        state->Release();
        Close();
        return false;
    }
    object->Release();
    state_ = state;
    site_ = state;
    browser_ = browser;
    Move(rect);
    return true;
}

bool CWebHost::Navigate(const std::wstring &url) {
    auto *browser = static_cast<IWebBrowser2 *>(browser_);
    if (!browser || url.empty()) return false;
    BSTR address = SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
    if (!address) return false;
    VARIANT empty;
    VariantInit(&empty);
    HRESULT hr = browser->Navigate(address, &empty, &empty, &empty, &empty);
    SysFreeString(address);
    if (FAILED(hr)) WriteLogF(L"Navigating to %s failed (0x%08lX).", url.c_str(), static_cast<unsigned long>(hr));
    return SUCCEEDED(hr);
}

void CWebHost::Move(const RECT &rect) {
    if (state_) state_->rect = rect;
    auto *browser = static_cast<IWebBrowser2 *>(browser_);
    if (!browser) return;
    IOleInPlaceObject *inPlace = nullptr;
    if (SUCCEEDED(browser->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void **>(&inPlace))) && inPlace) {
        inPlace->SetObjectRects(&rect, &rect);
        inPlace->Release();
    }
}

void CWebHost::Close() {
    if (auto *browser = static_cast<IWebBrowser2 *>(browser_)) {
        browser->Stop();
        IOleObject *object = nullptr;
        if (SUCCEEDED(browser->QueryInterface(IID_IOleObject, reinterpret_cast<void **>(&object))) && object) {
            object->DoVerb(OLEIVERB_HIDE, nullptr, static_cast<IOleClientSite *>(state_), 0, nullptr, nullptr);
            object->Close(OLECLOSE_NOSAVE);
            object->SetClientSite(nullptr);
            object->Release();
        }
        browser->Release();
        browser_ = nullptr;
    }
    if (state_) {
        state_->Release();
        state_ = nullptr;
        site_ = nullptr;
    }
    if (comInitialized_) {
        OleUninitialize();
        comInitialized_ = false;
    }
}

}  // namespace snvo::ui
