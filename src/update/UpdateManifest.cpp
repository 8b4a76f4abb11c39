/*
 * Reads and checks the update manifest and compares and installs the files it names. ReadManifest
 * keeps the first three lines as a header and parses entry lines until "[cfg]". Each entry goes
 * through ParseManifestLine, which splits fields from the right, and then through
 * IsSafeRelativePath and IsLibraryTarget, which limit where a path may point. Digests are MD5 over
 * one CNG provider opened once per process. InstallLibraryFile replaces a target through a staged
 * copy.
 */
#include "update/UpdateManifest.h"

#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Win.h"
#include "update/HttpClient.h"
#include "update/LibraryUpdate.h"
#include "update/StdioTextFile.h"

#include <bcrypt.h>

#include <vector>

namespace snvo {

namespace {

constexpr size_t kMaxNameChars = 259;
constexpr size_t kMaxShortField = 32;
constexpr size_t kMaxLineChars = 259;
// 200 KiB per ReadFile call while hashing.
constexpr DWORD kDigestBlockBytes = 204800;

struct AlgorithmCloser {
    void operator()(BCRYPT_ALG_HANDLE h) const {
        if (h) BCryptCloseAlgorithmProvider(h, 0);
    }
};
struct HashDestroyer {
    void operator()(BCRYPT_HASH_HANDLE h) const {
        if (h) BCryptDestroyHash(h);
    }
};

// One provider for the process: opening it costs more than hashing a small file.
BCRYPT_ALG_HANDLE Md5Provider() {
    // The static is built once. A failed open is kept as null and never retried, so every later
    // FileMd5Hex call fails. The unique_ptr closes the provider at static destruction.
    static std::unique_ptr<void, AlgorithmCloser> provider = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_MD5_ALGORITHM, nullptr, 0))) h = nullptr;
        return std::unique_ptr<void, AlgorithmCloser>(h);
    }();
    return provider.get();
}

// Separators are handled by the caller. Refusing ':' also rules out drive letters and stream names
// such as "a:b".
bool IsBadNameChar(wchar_t c) { return c < 32 || wcschr(L"<>:\"|?*", c) != nullptr; }

std::wstring CheckFolderPath(const std::wstring &relative) { return PluginPath(L"common\\config\\check\\" + relative); }

bool EqualsHexNoCase(const std::string &a, const std::wstring &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (towlower(static_cast<wchar_t>(static_cast<unsigned char>(a[i]))) != towlower(b[i])) return false;
    return true;
}

}  // namespace

// Copies through a temporary file beside the target, so the target is either the old file or
// the new one, never half of each.
bool InstallLibraryFile(const std::wstring &source, const std::wstring &target) {
    // For example, "x.dat" is staged as "x.dat.tmp".
    const std::wstring staged = target + L".tmp";
    // Clears read-only from a leftover staged file, so the overwriting copy is not refused.
    // Failure here, for example when no such file exists, is ignored.
    SetFileAttributesW(staged.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!CopyFileW(source.c_str(), staged.c_str(), FALSE)) return false;
    // A read-only target would block the replace, so its attribute is cleared first.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (ReplaceFileAtomically(staged, target)) return true;
    // The staged copy is removed so a failed install leaves no ".tmp" file behind.
    ForceDeleteFile(staged);
    return false;
}

bool IsSafeRelativePath(const std::wstring &path) {
    if (path.empty() || path.size() > kMaxNameChars) return false;
    int separators = 0;
    size_t start = 0;
    // The loop runs to i == size so the last part is checked like the others. Traces: "a\\b.dat"
    // has parts "a" and "b.dat" with 1 separator, so true; "\\x" has an empty first part, so
    // false; "a/b/c" has 2 separators, so false.
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != L'\\' && path[i] != L'/') {
            if (IsBadNameChar(path[i])) return false;
            continue;
        }
        std::wstring part = path.substr(start, i - start);
        if (part.empty() || part == L"." || part == L"..") return false;
        // Windows drops trailing dots and spaces, so "..." or "x. " would name something else.
        if (part.back() == L'.' || part.back() == L' ') return false;
        if (i < path.size()) ++separators;
        start = i + 1;
    }
    return separators <= 1;
}

