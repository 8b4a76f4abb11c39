/*
 * Implements the per-test sandbox and its helpers. SetUp copies the built modules and the string
 * table into a private plug-in folder, then points the [Scan] section of config.ini at a registry
 * key under HKCU and at a "machine" folder, so the modules work on those instead of the real
 * machine. Registry helpers write below that key. Export loads module DLLs on first use and keeps
 * them until TearDown frees them. Sleeper starts a copy of this test program that stops during
 * static initialisation, before any test runs.
 */
#include "SecurityFixture.h"

#include <wincrypt.h>

#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Win.h"

namespace mod2test {

namespace {

// A copy of this program started with this argument sleeps and nothing else (see below). The
// argument is followed by the name of an event the sleeper signals once it runs its own code, by
// which time the process snapshot lists it.
const wchar_t kSleeperArg[] = L"--mod2-sleeper";

// Runs during static initialisation, so a process started with the sleeper argument never reaches
// the test runner. It skips spaces after the argument to get the event name, signals the event,
// sleeps 120 s and exits. In the test process itself the value is just false.
const bool kIsSleeper = [] {
    if (const wchar_t *arg = wcsstr(GetCommandLineW(), kSleeperArg)) {
        const wchar_t *name = arg + wcslen(kSleeperArg);
        while (*name == L' ') ++name;
        if (HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, name)) {
            SetEvent(ready);
            CloseHandle(ready);
        }
        Sleep(120000);
        ExitProcess(0);
    }
    return false;
}();

}  // namespace

// Prepends the three UTF-8 byte-order-mark bytes.
std::string Utf8File(const std::string &text) { return "\xEF\xBB\xBF" + text; }

std::wstring Wide(const std::string &utf8) { return snvo::Utf8ToWide(utf8); }

// Returns 32 lowercase hex digits, or an empty string if the provider, the hash object or any
// hashing step fails, because hex is only filled after every step succeeds.
std::string SystemMd5(const std::string &bytes) {
    HCRYPTPROV prov = 0;
    HCRYPTHASH hash = 0;
    std::string hex;
    // A verify context needs no key container, and hashing needs none.
    if (!CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return hex;
    if (CryptCreateHash(prov, CALG_MD5, 0, 0, &hash)) {
        if (CryptHashData(hash, reinterpret_cast<const BYTE *>(bytes.data()), static_cast<DWORD>(bytes.size()), 0)) {
            BYTE digest[16];
            DWORD len = sizeof(digest);
            if (CryptGetHashParam(hash, HP_HASHVAL, digest, &len, 0))
                for (DWORD i = 0; i < len; ++i) hex += snvo::FormatA("%02x", digest[i]);
        }
        CryptDestroyHash(hash);
    }
    CryptReleaseContext(prov, 0);
    return hex;
}

// The copy overwrites any earlier file at path. The event name joins the process id and a counter,
// so sleepers in one run or in parallel runs never share an event. The wait accepts only the
// event: if the process exits first, WaitForMultipleObjects returns WAIT_OBJECT_0+1, which counts
// as a failure.
Sleeper::Sleeper(const std::wstring &path, bool copy) : path_(path) {
    snvo::EnsureDirectory(snvo::FolderOf(path));
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (copy && !CopyFileW(self, path.c_str(), FALSE)) {
        ADD_FAILURE() << "cannot copy the test program";
        return;
    }
    // Shared by every Sleeper in the process; the interlocked increment gives each one its own
    // number.
    static LONG started = 0;
    const std::wstring readyName =
        snvo::FormatW(L"snvo-sleeper-ready-%lu-%ld", GetCurrentProcessId(), InterlockedIncrement(&started));
    snvo::UniqueHandle ready(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
    std::wstring cmd = L"\"" + path + L"\" " + kSleeperArg + L" " + readyName;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    if (!CreateProcessW(path.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) {
        ADD_FAILURE() << "cannot start a sleeper (" << GetLastError() << ")";
        // Zeroed so the destructor sees no process and skips the terminate and wait.
        pi_ = {};
        return;
    }
    const HANDLE waits[2] = {ready.get(), pi_.hProcess};
    if (WaitForMultipleObjects(2, waits, FALSE, 30000) != WAIT_OBJECT_0) ADD_FAILURE() << "the sleeper did not come up";
}

// Ends the sleeper if it still runs and waits up to 5 s for it to exit before deleting the file at
// path_, since a running image cannot be deleted.
Sleeper::~Sleeper() {
    if (pi_.hProcess) {
        if (Running()) TerminateProcess(pi_.hProcess, 0);
        WaitForSingleObject(pi_.hProcess, 5000);
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
    }
    DeleteFileW(path_.c_str());
}

// An ASSERT failure here stops the test before its body runs. The counter makes regRoot_ differ
// for every test in a process, and the process id keeps separate runs apart.
void SecurityTest::SetUp() {
    for (const wchar_t *dll :
         {L"SnvoSecurity.dll", L"Fix005004.dll", L"Fix005005.dll", L"Fix005006.dll", L"Fix005007.dll"})
        ASSERT_TRUE(plugin_.CopyFromBuiltPlugin(std::wstring(L"modules\\") + dll)) << "built module missing";
    // The shipped string table: the modules' statuses and progress texts come from it.
    ASSERT_TRUE(plugin_.CopyFromBuiltPlugin(L"common\\config\\Resource.ini")) << "shipped string table missing";
    static LONG counter = 0;
    regRoot_ =
        snvo::FormatW(L"Software\\SnvoTest\\mod2_%lu_%ld", GetCurrentProcessId(), InterlockedIncrement(&counter));
    fileRoot_ = plugin_.Path() + L"machine";
    snvo::EnsureDirectory(fileRoot_);
    SetScan(L"RegistryRoot", regRoot_);
    SetScan(L"FileRoot", fileRoot_);
}

// Frees every DLL that Export loaded, then deletes the whole sandbox key, with all hives written
// below it.
void SecurityTest::TearDown() {
    for (auto &m : modules_) FreeLibrary(m.second);
    modules_.clear();
    RegDeleteTreeW(HKEY_CURRENT_USER, regRoot_.c_str());
}

// Creates the config folder first, because the ini file cannot be written into a folder that does
// not exist.
void SecurityTest::SetScan(const wchar_t *key, const std::wstring &value) {
    std::wstring file = plugin_ / L"common\\config\\check\\config.ini";
    snvo::EnsureDirectory(snvo::FolderOf(file));
    WritePrivateProfileStringW(L"Scan", key, value.c_str(), file.c_str());
}

// A null value deletes the key, so the modules fall back to the real registry and folders.
void SecurityTest::Unsandbox() {
    std::wstring file = plugin_ / L"common\\config\\check\\config.ini";
    WritePrivateProfileStringW(L"Scan", L"RegistryRoot", nullptr, file.c_str());
    WritePrivateProfileStringW(L"Scan", L"FileRoot", nullptr, file.c_str());
}

void SecurityTest::WriteKnowledge(const wchar_t *name, const std::string &bytes) {
    snvo::test::WriteTextFile(plugin_ / (std::wstring(L"common\\config\\check\\") + name), bytes);
}

void SecurityTest::UseShippedKnowledge(const wchar_t *name) {
    ASSERT_TRUE(plugin_.CopyFromBuiltPlugin(std::wstring(L"common\\config\\check\\") + name)) << "shipped file missing";
}

// For example, hive "HKCU" and path "Software\X" give regRoot_\HKCU\Software\X, which lies under
// the real HKCU.
std::wstring SecurityTest::SandboxPath(const wchar_t *hive, const std::wstring &path) const {
    return regRoot_ + L"\\" + hive + L"\\" + path;
}

void SecurityTest::SetString(const wchar_t *hive, const std::wstring &path, const wchar_t *name,
                             const std::wstring &data) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, SandboxPath(hive, path).c_str(), 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &key, nullptr));
    // The size is in bytes and includes the terminating null.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void SecurityTest::SetDword(const wchar_t *hive, const std::wstring &path, const wchar_t *name, DWORD data) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, SandboxPath(hive, path).c_str(), 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &key, nullptr));
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&data), sizeof(data));
    RegCloseKey(key);
}

