// The update manifest "Update.txt": three header lines, then one entry per file of the check
// folder that the server may replace, with the MD5 digest the file should have.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace snvo {

struct ManifestEntry {
    std::wstring serverName;    // appended to the download server after a "/"
    std::wstring digest;        // 32 lower-case hexadecimal digits
    std::wstring relativePath;  // under "common\config\check\" and "temp\"; one folder level at most
    std::wstring last;          // read by nothing
};

struct Manifest {
    std::wstring header[3];
    std::vector<ManifestEntry> entries;
    int refused = 0;  // entry lines refused for their form or target; they fail the processing
};

// What a manifest may be: its file size and the number of its entry lines.
struct ManifestLimits {
    int64_t maxBytes = 1 << 20;
    size_t maxEntries = 1000;
};

// Splits an entry line (without its line end) at its last three ";", from the right. With fewer
// separators the missing leading fields are empty. False, with the reason, when a field is longer
// than its width or the relative path could reach outside its folder.
bool ParseManifestLine(const std::wstring &line, ManifestEntry &entry, std::wstring *reason = nullptr);

// A relative path that stays inside the folder it is appended to: no drive, no leading separator,
// no "." or ".." part, no characters a file name cannot hold, at most one folder level.
bool IsSafeRelativePath(const std::wstring &path);

// A file the update may write: one the item table names, or a data file of the library folder's
// own kinds (".dat", ".xml"). The updater's settings, its trusted keys, programs and libraries
// never are, whatever their letter case.
bool IsLibraryTarget(const std::wstring &relativePath);

// Reads the manifest file line by line; a line is checked against its width while it is read,
// never held whole first. False when it cannot be opened or breaks a limit (logged); a refused
// line is logged, counted and skipped.
bool ReadManifest(const std::wstring &path, Manifest &manifest, const ManifestLimits &limits = ManifestLimits{});

// Copies source over target through a temporary file beside the target and an atomic replace;
// a read-only target is replaced too.
bool InstallLibraryFile(const std::wstring &source, const std::wstring &target);

// MD5 of a file in 204,800-byte blocks as 32 lower-case hexadecimal digits. False when the file
// cannot be opened or read.
bool FileMd5Hex(const std::wstring &path, std::string &hex);

// True when the file has the digest, in either letter case.
bool FileMatchesDigest(const std::wstring &path, const std::wstring &digest);
// True when the installed file under the check folder has the entry's digest (compared exactly).
bool IsEntryCurrent(const ManifestEntry &entry);

}  // namespace snvo
