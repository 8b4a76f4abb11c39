// Scoped owners for Win32 handles: a resource is released because its owner goes out of scope.
#pragma once
#include <windows.h>

#include <memory>
#include <utility>

namespace snvo {

// A null key is skipped, so an empty owner closes nothing.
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

// A kernel handle; INVALID_HANDLE_VALUE counts as empty.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;
    // The moved-from owner is left holding null, so its destructor closes nothing.
    UniqueHandle(UniqueHandle &&o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    UniqueHandle &operator=(UniqueHandle &&o) noexcept {
        // reset closes the handle held now before it takes the other owner's handle.
        if (this != &o) reset(std::exchange(o.h_, nullptr));
        return *this;
    }
    HANDLE get() const { return h_; }
    // Both null and INVALID_HANDLE_VALUE count as empty because Win32 calls report failure with
    // one or the other; reset closes neither.
    explicit operator bool() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
    // The caller now owns the handle, and this owner will not close it.
    HANDLE release() { return std::exchange(h_, nullptr); }
    void reset(HANDLE h = nullptr) {
        if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

class UniqueFindHandle {
public:
    explicit UniqueFindHandle(HANDLE h) : h_(h) {}
    // Only INVALID_HANDLE_VALUE, the failure value of the find calls, counts as empty here.
    ~UniqueFindHandle() {
        if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
    }
    UniqueFindHandle(const UniqueFindHandle &) = delete;
    UniqueFindHandle &operator=(const UniqueFindHandle &) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// Loads a library and resolves a function of the given type; both null when either fails.
template <typename Fn> struct LoadedFunction {
    UniqueModule module;
    Fn fn = nullptr;
};
template <typename Fn> LoadedFunction<Fn> LoadFunction(const wchar_t *library, const char *name) {
    LoadedFunction<Fn> r;
    r.module.reset(LoadLibraryW(library));
    if (r.module) {
        // The cast goes through void * to turn the looked-up address into the function-pointer
        // type.
        r.fn = reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(r.module.get(), name)));
        // When the function is missing, the library is freed at once, so fn and module are null
        // together; fn stays callable only while the returned object lives.
        if (!r.fn) r.module.reset();
    }
    return r;
}

}  // namespace snvo