bool ParseManifestLine(const std::wstring &line, ManifestEntry &entry, std::wstring *reason) {
    // The reason is stored only when the caller passed somewhere to put it.
    auto refuse = [&](const wchar_t *why) {
        if (reason) *reason = why;
        return false;
    };
    if (line.size() > kMaxLineChars) return refuse(L"line too long");
    std::wstring fields[4];  // server name, digest, relative path, last
    std::wstring rest = line;
    // Trace: "srv.dat;abc;x.dat;1" gives last "1", path "x.dat", digest "abc" and server
    // "srv.dat". "a;b" gives path "a" and last "b", with digest and server empty.
    for (int f = 3; f > 0; --f) {
        size_t sep = rest.rfind(L';');
        if (sep == std::wstring::npos) {
            // Fewer separators: what is left is the leftmost field that has one, the rest stay empty.
            fields[f] = rest;
            rest.clear();
            break;
        }
        fields[f] = rest.substr(sep + 1);
        rest.erase(sep);
        if (f == 1) {
            // Text before a fourth ";" from the right is dropped.
            size_t more = rest.rfind(L';');
            // At f == 1 the loop ends, so fields[0] takes only the text after any further ';':
            // "x;a;b;c;d" yields server name "a".
            fields[0] = more == std::wstring::npos ? rest : rest.substr(more + 1);
        }
    }
    entry = ManifestEntry{fields[0], fields[1], fields[2], fields[3]};
    // The entry is already filled when a width check refuses, so a caller sees the split fields
    // even on false.
    if (entry.serverName.size() > kMaxNameChars) return refuse(L"server file name too long");
    if (entry.digest.size() > kMaxShortField) return refuse(L"digest too long");
    if (entry.relativePath.size() > kMaxNameChars) return refuse(L"relative path too long");
    if (entry.last.size() > kMaxShortField) return refuse(L"last field too long");
    for (wchar_t c : entry.serverName)
        if (c < 32) return refuse(L"control character in the server file name");
    // A line with no ';' leaves the path empty, and the path check refuses it here.
    if (!IsSafeRelativePath(entry.relativePath)) return refuse(L"relative path outside the check folder");
    return true;
}

bool IsLibraryTarget(const std::wstring &relativePath) {
    if (!IsSafeRelativePath(relativePath)) return false;
    size_t slash = relativePath.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? relativePath : relativePath.substr(slash + 1);
    // The item table is searched for ids 1 to 15, case-insensitively. An id without a name is
    // skipped.
    for (int id = 1; id <= 15; ++id) {
        const wchar_t *known = LibraryItemFileName(id);
        if (known && _wcsicmp(known, name.c_str()) == 0) return true;
    }
    size_t dot = name.rfind(L'.');
    // dot == 0 refuses a bare ".dat" that has nothing before the extension.
    if (dot == std::wstring::npos || dot == 0) return false;
    std::wstring kind = name.substr(dot);
    // The extension starts at the last dot, so "x.dat.exe" is ".exe" and refused, while "A.DAT"
    // passes.
    return _wcsicmp(kind.c_str(), L".dat") == 0 || _wcsicmp(kind.c_str(), L".xml") == 0;
}

namespace {

// One line of at most width characters, without its line end. A longer line is read to its end
// in pieces and reported as too long; nothing past width is ever held. False at the end of file.
bool ReadBoundedLine(CStdioTextFile &file, size_t width, std::wstring &line, bool &tooLong) {
    // Room for width characters plus CR, LF and the terminator, so fgetws hands back at most width
    // + 2 characters per call.
    std::vector<wchar_t> buffer(width + 3);
    line.clear();
    tooLong = false;
    bool any = false;
    for (;;) {
        wchar_t *got = file.ReadString(buffer.data(), static_cast<unsigned>(buffer.size()));
        // At end of file, a partial last line still counts as read.
        if (!got) return any;
        any = true;
        size_t n = wcslen(got);
        bool ended = n > 0 && got[n - 1] == L'\n';
        if (!tooLong) {
            // Trace at width 259: a 300-character line first yields 261 characters, which are
            // kept. The next 40 make 301, which is more than 261, so the line is marked too long
            // and cleared. Reading then continues to the '\n' without storing anything.
            if (line.size() + n > width + 2) {
                tooLong = true;
                line.clear();
            } else {
                line.append(got, n);
            }
        }
        if (ended) break;
    }
    while (!line.empty() && (line.back() == L'\r' || line.back() == L'\n')) line.pop_back();
    // A 260-character line fits the buffer with its line end but is over width once trimmed, so it
    // is refused here.
    if (line.size() > width) {
        tooLong = true;
        line.clear();
    }
    return true;
}

}  // namespace

