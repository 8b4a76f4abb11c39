// A buffered text file over the C runtime's FILE: line reading and writing in text or binary
// mode, with the characters converted by the runtime library (its current locale) in text mode.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace snvo {

class CStdioTextFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,  // the default when typeBinary is not given
        typeBinary = 0x8000,
    };
    enum SeekOrigin { begin = SEEK_SET, current = SEEK_CUR, end = SEEK_END };

    CStdioTextFile() = default;
    virtual ~CStdioTextFile();
    CStdioTextFile(const CStdioTextFile &) = delete;
    CStdioTextFile &operator=(const CStdioTextFile &) = delete;

    // False when the file cannot be opened; error (optional) receives the runtime's errno.
    virtual bool Open(const wchar_t *path, unsigned flags, int *error = nullptr);
    void Close();
    bool IsOpen() const { return stream_ != nullptr; }

    // One line without its line end. False at the end of the file when nothing was read.
    virtual bool ReadString(std::wstring &line);
    // At most size - 1 characters, the line end kept; null at the end of the file.
    virtual wchar_t *ReadString(wchar_t *buffer, unsigned size);
    bool WriteString(const std::wstring &text);

    // Bytes read or written through the stream.
    size_t Read(void *bytes, size_t count);
    bool Write(const void *bytes, size_t count);

    // New position from the start, or -1.
    int64_t Seek(int64_t offset, SeekOrigin origin);
    int64_t GetPosition() const;
    int64_t GetLength() const;
    bool Flush();

protected:
    FILE *Stream() const { return stream_; }
    // The operating-system handle behind the stream, for writes that must bypass text mode.
    HANDLE OsHandle() const;
    unsigned OpenedFlags() const { return flags_; }

private:
    FILE *stream_ = nullptr;
    unsigned flags_ = 0;
};

}  // namespace snvo
