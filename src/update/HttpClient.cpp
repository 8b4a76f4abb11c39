#include "update/HttpClient.h"

#include "base/Log.h"
#include "base/Encoding.h"
#include "base/Files.h"

#include <wininet.h>

#include <memory>
#include <vector>

namespace snvo {

namespace {

// Closes a WinINet handle when its UniqueInternet owner goes. Since locals end in reverse order, a
// request is closed before its connection, and the connection before its session.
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
    // Looks the code up first in wininet.dll's own message table, where its 12000-range texts
    // live, and falls back to the system table. The buffer is passed as 1023 characters so the
    // text always ends in a zero.
    wchar_t text[1024] = {};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleW(L"wininet.dll"), code, 0, text, 1023, nullptr);
    if (n == 0)
        n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 1023,
                           nullptr);
    // FormatMessageW returns the character count, or 0 on failure, so the string takes exactly
    // what was written; trailing line breaks are then trimmed.
    std::wstring message(text, n);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
    // An unknown code still yields a readable line, with the number in it.
    if (message.empty()) message = FormatW(L"Internet error %lu", code);
    if (message.size() > 1022) message.resize(1022);
    return message;
}

// WinINet's codes run from INTERNET_ERROR_BASE (12000) to INTERNET_ERROR_LAST; anything else is a
// plain system error.
bool IsInternetError(DWORD code) { return code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST; }

// Failure of a step that raises in the session classes: WinINet's own codes carry their message.
int PostFailure(const wchar_t *step, std::wstring &response) {
    // Read first, before any logging call can overwrite the thread's last error.
    DWORD code = GetLastError();
    if (IsInternetError(code)) {
        response = InternetErrorMessage(code);
        WriteLogF(L"Update post: %s failed: %lu %s", step, code, response.c_str());
        // The WinINet code itself is the result, matching the header's 12000-and-up range. Any
        // other failure collapses into kPostNotSent and leaves response alone.
        return static_cast<int>(code);
    }
    WriteLogF(L"Update post: %s failed (%lu).", step, code);
    return kPostNotSent;
}

// WinINet's own time-outs bound each blocking step, so a server that stops sending ends the
// read within the stall time and the loop gets to look at the deadline and the cancel event.
void ApplyTimeouts(HINTERNET h, const TransferLimits &limits) {
    // A local copy, since InternetSetOptionW takes a pointer to the value. The same stall time
    // bounds connecting, sending and each receive.
    DWORD ms = limits.stallMs;
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                         INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT})
        InternetSetOptionW(h, option, &ms, sizeof(ms));
}

// Why a running transfer must end before its next block, or 0 to go on.
enum class StopReason { None, Cancelled, TimedOut };
StopReason ShouldStop(const TransferLimits &limits, DWORD started) {
    if (limits.cancel && WaitForSingleObject(limits.cancel, 0) == WAIT_OBJECT_0) return StopReason::Cancelled;
    // Unsigned subtraction keeps the elapsed time right across the tick counter's wrap: a start of
    // 0xFFFFFF00 and a now of 0x100 give 0x200 ms.
    if (GetTickCount() - started > limits.totalMs) return StopReason::TimedOut;
    return StopReason::None;
}

// The length the server announces, when it announces one.
bool AnnouncedLength(HINTERNET request, uint64_t &length) {
    wchar_t text[32] = {};
    // The size is in bytes and leaves room for the terminator: 64 bytes minus 2 gives 31
    // characters of header.
    DWORD size = sizeof(text) - sizeof(wchar_t);
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) return false;
    // Digits are read in base 10. A header that starts with none gives 0, which no cap ever
    // refuses.
    length = _wcstoui64(text, nullptr, 10);
    return true;
}

// A zero cap turns the check off. With a cap of 1000, 1000 bytes pass and 1001 do not.
bool OverCap(const TransferLimits &limits, uint64_t bytes) { return limits.maxBytes && bytes > limits.maxBytes; }

