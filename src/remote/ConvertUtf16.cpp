#include "remote/ConvertUtf16.h"

#include "base/Log.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "update/Utf16File.h"

#include <cstdio>
#include <memory>

namespace snvo {

namespace {

constexpr size_t kLineBytes = 10240;
const wchar_t kUtf16Declaration[] = L"<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\" ?>";

struct FileCloser {
    void operator()(FILE *f) const {
        if (f) fclose(f);
    }
};

// One whole line with its line end, read in pieces of up to 10240 bytes. Converting whole lines
// keeps a double-byte character from being cut between two pieces. False at the end.
bool ReadAnsiLine(FILE *f, std::string &line) {
    line.clear();
    char piece[kLineBytes + 1];
    while (fgets(piece, sizeof piece, f)) {
        line += piece;
        if (!line.empty() && line.back() == '\n') break;
    }
    return !line.empty();
}

// The first line with its XML declaration exchanged for the UTF-16 one. Whatever follows the old
// declaration on that line (often the root element itself) is kept; a line without a
// declaration gets the new one in front of it.
std::wstring ReplaceDeclaration(const std::wstring &first) {
    if (first.compare(0, 5, L"<?xml") == 0) {
        size_t end = first.find(L"?>");
        if (end != std::wstring::npos) return kUtf16Declaration + first.substr(end + 2);
    }
    return std::wstring(kUtf16Declaration) + L"\r\n" + first;
}

}  // namespace

bool ConvertFileToUtf16(const std::wstring &path) {
    // Binary reading keeps the line ends as the report has them.
    std::unique_ptr<FILE, FileCloser> source(_wfopen(path.c_str(), L"rb"));
    if (!source) {
        WriteLogF(L"ConvertFileToUtf16: cannot read %s; left as it is.", path.c_str());
        return false;
    }
    std::wstring tmp = path + L".tmp";
    bool ok = true;
    {
        CUTF16File target(tmp.c_str());
        if (!target.IsOpen()) {
            WriteLogF(L"ConvertFileToUtf16: cannot create %s.", tmp.c_str());
            return false;
        }
        std::string line;
        bool first = true;
        while (ok && ReadAnsiLine(source.get(), line)) {
            std::wstring wide = AnsiToWide(line);
            ok = target.WriteUnicodeString(first ? ReplaceDeclaration(wide) : wide);
            first = false;
        }
        if (ok && first) ok = target.WriteUnicodeString(kUtf16Declaration);  // an empty file
        if (ferror(source.get())) ok = false;
        ok = target.Flush() && ok;
        target.Close();
    }
    source.reset();
    if (ok && !ReplaceFileAtomically(tmp, path)) {
        WriteLogF(L"ConvertFileToUtf16: cannot replace %s (error %lu).", path.c_str(), GetLastError());
        ok = false;
    }
    if (!ok) {
        DeleteFileW(tmp.c_str());
        WriteLogF(L"ConvertFileToUtf16: %s left as it was.", path.c_str());
    }
    return ok;
}

}  // namespace snvo
