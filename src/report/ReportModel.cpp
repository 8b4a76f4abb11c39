/*
 * Turns a check report's XML into a ReportModel: the root "Report" element gives the run info, the
 * result, and one category for each other child, whose children become checks and whose "Item"
 * children become records. Each check gathers its record columns in first-seen order, and each
 * record is marked as a problem, kept, fixed or repairable, with problems placed first. Later
 * calls work on a read model: they mark new or kept records, load a junk-file check's records from
 * the separate report it names, total the run, compute problem shares and build the repair command
 * text.
 */
#include "report/ReportModel.h"

#include "base/Files.h"
#include "base/Encoding.h"
#include "base/Log.h"
#include "report/KeepList.h"
#include "report/ReportCompare.h"
#include "xml/XmlDom.h"

#include <xercesc/dom/DOM.hpp>

#include <algorithm>
#include <cwctype>
#include <unordered_map>

namespace snvo {

namespace {

namespace xc = xercesc;

// Every unit must be an ASCII digit within the length bounds, so signs, spaces and non-ASCII
// digits fail.
bool IsDigits(const std::wstring &s, size_t minLen, size_t maxLen) {
    if (s.size() < minLen || s.size() > maxLen) return false;
    for (wchar_t c : s)
        if (c < L'0' || c > L'9') return false;
    return true;
}

// An item id has at most nine digits, so it is at most 999999999.
bool IsCheckId(const std::wstring &s) { return IsDigits(s, 6, 6); }
bool IsItemId(const std::wstring &s) { return IsDigits(s, 1, 9); }

// Attributes that only the plug-in and the repair read.
bool IsHiddenAttribute(const wchar_t *name) {
    // The "inner" test compares only the first five units, so any name that begins with "inner" is
    // hidden.
    return wcscmp(name, L"id") == 0 || wcscmp(name, L"fixed") == 0 || wcscmp(name, L"flag") == 0 ||
           wcscmp(name, L"kept") == 0 || wcsncmp(name, L"inner", 5) == 0;
}

// Both an absent attribute and an empty one give an empty text, and callers treat them the same.
std::wstring Attr(const xc::DOMElement *e, const wchar_t *name) {
    const XMLCh *v = e->getAttribute(name);
    return v ? std::wstring(v) : std::wstring();
}

// Only a plain file name is followed: the junk list lies beside the report and nowhere else.
bool IsPlainXmlName(const std::wstring &name) {
    // Only ASCII letters, digits, '_', '.' and '-' are allowed, so slashes, backslashes and colons
    // are refused; the shortest accepted name is five units, such as "a.xml".
    if (name.size() < 5 || name.find(L"..") != std::wstring::npos) return false;
    for (wchar_t c : name)
        if (!(iswalnum(c) && c < 128) && c != L'_' && c != L'.' && c != L'-') return false;
    return name.compare(name.size() - 4, 4, L".xml") == 0;
}

// columnOf is shared by all records of one check and gives each visible attribute name one column.
// Example: Item(a,b) and then Item(b,c) give columns a,b,c, and the second record's values are
// "",b,c. A record's values can be shorter than the columns.
void ReadRecord(const std::wstring &checkId, const xc::DOMElement *node, ReportCheck &check,
                std::unordered_map<std::wstring, size_t> &columnOf) {
    ReportRecord r;
    r.id = Attr(node, L"id");
    xc::DOMNamedNodeMap *attrs = node->getAttributes();
    const XMLSize_t n = attrs ? attrs->getLength() : 0;
    for (XMLSize_t i = 0; i < n; ++i) {
        const xc::DOMNode *a = attrs->item(i);
        const wchar_t *name = a->getNodeName();
        if (IsHiddenAttribute(name)) continue;
        auto [it, added] = columnOf.emplace(name, check.columns.size());
        if (added) check.columns.emplace_back(name);
        if (r.values.size() <= it->second) r.values.resize(it->second + 1);
        r.values[it->second] = a->getNodeValue();
    }
    // The problem test receives a lookup over this node's attributes, and the check id selects the
    // rule.
    r.problem = IsProblemRecord(checkId, [node](const wchar_t *name) { return Attr(node, name); });
    // A record the user keeps is listed, but it is no problem and nothing repairs it.
    if (Attr(node, L"kept") == L"1") {
        r.flags |= kRecordKept;
        r.problem = false;
    }
    r.fixed = Attr(node, L"fixed") == L"1";
    // Only a problem record that is not fixed, belongs to an item-repair check and has a numeric
    // id can be repaired one item at a time.
    r.repairable = r.problem && !r.fixed && RepairsItems(checkId) && IsItemId(r.id);
    if (r.problem) ++check.problems;
    check.records.push_back(std::move(r));
}

void ProblemsFirst(std::vector<ReportRecord> &records) {
    // A stable partition keeps the report order inside the problem group and inside the rest.
    std::stable_partition(records.begin(), records.end(), [](const ReportRecord &r) { return r.problem; });
}

ReportCheck ReadCheck(const xc::DOMElement *node) {
    ReportCheck check;
    check.tag = node->getNodeName();
    check.id = Attr(node, L"id");
    check.name = Attr(node, L"name");
    // A missing name falls back to the element tag, and so do categories and totals.
    if (check.name.empty()) check.name = check.tag;
    check.failed = Attr(node, L"result") == L"1";
    check.totalChecked = ToIntLoose(Attr(node, L"totalchecked"));
    std::wstring junk = Attr(node, L"xml");
    // A junk-list name that is not a plain file name is dropped, so ReadJunkRecords has nothing to
    // open.
    if (IsPlainXmlName(junk)) check.junkReport = junk;
    std::unordered_map<std::wstring, size_t> columnOf;
    const xc::DOMElement *summary = nullptr;
    for (xc::DOMElement *c = FirstChildElement(node); c; c = NextSiblingElement(c)) {
        const XMLCh *tag = c->getNodeName();
        if (wcscmp(tag, L"summary") == 0) {
            summary = c;
            check.desc = Attr(c, L"desc");
            check.proposal = Attr(c, L"proposal");
        } else if (wcscmp(tag, L"Item") == 0) {
            ReadRecord(check.id, c, check, columnOf);
        } else {
            std::wstring name = Attr(c, L"name");
            check.facts.emplace_back(name.empty() ? std::wstring(tag) : name, Attr(c, L"value"));
        }
    }
    // For the whole-repair check, the summary's "files" count replaces the problem count taken
    // from the Items, and that check is repairable as a whole only when the count is positive.
    if (check.id == kWholeRepairCheck && summary) {
        check.problems = ToIntLoose(Attr(summary, L"files"));
        check.repairableWhole = check.problems > 0;
    }
    ProblemsFirst(check.records);
    return check;
}

CategoryTotals ReadTotals(const xc::DOMElement *node) {
    CategoryTotals t;
    t.name = Attr(node, L"name");
    if (t.name.empty()) t.name = node->getNodeName();
    t.items = ToIntLoose(Attr(node, L"items"));
    t.err = ToIntLoose(Attr(node, L"err"));
    t.noerr = ToIntLoose(Attr(node, L"noerr"));
    return t;
}

// The "desc" child gives the run's totals; every child not named time, pcname, ip or desc adds one
// category's totals.
void ReadInfo(const xc::DOMElement *node, ReportModel &model) {
    for (xc::DOMElement *c = FirstChildElement(node); c; c = NextSiblingElement(c)) {
        std::wstring tag = c->getNodeName();
        if (tag == L"time")
            model.time = Attr(c, L"value");
        else if (tag == L"pcname")
            model.pcName = Attr(c, L"value");
        else if (tag == L"ip")
            model.ip = Attr(c, L"value");
        else if (tag == L"desc") {
            model.totals = ReadTotals(c);
            model.hasTotals = true;
        } else
            model.categoryTotals.push_back(ReadTotals(c));
    }
}

// The model is reset first, so a report that is refused leaves an empty model. summaryOnly skips
// the categories and keeps only the info and the result.
bool ReadFromDom(const XmlDom *dom, const std::wstring &name, ReportModel &model, bool summaryOnly = false) {
    model = ReportModel();
    const xc::DOMElement *root = dom ? dom->Root() : nullptr;
    if (!root || wcscmp(root->getNodeName(), L"Report") != 0) {
        WriteLogF(L"Not a check report: %s", name.c_str());
        return false;
    }
    model.orifile = Attr(root, L"orifile");
    for (xc::DOMElement *c = FirstChildElement(root); c; c = NextSiblingElement(c)) {
        const XMLCh *tag = c->getNodeName();
        if (wcscmp(tag, L"ReportInfo") == 0) {
            ReadInfo(c, model);
        } else if (wcscmp(tag, L"Result") == 0) {
            model.resultTime = Attr(c, L"DateTime");
            model.resultMessage = Attr(c, L"ErrMsg");
        } else if (!summaryOnly) {
            ReportCategory cat;
            cat.tag = tag;
            cat.id = Attr(c, L"id");
            cat.name = Attr(c, L"name");
            if (cat.name.empty()) cat.name = cat.tag;
            for (xc::DOMElement *k = FirstChildElement(c); k; k = NextSiblingElement(k)) {
                cat.checks.push_back(ReadCheck(k));
                cat.problems += cat.checks.back().problems;
            }
            model.categories.push_back(std::move(cat));
        }
    }
    // When ReportInfo has no time, the Result's DateTime is used.
    if (model.time.empty()) model.time = model.resultTime;
    return true;
}

}  // namespace

// Leading spaces and one sign are skipped, and reading stops at the first non-digit. Example: "
// -12ab" gives -12, "abc" gives 0, and a large value is capped at 2147483647 before the sign is
// applied.
int ToIntLoose(const std::wstring &text) {
    // As the pages read numbers: leading digits after an optional sign, anything else is 0.
    size_t i = 0;
    while (i < text.size() && iswspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    long long v = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        v = v * 10 + (text[i] - L'0');
        if (v > 0x7fffffff) v = 0x7fffffff;
    }
    return static_cast<int>(negative ? -v : v);
}

bool IsSafeText(const std::wstring &text) { return text == L"安全" || text == L"Safe"; }
bool IsNeedRepairText(const std::wstring &text) { return text == L"需要修复" || text == L"Needs repair"; }

// These check ids repair single records; every other check has no per-item repair.
bool RepairsItems(const std::wstring &checkId) {
    static const wchar_t *const kItemRepairs[] = {L"005004", L"005005", L"005006", L"005007",
                                                  L"006003", L"006005", L"006006", L"006007"};
    for (const wchar_t *id : kItemRepairs)
        if (checkId == id) return true;
    return false;
}

bool ReadReportModelFromMemory(const std::string &bytes, const std::wstring &name, ReportModel &model) {
    std::unique_ptr<XmlDom> dom = XmlDom::ParseMemory(bytes.data(), bytes.size(), name);
    if (!dom) {
        model = ReportModel();
        WriteLogF(L"The report cannot be parsed: %s", name.c_str());
        return false;
    }
    return ReadFromDom(dom.get(), name, model);
}

bool ReadReportModel(const std::wstring &path, ReportModel &model) {
    std::unique_ptr<XmlDom> dom = XmlDom::ParseFile(path);
    if (!dom) {
        model = ReportModel();
        WriteLogF(L"The report cannot be read: %s", path.c_str());
        return false;
    }
    return ReadFromDom(dom.get(), path, model);
}

bool ReadReportSummary(const std::wstring &path, ReportModel &model) {
    std::unique_ptr<XmlDom> dom = XmlDom::ParseFile(path);
    if (!dom) {
        model = ReportModel();
        WriteLogF(L"The report cannot be read: %s", path.c_str());
        return false;
    }
    return ReadFromDom(dom.get(), path, model, true);
}

// Appends a backslash to the folder when needed, reads the named report, and takes the columns and
// records of the first whole-repair check in it. The check's problem count is left unchanged.
bool ReadJunkRecords(const std::wstring &reportFolder, ReportCheck &check) {
    if (check.junkReport.empty()) return false;
    std::wstring folder = reportFolder;
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    ReportModel junk;
    if (!ReadReportModel(folder + check.junkReport, junk)) return false;
    for (ReportCategory &cat : junk.categories)
        for (ReportCheck &c : cat.checks)
            if (c.id == kWholeRepairCheck) {
                check.columns = std::move(c.columns);
                check.records = std::move(c.records);
                return true;
            }
    WriteLogF(L"The junk list holds no junk-file check: %s", check.junkReport.c_str());
    return false;
}

// Sets kRecordNew on records whose id appears under their check's id, and never clears the flag.
void MarkNewRecords(ReportModel &model, const std::map<std::wstring, std::set<std::wstring>> &newItems) {
    if (newItems.empty()) return;
    for (ReportCategory &cat : model.categories)
        for (ReportCheck &check : cat.checks) {
            auto ids = newItems.find(check.id);
            if (ids == newItems.end()) continue;
            for (ReportRecord &r : check.records)
                if (ids->second.count(r.id)) r.flags |= kRecordNew;
        }
}

// Does what the "kept" attribute does on reading, and also clears repairable, which is worked out
// before a record is marked.
void MarkKept(ReportRecord &record) {
    record.flags |= kRecordKept;
    record.problem = false;
    record.repairable = false;
}

// Tries the name attributes in the order given for the check and returns the first column with
// that name whose value KeepList accepts. The result is empty when the check cannot be kept or
// when no column matches.
std::wstring KeepTextOf(const ReportCheck &check, const ReportRecord &record) {
    if (!KeepList::CanKeep(check.id)) return {};
    for (const std::string &name : RecordNameAttributes(check.id)) {
        std::wstring wide = AnsiToWide(name);
        for (size_t i = 0; i < check.columns.size() && i < record.values.size(); ++i)
            if (check.columns[i] == wide && KeepList::IsValidText(record.values[i])) return record.values[i];
    }
    return {};
}

// Without ReportInfo totals, sums checked items and problems over all checks. Example:
// totalChecked 10 and 5 with 3 problems give items 15, err 3, noerr 12.
CategoryTotals ReportTotals(const ReportModel &model) {
    if (model.hasTotals) return model.totals;
    CategoryTotals t;
    for (const ReportCategory &cat : model.categories)
        for (const ReportCheck &c : cat.checks) {
            t.items += c.totalChecked;
            t.err += c.problems;
        }
    t.noerr = t.items - t.err;
    return t;
}

// Rounds err*100/items half up in integers. Examples: 1 of 3 gives (200+3)/6 = 33; 1 of 1000 gives
// 0, which is raised to 2 so that any error shows; no items with errors gives 100.
int ProblemShare(int err, int items) {
    if (items <= 0) return err > 0 ? 100 : 0;
    // Rounded half up, as the page's Math.round does for these non-negative shares.
    long long share = (static_cast<long long>(err) * 200 + items) / (2LL * items);
    if (share > 100) share = 100;
    if (err > 0 && share < 2) share = 2;
    return static_cast<int>(share < 0 ? 0 : share);
}

// Selections with a malformed check id or item id are skipped. Checks keep their first-seen order
// and item ids are stored once. Example: (005004,12), (005004,7), (005004,12), (006003,"") give
// "005004-12-7/006003/".
std::wstring BuildRepairCommand(const std::vector<RepairSelection> &selections) {
    std::vector<std::pair<std::wstring, std::vector<std::wstring>>> order;
    for (const RepairSelection &s : selections) {
        if (!IsCheckId(s.checkId)) continue;
        if (!s.itemId.empty() && !IsItemId(s.itemId)) continue;
        auto it = std::find_if(order.begin(), order.end(), [&](const auto &o) { return o.first == s.checkId; });
        if (it == order.end()) it = order.insert(order.end(), {s.checkId, {}});
        if (!s.itemId.empty() && std::find(it->second.begin(), it->second.end(), s.itemId) == it->second.end())
            it->second.push_back(s.itemId);
    }
    std::wstring command;
    for (const auto &[check, items] : order) {
        command += check;
        for (const std::wstring &item : items) command += L"-" + item;
        command += L"/";
    }
    return command;
}

}  // namespace snvo
