// File helpers. Every write that replaces a file goes through a temporary file and an atomic
// replace, so a crash or a full disk never leaves a half-written file in place of a good one.
#pragma once
#include <windows.h>

#include <string>

namespace snvo {

bool FileExists(const std::wstring &path);
bool DirectoryExists(const std::wstring &path);
// Creates the folder and its parents; an existing folder is no error.
bool EnsureDirectory(const std::wstring &path);
// Replaces target by source in one step (MoveFileEx with replace-existing, write-through).
bool ReplaceFileAtomically(const std::wstring &source, const std::wstring &target);
// Writes bytes to path.tmp, flushes, then replaces path.
bool WriteFileAtomically(const std::wstring &path, const std::string &bytes);
bool ReadWholeFile(const std::wstring &path, std::string &bytes);
// Deletes a file even when it is read-only.
bool ForceDeleteFile(const std::wstring &path);
std::wstring FolderOf(const std::wstring &path);  // without the trailing backslash
std::wstring FileNameOf(const std::wstring &path);
int64_t FileSizeOf(const std::wstring &path);  // -1 when missing

}  // namespace snvo
