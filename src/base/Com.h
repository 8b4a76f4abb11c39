// Owners for COM: the apartment of the calling thread, interface pointers and BSTRs.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <memory>
#include <string>
#include <utility>

namespace snvo {

// COM on the calling thread for as long as the object lives. A thread that already has an
// apartment of the other kind can still use COM (RPC_E_CHANGED_MODE); only a successful
// initialisation is undone.
class ComScope {
public:
    explicit ComScope(DWORD model = COINIT_APARTMENTTHREADED) {
        HRESULT hr = CoInitializeEx(nullptr, model);
        owns_ = SUCCEEDED(hr);
        usable_ = owns_ || hr == RPC_E_CHANGED_MODE;
    }
    ~ComScope() {
        if (owns_) CoUninitialize();
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;
    bool Usable() const { return usable_; }

private:
    bool owns_ = false;
    bool usable_ = false;
};

// Releases an interface when it goes out of scope. &ptr hands the slot to a function that
// returns an interface through a T** (the old one is released first).
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T *p) : p_(p) {}
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr &) = delete;
    ComPtr &operator=(const ComPtr &) = delete;
    ComPtr(ComPtr &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr &operator=(ComPtr &&o) noexcept {
        if (this != std::addressof(o)) reset(std::exchange(o.p_, nullptr));
        return *this;
    }
    T *get() const { return p_; }
    T *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T **operator&() {
        reset();
        return &p_;
    }
    void reset(T *p = nullptr) {
        if (p_) p_->Release();
        p_ = p;
    }
    T *release() { return std::exchange(p_, nullptr); }

private:
    T *p_ = nullptr;
};

// An owned BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const wchar_t *text) : b_(text ? SysAllocString(text) : nullptr) {}
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr &) = delete;
    Bstr &operator=(const Bstr &) = delete;
    Bstr(Bstr &&o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
    Bstr &operator=(Bstr &&o) noexcept {
        if (this != std::addressof(o)) {
            SysFreeString(b_);
            b_ = std::exchange(o.b_, nullptr);
        }
        return *this;
    }
    BSTR get() const { return b_; }
    explicit operator bool() const { return b_ != nullptr; }
    // The slot for a function that returns a new BSTR; the old one is freed first.
    BSTR *operator&() {
        SysFreeString(b_);
        b_ = nullptr;
        return &b_;
    }
    // The text (empty for a null BSTR); a BSTR may hold NULs, its length counts.
    std::wstring Text() const { return b_ ? std::wstring(b_, SysStringLen(b_)) : std::wstring(); }

private:
    BSTR b_ = nullptr;
};

}  // namespace snvo