bool SecurityTest::KeyExists(const wchar_t *hive, const std::wstring &path) const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, SandboxPath(hive, path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool SecurityTest::ValueExists(const wchar_t *hive, const std::wstring &path, const wchar_t *name) const {
    return RegGetValueW(HKEY_CURRENT_USER, SandboxPath(hive, path).c_str(), name, RRF_RT_ANY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

std::wstring SecurityTest::GetString(const wchar_t *hive, const std::wstring &path, const wchar_t *name) const {
    // RegGetValueW takes the buffer size in bytes. A value that is missing, not a string, or
    // longer than the buffer gives "<missing>".
    wchar_t buf[1024] = {};
    DWORD size = sizeof(buf);
    if (RegGetValueW(HKEY_CURRENT_USER, SandboxPath(hive, path).c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) !=
        ERROR_SUCCESS)
        return L"<missing>";
    return buf;
}

FARPROC SecurityTest::Export(const wchar_t *dll, const char *name) {
    // operator[] creates an empty entry on first use. A failed load leaves it null, so a later
    // call tries to load again.
    HMODULE &m = modules_[dll];
    if (!m) m = LoadLibraryW((plugin_ / (std::wstring(L"modules\\") + dll)).c_str());
    return m ? GetProcAddress(m, name) : nullptr;
}

// The id picks the DLL, for example "005004" gives Fix005004.dll. The records are linked in vector
// order, and the vector is not resized afterwards, so the next pointers stay valid. With no names,
// the fix function receives nullptr.
std::vector<int> SecurityTest::Repair(const char *id, const std::vector<std::wstring> &names) {
    std::wstring dll = L"Fix" + Wide(id) + L".dll";
    auto fix = reinterpret_cast<FixItemByNameFn>(Export(dll.c_str(), "FixItemByName"));
    std::vector<int> results;
    if (!fix) {
        ADD_FAILURE() << "FixItemByName of " << id << " missing";
        return results;
    }
    std::vector<SNVO_REPAIR_RECORD> records(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        records[i] = {};
        snvo::CopyField(records[i].name, names[i]);
        records[i].result = -7;  // a module that forgets a record shows up
        records[i].next = i + 1 < names.size() ? &records[i + 1] : nullptr;
    }
    fix(records.empty() ? nullptr : records.data());
    for (const auto &r : records) results.push_back(r.result);
    return results;
}

}  // namespace mod2test
