/*
 * Wraps a C runtime FILE opened with _wfopen and turns the class's open flags into the runtime's
 * mode letters. The stream and the flags it was opened with are the only state. Close resets both,
 * and each other method then returns its failure value (false, 0, -1, null or an invalid handle).
 * Line reading joins fgetws chunks until a newline.
 */
#include "update/StdioTextFile.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>

namespace snvo {

CStdioTextFile::~CStdioTextFile() { Close(); }

bool CStdioTextFile::Open(const wchar_t *path, unsigned flags, int *error) {
    // Reopening an object first releases the previous stream and flags, so a failed Open leaves it
    // closed rather than on the old file.
    Close();
    if (!path) {
        if (error) *error = EINVAL;
        return false;
    }
    // The runtime's mode letters: create truncates ("w") or appends ("a"), writing to an existing
    // file appends, anything else reads; "+" where reading and writing are both wanted.
    std::wstring mode;
    if (flags & modeCreate)
        mode = (flags & modeNoTruncate) ? L"a" : L"w";
    else if (flags & modeWrite)
        mode = L"a";
    else
        mode = L"r";
    // Traces: modeRead|modeReadWrite gives "r+", modeCreate|modeWrite gives "w", and modeCreate
    // without modeWrite gives "w+".
    if ((mode[0] == L'r' && (flags & modeReadWrite)) || (mode[0] != L'r' && !(flags & modeWrite))) mode += L'+';
    mode += (flags & typeBinary) ? L'b' : L't';
    // Cleared so that a failure which sets no errno is reported as ENOENT rather than as a stale
    // value.
    errno = 0;
    stream_ = _wfopen(path, mode.c_str());
    if (!stream_) {
        if (error) *error = errno ? errno : ENOENT;
        return false;
    }
    flags_ = flags;
    if (error) *error = 0;
    return true;
}

void CStdioTextFile::Close() {
    if (stream_) fclose(stream_);
    stream_ = nullptr;
    flags_ = 0;
}

bool CStdioTextFile::ReadString(std::wstring &line) {
    line.clear();
    if (!stream_) return false;
    wchar_t chunk[256];
    bool readAny = false;
    // Each call takes at most 255 characters, so a 600-character line arrives in three pieces.
    // Only the '\n' is removed: in binary mode a '\r' before it stays in the line.
    while (fgetws(chunk, 256, stream_)) {
        readAny = true;
        line += chunk;
        if (!line.empty() && line.back() == L'\n') {
            line.pop_back();
            break;
        }
    }
    // A last line without a newline still returns true, and so does an empty line, with an empty
    // string.
    return readAny;
}

wchar_t *CStdioTextFile::ReadString(wchar_t *buffer, unsigned size) {
    if (!stream_ || !buffer || size == 0) return nullptr;
    return fgetws(buffer, static_cast<int>(size), stream_);
}

bool CStdioTextFile::WriteString(const std::wstring &text) {
    if (!stream_) return false;
    return fputws(text.c_str(), stream_) >= 0;
}

size_t CStdioTextFile::Read(void *bytes, size_t count) {
    if (!stream_ || !bytes) return 0;
    return fread(bytes, 1, count, stream_);
}

bool CStdioTextFile::Write(const void *bytes, size_t count) {
    if (!stream_) return false;
    return fwrite(bytes, 1, count, stream_) == count;
}

int64_t CStdioTextFile::Seek(int64_t offset, SeekOrigin origin) {
    // The SeekOrigin values are the SEEK_ constants, so they pass straight through.
    if (!stream_ || _fseeki64(stream_, offset, origin) != 0) return -1;
    return _ftelli64(stream_);
}

int64_t CStdioTextFile::GetPosition() const { return stream_ ? _ftelli64(stream_) : -1; }

int64_t CStdioTextFile::GetLength() const {
    if (!stream_) return -1;
    // Flushing first makes buffered writes count in the length.
    fflush(stream_);
    return _filelengthi64(_fileno(stream_));
}

bool CStdioTextFile::Flush() { return stream_ && fflush(stream_) == 0; }

HANDLE CStdioTextFile::OsHandle() const {
    if (!stream_) return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_)));
}

}  // namespace snvo
