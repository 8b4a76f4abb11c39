// Scoped owners for Win32 handles: a resource is released because its owner goes out of scope.
// Every owner is move-only and has no implicit conversion to its handle.
#pragma once
#include <windows.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace snvo {

struct HKeyCloser {
    void operator()(HKEY k) const {
        if (k) RegCloseKey(k);
    }
};
using UniqueHKey = std::unique_ptr<std::remove_pointer_t<HKEY>, HKeyCloser>;

struct ModuleFreer {
    void operator()(HMODULE m) const {
        if (m) FreeLibrary(m);
    }
};
using UniqueModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer>;

// One owner shape for every handle kind: Traits names the handle type, the value that means
// "none" besides null, and how to free it.
template <typename Traits>
class ScopedHandle {
public:
    using Handle = typename Traits::Handle;
    ScopedHandle() = default;
    explicit ScopedHandle(Handle h) : h_(h) {}
    ~ScopedHandle() { reset(); }
    ScopedHandle(const ScopedHandle &) = delete;
    ScopedHandle &operator=(const ScopedHandle &) = delete;
    ScopedHandle(ScopedHandle &&o) noexcept : h_(std::exchange(o.h_, Handle{})) {}
    ScopedHandle &operator=(ScopedHandle &&o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, Handle{}));
        return *this;
    }
    Handle get() const { return h_; }
    explicit operator bool() const { return Valid(h_); }
    Handle release() { return std::exchange(h_, Handle{}); }
    void reset(Handle h = Handle{}) {
        if (Valid(h_)) Traits::Free(h_);
        h_ = h;
    }

private:
    static bool Valid(Handle h) { return h && h != Traits::Invalid(); }
    Handle h_{};
};

// A kernel handle; INVALID_HANDLE_VALUE counts as empty.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Free(HANDLE h) { CloseHandle(h); }
};
using UniqueHandle = ScopedHandle<KernelHandleTraits>;

// FindFirstFile and its kin answer INVALID_HANDLE_VALUE when nothing is found.
struct FindHandleTraits {
    using Handle = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Free(HANDLE h) { FindClose(h); }
};
using UniqueFindHandle = ScopedHandle<FindHandleTraits>;

// Service control manager and service handles.
struct ServiceHandleTraits {
    using Handle = SC_HANDLE;
    static SC_HANDLE Invalid() { return nullptr; }
    static void Free(SC_HANDLE h) { CloseServiceHandle(h); }
};
using UniqueServiceHandle = ScopedHandle<ServiceHandleTraits>;

// A GDI object made by the caller (font, brush, pen, bitmap, region); never a stock object.
template <typename T>
struct GdiObjectTraits {
    using Handle = T;
    static T Invalid() { return nullptr; }
    static void Free(T h) { DeleteObject(h); }
};
template <typename T>
using GdiObject = ScopedHandle<GdiObjectTraits<T>>;
using UniqueFont = GdiObject<HFONT>;
using UniqueBrush = GdiObject<HBRUSH>;
using UniquePen = GdiObject<HPEN>;
using UniqueBitmap = GdiObject<HBITMAP>;
using UniqueRegion = GdiObject<HRGN>;

// A memory device context from CreateCompatibleDC.
struct MemoryDcTraits {
    using Handle = HDC;
    static HDC Invalid() { return nullptr; }
    static void Free(HDC h) { DeleteDC(h); }
};
using UniqueMemoryDc = ScopedHandle<MemoryDcTraits>;

// A window's device context from GetDC, given back to the same window.
class WindowDc {
public:
    explicit WindowDc(HWND hwnd) : hwnd_(hwnd), dc_(hwnd ? GetDC(hwnd) : nullptr) {}
    ~WindowDc() {
        if (dc_) ReleaseDC(hwnd_, dc_);
    }
    WindowDc(const WindowDc &) = delete;
    WindowDc &operator=(const WindowDc &) = delete;
    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HWND hwnd_;
    HDC dc_;
};

// BeginPaint and EndPaint as one scope; the paint structure stays readable for the update area.
class PaintDc {
public:
    explicit PaintDc(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_)) {}
    ~PaintDc() { EndPaint(hwnd_, &ps_); }
    PaintDc(const PaintDc &) = delete;
    PaintDc &operator=(const PaintDc &) = delete;
    HDC get() const { return dc_; }
    const PAINTSTRUCT &Info() const { return ps_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};
    HDC dc_;
};

// An object selected into a device context for the life of a scope; the previous one goes back
// before the owner of the selected object can delete it (declare the owner first).
class SelectionGuard {
public:
    SelectionGuard(HDC dc, HGDIOBJ object) : dc_(dc), old_(dc && object ? SelectObject(dc, object) : nullptr) {}
    ~SelectionGuard() {
        if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_);
    }
    SelectionGuard(const SelectionGuard &) = delete;
    SelectionGuard &operator=(const SelectionGuard &) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// The exported function name of module as a function pointer of type Fn; null when either is
// missing. The one place where an export's address is cast to its type.
template <typename Fn>
Fn GetProc(HMODULE module, const char *name) {
    static_assert(std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>,
                  "GetProc needs a function pointer type");
    if (!module || !name) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}
template <typename Fn>
Fn GetProc(const UniqueModule &module, const char *name) {
    return GetProc<Fn>(module.get(), name);
}

// Loads a library and resolves a function of the given type; both null when either fails, so the
// function can never outlive its module.
template <typename Fn>
struct LoadedFunction {
    UniqueModule module;
    Fn fn = nullptr;
};
template <typename Fn>
LoadedFunction<Fn> LoadFunction(const wchar_t *library, const char *name) {
    LoadedFunction<Fn> r;
    r.module.reset(LoadLibraryW(library));
    r.fn = GetProc<Fn>(r.module, name);
    if (!r.fn) r.module.reset();
    return r;
}

// Locks for module-wide state. The C++ runtime's mutexes are built on its threads layer, which
// creates a semaphore on first use that a statically initialised mutex never destroys: every
// load and free of a DLL holding one would leave handles behind. These hold no kernel object.
// Both meet BasicLockable, for std::lock_guard.
class SrwLock {
public:
    constexpr SrwLock() = default;
    SrwLock(const SrwLock &) = delete;
    SrwLock &operator=(const SrwLock &) = delete;
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

// The same, taken again by the thread that holds it.
class RecursiveLock {
public:
    RecursiveLock() { InitializeCriticalSection(&section_); }
    ~RecursiveLock() { DeleteCriticalSection(&section_); }
    RecursiveLock(const RecursiveLock &) = delete;
    RecursiveLock &operator=(const RecursiveLock &) = delete;
    void lock() { EnterCriticalSection(&section_); }
    void unlock() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

}  // namespace snvo
