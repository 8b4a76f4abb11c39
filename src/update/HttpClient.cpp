#include "update/HttpClient.h"

#include "base/Log.h"
#include "base/Encoding.h"
#include "base/Files.h"

#include <wininet.h>

#include <memory>
#include <vector>

namespace snvo {

namespace {

struct InternetCloser {
    void operator()(HINTERNET h) const {
        if (h) InternetCloseHandle(h);
    }
};
using UniqueInternet = std::unique_ptr<void, InternetCloser>;

constexpr DWORD_PTR kContext = 1;
// Each read is a trip through the network stack: 10,240-byte blocks downloaded a 64 MiB file at
// 0.36x the speed of curl under Wine, 64 KiB blocks at 1.2x (snvo_bench Download64MiB). Still a
// fixed buffer; a file is never held whole.
constexpr DWORD kBlockBytes = 65536;
const wchar_t kDownloadAgent[] = L"xxxZel Mgr Corexxx 30";
// A session opened without an agent of its own goes by the application's name.
const wchar_t kSessionAgent[] = L"SnvoMain";

// The text WinINet gives for one of its error codes, at most 1022 characters.
std::wstring InternetErrorMessage(DWORD code) {
    wchar_t text[1024] = {};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleW(L"wininet.dll"), code, 0, text, 1023, nullptr);
    if (n == 0)
        n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 1023,
                           nullptr);
    std::wstring message(text, n);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
    if (message.empty()) message = FormatW(L"Internet error %lu", code);
    if (message.size() > 1022) message.resize(1022);
    return message;
}

bool IsInternetError(DWORD code) { return code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST; }

// Failure of a step that raises in the session classes: WinINet's own codes carry their message.
int PostFailure(const wchar_t *step, std::wstring &response) {
    DWORD code = GetLastError();
    if (IsInternetError(code)) {
        response = InternetErrorMessage(code);
        WriteLogF(L"Update post: %s failed: %lu %s", step, code, response.c_str());
        return static_cast<int>(code);
    }
    WriteLogF(L"Update post: %s failed (%lu).", step, code);
    return kPostNotSent;
}

bool QueryStatus(HINTERNET request, DWORD &status) {
    DWORD size = sizeof(status);
    return HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) != 0;
}

}  // namespace

PostTarget SplitPostUrl(const std::wstring &url) {
    std::wstring rest = url;
    if (rest.find(L"http") != std::wstring::npos) rest.erase(0, std::min<size_t>(7, rest.size()));
    PostTarget t;
    size_t slash = rest.find(L'/');
    if (slash == std::wstring::npos) {
        t.server = rest;
    } else {
        t.server = rest.substr(0, slash);
        t.object = rest.substr(slash + 1);
    }
    return t;
}

int HttpPost(const std::wstring &url, const std::wstring &body, std::wstring &response) {
    PostTarget target = SplitPostUrl(url);
    UniqueInternet session(InternetOpenW(kSessionAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) return PostFailure(L"opening the session", response);
    UniqueInternet connection(InternetConnectW(session.get(), target.server.c_str(), INTERNET_DEFAULT_HTTP_PORT,
                                               nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, kContext));
    if (!connection) return PostFailure(L"connecting", response);
    UniqueInternet request(HttpOpenRequestW(connection.get(), L"POST", target.object.c_str(), nullptr, nullptr, nullptr,
                                            INTERNET_FLAG_EXISTING_CONNECT, kContext));
    if (!request) return PostFailure(L"opening the request", response);
    const wchar_t *headers[] = {L"Content-Type: application/x-www-form-urlencoded", L"Accept:   */*",
                                L"Connection: close"};
    for (const wchar_t *h : headers)
        HttpAddRequestHeadersW(request.get(), h, static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW);

    // The byte count of the ANSI form, so a body with double-byte characters is sent whole.
    std::string data = WideToAnsi(body);
    if (!HttpSendRequestW(request.get(), nullptr, 0, data.empty() ? nullptr : data.data(),
                          static_cast<DWORD>(data.size())))
        return PostFailure(L"sending", response);

    DWORD status = 0;
    if (!QueryStatus(request.get(), status)) {
        WriteLogF(L"Update post: no status code (%lu).", GetLastError());
        return kPostNoStatus;
    }
    if (status != HTTP_STATUS_OK) return static_cast<int>(status);

    // The answer is collected as bytes and converted once: a double-byte character converted one
    // byte at a time would come out as two wrong characters.
    std::string bytes;
    std::vector<char> block(kBlockBytes);
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(request.get(), block.data(), kBlockBytes, &got)) {
            DWORD code = GetLastError();
            response = InternetErrorMessage(code);
            WriteLogF(L"Update post: reading the answer failed: %lu %s", code, response.c_str());
            return IsInternetError(code) ? static_cast<int>(code) : kPostNotSent;
        }
        if (got == 0) break;
        bytes.append(block.data(), got);
    }
    response = AnsiToWide(bytes);
    return kPostOk;
}

unsigned HttpDownload(const std::wstring &url, const std::wstring &localPath) {
    const std::wstring partial = localPath + L".part";
    if (url.compare(0, 7, L"file://") == 0) {
        std::wstring source = url.substr(7);
        SetFileAttributesW(partial.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!CopyFileW(source.c_str(), partial.c_str(), FALSE)) {
            WriteLogF(L"Download: copy of %s failed (%lu).", source.c_str(), GetLastError());
            return kDownloadNoSession;
        }
        SetFileAttributesW(localPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!ReplaceFileAtomically(partial, localPath)) {
            ForceDeleteFile(partial);
            return kDownloadNoSession;
        }
        return kDownloadOk;
    }

    UniqueInternet session(InternetOpenW(kDownloadAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) {
        WriteLogF(L"Download: no Internet session (%lu).", GetLastError());
        return kDownloadNoSession;
    }
    UniqueInternet file(
        InternetOpenUrlW(session.get(), url.c_str(), L"Accept: */*\r\n\r\n", static_cast<DWORD>(-1),
                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE, 0));
    if (!file) {
        WriteLogF(L"Download: cannot open %s (%lu).", url.c_str(), GetLastError());
        return kDownloadNoUrl;
    }
    DWORD status = 0;
    if (!QueryStatus(file.get(), status) || status != HTTP_STATUS_OK) {
        WriteLogF(L"Download: %s answered status %lu.", url.c_str(), status);
        return kDownloadBadStatus;
    }

    HANDLE out = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        WriteLogF(L"Download: cannot create %s (%lu).", partial.c_str(), GetLastError());
        return kDownloadNoFile;
    }
    std::vector<char> block(kBlockBytes);
    unsigned result = kDownloadOk;
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(file.get(), block.data(), kBlockBytes, &got)) {
            WriteLogF(L"Download: reading %s failed (%lu).", url.c_str(), GetLastError());
            result = kDownloadReadFailed;
            break;
        }
        if (got == 0) break;
        DWORD written = 0;
        if (!WriteFile(out, block.data(), got, &written, nullptr) || written != got) {
            WriteLogF(L"Download: writing %s failed (%lu).", partial.c_str(), GetLastError());
            result = kDownloadNoFile;
            break;
        }
    }
    if (!CloseHandle(out) && result == kDownloadOk) result = kDownloadNoFile;
    if (result == kDownloadOk) {
        SetFileAttributesW(localPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!ReplaceFileAtomically(partial, localPath)) {
            WriteLogF(L"Download: cannot put %s in place (%lu).", localPath.c_str(), GetLastError());
            result = kDownloadNoFile;
        }
    }
    if (result != kDownloadOk) ForceDeleteFile(partial);
    return result;
}

}  // namespace snvo
