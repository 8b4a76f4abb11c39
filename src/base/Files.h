// File helpers. Every write that replaces a file goes through a temporary file and an atomic
// replace, so a crash or a full disk never leaves a half-written file in place of a good one.
#pragma once
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace snvo {

// Another process (an antivirus, a backup program, a second host) may hold a file for a moment:
// opening, replacing and deleting retry for about a second while the answer is a sharing or lock
// violation, then give up with that error.
constexpr DWORD kLockedFileRetryMs = 1000;
bool IsLockedFileError(DWORD error);

bool FileExists(const std::wstring &path);
bool DirectoryExists(const std::wstring &path);
// Creates the folder and its parents; an existing folder is no error.
bool EnsureDirectory(const std::wstring &path);
// Replaces target by source in one step (MoveFileEx with replace-existing, write-through).
bool ReplaceFileAtomically(const std::wstring &source, const std::wstring &target);
// Writes bytes to path.tmp, flushes, then replaces path. On any failure (a full volume, a locked
// target) the temporary file goes and path is what it was; GetLastError tells why.
bool WriteFileAtomically(const std::wstring &path, const std::string &bytes);
bool ReadWholeFile(const std::wstring &path, std::string &bytes);
// Sets keys of one section of an INI file the way the profile functions would (the file's own
// encoding kept, other lines untouched), but through WriteFileAtomically: the profile functions
// truncate the file before writing it, so a full volume or a kill empties it.
bool WriteIniValues(const std::wstring &path, const std::wstring &section,
                    const std::vector<std::pair<std::wstring, std::wstring>> &values);
// The text edit behind WriteIniValues: the first section of that name (letter case aside) gets
// each key's value in place of its first occurrence, or a new line at its end; a missing section
// is added at the end of the text.
std::wstring SetIniValues(const std::wstring &text, const std::wstring &section,
                          const std::vector<std::pair<std::wstring, std::wstring>> &values);
// Deletes a file even when it is read-only.
bool ForceDeleteFile(const std::wstring &path);
std::wstring FolderOf(const std::wstring &path);  // without the trailing backslash
std::wstring FileNameOf(const std::wstring &path);
int64_t FileSizeOf(const std::wstring &path);  // -1 when missing

}  // namespace snvo