bool QueryStatus(HINTERNET request, DWORD &status) {
    DWORD size = sizeof(status);
    // The number flag makes WinINet write the status as a DWORD rather than as text.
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

// Times the whole post from its first step, so connecting and sending count against totalMs as
// well as reading.
int HttpPost(const std::wstring &url, const std::wstring &body, std::wstring &response, const TransferLimits &limits) {
    const DWORD started = GetTickCount();
    PostTarget target = SplitPostUrl(url);
    // INTERNET_OPEN_TYPE_PRECONFIG takes the system's proxy settings.
    UniqueInternet session(InternetOpenW(kSessionAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) return PostFailure(L"opening the session", response);
    ApplyTimeouts(session.get(), limits);
    // Always port 80, because the split URL carries no port.
    UniqueInternet connection(InternetConnectW(session.get(), target.server.c_str(), INTERNET_DEFAULT_HTTP_PORT,
                                               nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, kContext));
    if (!connection) return PostFailure(L"connecting", response);
    UniqueInternet request(HttpOpenRequestW(connection.get(), L"POST", target.object.c_str(), nullptr, nullptr, nullptr,
                                            INTERNET_FLAG_EXISTING_CONNECT, kContext));
    if (!request) return PostFailure(L"opening the request", response);
    // The request gets the time-outs too, so they are in force when it is sent.
    ApplyTimeouts(request.get(), limits);
    const wchar_t *headers[] = {L"Content-Type: application/x-www-form-urlencoded", L"Accept:   */*",
                                L"Connection: close"};
    // ADD_IF_NEW leaves in place any header already set for the request. The length of -1 tells
    // WinINet that each string ends in a zero.
    for (const wchar_t *h : headers)
        HttpAddRequestHeadersW(request.get(), h, static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW);

    // The byte count of the ANSI form, so a body with double-byte characters is sent whole.
    std::string data = WideToAnsi(body);
    // An empty body goes as no optional data at all.
    if (!HttpSendRequestW(request.get(), nullptr, 0, data.empty() ? nullptr : data.data(),
                          static_cast<DWORD>(data.size())))
        return PostFailure(L"sending", response);

    DWORD status = 0;
    if (!QueryStatus(request.get(), status)) {
        WriteLogF(L"Update post: no status code (%lu).", GetLastError());
        return kPostNoStatus;
    }
    // Any status other than 200 is returned as it is, 100 to 599, with response untouched.
    if (status != HTTP_STATUS_OK) return static_cast<int>(status);
    uint64_t announced = 0;
    // A Content-Length above the cap ends the post before a byte of the answer is read. An answer
    // without one is bounded by the check in the loop.
    if (AnnouncedLength(request.get(), announced) && OverCap(limits, announced)) {
        WriteLogF(L"Update post: the answer announces %llu bytes, more than the %llu allowed; refused.",
                  static_cast<unsigned long long>(announced), static_cast<unsigned long long>(limits.maxBytes));
        return kPostTooLarge;
    }

    // The answer is collected as bytes and converted once: a double-byte character converted one
    // byte at a time would come out as two wrong characters.
    std::string bytes;
    std::vector<char> block(kBlockBytes);
    // Stop conditions are tested before each read, so a cancel or the deadline takes effect within
    // one block or one stall time.
    for (;;) {
        StopReason stop = ShouldStop(limits, started);
        if (stop != StopReason::None) {
            WriteLog(stop == StopReason::Cancelled ? L"Update post: cancelled."
                                                   : L"Update post: the answer took too long; refused.");
            return stop == StopReason::Cancelled ? kPostCancelled : kPostTimedOut;
        }
        DWORD got = 0;
        if (!InternetReadFile(request.get(), block.data(), kBlockBytes, &got)) {
            DWORD code = GetLastError();
            response = InternetErrorMessage(code);
            WriteLogF(L"Update post: reading the answer failed: %lu %s", code, response.c_str());
            // The message is put in response even for a non-WinINet code, but only WinINet codes
            // are returned as themselves.
            return IsInternetError(code) ? static_cast<int>(code) : kPostNotSent;
        }
        // A successful read of zero bytes is WinINet's end of data.
        if (got == 0) break;
        // Checked before appending. With a cap of 100,000, 65,536 bytes held and another 65,536
        // read, the total of 131,072 is over, so the post is refused and nothing of the block is
        // kept.
        if (OverCap(limits, bytes.size() + got)) {
            WriteLogF(L"Update post: the answer is longer than %llu bytes; refused.",
                      static_cast<unsigned long long>(limits.maxBytes));
            return kPostTooLarge;
        }
        bytes.append(block.data(), got);
    }
    response = AnsiToWide(bytes);
    return kPostOk;
}

// Times the whole download, connecting included, against totalMs.
unsigned HttpDownload(const std::wstring &url, const std::wstring &localPath, const TransferLimits &limits) {
    const DWORD started = GetTickCount();
    const std::wstring partial = localPath + L".part";
    if (url.compare(0, 7, L"file://") == 0) {
        std::wstring source = url.substr(7);
        int64_t size = FileSizeOf(source);
        // A size of 0, or a negative size for an error, skips the cap test and leaves the copy to
        // decide.
        if (size > 0 && OverCap(limits, static_cast<uint64_t>(size))) {
            WriteLogF(L"Download: %s is larger than %llu bytes; refused.", source.c_str(),
                      static_cast<unsigned long long>(limits.maxBytes));
            return kDownloadTooLarge;
        }
        // Clearing the attributes of any leftover part file lets CopyFileW, which fails on a
        // read-only target, overwrite it.
        SetFileAttributesW(partial.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!CopyFileW(source.c_str(), partial.c_str(), FALSE)) {
            WriteLogF(L"Download: copy of %s failed (%lu).", source.c_str(), GetLastError());
            return kDownloadNoSession;
        }
        // The same is done for the file being replaced, so a read-only earlier copy does not block
        // the replace.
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
    ApplyTimeouts(session.get(), limits);
    // The request is opened step by step rather than in one call, so that its time-outs are set
    // before it is sent: WinINet gives the connection the request's receive time-out at sending.
    std::wstring host(256, L'\0'), path(2084, L'\0');
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = static_cast<DWORD>(host.size());
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = static_cast<DWORD>(path.size());
    // Anything that is not http or https, ftp included, is refused here rather than handed to the
    // HTTP service.
    if (!InternetCrackUrlW(url.c_str(), 0, 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
        WriteLogF(L"Download: %s is not an address that can be fetched.", url.c_str());
        return kDownloadNoUrl;
    }
    host.resize(parts.dwHostNameLength);
    path.resize(parts.dwUrlPathLength);
    UniqueInternet connection(InternetConnectW(session.get(), host.c_str(), parts.nPort, nullptr, nullptr,
                                               INTERNET_SERVICE_HTTP, 0, kContext));
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    // A failed connect gives a null request, so both failures share the error path below.
    UniqueInternet file(connection ? HttpOpenRequestW(connection.get(), L"GET", path.c_str(), nullptr, nullptr, nullptr,
                                                      flags, kContext)
                                   : nullptr);
    if (file) ApplyTimeouts(file.get(), limits);
    if (!file || !HttpSendRequestW(file.get(), L"Accept: */*", static_cast<DWORD>(-1), nullptr, 0)) {
        WriteLogF(L"Download: cannot open %s (%lu).", url.c_str(), GetLastError());
        return kDownloadNoUrl;
    }
    DWORD status = 0;
    // A failed status query leaves status at 0, which is what the log line then shows.
    if (!QueryStatus(file.get(), status) || status != HTTP_STATUS_OK) {
        WriteLogF(L"Download: %s answered status %lu.", url.c_str(), status);
        return kDownloadBadStatus;
    }
    uint64_t announced = 0;
    if (AnnouncedLength(file.get(), announced) && OverCap(limits, announced)) {
        WriteLogF(L"Download: %s announces %llu bytes, more than the %llu allowed; refused.", url.c_str(),
                  static_cast<unsigned long long>(announced), static_cast<unsigned long long>(limits.maxBytes));
        return kDownloadTooLarge;
    }

    // CREATE_ALWAYS truncates a part file left by an earlier attempt, and a share mode of 0 lets
    // no one else open the file while it is written.
    HANDLE out = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        WriteLogF(L"Download: cannot create %s (%lu).", partial.c_str(), GetLastError());
        return kDownloadNoFile;
    }
    std::vector<char> block(kBlockBytes);
    unsigned result = kDownloadOk;
    uint64_t total = 0;
    for (;;) {
        StopReason stop = ShouldStop(limits, started);
        if (stop != StopReason::None) {
            WriteLogF(stop == StopReason::Cancelled ? L"Download: %s cancelled." : L"Download: %s took too long.",
                      url.c_str());
            result = stop == StopReason::Cancelled ? kDownloadCancelled : kDownloadTimedOut;
            break;
        }
        DWORD got = 0;
        if (!InternetReadFile(file.get(), block.data(), kBlockBytes, &got)) {
            DWORD code = GetLastError();
            WriteLogF(L"Download: reading %s failed (%lu).", url.c_str(), code);
            // A read that hits the receive time-out set by ApplyTimeouts counts as a timeout, not
            // a read failure.
            result = code == ERROR_INTERNET_TIMEOUT ? kDownloadTimedOut : kDownloadReadFailed;
            break;
        }
        if (got == 0) break;
        // Counted before writing, so the block that crosses the cap never reaches the disk.
        total += got;
        if (OverCap(limits, total)) {
            WriteLogF(L"Download: %s is longer than %llu bytes; refused.", url.c_str(),
                      static_cast<unsigned long long>(limits.maxBytes));
            result = kDownloadTooLarge;
            break;
        }
        DWORD written = 0;
        // A short write is a failure as well.
        if (!WriteFile(out, block.data(), got, &written, nullptr) || written != got) {
            WriteLogF(L"Download: writing %s failed (%lu).", partial.c_str(), GetLastError());
            result = kDownloadNoFile;
            break;
        }
    }
    // Closing can report a late write error, which fails an otherwise good download.
    if (!CloseHandle(out) && result == kDownloadOk) result = kDownloadNoFile;
    if (result == kDownloadOk) {
        SetFileAttributesW(localPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        // Only a complete part file replaces the target; the earlier file stays in place until
        // then.
        if (!ReplaceFileAtomically(partial, localPath)) {
            WriteLogF(L"Download: cannot put %s in place (%lu).", localPath.c_str(), GetLastError());
            result = kDownloadNoFile;
        }
    }
    // Any failure removes the part file, so none is left behind.
    if (result != kDownloadOk) ForceDeleteFile(partial);
    return result;
}

}  // namespace snvo
