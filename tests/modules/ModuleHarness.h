// Loads a module DLL from a temporary plug-in folder and calls its exports the way the engine
// does; gives each test a throwaway registry sandbox and file sandbox that the module reads
// instead of the real machine (config.ini [Scan] RegistryRoot / FileRoot).
#pragma once
#include "base/Win.h"
#include "SnvoCheckModule.h"
#include "SnvoRepairModule.h"
#include "TestSupport.h"
#include "base/Encoding.h"
#include "base/Files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace snvo::test {

// HKCU\Software\SnvoTest\<unique>, removed with everything below it.
class TestRegistryRoot {
public:
    // Builds a key name that is unique per process, per fixture within the process, and per tick
    // count, e.g. Software\SnvoTest\m4120_3_98765 for the third fixture of process 4120. Tests
    // running side by side therefore never share a sandbox. The key is created at once so it
    // exists before any value is written.
    TestRegistryRoot() {
        static LONG counter = 0;
        path_ = FormatW(L"Software\\SnvoTest\\m%lu_%ld_%lu", GetCurrentProcessId(), InterlockedIncrement(&counter),
                        GetTickCount());
        HKEY k = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
        if (k) RegCloseKey(k);
    }
    // RegDeleteTreeW clears everything below the sandbox key, and RegDeleteKeyW then removes the
    // key itself if it is still there. Both results are ignored, so a failed clean-up never fails
    // a test.
    ~TestRegistryRoot() {
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
    }
    TestRegistryRoot(const TestRegistryRoot &) = delete;
    TestRegistryRoot &operator=(const TestRegistryRoot &) = delete;
    const std::wstring &Path() const { return path_; }

    // key: "HKLM\..." or "HKCU\..." as the module would see it; stored below the sandbox.
    std::wstring Mirror(const std::wstring &key) const { return path_ + L"\\" + key; }
    void CreateKey(const std::wstring &key) const {
        HKEY k = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, Mirror(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
        if (k) RegCloseKey(k);
    }
    // Every write goes under HKCU at Mirror(key), creating the key path as needed. A failed ASSERT
    // here ends only this helper, not the calling test, so the caller's later checks still run.
    void Set(const std::wstring &key, const wchar_t *name, DWORD type, const void *data, DWORD size) const {
        HKEY k = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, Mirror(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &k, nullptr));
        RegSetValueExW(k, name, 0, type, static_cast<const BYTE *>(data), size);
        RegCloseKey(k);
    }
    void SetString(const std::wstring &key, const wchar_t *name, const std::wstring &value) const {
        // The size counts the terminating null, e.g. abc is stored as 8 bytes.
        Set(key, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    void SetDword(const std::wstring &key, const wchar_t *name, DWORD value) const {
        Set(key, name, REG_DWORD, &value, sizeof(value));
    }
    void SetMulti(const std::wstring &key, const wchar_t *name, const std::vector<std::wstring> &items) const {
        // Builds the REG_MULTI_SZ layout: a null after each item and one more at the end, so {a,
        // b} becomes a\0b\0\0, five characters or 10 bytes. An empty list gives a single null.
        std::wstring all;
        for (const auto &i : items) all += i + L'\0';
        all += L'\0';
        Set(key, name, REG_MULTI_SZ, all.data(), static_cast<DWORD>(all.size() * sizeof(wchar_t)));
    }
    bool KeyExists(const std::wstring &key) const {
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, Mirror(key).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    }
    // Any value type counts, since GetString accepts every type and is given no output.
    bool ValueExists(const std::wstring &key, const wchar_t *name) const { return !!GetString(key, name, nullptr); }
    bool GetString(const std::wstring &key, const wchar_t *name, std::wstring *out) const {
        // The buffer holds 2048 characters, but one character less is passed as its size, so the
        // last one stays zero and the text is always terminated. RRF_NOEXPAND keeps expandable
        // strings as stored. A value too large for the buffer makes the read fail and return
        // false.
        wchar_t buf[2048] = {};
        DWORD size = sizeof(buf) - sizeof(wchar_t);
        DWORD type = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, Mirror(key).c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, buf, &size) !=
            ERROR_SUCCESS)
            return false;
        if (out) *out = buf;
        return true;
    }
    DWORD GetDword(const std::wstring &key, const wchar_t *name) const {
        // v starts at 0xFFFFFFFF, so a read that fails without writing v returns that value rather
        // than zero.
        DWORD v = 0xFFFFFFFF, size = sizeof(v);
        RegGetValueW(HKEY_CURRENT_USER, Mirror(key).c_str(), name, RRF_RT_REG_DWORD, nullptr, &v, &size);
        return v;
    }

private:
    std::wstring path_;
};

// A plug-in folder holding one built module, the shipped Resource.ini (the modules' statuses and
// progress texts come from it; its "Security" text is kSecurity) and a config.ini that points the
// module at the sandboxes.
class ModuleFixture {
public:
    static constexpr const wchar_t *kSecurity = L"安全";

