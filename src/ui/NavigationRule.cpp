#include "ui/NavigationRule.h"

#include <windows.h>

#include <string_view>
#include <vector>

namespace snvo::ui {

namespace {

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// %-escapes are UTF-8 bytes; a run of them that is not valid UTF-8, a stray '%' or an escaped NUL
// makes the address unreadable rather than guessed at.
bool Unescape(std::wstring_view in, std::wstring &out) {
    out.clear();
    std::string bytes;
    auto flush = [&] {
        if (bytes.empty()) return true;
        int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, 0);
        if (n <= 0) return false;
        size_t at = out.size();
        out.resize(at + static_cast<size_t>(n));
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), &out[at], n);
        bytes.clear();
        return true;
    };
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != L'%') {
            if (!flush()) return false;
            out.push_back(in[i]);
            continue;
        }
        if (i + 2 >= in.size()) return false;
        int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return flush();
}

// A name the file system would read as itself: no device or stream syntax, no wildcard, and no
// trailing dot or space (which Windows drops, so "html." would be "html").
bool PlainName(std::wstring_view name) {
    if (name.empty()) return false;
    for (wchar_t c : name)
        if (c < 0x20 || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos) return false;
    return name.back() != L'.' && name.back() != L' ';
}

// "C:\..." or "\\server\share\..." with "." and ".." applied and empty steps dropped; empty when
// it is neither or climbs above its root.
std::wstring ResolvePath(const std::wstring &path) {
    std::wstring root;
    size_t rest = 0;
    if (path.size() >= 3 && iswalpha(path[0]) && path[0] < 0x80 && path[1] == L':' && IsSeparator(path[2])) {
        root.assign(1, static_cast<wchar_t>(towupper(path[0])));
        root += L':';
        rest = 3;
    } else if (path.size() > 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        size_t serverEnd = 2;
        while (serverEnd < path.size() && !IsSeparator(path[serverEnd])) ++serverEnd;
        size_t shareEnd = serverEnd + 1;
        while (shareEnd < path.size() && !IsSeparator(path[shareEnd])) ++shareEnd;
        if (serverEnd >= path.size()) return {};
        std::wstring_view server(path.data() + 2, serverEnd - 2);
        std::wstring_view share(path.data() + serverEnd + 1, shareEnd - serverEnd - 1);
        // "\\?\" and "\\.\" name devices and raw paths, not a share.
        if (!PlainName(server) || !PlainName(share) || server == L"." || server == L"?") return {};
        root = L"\\\\" + std::wstring(server) + L"\\" + std::wstring(share);
        rest = shareEnd;
    } else {
        return {};
    }
    std::vector<std::wstring_view> steps;
    std::wstring_view tail(path.data() + rest, path.size() - rest);
    while (!tail.empty()) {
        size_t end = 0;
        while (end < tail.size() && !IsSeparator(tail[end])) ++end;
        std::wstring_view step = tail.substr(0, end);
        tail.remove_prefix(end < tail.size() ? end + 1 : end);
        if (step.empty() || step == L".") continue;
        if (step == L"..") {
            if (steps.empty()) return {};
            steps.pop_back();
            continue;
        }
        if (!PlainName(step)) return {};
        steps.push_back(step);
    }
    for (std::wstring_view step : steps) {
        root += L'\\';
        root += step;
    }
    return root;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    return text.size() >= prefix.size() &&
           CompareStringOrdinal(text.data(), static_cast<int>(prefix.size()), prefix.data(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::wstring FilePathOfAddress(const std::wstring &address) {
    std::wstring_view url(address);
    if (!StartsWithNoCase(url, L"file:")) return {};
    url.remove_prefix(5);
    // The query and fragment are the page's own business (the pages read their language there).
    url = url.substr(0, url.find_first_of(L"?#"));
    std::wstring text;
    if (!Unescape(url, text)) return {};
    for (wchar_t c : text)
        if (c < 0x20) return {};
    size_t slashes = 0;
    while (slashes < text.size() && IsSeparator(text[slashes])) ++slashes;
    std::wstring path;
    if (slashes == 2) {
        // file://host/path: no host or "localhost" is this machine, "C:" our own page addresses,
        // any other host a share on it.
        size_t hostEnd = text.find_first_of(L"/\\", 2);
        std::wstring_view host =
            std::wstring_view(text).substr(2, hostEnd == std::wstring::npos ? text.npos : hostEnd - 2);
        if (host.size() == 2 && host[1] == L':')
            path = text.substr(2);
        else if (StartsWithNoCase(host, L"localhost") && host.size() == 9)
            path = hostEnd == std::wstring::npos ? L"" : text.substr(hostEnd + 1);
        else
            path = L"\\\\" + text.substr(2);
    } else if (slashes >= 4) {
        path = L"\\\\" + text.substr(slashes);
    } else {
        path = text.substr(slashes);
        // file:///C:/ and file:/C:/ name a drive; three slashes before anything else name nothing.
        if (path.size() < 2 || path[1] != L':') return {};
    }
    return ResolvePath(path);
}

bool AddressInsideFolder(const std::wstring &address, const std::wstring &folder) {
    std::wstring base = ResolvePath(folder);
    std::wstring path = FilePathOfAddress(address);
    if (base.empty() || path.size() <= base.size() + 1 || path[base.size()] != L'\\') return false;
    return StartsWithNoCase(path, base);
}

}  // namespace snvo::ui
