/*
 * Drives a Python update server and the openssl command from a test running under Wine. Windows
 * paths become Linux paths through a Wine export found at run time, and Linux programs are started
 * with CreateProcessW. No usable process handle comes back, so each launch is followed by polling
 * for a file the child writes when it is done: a .done file for keys, a ready file for the server.
 * LocalUpdateServer keeps one state folder per address for its pid, ready and log files. It
 * reconfigures the running script by posting form fields plus a random token to /_control, and it
 * stops the script from the destructor only if Start succeeded.
 */
#include "base/Win.h"
#include "LocalUpdateServer.h"

#include "TestSupport.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "update/HttpClient.h"

#include <bcrypt.h>

namespace snvo::test {

std::string UnixPathOf(const std::wstring &windowsPath) {
    typedef char *(__cdecl * UnixNameFn)(const wchar_t *);
    // The export is looked up at run time; where it is absent fn is null and every caller gets an
    // empty path.
    auto fn = snvo::GetProc<UnixNameFn>(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (!fn) return {};
    char *unix = fn(windowsPath.c_str());
    if (!unix) return {};
    std::string out = unix;
    // The buffer comes from the process heap, so it is released with HeapFree once it has been
    // copied into out.
    HeapFree(GetProcessHeap(), 0, unix);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

bool LaunchUnix(const std::wstring &program, const std::wstring &commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::wstring cmd = commandLine;
    // cmd is a copy because CreateProcessW may write into the command-line buffer it is given.
    if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    // The handles of a Linux process are placeholders; closing them is all there is to do.
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    return true;
}

namespace {

std::wstring Quote(const std::string &unixPath);

}  // namespace

bool MakeKeyPair(const std::wstring &folder, const std::wstring &name, int bits) {
    const std::wstring priv = folder + name + L".pem", pub = folder + name + L".pub", done = folder + name + L".done";
    std::string p = UnixPathOf(priv), q = UnixPathOf(pub), d = UnixPathOf(done);
    // Each step runs only if the one before succeeded, so the .done file appears only after both
    // key files were written; paths are single-quoted for the shell.
    std::string script = FormatA(
        "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:%d -out '%s' 2>/dev/null && "
        "openssl pkey -in '%s' -pubout -out '%s' 2>/dev/null && touch '%s'",
        bits, p.c_str(), p.c_str(), q.c_str(), d.c_str());
    if (!LaunchUnix(L"/bin/sh", L"/bin/sh -c \"" + AnsiToWide(script) + L"\"")) return false;
    // 1200 polls of 50 ms give the 60 s limit; LaunchUnix returns at once, so the .done file is
    // the only sign of completion.
    for (int i = 0; i < 1200; ++i) {
        if (FileExists(done)) return true;
        Sleep(50);
    }
    return false;
}

namespace {

std::wstring Quote(const std::string &unixPath) { return L"\"" + AnsiToWide(unixPath) + L"\""; }

// Percent-encodes every byte except letters, digits and / . - _; for example "a b" becomes
// "a%20b".
std::string FormEscape(const std::string &v) {
    std::string out;
    for (unsigned char c : v) {
        if (isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_')
            out += static_cast<char>(c);
        else
            out += FormatA("%%%02X", c);
    }
    return out;
}

// The repository: named by the test environment, else three levels above tests\bin of the build.
std::string ServerScript() {
    std::wstring source = SourceFolder();
    if (source.empty()) source = TestBinFolder() + L"..\\..\\..\\";
    wchar_t full[MAX_PATH] = {};
    GetFullPathNameW((source + L"tools\\updateserver\\updateserver.py").c_str(), MAX_PATH, full, nullptr);
    return UnixPathOf(full);
}

// A fixed folder per address so a server left over by a crashed run is found and replaced.
std::wstring StateFolder(const std::wstring &address) {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    std::wstring dir = std::wstring(base) + L"snvo-updateserver-" + address + L"\\";
    EnsureDirectory(dir);
    return dir;
}

}  // namespace

LocalUpdateServer::LocalUpdateServer(const std::wstring &address) : address_(address), stateDir_(StateFolder(address)) {
    unsigned char random[16] = {};
    // 16 random bytes become a 32-character lower-case hex token, and Control sends it with every
    // request; TheControlAddressWantsItsToken shows that controls sent without it are refused.
    BCryptGenRandom(nullptr, random, sizeof(random), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    for (unsigned char b : random) token_ += FormatA("%02x", b);
}

LocalUpdateServer::~LocalUpdateServer() { Stop(); }

bool LocalUpdateServer::Start() {
    std::wstring ready = stateDir_ + L"ready";
    // A ready file left by an earlier run would otherwise end the wait below at once.
    DeleteFileW(ready.c_str());
    std::string script = ServerScript();
    // The pid file named here is the same one Stop later hands to the script's --stop mode.
    std::wstring cmd = L"/usr/bin/python3 " + Quote(script) + L" --address " + address_ + L" --port 80" +
                       L" --pidfile " + Quote(UnixPathOf(stateDir_ + L"pid")) + L" --ready-file " +
                       Quote(UnixPathOf(ready)) + L" --log " + Quote(UnixPathOf(stateDir_ + L"server.log")) +
                       L" --idle-exit 600 --control-token " + AnsiToWide(token_);
    if (!LaunchUnix(L"/usr/bin/python3", cmd)) return false;
    // 200 polls of 50 ms allow up to 10 s; on time-out started_ stays false, so Stop and the
    // destructor do nothing.
    for (int i = 0; i < 200; ++i) {
        if (FileExists(ready)) {
            started_ = true;
            return true;
        }
        Sleep(50);
    }
    return false;
}

void LocalUpdateServer::Stop() {
    // Clearing started_ first turns a second Stop, such as the destructor's after an explicit
    // call, into a no-op.
    if (!started_) return;
    started_ = false;
    std::string script = ServerScript();
    // The script stops the server it finds through the pid file; the outcome is not awaited.
    LaunchUnix(L"/usr/bin/python3",
               L"/usr/bin/python3 " + Quote(script) + L" --stop --pidfile " + Quote(UnixPathOf(stateDir_ + L"pid")));
}

int LocalUpdateServer::Control(const std::map<std::string, std::string> &fields, std::wstring *lastBody,
                               bool withToken) {
    // The token goes first and fields follow in map order, with values form-escaped; for example
    // {delay: 1.5} gives token=<hex>&delay=1.5.
    std::string body = withToken ? "token=" + token_ : std::string();
    for (const auto &kv : fields) {
        if (!body.empty()) body += '&';
        body += kv.first + "=" + FormEscape(kv.second);
    }
    std::wstring answer;
    // Any transport or status failure maps to -1.
    if (HttpPost(L"http://" + address_ + L"/_control", AnsiToWide(body), answer) != kPostOk) return -1;
    size_t r = answer.find(L"requests=");
    size_t l = answer.find(L"\nlast=");
    // Both markers must be present; an answer without them is treated as a refusal.
    if (r == std::wstring::npos || l == std::wstring::npos) return -1;
    // lastBody receives everything after the 6-character "\nlast=" marker, with trailing line
    // breaks removed.
    if (lastBody) {
        *lastBody = answer.substr(l + 6);
        while (!lastBody->empty() && (lastBody->back() == L'\n' || lastBody->back() == L'\r')) lastBody->pop_back();
    }
    // The count is read from the digits after the 9-character "requests="; _wtoi stops at the
    // first non-digit.
    return _wtoi(answer.c_str() + r + 9);
}

int LocalUpdateServer::Reset(const std::wstring &root, const std::string &password, const std::wstring &signKey) {
    // Every field is sent explicitly so the reset clears whatever the previous case changed; an
    // empty signKey sends an empty sign_key.
    return Control({{"root", UnixPathOf(root)},
                    {"sign_key", signKey.empty() ? std::string() : UnixPathOf(signKey)},
                    {"delay", "0"},
                    {"check_status", "200"},
                    {"response_file", ""},
                    {"password", password},
                    {"reset", "1"}});
}

}  // namespace snvo::test
