#include "report/ReportIndex.h"

#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "report/ReportText.h"

#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace snvo {

namespace {

constexpr wchar_t kSection[] = L"Reports";
// A count beyond any real history is a damaged index; reading stops there instead of building
// millions of empty entries.
constexpr long kMaxEntries = 100000;

wchar_t FoldCase(wchar_t c) {
    if (c < 0x80) return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    return static_cast<wchar_t>(std::towlower(c));
}

std::wstring Lower(std::wstring s) {
    for (auto &c : s) c = FoldCase(c);
    return s;
}

struct NoCaseEqual {
    bool operator()(std::wstring_view a, std::wstring_view b) const {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (FoldCase(a[i]) != FoldCase(b[i])) return false;
        return true;
    }
};
struct NoCaseHash {
    size_t operator()(std::wstring_view s) const {
        size_t h = 1469598103u;
        for (wchar_t c : s) h = (h ^ static_cast<size_t>(FoldCase(c))) * 16777619u;
        return h;
    }
};

// ---------------------------------------------------------------------------------------------
// The index file, read in one piece and parsed in one pass the way the profile functions read it:
// the first section named "Reports" (letter case aside), keys compared without regard to case,
// the first of two equal keys winning, blanks around keys and values dropped, a value in double
// quotes losing them. An index of thousands of runs is read this way in a few milliseconds; the
// profile functions take many times that.

enum Field { kFile, kDate, kTime, kFlag, kDesc, kFieldCount };

class IndexFile {
public:
    // The whole file is turned into UTF-16 in one step, as the profile functions do when they load
    // it (an ANSI or UTF-8 index, or UTF-16 in either byte order); the text is then parsed once.
    explicit IndexFile(const std::wstring &path) {
        std::string bytes;
        exists_ = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!exists_) return;
        if (!ReadWholeFile(path, bytes)) return;
        readable_ = true;
        size_t mark = 0;
        TextEncoding encoding = SniffByteOrderMark(bytes.data(), bytes.size(), &mark);
        unicode_ = encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be;
        std::wstring text = DecodeText(bytes);
        // Parsed where it stays: the views handed out point into this share.
        shared_ = std::make_shared<const std::wstring>(std::move(text));
        text_ = *shared_;
        Parse();
    }

    bool Unicode() const { return unicode_; }
    // False when the file exists but could not be read (locked, no access).
    bool Readable() const { return readable_; }
    bool Exists() const { return exists_; }

    // Whether the index can be trusted for writing: a section, and a "count" that is a plain
    // number within what the reader takes, present whenever entries are. An index that fails this
    // (a damaged count, a flipped bit in a key, a damaged byte-order mark) must not be appended to
    // or rebuilt blind: entry "count" would overwrite the oldest run.
    bool Sound(std::wstring &why) const {
        if (!exists_) return true;
        if (!readable_) {
            why = L"it cannot be read";
            return false;
        }
        if (!sectionSeen_ && !text_.empty()) {
            why = L"it has no [Reports] section";
            return false;
        }
        if (!count_.present) {
            if (!slots_.empty()) {
                why = L"it has entries but no count";
                return false;
            }
            return true;
        }
        std::wstring v(View(count_));
        if (v.empty() || v.size() > 6 || v.find_first_not_of(L"0123456789") != std::wstring::npos) {
            why = L"its count \"" + v.substr(0, 32) + L"\" is not a number of entries";
            return false;
        }
        long n = std::wcstol(v.c_str(), nullptr, 10);
        if (n > kMaxEntries) {
            why = L"its count " + v + L" is beyond any history";
            return false;
        }
        if (static_cast<size_t>(n) < slots_.size()) {
            why = L"it has entries beyond its count";
            return false;
        }
        return true;
    }

    // "count" as the profile functions read an integer: blanks, a sign, decimal digits; 0 when
    // missing or not a number. Clamped to what can be a real history.
    long Count() const {
        if (!count_.present) return 0;
        std::wstring v(View(count_));
        const wchar_t *p = v.c_str();
        while (*p == L' ' || *p == L'\t') ++p;
        long count = std::wcstol(p, nullptr, 10);
        if (count <= 0) return 0;
        if (count > kMaxEntries) {
            WriteLogF(L"Reports.ini claims %ld entries; only the first %ld are read.", count, kMaxEntries);
            count = kMaxEntries;
        }
        return count;
    }

