#include "update/Utf16File.h"

#include <fcntl.h>
#include <io.h>

#include <vector>

namespace snvo {

namespace {
constexpr size_t kBlockBytes = 4096;
constexpr wchar_t kCR = 13;
constexpr wchar_t kLF = 10;
}  // namespace

CUTF16File::CUTF16File(const wchar_t *path) { CStdioTextFile::Open(path, modeCreate | modeWrite | typeText); }

CUTF16File::~CUTF16File() { queue_.clear(); }

bool CUTF16File::Open(const wchar_t *path, unsigned flags, int *error) {
    utf16_ = false;
    bigEndian_ = false;
    logical_ = 0;
    queue_.clear();
    // The runtime opens these in append mode ("a"): every write goes to the end.
    appending_ = (flags & modeWrite) && (!(flags & modeCreate) || (flags & modeNoTruncate));
    if (!CStdioTextFile::Open(path, flags, error)) return false;
    if (flags & modeWrite) return true;
    if (GetLength() < 2) return true;
    // The mark is two raw bytes; a text-mode read could turn a CR LF start into one byte.
    int fd = _fileno(Stream());
    int previous = _setmode(fd, _O_BINARY);
    unsigned char mark[2] = {};
    size_t got = Read(mark, 2);
    logical_ = got;
    if (got == 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
        utf16_ = true;
    } else if (got == 2 && mark[0] == 0xFE && mark[1] == 0xFF) {
        utf16_ = true;
        bigEndian_ = true;
    } else {
        if (previous != -1) _setmode(fd, previous);
        logical_ = 0;
        Seek(0, begin);
    }
    // A UTF-16 file stays in binary mode: in text mode the runtime would stop at any 0x1A byte
    // (half of many Chinese characters) and fold 0D 0A byte pairs.
    queue_.clear();
    return true;
}

void CUTF16File::FillQueue() {
    if (!IsOpen()) return;
    unsigned char block[kBlockBytes + 1];
    size_t got = Read(block, kBlockBytes);
    // A short read in the middle of a file could split a code unit; take its other byte now.
    if (got % 2) got += Read(block + got, 1);
    for (size_t i = 0; i + 1 < got; i += 2) {
        wchar_t unit = bigEndian_ ? static_cast<wchar_t>((block[i] << 8) | block[i + 1])
                                  : static_cast<wchar_t>(block[i] | (block[i + 1] << 8));
        queue_.push_back(unit);
    }
    // An odd last byte at the end of the file is dropped.
}

void CUTF16File::FinishLineEnd(wchar_t ended) {
    logical_ += 2;
    if (queue_.empty()) FillQueue();
    // CR LF is one line end. Any other pair is two: a blank line between two LFs is a line.
    if (ended == kCR && !queue_.empty() && queue_.front() == kLF) {
        logical_ += 2;
        Reposition(static_cast<int64_t>(logical_), begin);
    }
}

bool CUTF16File::ReadString(std::wstring &line) {
    if (!utf16_) return CStdioTextFile::ReadString(line);
    line.clear();
    if (queue_.empty()) FillQueue();
    if (queue_.empty()) return false;
    for (;;) {
        if (queue_.empty()) FillQueue();
        if (queue_.empty()) return true;  // the last line ends with the file
        wchar_t unit = queue_.front();
        queue_.pop_front();
        if (unit == kCR || unit == kLF) {
            FinishLineEnd(unit);
            return true;
        }
        line += unit;
        logical_ += 2;
    }
}

wchar_t *CUTF16File::ReadString(wchar_t *buffer, unsigned size) {
    if (!utf16_) return CStdioTextFile::ReadString(buffer, size);
    if (!buffer || size < 2) return buffer;
    if (queue_.empty()) FillQueue();
    if (queue_.empty()) return nullptr;
    unsigned stored = 0;
    while (stored + 1 < size) {
        if (queue_.empty()) FillQueue();
        if (queue_.empty()) break;
        wchar_t unit = queue_.front();
        queue_.pop_front();
        buffer[stored++] = unit;
        if (unit == kCR || unit == kLF) {
            FinishLineEnd(unit);
            break;
        }
        logical_ += 2;
    }
    buffer[stored] = L'\0';
    return buffer;
}

bool CUTF16File::WriteStringEx(const std::wstring &text, int unicode) {
    return unicode == 1 ? WriteUnicodeString(text) : WriteAnsiString(text);
}

int64_t CUTF16File::Reposition(int64_t offset, SeekOrigin origin) {
    int64_t position = Seek(offset, origin);
    if (position >= 0) logical_ = static_cast<uint64_t>(position);
    queue_.clear();
    return position;
}

bool CUTF16File::WriteAnsiString(const std::wstring &text) { return WriteString(text); }

bool CUTF16File::WriteUnicodeString(const std::wstring &text) {
    if (!IsOpen() || !Flush()) return false;
    HANDLE h = OsHandle();
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER zero{}, position{}, size{};
    if (!SetFilePointerEx(h, zero, &position, FILE_CURRENT) || !GetFileSizeEx(h, &size)) return false;
    // A file opened for appending starts at position 0 but writes at its end: the mark belongs
    // only at the start of an empty file, and appended text goes after what is there.
    if (appending_ && !SetFilePointerEx(h, zero, &position, FILE_END)) return false;
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() * 2 + 2);
    if (position.QuadPart == 0 && size.QuadPart == 0) {
        bytes.push_back(0xFF);
        bytes.push_back(0xFE);
    }
    for (wchar_t unit : text) {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace snvo
