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

class LocalUpdateServer {
public:
    explicit LocalUpdateServer(const std::wstring &address = L"127.0.0.2");
    ~LocalUpdateServer();
    LocalUpdateServer(const LocalUpdateServer &) = delete;
    LocalUpdateServer &operator=(const LocalUpdateServer &) = delete;

    bool Start();
    void Stop();
    // Sets control fields (root, delay, check_status, response_file, password, reset) and returns
    // the number of version requests since the last reset; lastBody receives the last one.
    int Control(const std::map<std::string, std::string> &fields, std::wstring *lastBody = nullptr);
    // Points the server at a folder and clears everything else.
    int Reset(const std::wstring &root, const std::string &password = "");

    const std::wstring &Address() const { return address_; }
    std::wstring CheckUrl() const { return L"http://" + address_ + L"/check"; }
    std::wstring DownloadServer() const { return L"http://" + address_ + L"/files"; }

private:
    std::wstring address_;
    std::wstring stateDir_;
    bool started_ = false;
};

}  // namespace snvo::test