    // Copies the module and Resource.ini into the plug-in folder and writes config.ini before the
    // load. With sandbox false no config.ini is written, and the module reads the real machine.
    // module_ stays null if the load fails, which Loaded() reports.
    explicit ModuleFixture(const wchar_t *dll, bool sandbox = true) {
        plugin_.CopyFromBuiltPlugin(std::wstring(L"modules\\") + dll);
        plugin_.CopyFromBuiltPlugin(L"common\\config\\Resource.ini");
        // files_ is the temporary folder's path without its last character. Files() adds one
        // backslash back, so Files() alone gives files_ plus a backslash, the prefix the junk
        // tests strip from reported paths.
        files_ = filesDir_.Path().substr(0, filesDir_.Path().size() - 1);
        if (sandbox)
            WriteUtf16File(plugin_ / L"common\\config\\check\\config.ini",
                           L"[Scan]\r\nRegistryRoot=" + registry_.Path() + L"\r\nFileRoot=" + files_ + L"\r\n");
        module_ = LoadLibraryW((plugin_ / (std::wstring(L"modules\\") + dll)).c_str());
    }
    // The body frees every loaded DLL first. The members are destroyed afterwards in reverse
    // order: the registry sandbox, then the file sandbox, then the plug-in folder, all once no
    // module from the folder is loaded.
    ~ModuleFixture() {
        for (HMODULE extra : extras_) FreeLibrary(extra);
        if (module_) FreeLibrary(module_);
    }
    ModuleFixture(const ModuleFixture &) = delete;
    ModuleFixture &operator=(const ModuleFixture &) = delete;

    bool Loaded() const { return module_ != nullptr; }
    const TempPluginFolder &Plugin() const { return plugin_; }
    const TestRegistryRoot &Registry() const { return registry_; }
    // The file sandbox, outside the plug-in folder; known folders are its subfolders ("Temp",
    // "Recent", ...).
    std::wstring Files(const std::wstring &rel = L"") const { return files_ + L"\\" + rel; }

    // Runs a repair module of the same plug-in folder on one record per name; the result codes.
    std::vector<int> Fix(const wchar_t *dll, const std::vector<std::wstring> &names) {
        std::wstring rel = std::wstring(L"modules\\") + dll;
        // The repair module is copied on first use only. Each call loads it again, and each handle
        // stays in extras_ until the destructor frees it.
        if (!FileExists(plugin_ / rel)) plugin_.CopyFromBuiltPlugin(rel);
        HMODULE fix = LoadLibraryW((plugin_ / rel).c_str());
        EXPECT_NE(nullptr, fix) << "cannot load the repair module";
        if (!fix) return {};
        extras_.push_back(fix);
        auto fn = snvo::GetProc<FixItemByNameFn>(fix, "FixItemByName");
        EXPECT_NE(nullptr, fn);
        if (!fn) return {};
        // The records form a chain through next pointers into the vector's storage, so the vector
        // must not grow afterwards. Each name is copied with a bound of 260 characters.
        std::vector<SNVO_REPAIR_RECORD> records(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            records[i] = SNVO_REPAIR_RECORD{};
            CopyBounded(records[i].name, 260, names[i].c_str());
            records[i].result = -7;  // the module must overwrite it
            records[i].next = i + 1 < names.size() ? &records[i + 1] : nullptr;
        }
        // An empty name list passes a null head. The results come back in the order the names were
        // given.
        fn(records.empty() ? nullptr : records.data());
        std::vector<int> results;
        for (const auto &r : records) results.push_back(r.result);
        return results;
    }

    template <typename Fn>
    Fn Proc(const char *name) const {
        return snvo::GetProc<Fn>(module_, name);
    }

    // Calls Check<id> and keeps the result until Release<id> runs (in the destructor).
    template <typename T>
    class Result {
    public:
        // count and rc are the module's own outputs, kept apart from the chain, because a count
        // can differ from the number of records.
        Result(SnvoReleaseFn release, void *head, int count, int rc)
            : release_(release), head_(head), count_(count), rc_(rc) {}
        ~Result() {
            // Releases only when both the release export and a head exist, so a check that
            // returned no records never reaches Release.
            if (release_ && head_) release_(head_);
        }
        Result(const Result &) = delete;
        // The moved-from Result keeps release_ but loses head_, so only one of the two ever
        // releases the chain.
        Result(Result &&o) noexcept : release_(o.release_), head_(o.head_), count_(o.count_), rc_(o.rc_) {
            o.head_ = nullptr;
        }
        T *Head() const { return static_cast<T *>(head_); }
        int Count() const { return count_; }
        int Rc() const { return rc_; }
        // Follows next from the head; the pointers stay valid only while this Result lives.
        std::vector<T *> Records() const {
            std::vector<T *> all;
            for (T *r = Head(); r; r = r->next) all.push_back(r);
            return all;
        }

    private:
        SnvoReleaseFn release_;
        void *head_;
        int count_;
        int rc_;
    };

    template <typename T>
    Result<T> Check(const std::string &id, int param = 0, SnvoProgressFn progress = nullptr) const {
        auto check = Proc<SnvoCheckFn>(("Check" + id).c_str());
        auto release = Proc<SnvoReleaseFn>(("Release" + id).c_str());
        EXPECT_TRUE(check && release) << "exports for " << id;
        void *head = nullptr;
        int count = 0;
        int rc = check ? check(&head, progress, &count, param) : -100;
        return Result<T>(release, head, count, rc);
    }

private:
    TempPluginFolder plugin_;
    TempDir filesDir_;
    TestRegistryRoot registry_;
    std::wstring files_;
    HMODULE module_ = nullptr;
    std::vector<HMODULE> extras_;
};

// True when the field holds a terminator within its width.
template <size_t N>
bool Terminated(const wchar_t (&field)[N]) {
    // Looks at exactly N characters, so a field filled to its full width without a null counts as
    // unterminated.
    return wmemchr(field, L'\0', N) != nullptr;
}
template <size_t N>
std::wstring Text(const wchar_t (&field)[N]) {
    return FieldText(field, N);
}

// The file holds size bytes of 'x', so reported sizes can be compared with the exact byte count.
inline void WriteFileOfSize(const std::wstring &path, size_t size) { WriteTextFile(path, std::string(size, 'x')); }

}  // namespace snvo::test
