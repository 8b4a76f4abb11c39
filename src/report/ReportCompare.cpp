/*
 * Compares two check reports in their XML form. ReadChecks lists the checks of each report; for
 * checks present in both, ReadRecords turns each check's child elements into records identified
 * through the per-check layout table. CompareCheck then pairs old and new records and collects
 * added, removed and changed records, along with problems that appeared or went away. Everything
 * lands in a ReportComparison, which FormatComparisonText and FormatComparisonJson print;
 * CompareReportFiles loads two files, and NewSinceLastRun uses the report history to compare a
 * report with the one listed after it.
 */
#include "report/ReportCompare.h"

#include <windows.h>

#include "base/Encoding.h"
#include "base/Log.h"
#include "base/UiStrings.h"
#include "report/ReportIndex.h"
#include "report/ReportText.h"
#include "xml/XmlFile.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace snvo {

namespace {

// Which records of a check count as problems; the writers' counting rules read back from the
// attributes they wrote.
enum class Problem { None, Every, FlagSet, NotSafe, NeedRepair, SecurityConfig, Cleared };

// How the records of one check are identified, named and judged. Unused array slots stay null and
// every reader skips them. A check without a layout is still compared, but its records are
// labelled by tag and name and never count as problems.
struct Layout {
    const char *checkId;
    const char *keys[2];       // the record's identity; a record whose keys are all empty uses its name
    const char *names[3];      // what a kept entry's text is matched against, the most specific first
    const char *volatile_[2];  // attributes that change on every run and say nothing
    Problem problem;
    const char *problemAttr;
};

// One row per check identifier, found by a linear search. The keys decide which records pair up
// across two reports, so changing them turns pairs into added and removed records.
const Layout kLayouts[] = {
    {"002001", {"name"}, {"name"}, {}, Problem::FlagSet, "flag"},
    {"002002", {"name"}, {"name"}, {}, Problem::FlagSet, "flag"},
    {"003001", {"name"}, {"name"}, {}, Problem::None, nullptr},
    {"004001", {"name"}, {"name"}, {}, Problem::None, nullptr},
    {"004002", {"name", "type"}, {"name"}, {}, Problem::None, nullptr},
    {"005001", {"name"}, {"name"}, {}, Problem::SecurityConfig, nullptr},
    {"005002", {"no"}, {"name", "no"}, {}, Problem::Every, nullptr},
    {"005003", {"name"}, {"name", "path"}, {}, Problem::Every, nullptr},
    {"005004", {"path"}, {"path", "name"}, {}, Problem::NotSafe, "status"},
    {"005005", {"name", "data"}, {"name", "data"}, {}, Problem::Every, nullptr},
    {"005006", {"regpath"}, {"regpath", "filepath", "name"}, {}, Problem::NotSafe, "level"},
    {"005007", {"type"}, {"type"}, {}, Problem::NeedRepair, "proposal"},
    {"005008", {"path"}, {"path", "name"}, {}, Problem::Cleared, "result"},
    {"005009", {"path"}, {"path", "name"}, {}, Problem::Every, nullptr},
    {"005010", {"path"}, {"path", "name"}, {}, Problem::Every, nullptr},
    {"006001", {"name"}, {"name"}, {"innerfree", "innerspace"}, Problem::None, nullptr},
    {"006002", {"name", "user"}, {"name"}, {"cpu", "ram"}, Problem::None, nullptr},
    {"006003", {"path", "data"}, {"path", "data"}, {}, Problem::Every, nullptr},
    {"006004", {"data"}, {"data"}, {}, Problem::Every, nullptr},
    {"006005", {"name", "cmdline"}, {"name", "cmdline"}, {}, Problem::NotSafe, "level"},
    {"006006", {"type", "data"}, {"data"}, {}, Problem::Every, nullptr},
    {"006007", {"type", "data"}, {"data"}, {}, Problem::Every, nullptr},
};

// Null for an identifier not in the table; callers then use no keys, no volatile attributes and no
// problem rule.
const Layout *FindLayout(const std::string &checkId) {
    for (const Layout &l : kLayouts)
        if (checkId == l.checkId) return &l;
    return nullptr;
}

// Gives an empty string both for a missing attribute and for a null name, so a problem rule
// without an attribute compares against empty text.
std::wstring Attr(const TiXmlElement *e, const char *name) {
    const char *v = name ? e->Attribute(name) : nullptr;
    return v ? AnsiToWide(v) : std::wstring();
}

std::wstring Lower(std::wstring_view text) {
    // The platform's own case mapping: the C runtime's knows only ASCII in the "C" locale.
    std::wstring s(text);
    // CharLowerBuffW is given the length, so an empty string is skipped rather than passed as a
    // zero-length buffer.
    if (!s.empty()) CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

// "Program 2.1.0 (x64)" and "Program 2.2" are one program in two versions: the record holds no
// version of its own, so a trailing run of version-like words is dropped from the key.
std::wstring WithoutVersion(const std::wstring &name) {
    std::wstring s = name;
    auto isVersionWord = [](const std::wstring &w) {
        if (w.empty()) return false;
        std::wstring t = w;
        if (t.front() == L'(' && t.back() == L')') t = t.substr(1, t.size() - 2);
        // A lone "v" is kept as it is, so it fails the digit test below; "v2.1" becomes "2.1".
        if (t.size() > 1 && (t.front() == L'v' || t.front() == L'V')) t = t.substr(1);
        if (t == L"x64" || t == L"x86" || t == L"64-bit" || t == L"32-bit") return true;
        bool digit = false;
        for (wchar_t c : t) {
            if (c >= L'0' && c <= L'9')
                digit = true;
            else if (c != L'.' && c != L'-' && c != L'_')
                return false;
        }
        // At least one digit is needed, so words made only of dots, dashes or underscores are not
        // versions.
        return digit;
    };
    for (;;) {
        size_t end = s.find_last_not_of(L' ');
        if (end == std::wstring::npos) return name;
        s.resize(end + 1);
        size_t space = s.find_last_of(L' ');
        if (space == std::wstring::npos || !isVersionWord(s.substr(space + 1))) break;
        s.resize(space);
    }
    return s.empty() ? name : s;
}

// One child element of a check as compared. The key is the lower-cased label, numbered for
// duplicates; loose is filled only for Item records of check 003001.
struct Record {
    std::wstring itemId;
    std::wstring key;    // matching identity (lower case, duplicates numbered)
    std::wstring loose;  // a second chance for records whose key changed with their version
    std::wstring label;
    std::vector<std::pair<std::string, std::wstring>> attrs;
    bool problem = false;
    // Set while pairing so that each record joins at most one pair.
    bool matched = false;
};

struct Check {
    std::string id;
    std::wstring categoryName, name;
    std::vector<Record> records;
    const TiXmlElement *element = nullptr;
};

// The UI texts that the problem rules compare attribute values with; looked up once per
// comparison.
struct ProblemTexts {
    std::wstring safe = UiText(L"Security");
    std::wstring needRepair = UiText(L"NeedRepair");
    std::wstring cleared = UiText(L"ClearedTrojan");
};

// A record marked kept="1" never counts. For NotSafe, a missing attribute reads as empty and so
// counts as a problem. For SecurityConfig, types 0 and 1 need both low bits of the status set,
// type 2 needs bit 0, and any other type never counts. Example: type 1 with status 1 gives 1 & 3 =
// 1, which counts as a problem.
bool IsProblem(const Layout *layout, const TiXmlElement *item, const ProblemTexts &texts) {
    if (!layout || Attr(item, "kept") == L"1") return false;
    switch (layout->problem) {
        case Problem::None:
            return false;
        case Problem::Every:
            return true;
        case Problem::FlagSet:
            return _wtoi(Attr(item, layout->problemAttr).c_str()) != 0;
        case Problem::NotSafe:
            return Attr(item, layout->problemAttr) != texts.safe;
        case Problem::NeedRepair:
            return Attr(item, layout->problemAttr) == texts.needRepair;
        case Problem::Cleared:
            return Attr(item, layout->problemAttr) == texts.cleared;
        case Problem::SecurityConfig: {
            int type = _wtoi(Attr(item, "innertype").c_str());
            int state = _wtoi(Attr(item, "innerstatus").c_str());
            if (type == 0 || type == 1) return (state & 3) != 3;
            return type == 2 && (state & 1) == 0;
        }
    }
    return false;
}

// The id is left out so that a record renumbered between runs does not show up as changed.
bool IsRecordAttribute(const char *name) { return std::strcmp(name, "id") != 0; }

// Summary elements are skipped; CompareJunk reads them separately. Duplicate labels are numbered
// in document order, so two records labelled "a" get the keys "a" and "a#2", and duplicates pair
// up by position.
void ReadRecords(Check &check, const ProblemTexts &texts) {
    const Layout *layout = FindLayout(check.id);
    std::map<std::wstring, int> seen;
    for (const TiXmlElement *e = check.element->FirstChildElement(); e; e = e->NextSiblingElement()) {
        std::string tag = e->Value();
        if (tag == "summary") continue;
        Record r;
        r.itemId = Attr(e, "id");
        for (const TiXmlAttribute *a = e->FirstAttribute(); a; a = a->Next())
            if (IsRecordAttribute(a->Name())) r.attrs.emplace_back(a->Name(), AnsiToWide(a->Value()));
        if (tag != "Item" || !layout) {
            // Single-record checks: one named sub-element per fact.
            r.label = AnsiToWide(tag) + L" " + Attr(e, "name");
        } else {
            // Non-empty key values are joined with " | ", for example name "App" and type "2" give
            // "App | 2"; when every key is empty the name is used instead.
            for (const char *k : layout->keys) {
                if (!k) continue;
                std::wstring v = Attr(e, k);
                if (v.empty()) continue;
                if (!r.label.empty()) r.label += L" | ";
                r.label += v;
            }
            if (r.label.empty()) r.label = Attr(e, "name");
            if (check.id == "003001") r.loose = Lower(WithoutVersion(Attr(e, "name")));
        }
        std::wstring base = Lower(r.label);
        int n = ++seen[base];
        r.key = n == 1 ? base : base + L"#" + std::to_wstring(n);
        // Only Item elements can be problems; the single-record sub-elements never are.
        r.problem = tag == "Item" && IsProblem(layout, e, texts);
        check.records.push_back(std::move(r));
    }
}

// Categories are the Report root's children other than ReportInfo and Result; checks are their
// children that carry an id. False only without a Report root, so a report with no checks succeeds
// empty. Each Check points into doc, which must outlive it.
bool ReadChecks(const TiXmlDocument &doc, std::vector<Check> &checks, std::wstring &error) {
    const TiXmlElement *root = doc.FirstChildElement("Report");
    if (!root) {
        error = L"no Report element";
        return false;
    }
    std::set<std::string> ids;
    for (const TiXmlElement *cat = root->FirstChildElement(); cat; cat = cat->NextSiblingElement()) {
        std::string tag = cat->Value();
        if (tag == "ReportInfo" || tag == "Result") continue;
        for (const TiXmlElement *e = cat->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const char *id = e->Attribute("id");
            // A check that ran twice is compared on its first run.
            if (!id || !ids.insert(id).second) continue;
            Check c;
            c.id = id;
            c.categoryName = Attr(cat, "name");
            c.name = Attr(e, "name");
            c.element = e;
            checks.push_back(std::move(c));
        }
    }
    return true;
}

// Linear search; the first check with the identifier, which ReadChecks keeps unique.
const Check *FindCheck(const std::vector<Check> &checks, const std::string &id) {
    for (const Check &c : checks)
        if (c.id == id) return &c;
    return nullptr;
}

// Compares the union of both records' attribute names. An attribute missing on one side reads as
// empty, so a missing attribute and an empty one are not a change. Volatile attributes are never
// reported, and key attributes are compared without regard to case.
std::vector<FieldChange> Differences(const Layout *layout, const Record &a, const Record &b) {
    auto isVolatile = [&](const std::string &name) {
        if (!layout) return false;
        for (const char *v : layout->volatile_)
            if (v && name == v) return true;
        return false;
    };
    std::vector<FieldChange> out;
    std::set<std::string> names;
    for (const auto &[n, v] : a.attrs) names.insert(n);
    for (const auto &[n, v] : b.attrs) names.insert(n);
    auto value = [](const Record &r, const std::string &name) {
        for (const auto &[n, v] : r.attrs)
            if (n == name) return v;
        return std::wstring();
    };
    // Attributes in the newer record's order, then any the newer record dropped.
    std::vector<std::string> order;
    for (const auto &[n, v] : b.attrs) order.push_back(n);
    for (const auto &[n, v] : a.attrs)
        if (std::find(order.begin(), order.end(), n) == order.end()) order.push_back(n);
    auto isKey = [&](const std::string &name) {
        if (!layout) return false;
        for (const char *k : layout->keys)
            if (k && name == k) return true;
        return false;
    };
    for (const std::string &n : order) {
        if (isVolatile(n)) continue;
        std::wstring before = value(a, n), after = value(b, n);
        // The key matched without regard to case; a path written in other capitals is the same path.
        if (before == after || (isKey(n) && Lower(before) == Lower(after))) continue;
        out.push_back({n, before, after});
    }
    return out;
}

// 0 for a missing element or attribute, so a check without a summary reads as 0 files and 0 space.
int64_t AttrNumber(const TiXmlElement *e, const char *name) {
    const char *v = e ? e->Attribute(name) : nullptr;
    return v ? _strtoi64(v, nullptr, 10) : 0;
}

// Marks the junk figures as compared even when neither report has a summary; both sides are then 0
// and HasChanges sees no difference.
void CompareJunk(const Check &oldCheck, const Check &newCheck, JunkDiff &junk) {
    const TiXmlElement *a = oldCheck.element->FirstChildElement("summary");
    const TiXmlElement *b = newCheck.element->FirstChildElement("summary");
    junk.compared = true;
    junk.filesBefore = AttrNumber(a, "files");
    junk.filesAfter = AttrNumber(b, "files");
    junk.kbBefore = AttrNumber(a, "space");
    junk.kbAfter = AttrNumber(b, "space");
}

// Exact key matches are paired first, then the version-free names for records still unpaired.
// Paired records yield field changes under the newer label, and a problem flag that flipped counts
// as new or fixed. An unpaired new record is added (a new problem if it is one); an unpaired old
// record is removed (a fixed problem if it was one).
void CompareCheck(Check &oldCheck, Check &newCheck, ReportComparison &out) {
    const Layout *layout = FindLayout(newCheck.id);
    CheckDiff diff;
    diff.checkId = AnsiToWide(newCheck.id);
    diff.categoryName = newCheck.categoryName;
    diff.checkName = newCheck.name;
    std::map<std::wstring, Record *> byKey;
    // Keys are unique within a check through the duplicate numbering, so emplace never drops a
    // record here.
    for (Record &r : oldCheck.records) byKey.emplace(r.key, &r);
    std::vector<std::pair<Record *, Record *>> pairs;
    for (Record &r : newCheck.records) {
        auto it = byKey.find(r.key);
        if (it == byKey.end() || it->second->matched) continue;
        it->second->matched = r.matched = true;
        pairs.emplace_back(it->second, &r);
    }
    // A program that was upgraded keeps its name without the version.
    for (Record &r : newCheck.records) {
        if (r.matched || r.loose.empty()) continue;
        // The first unpaired old record with the same loose name wins; later ones with that name
        // stay unpaired.
        for (Record &o : oldCheck.records) {
            if (o.matched || o.loose != r.loose) continue;
            o.matched = r.matched = true;
            pairs.emplace_back(&o, &r);
            break;
        }
    }
    for (auto &[o, n] : pairs) {
        std::vector<FieldChange> fields = Differences(layout, *o, *n);
        if (!fields.empty()) diff.changed.push_back({n->label, n->itemId, std::move(fields)});
        if (n->problem && !o->problem) out.newProblems.push_back({diff.checkId, n->label});
        if (o->problem && !n->problem) out.fixedProblems.push_back({diff.checkId, n->label});
    }
    for (Record &r : newCheck.records) {
        if (r.matched) continue;
        diff.added.push_back({r.label, r.itemId, {}});
        if (r.problem) out.newProblems.push_back({diff.checkId, r.label});
    }
    for (Record &r : oldCheck.records) {
        if (r.matched) continue;
        diff.removed.push_back({r.label, r.itemId, {}});
        if (r.problem) out.fixedProblems.push_back({diff.checkId, r.label});
    }
    // Only this check's summary carries the file count and space compared as junk.
    if (newCheck.id == "006004") CompareJunk(oldCheck, newCheck, out.junk);
    out.checks.push_back(std::move(diff));
}

void AppendJsonString(std::string &out, const std::wstring &text) {
    out += '"';
    for (unsigned char c : WideToUtf8(text)) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// A plus sign only for positive values: 5 gives "+5", -3 gives "-3", 0 gives "0".
std::wstring Signed(int64_t v) { return (v > 0 ? L"+" : L"") + std::to_wstring(v); }

}  // namespace

// Checks found in only one report do not count as a change, and the junk figures count only when
// compared and different.
bool ReportComparison::HasChanges() const {
    for (const CheckDiff &c : checks)
        if (!c.Empty()) return true;
    return !newProblems.empty() || !fixedProblems.empty() ||
           (junk.compared && (junk.filesBefore != junk.filesAfter || junk.kbBefore != junk.kbAfter));
}

// Works only when the history has at least two entries and its first entry is this report
// (case-insensitive); the second entry is compared as the older report. The result maps check
// identifiers to the item ids of added records, leaving out records without an id. Any failure
// gives an empty map.
std::map<std::wstring, std::set<std::wstring>> NewSinceLastRun(const std::wstring &reportPath) {
    std::map<std::wstring, std::set<std::wstring>> out;
    History history = ReadHistory();
    if (history.size() < 2 || !EqualsNoCase(std::wstring(history[0].file), reportPath)) return out;
    ReportComparison c;
    std::wstring error;
    if (!CompareReportFiles(std::wstring(history[1].file), reportPath, c, error)) return out;
    for (const CheckDiff &d : c.checks)
        for (const RecordDiff &r : d.added)
            if (!r.itemId.empty()) out[d.checkId].insert(r.itemId);
    return out;
}

// The identity attributes of a check's records; empty for a check without a layout.
std::vector<std::string> RecordKeyAttributes(const std::wstring &checkId) {
    std::vector<std::string> out;
    if (const Layout *l = FindLayout(WideToAnsi(checkId)))
        for (const char *k : l->keys)
            if (k) out.push_back(k);
    return out;
}

// The attributes a kept entry's text is matched against, most specific first; empty for a check
// without a layout.
std::vector<std::string> RecordNameAttributes(const std::wstring &checkId) {
    std::vector<std::string> out;
    if (const Layout *l = FindLayout(WideToAnsi(checkId)))
        for (const char *k : l->names)
            if (k) out.push_back(k);
    return out;
}

// Checks are taken in the newer report's order, which becomes the order of the output. The old
// check is copied because its records are read and their matched flags set; reading into the found
// check itself would change the old list.
bool CompareReportDocuments(const TiXmlDocument &oldDoc, const TiXmlDocument &newDoc, ReportComparison &out,
                            std::wstring &error) {
    std::vector<Check> oldChecks, newChecks;
    std::wstring why;
    if (!ReadChecks(oldDoc, oldChecks, why)) {
        error = L"the older report is not a check report: " + why;
        return false;
    }
    if (!ReadChecks(newDoc, newChecks, why)) {
        error = L"the newer report is not a check report: " + why;
        return false;
    }
    ProblemTexts texts;
    for (Check &n : newChecks) {
        const Check *o = FindCheck(oldChecks, n.id);
        if (!o) {
            out.onlyInNew.push_back(AnsiToWide(n.id));
            continue;
        }
        Check oldCopy = *o;
        ReadRecords(oldCopy, texts);
        ReadRecords(n, texts);
        CompareCheck(oldCopy, n, out);
    }
    for (const Check &o : oldChecks)
        if (!FindCheck(newChecks, o.id)) out.onlyInOld.push_back(AnsiToWide(o.id));
    return true;
}

// out is reset first, so a failed call leaves only the two paths, not an earlier comparison's
// results. Every failure is also logged.
bool CompareReportFiles(const std::wstring &oldPath, const std::wstring &newPath, ReportComparison &out,
                        std::wstring &error) {
    out = ReportComparison{};
    out.oldPath = oldPath;
    out.newPath = newPath;
    TiXmlDocument oldDoc, newDoc;
    if (!LoadXml(oldDoc, oldPath)) {
        error = L"cannot read the report " + oldPath;
        WriteLogF(L"Compare: %s", error.c_str());
        return false;
    }
    if (!LoadXml(newDoc, newPath)) {
        error = L"cannot read the report " + newPath;
        WriteLogF(L"Compare: %s", error.c_str());
        return false;
    }
    if (!CompareReportDocuments(oldDoc, newDoc, out, error)) {
        WriteLogF(L"Compare: %s", error.c_str());
        return false;
    }
    return true;
}

// A category header is printed whenever the category differs from the previous printed check, so a
// category that comes back after another one is headed twice. Checks without differences are
// skipped. The no-change line can appear together with the lines for checks found in only one
// report, since those do not count as changes.
std::wstring FormatComparisonText(const ReportComparison &c, const ComparisonWords &w) {
    std::wstring out;
    auto line = [&](const std::wstring &s) { out += s + L"\n"; };
    std::wstring category;
    for (const CheckDiff &d : c.checks) {
        if (d.Empty()) continue;
        if (d.categoryName != category) {
            category = d.categoryName;
            line(L"[" + category + L"]");
        }
        line(L"  " + FormatUiW(w.checkLine, d.checkId.c_str(), d.checkName.c_str(), static_cast<int>(d.added.size()),
                               static_cast<int>(d.removed.size()), static_cast<int>(d.changed.size())));
        for (const RecordDiff &r : d.added) line(L"    + " + r.label);
        for (const RecordDiff &r : d.removed) line(L"    - " + r.label);
        for (const RecordDiff &r : d.changed) {
            line(L"    ~ " + r.label);
            for (const FieldChange &f : r.fields)
                line(L"        " + AnsiToWide(f.attribute) + L": " + f.before + L" -> " + f.after);
        }
    }
    // The junk line takes the before and after figures with their signed difference, files first
    // and then kilobytes.
    if (c.junk.compared && (c.junk.filesBefore != c.junk.filesAfter || c.junk.kbBefore != c.junk.kbAfter))
        line(FormatUiW(w.junk, c.junk.filesBefore, c.junk.filesAfter,
                       Signed(c.junk.filesAfter - c.junk.filesBefore).c_str(), c.junk.kbBefore, c.junk.kbAfter,
                       Signed(c.junk.kbAfter - c.junk.kbBefore).c_str()));
    auto problems = [&](const std::wstring &title, const std::vector<ProblemDiff> &list) {
        if (list.empty()) return;
        line(FormatUiW(title, static_cast<int>(list.size())));
        for (const ProblemDiff &p : list) line(L"  " + p.checkId + L" " + p.label);
    };
    problems(w.newProblems, c.newProblems);
    problems(w.fixedProblems, c.fixedProblems);
    auto ids = [](const std::vector<std::wstring> &list) {
        std::wstring s;
        for (const std::wstring &id : list) s += (s.empty() ? L"" : L", ") + id;
        return s;
    };
    if (!c.onlyInOld.empty()) line(FormatUiW(w.onlyInOld, ids(c.onlyInOld).c_str()));
    if (!c.onlyInNew.empty()) line(FormatUiW(w.onlyInNew, ids(c.onlyInNew).c_str()));
    if (!c.HasChanges()) line(w.noChange);
    return out;
}

// Checks without differences are left out. Added and removed records appear as bare labels under
// "new" and "gone", and the "junk" object is written only when the junk figures were compared.
std::string FormatComparisonJson(const ReportComparison &c) {
    std::string out = "{\"old\":";
    AppendJsonString(out, c.oldPath);
    out += ",\"new\":";
    AppendJsonString(out, c.newPath);
    out += ",\"changed\":";
    out += c.HasChanges() ? "true" : "false";
    out += ",\"checks\":[";
    bool first = true;
    auto labels = [&](const char *name, const std::vector<RecordDiff> &list) {
        out += ",\"";
        out += name;
        out += "\":[";
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) out += ',';
            AppendJsonString(out, list[i].label);
        }
        out += ']';
    };
    for (const CheckDiff &d : c.checks) {
        if (d.Empty()) continue;
        if (!first) out += ',';
        first = false;
        out += "{\"id\":";
        AppendJsonString(out, d.checkId);
        out += ",\"category\":";
        AppendJsonString(out, d.categoryName);
        out += ",\"name\":";
        AppendJsonString(out, d.checkName);
        labels("new", d.added);
        labels("gone", d.removed);
        out += ",\"changed\":[";
        for (size_t i = 0; i < d.changed.size(); ++i) {
            if (i) out += ',';
            out += "{\"record\":";
            AppendJsonString(out, d.changed[i].label);
            out += ",\"fields\":[";
            for (size_t j = 0; j < d.changed[i].fields.size(); ++j) {
                const FieldChange &f = d.changed[i].fields[j];
                if (j) out += ',';
                out += "{\"attribute\":";
                AppendJsonString(out, AnsiToWide(f.attribute));
                out += ",\"before\":";
                AppendJsonString(out, f.before);
                out += ",\"after\":";
                AppendJsonString(out, f.after);
                out += '}';
            }
            out += "]}";
        }
        out += "]}";
    }
    out += ']';
    auto problems = [&](const char *name, const std::vector<ProblemDiff> &list) {
        out += ",\"";
        out += name;
        out += "\":[";
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) out += ',';
            out += "{\"id\":";
            AppendJsonString(out, list[i].checkId);
            out += ",\"record\":";
            AppendJsonString(out, list[i].label);
            out += '}';
        }
        out += ']';
    };
    problems("newProblems", c.newProblems);
    problems("fixedProblems", c.fixedProblems);
    if (c.junk.compared) {
        out += ",\"junk\":{\"filesBefore\":" + std::to_string(c.junk.filesBefore) +
               ",\"filesAfter\":" + std::to_string(c.junk.filesAfter) +
               ",\"kbBefore\":" + std::to_string(c.junk.kbBefore) + ",\"kbAfter\":" + std::to_string(c.junk.kbAfter) +
               '}';
    }
    auto ids = [&](const char *name, const std::vector<std::wstring> &list) {
        out += ",\"";
        out += name;
        out += "\":[";
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) out += ',';
            AppendJsonString(out, list[i]);
        }
        out += ']';
    };
    ids("onlyInOld", c.onlyInOld);
    ids("onlyInNew", c.onlyInNew);
    out += "}";
    return out;
}

}  // namespace snvo
