// What changed between two check reports of this machine: records new, gone and changed per
// check, problems that appeared and problems that went away, and the junk files' growth. Records
// are matched by a key that fits each check's record layout, never by their running number.
#pragma once
#include <tinyxml.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace snvo {

struct FieldChange {
    std::string attribute;
    std::wstring before, after;
};

struct RecordDiff {
    std::wstring label;               // the record's key fields, joined for a reader
    std::wstring itemId;              // the Item's running number in the report it comes from
    std::vector<FieldChange> fields;  // changed records only
};

struct CheckDiff {
    std::wstring checkId;
    std::wstring categoryName, checkName;  // display names as the newer report has them
    std::vector<RecordDiff> added, removed, changed;
    bool Empty() const { return added.empty() && removed.empty() && changed.empty(); }
};

struct ProblemDiff {
    std::wstring checkId;
    std::wstring label;
};

struct JunkDiff {
    bool compared = false;  // both reports ran the junk-file check
    int64_t filesBefore = 0, filesAfter = 0;
    int64_t kbBefore = 0, kbAfter = 0;
};

struct ReportComparison {
    std::wstring oldPath, newPath;
    std::vector<CheckDiff> checks;                   // every check both reports ran, in the newer report's order
    std::vector<std::wstring> onlyInOld, onlyInNew;  // check ids that one report lacks: not compared
    std::vector<ProblemDiff> newProblems, fixedProblems;
    JunkDiff junk;
    bool HasChanges() const;
};

// False with a reason when either document is no check report.
bool CompareReportDocuments(const TiXmlDocument &oldDoc, const TiXmlDocument &newDoc, ReportComparison &out,
                            std::wstring &error);
// Reads both files (as the index and the viewer read reports) and compares them.
bool CompareReportFiles(const std::wstring &oldPath, const std::wstring &newPath, ReportComparison &out,
                        std::wstring &error);

// The Items (running numbers per check id) of the report at reportPath that are new since the
// report before it in the index; empty unless that report is the newest of the index and the two
// can be compared.
std::map<std::wstring, std::set<std::wstring>> NewSinceLastRun(const std::wstring &reportPath);

// The key attributes of a check's records, for readers and for the never-touch list.
std::vector<std::string> RecordKeyAttributes(const std::wstring &checkId);
// The attributes a kept entry's text is matched against: the record's names and paths.
std::vector<std::string> RecordNameAttributes(const std::wstring &checkId);

// The texts of the table, each a format (the string table gives them in the pages' language).
struct ComparisonWords {
    std::wstring checkLine = L"%s %s: %d new, %d gone, %d changed";  // id, name, counts
    std::wstring junk = L"junk files: %I64d -> %I64d (%s), %I64d KB -> %I64d KB (%s KB)";
    std::wstring newProblems = L"new problems: %d";
    std::wstring fixedProblems = L"fixed problems: %d";
    std::wstring onlyInOld = L"only in the older report (not compared): %s";
    std::wstring onlyInNew = L"only in the newer report (not compared): %s";
    std::wstring noChange = L"no change";
};
// A table grouped by category, for people.
std::wstring FormatComparisonText(const ReportComparison &c, const ComparisonWords &words = {});
// The same facts as JSON (UTF-8), for scripts.
std::string FormatComparisonJson(const ReportComparison &c);

}  // namespace snvo