    // The value's text (empty when missing), cut to maxChars units.
    std::wstring_view ValueView(Field f, long n, size_t maxChars = std::wstring_view::npos) const {
        if (n < 0 || static_cast<size_t>(n) >= slots_.size()) return {};
        return View(slots_[static_cast<size_t>(n)].field[f]).substr(0, maxChars);
    }
    std::wstring Value(Field f, long n, size_t maxChars = std::wstring::npos) const {
        return std::wstring(ValueView(f, n, maxChars));
    }

    // The index text as a share the views of ValueView point into.
    std::shared_ptr<const std::wstring> ShareText() const { return shared_; }

    int Flag(long n) const {
        std::wstring v = Value(kFlag, n);
        return v.empty() ? 0 : static_cast<int>(std::wcstol(v.c_str(), nullptr, 10));
    }

private:
    struct Span {
        size_t begin = 0;
        size_t length = 0;
        bool present = false;
    };
    struct Slot {
        Span field[kFieldCount];
    };

    std::wstring_view View(const Span &s) const {
        return s.present ? text_.substr(s.begin, s.length) : std::wstring_view();
    }

    static bool IsBlank(wchar_t c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == 0x1a;
    }

    static bool KeyIs(std::wstring_view key, const char *word) {
        size_t n = std::strlen(word);
        if (key.size() != n) return false;
        for (size_t i = 0; i < n; ++i) {
            wchar_t c = key[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<wchar_t>(c + 32);
            if (c != static_cast<wchar_t>(word[i])) return false;
        }
        return true;
    }

    // "file12" and the like: a known prefix and a decimal number as std::to_wstring writes it.
    static bool EntryKey(std::wstring_view key, Field &field, long &n) {
        if (key.size() < 5 || key.size() > 10) return false;
        // The first letters pick the one prefix the key can have.
        Field f;
        switch (key[0] | 0x20) {
            case 'f':
                f = (key[1] | 0x20) == 'i' ? kFile : kFlag;
                break;
            case 'd':
                f = (key[1] | 0x20) == 'a' ? kDate : kDesc;
                break;
            case 't':
                f = kTime;
                break;
            default:
                return false;
        }
        static const char *const kPrefixes[kFieldCount] = {"file", "date", "time", "flag", "desc"};
        if (!KeyIs(key.substr(0, 4), kPrefixes[f])) return false;
        std::wstring_view digits = key.substr(4);
        if (digits.size() > 1 && digits[0] == '0') return false;
        long v = 0;
        for (wchar_t c : digits) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        field = f;
        n = v;
        return true;
    }

    // The first section named "Reports" (letter case aside), keys compared without regard to case,
    // the first of two equal keys winning, blanks around keys and values dropped, a value in double
    // quotes losing them.
    void Parse() {
        std::wstring_view text = text_;
        int sections = 0;  // 0 before the first "Reports", 1 inside it, 2 after it
        size_t pos = 0;
        // Entries come five lines each: room for the usual index up front.
        slots_.reserve(text.size() / 96);
        const wchar_t *data = text.data();
        while (pos < text.size() && sections < 2) {
            size_t eol = pos;
            // A carriage return alone ends a line as well, as it does for the profile functions.
            while (eol < text.size() && data[eol] != L'\n' && data[eol] != L'\r') ++eol;
            size_t b = pos, e = eol;
            pos = eol + 1;
            while (b < e && IsBlank(text[b])) ++b;
            while (e > b && IsBlank(text[e - 1])) --e;
            if (b == e) continue;
            if (text[b] == L'[') {
                size_t close = text.substr(b + 1, e - b - 1).rfind(L']');
                if (close != std::wstring_view::npos) {
                    size_t nb = b + 1, ne = b + 1 + close;
                    while (nb < ne && IsBlank(text[nb])) ++nb;
                    while (ne > nb && IsBlank(text[ne - 1])) --ne;
                    bool ours = KeyIs(text.substr(nb, ne - nb), "reports");
                    if (sections == 1)
                        sections = 2;
                    else if (ours)
                        sections = 1, sectionSeen_ = true;
                    continue;
                }
            }
            if (sections != 1) continue;
            size_t eq = text.find(L'=', b);
            if (eq == std::wstring_view::npos || eq >= e) continue;
            size_t ke = eq;
            while (ke > b && IsBlank(text[ke - 1])) --ke;
            size_t vb = eq + 1;
            while (vb < e && IsBlank(text[vb])) ++vb;
            size_t ve = e;
            if (ve - vb >= 2 && text[vb] == L'"' && text[ve - 1] == L'"') ++vb, --ve;
            Span value{vb, ve - vb, true};
            std::wstring_view key = text.substr(b, ke - b);
            Field field;
            long n;
            if (EntryKey(key, field, n)) {
                if (n >= kMaxEntries) continue;
                if (static_cast<size_t>(n) >= slots_.size()) slots_.resize(static_cast<size_t>(n) + 1);
                Span &slot = slots_[static_cast<size_t>(n)].field[field];
                if (!slot.present) slot = value;
            } else if (KeyIs(key, "count") && !count_.present) {
                count_ = value;
            }
        }
    }

    std::shared_ptr<const std::wstring> shared_;
    std::wstring_view text_;
    bool exists_ = false;
    bool readable_ = false;
    bool sectionSeen_ = false;
    bool unicode_ = false;
    std::vector<Slot> slots_;
    Span count_;
};

// ---------------------------------------------------------------------------------------------
// Dates of the index: "%d-%d-%d" and "%d:%d:%d" read as scanf reads them.

// A cursor over a text that reads as a terminator at its end, as the text's c_str() would.
struct Cursor {
    const wchar_t *p;
    const wchar_t *end;
    wchar_t Peek() const { return p < end ? *p : L'\0'; }
};

bool ScanInt(Cursor &c, int &out) {
    for (wchar_t ch = c.Peek(); ch == L' ' || ch == L'\t' || ch == L'\r' || ch == L'\n' || ch == L'\v' || ch == L'\f';
         ch = c.Peek())
        ++c.p;
    bool negative = false;
    if (c.Peek() == L'+' || c.Peek() == L'-') negative = *c.p++ == L'-';
    if (c.Peek() < L'0' || c.Peek() > L'9') return false;
    long long v = 0;
    for (wchar_t ch = c.Peek(); ch >= L'0' && ch <= L'9'; ch = c.Peek()) {
        if (v < 100000000) v = v * 10 + (ch - L'0');
        ++c.p;
    }
    out = static_cast<int>(negative ? -v : v);
    return true;
}

bool ScanTriple(std::wstring_view text, wchar_t separator, int &a, int &b, int &c) {
    Cursor cur{text.data(), text.data() + text.size()};
    // A terminator inside the text ends it, as it ends the C string the text always was.
    for (const wchar_t *q = cur.p; q < cur.end; ++q)
        if (*q == L'\0') {
            cur.end = q;
            break;
        }
    if (!ScanInt(cur, a) || cur.Peek() != separator) return false;
    ++cur.p;
    if (!ScanInt(cur, b) || cur.Peek() != separator) return false;
    ++cur.p;
    return ScanInt(cur, c);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The entry's date and time as one comparable number; false when they do not form a valid date.
bool ParseWhen(std::wstring_view date, std::wstring_view time, int64_t &when) {
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    if (!ScanTriple(date, L'-', y, m, d) || !ScanTriple(time, L':', hh, mm, ss)) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    if (d > kDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0)) return false;
    if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59) return false;
    when = ((((int64_t{y} * 100 + m) * 100 + d) * 100 + hh) * 100 + mm) * 100 + ss;
    return true;
}

}  // namespace

