// The local update server (tools/updateserver) driven from a test: started on a loopback address,
// port 80, reconfigured between cases through its control address, stopped at the end.
#pragma once
#include <windows.h>

#include <map>
#include <string>

namespace snvo::test {

// The Linux path Wine maps a Windows path to.
std::string UnixPathOf(const std::wstring &windowsPath);
// Starts a Linux program; Wine hands back no handle to wait on.
bool LaunchUnix(const std::wstring &program, const std::wstring &commandLine);
// Makes a throwaway RSA key pair with the openssl command: folder\<name>.pem (private) and
// folder\<name>.pub (public, PEM "PUBLIC KEY"). Waits for both, at most 60 s.
bool MakeKeyPair(const std::wstring &folder, const std::wstring &name, int bits = 2048);

class LocalUpdateServer {
public:
    explicit LocalUpdateServer(const std::wstring &address = L"127.0.0.2");
    ~LocalUpdateServer();
    LocalUpdateServer(const LocalUpdateServer &) = delete;
    LocalUpdateServer &operator=(const LocalUpdateServer &) = delete;

    bool Start();
    void Stop();
    // Sets control fields (root, delay, check_status, response_file, password, sign_key, tamper,
    // endless, stall, flood, reset) and returns the number of version requests since the last
    // reset, -1 when refused; lastBody receives the last one. withToken false leaves the control
    // token out.
    int Control(const std::map<std::string, std::string> &fields, std::wstring *lastBody = nullptr,
                bool withToken = true);
    // Points the server at a folder, signs with signKey (a private key file; empty: no signatures)
    // and clears everything else.
    int Reset(const std::wstring &root, const std::string &password = "", const std::wstring &signKey = L"");

    const std::wstring &Address() const { return address_; }
    std::wstring CheckUrl() const { return L"http://" + address_ + L"/check"; }
    std::wstring DownloadServer() const { return L"http://" + address_ + L"/files"; }

private:
    std::wstring address_;
    std::wstring stateDir_;
    std::string token_;
    bool started_ = false;
};

}  // namespace snvo::test
