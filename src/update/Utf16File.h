// A text file that reads and writes UTF-16 with a byte-order mark, and reads a file without a
// mark exactly as the plain text file does.
#pragma once
#include "update/StdioTextFile.h"

#include <cstdint>
#include <deque>
#include <string>

namespace snvo {

class CUTF16File : public CStdioTextFile {
public:
    CUTF16File() = default;
    // Opens the file at once for writing, creating it or emptying it, in text mode. There are no
    // exceptions across our boundaries: IsOpen() tells whether that worked.
    explicit CUTF16File(const wchar_t *path);
    ~CUTF16File() override;

    // For reading, detects the mark: FF FE little-endian, FE FF big-endian, else plain.
    bool Open(const wchar_t *path, unsigned flags, int *error = nullptr) override;

    // UTF-16 mode: one line without its line end; false at the end of the file.
    bool ReadString(std::wstring &line) override;
    // UTF-16 mode: at most size - 1 code units, the line end (CR or LF) stored before the zero;
    // null when nothing was read. A size under 2 returns the buffer untouched.
    wchar_t *ReadString(wchar_t *buffer, unsigned size) override;

    // unicode 1: WriteUnicodeString, else WriteAnsiString.
    virtual bool WriteStringEx(const std::wstring &text, int unicode);
    // Moves as Seek does, makes that the logical position, empties the read queue.
    virtual int64_t Reposition(int64_t offset, SeekOrigin origin);
    // Text mode, characters converted by the runtime library.
    virtual bool WriteAnsiString(const std::wstring &text);
    // Raw UTF-16 LE through the file handle (no text-mode translation); FF FE first only when the
    // file is empty. A file opened for appending is appended to. Line breaks are written as the
    // text holds them.
    virtual bool WriteUnicodeString(const std::wstring &text);

    bool IsUtf16() const { return utf16_; }
    bool IsBigEndian() const { return bigEndian_; }
    uint64_t LogicalPosition() const { return logical_; }

private:
    // Appends up to 4,096 bytes of the file to the queue as code units.
    void FillQueue();
    // Takes the rest of a line end after the code unit that ended the line.
    void FinishLineEnd(wchar_t ended);

    bool utf16_ = false;
    bool bigEndian_ = false;
    bool appending_ = false;
    std::deque<wchar_t> queue_;
    uint64_t logical_ = 0;  // bytes handed out, mark included
};

}  // namespace snvo