std::wstring ReportsFolder() { return PluginPath(L"common\\Reports"); }
std::wstring ReportIndexPath() { return PluginPath(L"common\\Reports\\Reports.ini"); }

std::wstring MakeReportPathAt(bool junkFile, const SYSTEMTIME &t) {
    std::wstring name =
        FormatW(junkFile ? L"%d-%02d-%02d-%02d-%02d-%02d-systrash.xml" : L"%d-%02d-%02d-%02d-%02d-%02d.xml", t.wYear,
                t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return ReportsFolder() + L"\\" + name;
}

std::wstring MakeReportPath(bool junkFile, SYSTEMTIME *timeOut) {
    std::wstring folder = ReportsFolder();
    if (!EnsureDirectory(folder)) WriteLogF(L"Cannot create the reports folder %s.", folder.c_str());
    SYSTEMTIME t;
    GetLocalTime(&t);
    if (timeOut) *timeOut = t;
    return MakeReportPathAt(junkFile, t);
}

std::wstring MakeUniqueReportPath(bool junkFile, SYSTEMTIME *timeOut) {
    SYSTEMTIME t{};
    std::wstring path = MakeReportPath(junkFile, &t);
    if (timeOut) *timeOut = t;
    const std::wstring stem = path.substr(0, path.size() - 4);  // without ".xml"
    for (int n = 0; n < 100; ++n) {
        std::wstring candidate = n == 0 ? path : stem + FormatW(L"_%02d.xml", n);
        HANDLE h =
            CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return candidate;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    // The folder cannot be written: the save will fail and say so under the plain name.
    return path;
}

namespace {

// Appending an entry and rebuilding the index are each a read followed by writes; another process
// (the host's second instance, the repair component) may do the same to the same folder. One named
// lock per index file keeps an entry appended during a rebuild from being lost.
class IndexLock {
public:
    explicit IndexLock(const std::wstring &ini) {
        std::wstring name = L"Local\\SnvoReportIndex-" + std::to_wstring(NoCaseHash()(ini));
        mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
        if (!mutex_) return;
        DWORD r = WaitForSingleObject(mutex_, 10000);
        held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
        // A holder stuck for ten seconds is gone in all but name; waiting longer would stall a run.
        if (!held_) WriteLogF(L"The report index %s stayed locked; going on without the lock.", ini.c_str());
    }
    ~IndexLock() {
        if (held_) ReleaseMutex(mutex_);
        if (mutex_) CloseHandle(mutex_);
    }
    IndexLock(const IndexLock &) = delete;
    IndexLock &operator=(const IndexLock &) = delete;

private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
};

// "2026-12-13-05-30-00.xml", optionally "_NN" before ".xml": the main reports of the folder.
bool MainReportName(const std::wstring &name, SYSTEMTIME &t) {
    int y, mo, d, h, mi, se;
    wchar_t rest[16] = {};
    if (swscanf(name.c_str(), L"%4d-%2d-%2d-%2d-%2d-%2d%15ls", &y, &mo, &d, &h, &mi, &se, rest) != 7) return false;
    std::wstring tail = rest;
    bool plain = tail == L".xml" || (tail.size() == 7 && tail[0] == L'_' && iswdigit(tail[1]) && iswdigit(tail[2]) &&
                                     tail.substr(3) == L".xml");
    if (!plain) return false;
    t = SYSTEMTIME{};
    t.wYear = static_cast<WORD>(y), t.wMonth = static_cast<WORD>(mo), t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h), t.wMinute = static_cast<WORD>(mi), t.wSecond = static_cast<WORD>(se);
    return true;
}

// A value ends where the profile functions end its line: a carriage return read back inside a
// value would start a key of its own (a second "count" first in line) once it is written again.
std::wstring_view OneLine(const std::wstring &value) {
    std::wstring_view v = value;
    return v.substr(0, v.find_first_of(L"\r\n"));
}

std::wstring EntryText(long n, const std::wstring &file, const std::wstring &date, const std::wstring &time,
                       const std::wstring &desc, const std::wstring &flag) {
    std::wstring m = std::to_wstring(n);
    std::wstring text;
    text.append(L"file").append(m).append(L"=").append(OneLine(file)).append(L"\r\n");
    text.append(L"date").append(m).append(L"=").append(OneLine(date)).append(L"\r\n");
    text.append(L"time").append(m).append(L"=").append(OneLine(time)).append(L"\r\n");
    text.append(L"desc").append(m).append(L"=").append(OneLine(desc)).append(L"\r\n");
    text.append(L"flag").append(m).append(L"=").append(OneLine(flag)).append(L"\r\n");
    return text;
}

// A read-only index would keep every later run out of the history while the runs say they
// succeeded; the attribute is cleared, as the update clears a library file's.
void AllowIndexWrites(const std::wstring &ini) {
    DWORD a = GetFileAttributesW(ini.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_READONLY)) return;
    if (SetFileAttributesW(ini.c_str(), a & ~FILE_ATTRIBUTE_READONLY))
        WriteLogF(L"The report index %s was read-only; the attribute is cleared so the run can be listed.",
                  ini.c_str());
    else
        WriteLogF(L"The report index %s is read-only and the attribute cannot be cleared (error %lu).", ini.c_str(),
                  GetLastError());
}

bool WriteIndexText(const std::wstring &ini, const std::wstring &text, bool unicode) {
    std::string bytes = unicode ? std::string("\xFF\xFE", 2) + Utf16LeBytes(text) : WideToAnsi(text);
    EnsureDirectory(FolderOf(ini));
    AllowIndexWrites(ini);
    if (!WriteFileAtomically(ini, bytes)) {
        WriteLogF(L"Cannot write the report index %s (error %lu); the old index is kept.", ini.c_str(), GetLastError());
        return false;
    }
    return true;
}

// The reports in the folder are the truth the index is made from: a damaged index is set aside
// under a name with the time and a new one is made from every main report there, oldest first.
bool RecoverIndexFromReports(const std::wstring &ini, const std::wstring &why) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    std::wstring aside = ini + FormatW(L".damaged-%d%02d%02d-%02d%02d%02d", now.wYear, now.wMonth, now.wDay, now.wHour,
                                       now.wMinute, now.wSecond);
    if (!MoveFileExW(ini.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        WriteLogF(L"The report index %s is damaged (%s) and cannot be set aside (error %lu); nothing is written.",
                  ini.c_str(), why.c_str(), GetLastError());
        return false;
    }
    WriteLogF(L"The report index was damaged (%s); it is kept as %s and made anew from the reports.", why.c_str(),
              aside.c_str());
    std::vector<std::pair<std::wstring, SYSTEMTIME>> reports;
    std::wstring folder = FolderOf(ini);
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"\\*.xml").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            SYSTEMTIME t;
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && MainReportName(fd.cFileName, t))
                reports.emplace_back(fd.cFileName, t);
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    std::sort(reports.begin(), reports.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::wstring text = L"[Reports]\r\n";
    long n = 0;
    for (const auto &[name, t] : reports) {
        if (n >= kMaxEntries) break;
        std::wstring path = folder + L"\\" + name;
        std::wstring desc;
        TiXmlDocument doc;
        const TiXmlElement *root = LoadXml(doc, path) ? doc.FirstChildElement("Report") : nullptr;
        const TiXmlElement *result = root ? root->FirstChildElement("Result") : nullptr;
        // A run's report gets its Result last; without it the file is the name a run reserved,
        // or what a run that died left, and never a finished run.
        if (!result) {
            WriteLogF(L"The report %s is not a finished run's report; it is left out of the index.", path.c_str());
            continue;
        }
        const char *msg = result->Attribute("ErrMsg");
        if (msg) desc = AnsiToWide(msg).substr(0, 511);
        text += EntryText(n++, path.substr(0, 259), FormatW(L"%d-%02d-%02d", t.wYear, t.wMonth, t.wDay),
                          FormatW(L"%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond), desc, L"0");
    }
    text += L"count=" + std::to_wstring(n) + L"\r\n";
    return WriteIndexText(ini, text, false);
}

}  // namespace

bool AppendToIndex(const SYSTEMTIME &t, const std::wstring &reportPath, const std::wstring &sentence) {
    std::wstring ini = ReportIndexPath();
    EnsureDirectory(FolderOf(ini));
    IndexLock lock(ini);
    long n = 0;
    {
        IndexFile index(ini);
        std::wstring why;
        if (index.Exists() && !index.Readable()) {
            WriteLogF(L"The report index %s cannot be read (error %lu); the run %s is not indexed.", ini.c_str(),
                      GetLastError(), reportPath.c_str());
            return false;
        }
        if (!index.Sound(why)) {
            if (!RecoverIndexFromReports(ini, why)) return false;
            IndexFile rebuilt(ini);
            // The run's own report is in the folder already; it was indexed with the others.
            for (long i = 0; i < rebuilt.Count(); ++i)
                if (_wcsicmp(rebuilt.Value(kFile, i).c_str(), reportPath.c_str()) == 0) return true;
            n = rebuilt.Count();
        } else {
            n = index.Count();
        }
    }
    if (n >= kMaxEntries) {
        WriteLogF(L"The report index holds %ld runs, as many as it can; the run %s is not indexed.", n,
                  reportPath.c_str());
        return false;
    }
    std::wstring num = std::to_wstring(n);
    const std::vector<std::pair<std::wstring, std::wstring>> keys = {
        {L"file" + num, reportPath},
        {L"date" + num, FormatW(L"%d-%02d-%02d", t.wYear, t.wMonth, t.wDay)},
        {L"time" + num, FormatW(L"%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond)},
        {L"flag" + num, L"0"},
        {L"desc" + num, sentence},
        {L"count", std::to_wstring(n + 1)},
    };
    AllowIndexWrites(ini);
    // One replace of the whole file: the entry and its count arrive together or not at all, and a
    // volume that fills up meanwhile leaves the old index as it was.
    if (!WriteIniValues(ini, kSection, keys)) {
        WriteLogF(L"Cannot add the run %s to the report index %s (error %lu); the index is kept as it was.",
                  reportPath.c_str(), ini.c_str(), GetLastError());
        return false;
    }
    return true;
}

// The index was always kept in memory as a list, each entry inserted before the first valid entry
// that is older than it or equally old, walking past entries whose date is not valid; an entry
// without a valid date was appended. Sorting reproduces that list in one step: valid entries run
// newest first, the later read first among equal times; an entry without a valid date stays behind
// every valid entry at least as old as the oldest one read before it, and ahead of all others.
History SortHistory(History entries) {
    struct Key {
        int64_t when;
        int valid;
        int64_t tie;
        size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(entries.size());
    int64_t oldestSoFar = INT64_MAX;
    for (size_t i = 0; i < entries.size(); ++i) {
        int64_t when = 0;
        if (ParseWhen(entries[i].date, entries[i].time, when)) {
            keys.push_back({when, 1, static_cast<int64_t>(i), i});
            oldestSoFar = std::min(oldestSoFar, when);
        } else {
            keys.push_back({oldestSoFar, 0, -static_cast<int64_t>(i), i});
        }
    }
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.when != b.when) return a.when > b.when;
        if (a.valid != b.valid) return a.valid > b.valid;
        return a.tie > b.tie;
    });
    History sorted;
    sorted.reserve(entries.size());
    for (const Key &k : keys) sorted.push_back(std::move(entries[k.index]));
    return sorted;
}

std::wstring HistoryEntry::Label() const {
    std::wstring label;
    label.reserve(time.size() + 2 + desc.size());
    label.append(time).append(L"  ").append(desc);
    if (label.size() > 1123) label.resize(1123);
    return label;
}

History ReadHistory() {
    IndexFile index(ReportIndexPath());
    long count = index.Count();
    History entries;
    if (count <= 0) return entries;
    entries.resize(static_cast<size_t>(count));
    std::shared_ptr<const std::wstring> texts = index.ShareText();
    for (long n = 0; n < count; ++n) {
        HistoryEntry &e = entries[static_cast<size_t>(n)];
        e.file = index.ValueView(kFile, n, 259);
        e.date = index.ValueView(kDate, n, 99);
        e.time = index.ValueView(kTime, n, 99);
        e.desc = index.ValueView(kDesc, n, 1023);
        e.flag = index.Flag(n);
        e.texts = texts;
    }
    return SortHistory(std::move(entries));
}

HistoryGroups GroupHistory(History entries) {
    HistoryGroups groups;
    // A group is named by the first 99 units of its date, compared without regard to case.
    std::unordered_map<std::wstring_view, size_t, NoCaseHash, NoCaseEqual> byDate;
    byDate.reserve(entries.size());
    NoCaseEqual same;
    for (HistoryEntry &e : entries) {
        std::wstring_view name = e.date.substr(0, 99);
        // Sorted newest first, the runs of one day mostly follow each other.
        if (!groups.empty() && same(groups.back().date, name)) {
            groups.back().entries.push_back(std::move(e));
            continue;
        }
        auto [it, added] = byDate.emplace(name, groups.size());
        if (added) groups.push_back({name, {}});
        groups[it->second].entries.push_back(std::move(e));
    }
    return groups;
}

bool DeleteReport(const std::wstring &path) {
    TiXmlDocument doc;
    if (LoadXml(doc, path)) {
        TiXmlElement *root = doc.FirstChildElement("Report");
        TiXmlElement *perf = root ? root->FirstChildElement("Performance") : nullptr;
        TiXmlElement *refuse = perf ? perf->FirstChildElement("Refuse") : nullptr;
        const char *xml = refuse ? refuse->Attribute("xml") : nullptr;
        if (xml && *xml) {
            std::wstring name = AnsiToWide(xml);
            // Only a junk-file report beside the report: a name that climbs out of the folder, or
            // names the index, the report itself or another report, is not followed.
            std::wstring lower = Lower(name);
            bool junkName = lower.size() > 4 && lower.compare(lower.size() - 4, 4, L".xml") == 0 &&
                            lower.find(L"-systrash") != std::wstring::npos;
            if (name.find_first_of(L"\\/:") != std::wstring::npos || !junkName ||
                _wcsicmp(name.c_str(), FileNameOf(path).c_str()) == 0) {
                WriteLogF(
                    L"The report %s names the junk-file report \"%s\", which is not a junk-file report beside it; it "
                    L"is "
                    L"left in place.",
                    path.c_str(), name.c_str());
            } else {
                std::wstring junk = FolderOf(path) + L"\\" + name;
                if (FileExists(junk) && !ForceDeleteFile(junk))
                    WriteLogF(L"Cannot delete the junk-file report %s (error %lu).", junk.c_str(), GetLastError());
            }
        }
    }
    if (!ForceDeleteFile(path) && FileExists(path)) {
        WriteLogF(L"Cannot delete the report %s (error %lu); it stays listed.", path.c_str(), GetLastError());
        return false;
    }
    return true;
}

std::vector<std::wstring> DeleteReports(const std::vector<std::wstring> &paths) {
    std::vector<std::wstring> gone, left;
    for (const auto &p : paths) (DeleteReport(p) ? gone : left).push_back(p);
    if (!gone.empty()) RebuildIndex(gone);
    return left;
}

bool RebuildIndex(const std::vector<std::wstring> &deletedPaths) {
    std::wstring ini = ReportIndexPath();
    IndexLock lock(ini);
    IndexFile index(ini);
    std::wstring why;
    // An index that cannot be read or trusted is never replaced by what little could be read of it.
    if (!index.Sound(why)) {
        WriteLogF(L"The report index %s is not rebuilt: %s. It is left as it is.", ini.c_str(), why.c_str());
        return false;
    }
    long count = index.Count();

    std::unordered_set<std::wstring> deleted;
    for (const auto &p : deletedPaths) deleted.insert(Lower(p));

    // The file is written as the profile functions write it, in the index's own encoding, so every
    // reader of single keys reads it as before. Values are cut where the index's readers cut them.
    std::wstring text = L"[Reports]\r\n";
    long kept = 0;
    for (long n = 0; n < count; ++n) {
        std::wstring file = index.Value(kFile, n, 259);
        if (deleted.count(Lower(file))) continue;
        text += EntryText(kept++, file, index.Value(kDate, n, 511), index.Value(kTime, n, 511),
                          index.Value(kDesc, n, 511), index.Value(kFlag, n, 511));
    }
    text += L"count=" + std::to_wstring(kept) + L"\r\n";
    return WriteIndexText(ini, text, index.Unicode());
}

}  // namespace snvo
