// A plug-in folder of its own for every test, holding copies of the security modules, a UI string
// table, a config.ini whose [Scan] section sandboxes the registry (a throwaway key below
// HKCU\Software\SnvoTest) and the machine's folders (a "machine" folder in the plug-in folder),
// and the knowledge files each test writes.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include "SnvoCheckModule.h"
#include "SnvoRepairModule.h"
#include "TestSupport.h"

#include <map>
#include <string>
#include <vector>

namespace mod2test {

// UTF-8 text with a byte-order mark, as the knowledge files are stored.
std::string Utf8File(const std::string &text);
// MD5 by the system's crypto provider: an implementation independent of the module's.
std::string SystemMd5(const std::string &bytes);
std::wstring Wide(const std::string &utf8);

// A copy of this test program, started so that it only sleeps; ended when the object dies.
class Sleeper {
public:
    // copy false: start the program already at path once more.
    explicit Sleeper(const std::wstring &path, bool copy = true);
    ~Sleeper();
    Sleeper(const Sleeper &) = delete;
    Sleeper &operator=(const Sleeper &) = delete;
    DWORD Pid() const { return pi_.dwProcessId; }
    bool Running() const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
    bool WaitEnded(DWORD ms) const { return WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0; }
    const std::wstring &Path() const { return path_; }

private:
    std::wstring path_;
    PROCESS_INFORMATION pi_ = {};
};

class SecurityTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // "<plug-in>\machine\<rel>": the sandboxed machine's folders (Temp, System, ProgramFiles ...).
    std::wstring Machine(const std::wstring &rel) const { return fileRoot_ + L"\\" + rel; }
    const std::wstring &Plugin() const { return plugin_.Path(); }
    void SetScan(const wchar_t *key, const std::wstring &value);
    void Unsandbox();  // the real machine, for tests of what Wine offers

    void WriteKnowledge(const wchar_t *name, const std::string &bytes);
    void UseShippedKnowledge(const wchar_t *name);

    // Sandboxed registry: hive is "HKLM", "HKCU" or "HKCR".
    std::wstring SandboxPath(const wchar_t *hive, const std::wstring &path) const;
    void SetString(const wchar_t *hive, const std::wstring &path, const wchar_t *name, const std::wstring &data);
    void SetDword(const wchar_t *hive, const std::wstring &path, const wchar_t *name, DWORD data);
    bool KeyExists(const wchar_t *hive, const std::wstring &path) const;
    bool ValueExists(const wchar_t *hive, const std::wstring &path, const wchar_t *name) const;
    std::wstring GetString(const wchar_t *hive, const std::wstring &path, const wchar_t *name) const;

    FARPROC Export(const wchar_t *dll, const char *name);

    // Calls Check<id> of SnvoSecurity.dll, copies the records and releases them.
    template <typename R>
    std::vector<R> Check(const char *id, int *rc = nullptr, int *count = nullptr, SnvoProgressFn progress = nullptr) {
        auto check = reinterpret_cast<SnvoCheckFn>(Export(L"SnvoSecurity.dll", (std::string("Check") + id).c_str()));
        auto release =
            reinterpret_cast<SnvoReleaseFn>(Export(L"SnvoSecurity.dll", (std::string("Release") + id).c_str()));
        std::vector<R> out;
        if (!check || !release) {
            ADD_FAILURE() << "exports of " << id << " missing";
            return out;
        }
        void *result = nullptr;
        int n = -1;
        int r = check(&result, progress, &n, 0);
        for (R *p = static_cast<R *>(result); p; p = p->next) {
            out.push_back(*p);
            out.back().next = nullptr;
        }
        release(result);
        if (rc) *rc = r;
        if (count) *count = n;
        return out;
    }

    // Calls FixItemByName of Fix<id>.dll with one record per name; the result codes in order.
    std::vector<int> Repair(const char *id, const std::vector<std::wstring> &names);

    snvo::test::TempPluginFolder plugin_;
    std::wstring fileRoot_;
    std::wstring regRoot_;  // below HKCU
    std::map<std::wstring, HMODULE> modules_;
};

// A record's text field as a string, never past its width.
template <size_t N>
std::wstring Text(const wchar_t (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n]) ++n;
    return std::wstring(field, n);
}

}  // namespace mod2test
