#include "report/ReportIndex.h"

#include "host/Log.h"
#include "host/PluginPaths.h"
#include "platform/Encoding.h"
#include "platform/Files.h"
#include "report/ReportText.h"

#include <tinyxml.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <unordered_map>
#include <unordered_set>

using namespace snvo;

namespace {

constexpr wchar_t kSection[] = L"Reports";
// A count beyond any real history is a damaged index; reading stops there instead of building
// millions of empty entries.
constexpr long kMaxEntries = 100000;

std::wstring Lower(std::wstring s) {
    for (auto &c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

std::wstring Cut(const std::wstring &s, size_t maxChars) { return s.size() <= maxChars ? s : s.substr(0, maxChars); }

// The "Reports" section read in one call, looked up the way the profile functions look up a key:
// without regard to case, the first of two equal keys wins, a value in double quotes loses them.
class IndexSection {
public:
    explicit IndexSection(const std::wstring &iniPath) {
        int64_t size = FileSizeOf(iniPath);
        if (size < 0) return;
        std::vector<wchar_t> buffer(static_cast<size_t>(size) + 64);
        DWORD n = 0;
        for (;;) {
            n = GetPrivateProfileSectionW(kSection, buffer.data(), static_cast<DWORD>(buffer.size()), iniPath.c_str());
            if (n + 2 < buffer.size()) break;
            buffer.resize(buffer.size() * 2);
        }
        const wchar_t *p = buffer.data();
        const wchar_t *end = p + n;
        while (p < end && *p) {
            size_t len = std::wcslen(p);
            const wchar_t *eq = std::wmemchr(p, L'=', len);
            std::wstring key = eq ? std::wstring(p, eq) : std::wstring(p, len);
            std::wstring value = eq ? std::wstring(eq + 1, p + len) : std::wstring();
            Trim(key);
            Trim(value);
            if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
            values_.try_emplace(Lower(std::move(key)), std::move(value));
            p += len + 1;
        }
    }

    const std::wstring &Get(const wchar_t *prefix, long n) const {
        static const std::wstring empty;
        auto it = values_.find(prefix + std::to_wstring(n));
        return it == values_.end() ? empty : it->second;
    }
    const std::wstring &Get(const std::wstring &key) const {
        static const std::wstring empty;
        auto it = values_.find(key);
        return it == values_.end() ? empty : it->second;
    }
    // The profile functions' integer reading: leading decimal digits, default when there are none.
    long Int(const std::wstring &key, long defaultValue) const {
        const std::wstring &v = Get(key);
        if (v.empty()) return defaultValue;
        wchar_t *stop = nullptr;
        long r = std::wcstol(v.c_str(), &stop, 10);
        return stop == v.c_str() ? defaultValue : r;
    }
    long Count() const {
        long count = Int(L"count", 0);
        if (count <= 0) return 0;
        if (count > kMaxEntries) {
            WriteLogF(L"Reports.ini claims %ld entries; only the first %ld are read.", count, kMaxEntries);
            count = kMaxEntries;
        }
        return count;
    }

private:
    static void Trim(std::wstring &s) {
        size_t b = s.find_first_not_of(L" \t");
        size_t e = s.find_last_not_of(L" \t");
        s = b == std::wstring::npos ? std::wstring() : s.substr(b, e - b + 1);
    }
    std::unordered_map<std::wstring, std::wstring> values_;
};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The entry's date and time as one comparable number; false when they do not form a valid date.
bool ParseWhen(const std::wstring &date, const std::wstring &time, int64_t &when) {
    int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    if (std::swscanf(date.c_str(), L"%d-%d-%d", &y, &m, &d) != 3) return false;
    if (std::swscanf(time.c_str(), L"%d:%d:%d", &hh, &mm, &ss) != 3) return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    if (d > kDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0)) return false;
    if (hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 || ss > 59) return false;
    when = ((((int64_t{y} * 100 + m) * 100 + d) * 100 + hh) * 100 + mm) * 100 + ss;
    return true;
}

std::string EncodeLikeIndex(const std::wstring &text, bool unicode) {
    if (!unicode) return WideToAnsi(text);
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xff);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

bool StartsWithUtf16Bom(const std::wstring &path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xFE;
}

}  // namespace

std::wstring ReportsFolder() { return PluginPath(L"common\\Reports"); }
std::wstring ReportIndexPath() { return PluginPath(L"common\\Reports\\Reports.ini"); }

std::wstring MakeReportPathAt(bool junkFile, const SYSTEMTIME &t) {
    std::wstring name = FormatW(junkFile ? L"%d-%02d-%02d-%02d-%02d-%02d-systrash.xml" : L"%d-%02d-%02d-%02d-%02d-%02d.xml",
                                t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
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

bool AppendToIndex(const SYSTEMTIME &t, const std::wstring &reportPath, const std::wstring &sentence) {
    std::wstring ini = ReportIndexPath();
    EnsureDirectory(FolderOf(ini));
    int n = static_cast<int>(GetPrivateProfileIntW(kSection, L"count", 0, ini.c_str()));
    if (n < 0) n = 0;
    std::wstring num = std::to_wstring(n);
    const std::pair<std::wstring, std::wstring> keys[] = {
        {L"file" + num, reportPath},
        {L"date" + num, FormatW(L"%d-%02d-%02d", t.wYear, t.wMonth, t.wDay)},
        {L"time" + num, FormatW(L"%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond)},
        {L"flag" + num, L"0"},
        {L"desc" + num, sentence},
        {L"count", std::to_wstring(n + 1)},
    };
    for (const auto &kv : keys) {
        if (!WritePrivateProfileStringW(kSection, kv.first.c_str(), kv.second.c_str(), ini.c_str())) {
            WriteLogF(L"Cannot write %s to the report index %s (error %lu).", kv.first.c_str(), ini.c_str(),
                      GetLastError());
            return false;
        }
    }
    return true;
}

// The index was always kept in memory as a list, each entry inserted before the first valid entry
// that is older than it or equally old, walking past entries whose date is not valid; an entry
// without a valid date was appended. Sorting reproduces that list in one step: valid entries run
// newest first, the later read first among equal times; an entry without a valid date stays behind
// every valid entry at least as old as the oldest one read before it, and ahead of all others.
std::vector<HistoryEntry> SortHistory(std::vector<HistoryEntry> entries) {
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
    std::vector<HistoryEntry> sorted;
    sorted.reserve(entries.size());
    for (const Key &k : keys) sorted.push_back(std::move(entries[k.index]));
    return sorted;
}

std::vector<HistoryEntry> ReadHistory() {
    IndexSection section(ReportIndexPath());
    long count = section.Count();
    std::vector<HistoryEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    for (long n = 0; n < count; ++n) {
        HistoryEntry e;
        e.file = Cut(section.Get(L"file", n), 259);
        e.date = Cut(section.Get(L"date", n), 99);
        e.time = Cut(section.Get(L"time", n), 99);
        e.desc = Cut(section.Get(L"desc", n), 1023);
        e.flag = static_cast<int>(section.Int(L"flag" + std::to_wstring(n), 0));
        e.label = Cut(e.time + L"  " + e.desc, 1123);
        entries.push_back(std::move(e));
    }
    return SortHistory(std::move(entries));
}

std::vector<HistoryGroup> GroupHistory(const std::vector<HistoryEntry> &entries) {
    std::vector<HistoryGroup> groups;
    std::unordered_map<std::wstring, size_t> byDate;
    for (const HistoryEntry &e : entries) {
        auto [it, added] = byDate.try_emplace(Lower(e.date), groups.size());
        if (added) groups.push_back({Cut(e.date, 99), {}});
        groups[it->second].entries.push_back(e);
    }
    return groups;
}

void DeleteReport(const std::wstring &path) {
    TiXmlDocument doc;
    if (LoadXml(doc, path)) {
        TiXmlElement *root = doc.FirstChildElement("Report");
        TiXmlElement *perf = root ? root->FirstChildElement("Performance") : nullptr;
        TiXmlElement *refuse = perf ? perf->FirstChildElement("Refuse") : nullptr;
        const char *xml = refuse ? refuse->Attribute("xml") : nullptr;
        if (xml && *xml) {
            std::wstring name = AnsiToWide(xml);
            // Only a file beside the report: a name that climbs out of the folder is not followed.
            if (name.find_first_of(L"\\/:") != std::wstring::npos || name == L"." || name == L"..") {
                WriteLogF(L"The report %s names the junk-file report \"%s\", which is not a plain file name; it is "
                          L"left in place.",
                          path.c_str(), name.c_str());
            } else {
                std::wstring junk = FolderOf(path) + L"\\" + name;
                if (FileExists(junk) && !ForceDeleteFile(junk))
                    WriteLogF(L"Cannot delete the junk-file report %s (error %lu).", junk.c_str(), GetLastError());
            }
        }
    }
    if (!ForceDeleteFile(path) && FileExists(path))
        WriteLogF(L"Cannot delete the report %s (error %lu).", path.c_str(), GetLastError());
}

bool RebuildIndex(const std::vector<std::wstring> &deletedPaths) {
    std::wstring ini = ReportIndexPath();
    IndexSection section(ini);
    long count = section.Count();

    std::unordered_set<std::wstring> deleted;
    for (const auto &p : deletedPaths) deleted.insert(Lower(p));

    // The file is written as the profile functions write it, in the index's own encoding, so every
    // reader of single keys reads it as before.
    bool unicode = StartsWithUtf16Bom(ini);
    std::wstring text = L"[Reports]\r\n";
    long kept = 0;
    for (long n = 0; n < count; ++n) {
        const std::wstring &file = section.Get(L"file", n);
        if (deleted.count(Lower(file))) continue;
        std::wstring m = std::to_wstring(kept++);
        text += L"file" + m + L"=" + file + L"\r\n";
        text += L"date" + m + L"=" + section.Get(L"date", n) + L"\r\n";
        text += L"time" + m + L"=" + section.Get(L"time", n) + L"\r\n";
        text += L"desc" + m + L"=" + section.Get(L"desc", n) + L"\r\n";
        text += L"flag" + m + L"=" + section.Get(L"flag", n) + L"\r\n";
    }
    text += L"count=" + std::to_wstring(kept) + L"\r\n";

    std::string bytes = unicode ? std::string("\xFF\xFE", 2) + EncodeLikeIndex(text, true) : EncodeLikeIndex(text, false);
    EnsureDirectory(FolderOf(ini));
    if (!WriteFileAtomically(ini, bytes)) {
        WriteLogF(L"Cannot rebuild the report index %s (error %lu); the old index is kept.", ini.c_str(),
                  GetLastError());
        return false;
    }
    return true;
}
