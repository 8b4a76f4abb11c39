// A check report as its readers show it: the summary, categories, check items and their records,
// which records are problems and which the repair component can take, and the repair command
// built from the ticked ones. The report pages (snvoreport.js) apply the same rules; the two are
// held together by one table of cases that both test suites read.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace snvo {

// Marks another view may put on a record (new since the last report, kept on purpose...).
enum RecordFlag : uint32_t { kRecordNew = 1u << 0, kRecordKept = 1u << 1 };

struct ReportRecord {
    std::wstring id;                   // the Item's id attribute, what a repair names it by
    std::vector<std::wstring> values;  // one per column of its check, empty where it has none
    bool problem = false;
    bool fixed = false;
    bool repairable = false;
    uint32_t flags = 0;  // RecordFlag bits
};

struct ReportCheck {
    std::wstring tag;  // the element name
    std::wstring id;   // six digits for real checks
    std::wstring name;
    std::wstring desc;        // the summary's sentence
    std::wstring proposal;    // the summary's proposal, if it gives one
    std::wstring junkReport;  // the file name of the junk list beside the report, already vetted
    bool failed = false;
    bool repairableWhole = false;  // repaired as a whole (the junk-file check)
    int totalChecked = 0;
    int problems = 0;
    std::vector<std::wstring> columns;                         // attribute names, first seen first
    std::vector<std::pair<std::wstring, std::wstring>> facts;  // name, value (hardware facts)
    std::vector<ReportRecord> records;                         // problems first, else in file order
};

struct ReportCategory {
    std::wstring tag, id, name;
    int problems = 0;
    std::vector<ReportCheck> checks;
};

struct CategoryTotals {
    std::wstring name;
    int items = 0, err = 0, noerr = 0;
};

struct ReportModel {
    std::wstring orifile;
    std::wstring time, pcName, ip;
    std::wstring resultTime, resultMessage;
    bool hasTotals = false;  // the report carries its own totals line
    CategoryTotals totals;
    std::vector<CategoryTotals> categoryTotals;
    std::vector<ReportCategory> categories;
};

// Reads a check report (any encoding its declaration names). False, with a log line, when the
// file cannot be read or is no check report; the model is then empty.
bool ReadReportModel(const std::wstring &path, ReportModel &model);
bool ReadReportModelFromMemory(const std::string &bytes, const std::wstring &name, ReportModel &model);
// The summary alone: time, computer, totals and the category lines; categories stay empty.
bool ReadReportSummary(const std::wstring &path, ReportModel &model);

// The records of the junk list that the junk-file check keeps in a report of its own, beside the
// report (junkReport of that check). False when it cannot be read.
bool ReadJunkRecords(const std::wstring &reportFolder, ReportCheck &check);

// Whether a record is something the user should look at, from the check's id and the record's
// attributes (hidden ones included). attribute(name) gives "" for a missing attribute.
template <typename Get>
bool IsProblemRecord(const std::wstring &checkId, Get &&attribute);

// Whether the check repairs record by record.
bool RepairsItems(const std::wstring &checkId);
constexpr wchar_t kWholeRepairCheck[] = L"006004";

// Marks the records whose Item ids the map lists under their check's id as new.
void MarkNewRecords(ReportModel &model, const std::map<std::wstring, std::set<std::wstring>> &newItems);
// Marks a record kept as the report would have: no problem, nothing to repair.
void MarkKept(ReportRecord &record);
// The text the never-touch list names a record by: its first name or path that is set (the
// attributes the never-touch list matches); empty when it has none.
std::wstring KeepTextOf(const ReportCheck &check, const ReportRecord &record);

// The display total: the report's own line when it has one, else summed from its checks.
CategoryTotals ReportTotals(const ReportModel &model);
// The bar's share of a category: problems against items in percent, at least 2 when there is a
// problem, 100 when problems exist without items.
int ProblemShare(int err, int items);

struct RepairSelection {
    std::wstring checkId;
    std::wstring itemId;  // empty: the whole check
};
// "005004-1-2/006003/": selections grouped by check in first-seen order, items in first-seen order
// without repeats; a selection that is no valid id is left out. Empty when nothing valid remains.
std::wstring BuildRepairCommand(const std::vector<RepairSelection> &selections);

// ---- template body ----

bool IsSafeText(const std::wstring &text);
bool IsNeedRepairText(const std::wstring &text);
int ToIntLoose(const std::wstring &text);

template <typename Get>
bool IsProblemRecord(const std::wstring &checkId, Get &&attribute) {
    const std::wstring &c = checkId;
    if (c == L"002001" || c == L"002002") return ToIntLoose(attribute(L"flag")) != 0;
    if (c == L"005001") {
        int type = ToIntLoose(attribute(L"innertype"));
        int bits = ToIntLoose(attribute(L"innerstatus"));
        if (type == 0 || type == 1) return (bits & 1) == 0 || (bits & 2) == 0;
        if (type == 2) return (bits & 1) == 0;
        return false;
    }
    if (c == L"005002" || c == L"005003" || c == L"005005" || c == L"005008" || c == L"005009" || c == L"005010" ||
        c == L"006003" || c == L"006006" || c == L"006007")
        return true;
    if (c == L"005004") return !IsSafeText(attribute(L"status"));
    if (c == L"005006" || c == L"006005") return !IsSafeText(attribute(L"level"));
    if (c == L"005007") return IsNeedRepairText(attribute(L"proposal"));
    return false;
}

}  // namespace snvo
