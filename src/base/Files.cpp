/*
 * Reads and writes whole files, retries steps that fail because another process holds the file,
 * and edits INI text. RetryWhileLocked drives OpenRetrying, ReplaceFileAtomically and
 * ForceDeleteFile. WriteFileAtomically writes a .tmp sibling, flushes it and then replaces the
 * target through ReplaceFileAtomically. WriteIniValues reads the file with ReadWholeFile, decodes
 * it, lets SetIniValues edit the lines of one section, encodes the result in the file's own
 * encoding and writes it with WriteFileAtomically.
 */
#include "base/Files.h"

#include "base/Encoding.h"
#include "base/Win.h"

#include <cstdint>
#include <cwctype>

namespace snvo {

bool IsLockedFileError(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

namespace {

// Runs step until it succeeds, fails for another reason than a file held by someone else, or the
// retry time is up; the step's own error is what the caller sees.
// Replacing or deleting a file that another process holds open answers "access denied", as a
// read-only file does; for those steps that answer is retried too.
template <class Step>
bool RetryWhileLocked(Step step, bool accessDeniedToo = false) {
    // Elapsed time is taken by unsigned subtraction, which stays correct across the tick counter's
    // wrap: a start of 4294967000 and a current count of 500 give 796 ms.
    const DWORD start = GetTickCount();
    for (;;) {
        if (step()) return true;
        DWORD error = GetLastError();
        bool locked = IsLockedFileError(error) || (accessDeniedToo && error == ERROR_ACCESS_DENIED);
        if (!locked || GetTickCount() - start >= kLockedFileRetryMs) {
            // Restored so that the caller's GetLastError reports the step's own failure.
            SetLastError(error);
            return false;
        }
        // Polls every 50 ms, so about twenty tries fit within the retry time.
        Sleep(50);
    }
}

// Returns INVALID_HANDLE_VALUE when every try failed; the last error is then that of the final
// CreateFileW.
HANDLE OpenRetrying(const std::wstring &path, DWORD access, DWORD share, DWORD disposition) {
    HANDLE h = INVALID_HANDLE_VALUE;
    RetryWhileLocked([&] {
        h = CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    return h;
}

}  // namespace

bool FileExists(const std::wstring &path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring &path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Trailing separators are stripped, but never below three characters, so "C:\" stays a root. The
// parent is made first unless the last separator sits at index 2 or earlier: "C:\a\b\" becomes
// "C:\a\b" and recurses to "C:\a", which stops there. A parent that cannot be made is not reported
// on its own; the final CreateDirectoryW fails instead.
bool EnsureDirectory(const std::wstring &path) {
    if (path.empty()) return false;
    std::wstring p = path;
    while (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    if (DirectoryExists(p)) return true;
    size_t cut = p.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 2) EnsureDirectory(p.substr(0, cut));
    return CreateDirectoryW(p.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool ReplaceFileAtomically(const std::wstring &source, const std::wstring &target) {
    return RetryWhileLocked(
        [&] {
            return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        },
        true);
}

bool WriteFileAtomically(const std::wstring &path, const std::string &bytes) {
    std::wstring tmp = path + L".tmp";
    {
        UniqueHandle f(OpenRetrying(tmp, GENERIC_WRITE, 0, CREATE_ALWAYS));
        if (!f) return false;
        size_t done = 0;
        while (done < bytes.size()) {
            // Writes at most 1 MiB per call, since WriteFile takes a DWORD count.
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
            DWORD written = 0;
            if (!WriteFile(f.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
                // A write that moves no bytes and leaves no error would otherwise loop forever; it
                // is reported as a full disk.
                DWORD error = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
                // The handle is closed before the delete, because the temporary file was opened
                // without delete sharing.
                f.reset();
                DeleteFileW(tmp.c_str());
                SetLastError(error);
                return false;
            }
            done += written;
        }
        // A volume that takes the bytes into its cache may still refuse them here.
        if (!FlushFileBuffers(f.get())) {
            DWORD error = GetLastError();
            f.reset();
            DeleteFileW(tmp.c_str());
            SetLastError(error);
            return false;
        }
    }
    // On failure the temporary file is removed, so a later call starts with a fresh one, and the
    // target keeps its old content.
    if (!ReplaceFileAtomically(tmp, path)) {
        DWORD error = GetLastError();
        DeleteFileW(tmp.c_str());
        SetLastError(error);
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::wstring &path, std::string &bytes) {
    bytes.clear();
    UniqueHandle f(
        OpenRetrying(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING));
    if (!f) return false;
    LARGE_INTEGER size{};
    // Files larger than 2 GiB minus one byte are refused, which keeps each read count within a
    // DWORD.
    if (!GetFileSizeEx(f.get(), &size) || size.QuadPart > 0x7fffffff) return false;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(f.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr))
            return false;
        // A file that shrinks while it is read ends the loop early, and the result is cut back to
        // what was read.
        if (got == 0) break;
        done += got;
    }
    bytes.resize(done);
    return true;
}

bool ForceDeleteFile(const std::wstring &path) {
    // Clearing the read-only attribute first lets DeleteFileW succeed; a failure of the attribute
    // call is ignored.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return RetryWhileLocked([&] { return DeleteFileW(path.c_str()) != 0; }, true);
}

namespace {

// Strips spaces, tabs and line-break characters from both ends, so kept line endings stay out of
// comparisons.
std::wstring_view Trimmed(std::wstring_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == L' ' || s[b] == L'\t' || s[b] == L'\r' || s[b] == L'\n')) ++b;
    while (e > b && (s[e - 1] == L' ' || s[e - 1] == L'\t' || s[e - 1] == L'\r' || s[e - 1] == L'\n')) --e;
    return s.substr(b, e - b);
}

bool SameNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

}  // namespace

namespace {

// A line break inside a value would write a key of its own.
std::wstring OneLineValue(const std::wstring &value) { return value.substr(0, value.find_first_of(L"\r\n")); }

}  // namespace

std::wstring SetIniValues(const std::wstring &text, const std::wstring &section,
                          const std::vector<std::pair<std::wstring, std::wstring>> &values) {
    // Keeps the file's line ending: CRLF when any "\r\n" appears or the text has no '\n' at all,
    // LF otherwise. So "a=1\nb=2\n" gives LF and an empty text gives CRLF.
    const std::wstring eol = text.find(L'\n') == std::wstring::npos || text.find(L"\r\n") != std::wstring::npos
                                 ? std::wstring(L"\r\n")
                                 : std::wstring(L"\n");
    // Lines with their endings, so every untouched byte is written back as it was.
    std::vector<std::wstring> lines;
    // A carriage return alone ends a line too, as it does for the profile functions' reader, so a
    // key behind one is found where that reader finds it.
    for (size_t pos = 0; pos < text.size();) {
        size_t next = text.find_first_of(L"\r\n", pos);
        if (next == std::wstring::npos)
            next = text.size();
        else
            next += text[next] == L'\r' && next + 1 < text.size() && text[next + 1] == L'\n' ? 2 : 1;
        lines.push_back(text.substr(pos, next - pos));
        pos = next;
    }
    size_t begin = lines.size(), end = lines.size();  // the section's lines: (begin, end)
    for (size_t i = 0; i < lines.size(); ++i) {
        std::wstring_view t = Trimmed(lines[i]);
        size_t close = t.rfind(L']');
        // A header is a trimmed line that starts with '[' and has a ']' somewhere after it; text
        // past the last ']' is ignored.
        if (t.empty() || t[0] != L'[' || close == std::wstring_view::npos) continue;
        // The first header after the matched one closes the section; without one, the section runs
        // to the end of the text.
        if (begin != lines.size()) {
            end = i;
            break;
        }
        if (SameNoCase(Trimmed(t.substr(1, close - 1)), section)) begin = i;
    }
    if (begin == lines.size()) {
        // A last line without an ending gets one first, so the new header does not join it.
        if (!lines.empty() && lines.back().back() != L'\n' && lines.back().back() != L'\r') lines.back() += eol;
        lines.push_back(L"[" + section + L"]" + eol);
        begin = lines.size() - 1;
        end = lines.size();
    }
    // New keys go before trailing blank lines, so a blank line that separates the next section
    // stays where it is.
    size_t insertAt = begin + 1;  // after the section's last line that is not blank
    for (size_t i = begin + 1; i < end; ++i)
        if (!Trimmed(lines[i]).empty()) insertAt = i + 1;
    std::vector<std::wstring> added;
    for (const auto &[key, value] : values) {
        bool found = false;
        for (size_t i = begin + 1; i < end && !found; ++i) {
            std::wstring_view t = Trimmed(lines[i]);
            size_t eq = t.find(L'=');
            if (eq == std::wstring_view::npos || !SameNoCase(Trimmed(t.substr(0, eq)), key)) continue;
            // The whole line is rebuilt from the trimmed key, '=' and the new value with the
            // file's ending, so spacing around '='. The !found test stops the search at the first
            // matching line.
            lines[i] = std::wstring(Trimmed(t.substr(0, eq))) + L"=" + OneLineValue(value) + eol;
            found = true;
        }
        if (!found) added.push_back(key + L"=" + OneLineValue(value) + eol);
    }
    // insertAt is at least begin+1, so the line before it exists; it gets an ending only when it
    // is the text's last line and has none.
    if (!added.empty() && insertAt > 0 && lines[insertAt - 1].back() != L'\n' && lines[insertAt - 1].back() != L'\r')
        lines[insertAt - 1] += eol;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), added.begin(), added.end());
    std::wstring out;
    out.reserve(text.size() + 256);
    for (const auto &l : lines) out += l;
    return out;
}

bool WriteIniValues(const std::wstring &path, const std::wstring &section,
                    const std::vector<std::pair<std::wstring, std::wstring>> &values) {
    std::string bytes;
    // A file that is there but cannot be read is never replaced by what little is known of it.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && !ReadWholeFile(path, bytes)) return false;
    size_t mark = 0;
    TextEncoding encoding = SniffByteOrderMark(bytes.data(), bytes.size(), &mark);
    // A missing file leaves bytes empty, which sniffs as Ansi and yields a new ANSI file holding
    // just the section.
    std::wstring text = SetIniValues(DecodeText(bytes), section, values);
    std::string out;
    // UTF-16 in either byte order is written back little-endian behind an FF FE mark.
    if (encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be)
        out = std::string("\xFF\xFE", 2) + Utf16LeBytes(text);
    else if (encoding == TextEncoding::Utf8)
        out = "\xEF\xBB\xBF" + WideToUtf8(text);
    else
        out = WideToAnsi(text);
    return WriteFileAtomically(path, out);
}

std::wstring FolderOf(const std::wstring &path) {
    size_t cut = path.find_last_of(L"\\/");
    // A path without a separator has no folder and gives an empty string.
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring FileNameOf(const std::wstring &path) {
    size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

int64_t FileSizeOf(const std::wstring &path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d)) return -1;
    // The high and low halves of the size are joined into one 64-bit value.
    return (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

}  // namespace snvo
