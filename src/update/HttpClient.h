// The two blocking transfers of the library update: posting a form body and reading the answer
// as text, and downloading a URL into a local file. Neither keeps state between calls.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace snvo {

// What one transfer may take. A zero byte cap means none.
struct TransferLimits {
    uint64_t maxBytes = 0;
    DWORD stallMs = 30000;    // no byte for this long ends the transfer
    DWORD totalMs = 600000;   // the whole transfer
    HANDLE cancel = nullptr;  // set: the transfer ends at its next block
};

// Results of HttpPost besides the server's own status code (100 to 599) and WinINet's error
// codes (12000 and up, the response text then holds the error's message).
constexpr int kPostOk = 1;
constexpr int kPostNotSent = -20;
constexpr int kPostNoStatus = -21;
constexpr int kPostTooLarge = -22;
constexpr int kPostTimedOut = -23;
constexpr int kPostCancelled = -24;

// Results of HttpDownload.
enum DownloadResult : unsigned {
    kDownloadOk = 0,
    kDownloadNoSession = 1,  // for a "file://" URL: the copy failed
    kDownloadNoUrl = 2,
    kDownloadBadStatus = 3,
    kDownloadNoFile = 4,
    kDownloadReadFailed = 5,
    kDownloadTooLarge = 6,
    kDownloadTimedOut = 7,
    kDownloadCancelled = 8,
};

struct PostTarget {
    std::wstring server;
    std::wstring object;
};
// The post URL's server and object path: an "http" anywhere means the first seven characters are
// the scheme; the server runs to the first "/", the object is the rest after it. No port: 80.
PostTarget SplitPostUrl(const std::wstring &url);

// Posts body to url. 1 with the whole answer in response on status 200; otherwise response is
// left alone, except for a WinINet failure, which puts its message there. An answer past the
// byte cap, the stall or the deadline, or a cancelled one, is dropped whole.
int HttpPost(const std::wstring &url, const std::wstring &body, std::wstring &response,
             const TransferLimits &limits = TransferLimits{});

// Downloads url into localPath. The data goes to a temporary file beside it first, so a failed
// or refused download never leaves a partial file or spoils the one already there.
unsigned HttpDownload(const std::wstring &url, const std::wstring &localPath,
                      const TransferLimits &limits = TransferLimits{});

}  // namespace snvo