bool ReadManifest(const std::wstring &path, Manifest &manifest, const ManifestLimits &limits) {
    manifest = Manifest{};
    int64_t size = FileSizeOf(path);
    // The size is checked before opening, so an oversized manifest is never read.
    if (size > limits.maxBytes) {
        WriteLogF(L"Update manifest: %lld bytes, more than the %lld allowed; refused.", static_cast<long long>(size),
                  static_cast<long long>(limits.maxBytes));
        return false;
    }
    CStdioTextFile file;
    if (!file.Open(path.c_str(), CStdioTextFile::modeRead | CStdioTextFile::typeText)) return false;
    std::wstring line;
    bool tooLong = false;
    const size_t headerWidths[3] = {64, 32, 32};
    for (int i = 0; i < 3; ++i) {
        // A header line is cut to its width rather than refused: nothing reads past it.
        if (!ReadBoundedLine(file, kMaxLineChars, line, tooLong)) return true;
        manifest.header[i] = line.substr(0, headerWidths[i]);
    }
    size_t lines = 0;
    while (ReadBoundedLine(file, kMaxLineChars, line, tooLong)) {
        // "[cfg]" ends the entries, and nothing after it is read. Lines of only spaces or tabs are
        // skipped and not counted.
        if (!tooLong && line == L"[cfg]") break;
        if (!tooLong && line.find_first_not_of(L" \t") == std::wstring::npos) continue;
        // Every other line counts, refused ones included. With the default 1000, the 1001st fails
        // the whole manifest and drops the entries kept so far.
        if (++lines > limits.maxEntries) {
            WriteLogF(L"Update manifest: more than %u entries; refused.", static_cast<unsigned>(limits.maxEntries));
            manifest.entries.clear();
            return false;
        }
        ManifestEntry entry;
        std::wstring why;
        if (tooLong) {
            WriteLogF(L"Update manifest: entry %u refused (line longer than %u characters).",
                      static_cast<unsigned>(lines), static_cast<unsigned>(kMaxLineChars));
            ++manifest.refused;
            continue;
        }
        if (!ParseManifestLine(line, entry, &why)) {
            WriteLogF(L"Update manifest: entry refused (%s): %s", why.c_str(), line.c_str());
            ++manifest.refused;
            continue;
        }
        if (!IsLibraryTarget(entry.relativePath)) {
            WriteLogF(L"Update manifest: entry refused (not a library file): %s", entry.relativePath.c_str());
            ++manifest.refused;
            continue;
        }
        manifest.entries.push_back(std::move(entry));
    }
    return true;
}

bool FileMd5Hex(const std::wstring &path, std::string &hex) {
    hex.clear();
    BCRYPT_ALG_HANDLE alg = Md5Provider();
    if (!alg) return false;
    // Sharing write access lets a file that another process holds open for writing still be
    // hashed.
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) return false;
    BCRYPT_HASH_HANDLE raw = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(alg, &raw, nullptr, 0, nullptr, 0, 0))) return false;
    // The unique_ptr destroys the hash on every return below.
    std::unique_ptr<void, HashDestroyer> hash(raw);
    std::vector<unsigned char> block(kDigestBlockBytes);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), block.data(), kDigestBlockBytes, &got, nullptr)) return false;
        // A zero-byte read marks end of file, so an empty file yields the digest of no data.
        if (got == 0) break;
        if (!BCRYPT_SUCCESS(BCryptHashData(raw, block.data(), got, 0))) return false;
    }
    unsigned char digest[16];
    if (!BCRYPT_SUCCESS(BCryptFinishHash(raw, digest, sizeof(digest), 0))) return false;
    static const char kHex[] = "0123456789abcdef";
    // High nibble first, in lower case: byte 0xA5 becomes "a5".
    for (unsigned char b : digest) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return true;
}

bool FileMatchesDigest(const std::wstring &path, const std::wstring &digest) {
    std::string got;
    // FileMd5Hex always produces lower case, so this comparison also accepts a digest written in
    // upper case.
    return FileMd5Hex(path, got) && EqualsHexNoCase(got, digest);
}

bool IsEntryCurrent(const ManifestEntry &entry) {
    std::string have;
    // Exact comparison: a digest in another letter case never matches, so its file is fetched again.
    return FileMd5Hex(CheckFolderPath(entry.relativePath), have) && AnsiToWide(have) == entry.digest;
}

}  // namespace snvo
