#include "ui/OverviewLogic.h"

#include "base/PluginPaths.h"
#include "base/Encoding.h"

#include <cwctype>

namespace snvo::ui {
namespace {

std::wstring Bounded(const wchar_t *field, size_t capacity) {
    size_t n = 0;
    while (n < capacity && field[n]) ++n;
    return std::wstring(field, n);
}

bool IsPluginIdText(const std::wstring &text) {
    if (text.size() != 32) return false;
    for (wchar_t c : text)
        if (!std::iswxdigit(c)) return false;
    return true;
}

}  // namespace

LastCheckTotals ReadLastCheck(const std::wstring &path) {
    LastCheckTotals t;
    wchar_t buf[101] = {};
    GetPrivateProfileStringW(L"LastCheck", L"time", L"", buf, 101, path.c_str());
    t.time = buf;
    t.checked = GetPrivateProfileIntW(L"LastCheck", L"TotalChecked", 0, path.c_str());
    t.ok = GetPrivateProfileIntW(L"LastCheck", L"TotalOK", 0, path.c_str());
    t.fixed = GetPrivateProfileIntW(L"LastCheck", L"TotalFixed", 0, path.c_str());
    return t;
}

OverviewStats ComputeOverviewStats(const LastCheckTotals &totals, const std::wstring &neverChecked) {
    OverviewStats s;
    s.lastCheck = totals.time.empty() ? neverChecked : totals.time.substr(0, 499);
    const unsigned n = totals.checked;
    const unsigned k = totals.ok > n ? n : totals.ok;
    const unsigned p = n - k;
    const unsigned f = totals.fixed > p ? p : totals.fixed;
    // Unsigned texts: a count past 2^31 must not show as a negative number.
    s.checked = FormatW(L"%u", n);
    s.correct = FormatW(L"%u", k);
    s.problems = FormatW(L"%u", p);
    s.repaired = FormatW(L"%u", f);
    s.problemRate = n ? FormatW(L"%.2f%%", static_cast<double>(p) / static_cast<double>(n) * 100.0) : L"0%";
    s.repairRate = p ? FormatW(L"%.2f%%", static_cast<double>(f) / static_cast<double>(p) * 100.0) : L"0%";
    s.remaining = FormatW(L"%u", p - f);
    return s;
}

// The page reads the record as: name; description = the proposal; install target = the status
// text; flags = the state bits (bit 0, installed, means nothing to install). A module names the
// plug-in that installs the product by 32 hexadecimal digits right after the proposal's terminator.
std::vector<QuickCheckRecord> CopyQuickCheckRecords(const SNVO_SECCONFIG_RECORD *first) {
    std::vector<QuickCheckRecord> list;
    for (const SNVO_SECCONFIG_RECORD *r = first; r; r = r->next) {
        QuickCheckRecord q;
        q.name = Bounded(r->name, 261);
        q.description = Bounded(r->proposal, 784);
        q.target = Bounded(r->status, 261);
        if (q.description.size() + 1 < 784) {
            std::wstring tail = Bounded(r->proposal + q.description.size() + 1, 784 - q.description.size() - 1);
            if (IsPluginIdText(tail)) q.pluginId = tail;
        }
        q.flags = static_cast<unsigned>(r->state);
        list.push_back(std::move(q));
    }
    return list;
}

OverviewLine BuildOverviewLine(const QuickCheckRecord &record, const std::wstring &installText) {
    OverviewLine line;
    line.name = record.name;
    size_t at = std::wstring::npos;
    // The host's plug-in manager installs by plug-in identifier: a record that names none has
    // nothing it could install, and a link there could only end in a failed download.
    if (!(record.flags & 1) && !installText.empty() && !record.target.empty() && !record.pluginId.empty())
        at = record.description.find(installText);
    if (at == std::wstring::npos) {
        line.plain = record.description;
        return line;
    }
    line.plain = record.description.substr(0, at);
    line.link = record.description.substr(at);
    line.pluginId = record.pluginId.substr(0, 259);
    line.target = record.target.substr(0, 259);
    return line;
}

std::wstring LineText(const OverviewLine &line) {
    std::wstring text = line.name + L"  " + line.plain;
    if (!line.link.empty()) text += line.link + L" ";
    return text + L" \r\n";
}

std::vector<OverviewLink> LinkRanges(const std::vector<OverviewLine> &lines) {
    std::vector<OverviewLink> links;
    LONG pos = 0;
    for (const auto &line : lines) {
        LONG linkStart = pos + static_cast<LONG>(line.name.size() + 2 + line.plain.size());
        if (!line.link.empty())
            links.push_back({linkStart, linkStart + static_cast<LONG>(line.link.size()), line.pluginId, line.target});
        // CR LF becomes one paragraph mark in the control.
        pos += static_cast<LONG>(LineText(line).size()) - 1;
    }
    return links;
}

}  // namespace snvo::ui
