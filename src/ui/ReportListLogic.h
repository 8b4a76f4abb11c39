// What the report list page and the report windows decide, without a window: the tree of reports
// by day and its check-box rules, which reports a deletion takes, where the HTML pages are, and
// the repair status messages.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report/ReportIndex.h"

namespace snvo::ui {

// The pages beside the reports, and the copy of the shown report they read.
constexpr wchar_t kReportPagesFolder[] = L"common\\Reports\\html\\";
constexpr wchar_t kReportCopyRelative[] = L"common\\Reports\\html\\Sanovo.xml";
constexpr wchar_t kInitPage[] = L"InitHtml.htm";
constexpr wchar_t kSummaryPage[] = L"summarize.htm";
constexpr wchar_t kNoSelectionPage[] = L"no_select_report.htm";
constexpr wchar_t kFullReportPage[] = L"report.htm";

// One report of the tree and one day. tag is the caller's (the page keeps its tree items there).
struct ReportNode {
    std::wstring path;
    std::wstring label;
    bool checked = false;
    uintptr_t tag = 0;
};
struct ReportDay {
    std::wstring date;
    std::vector<ReportNode> reports;
    bool checked = false;
    bool expanded = false;
    uintptr_t tag = 0;
};
using ReportTree = std::vector<ReportDay>;

// One day per group, newest first as grouped; only the first day starts expanded.
ReportTree BuildReportTree(const HistoryGroups &groups);

// A report's box now shows `checked`: its day is checked exactly when all of the day's reports are.
void SetReportChecked(ReportTree &tree, size_t day, size_t report, bool checked);
// A day's box now shows `checked`: every report of the day follows it.
void SetDayChecked(ReportTree &tree, size_t day, bool checked);
void SetAllChecked(ReportTree &tree, bool checked);

struct CheckSummary {
    bool all = false;  // there are reports and every one is checked (the select-all box)
    bool any = false;  // at least one report is checked (the delete button)
    int count = 0;     // reports checked (two: the compare button)
};
CheckSummary SummarizeChecks(const ReportTree &tree);
// The two checked reports, older first (report names are their times); false unless exactly two.
bool CheckedPair(const ReportTree &tree, std::wstring &older, std::wstring &newer);

// Takes the checked reports out of the tree; a day left without reports goes with them.
struct DeletionPlan {
    std::vector<std::wstring> paths;     // the reports to delete, in tree order
    std::vector<uintptr_t> removedTags;  // tags of the removed reports, then of the removed days
    bool currentDeleted = false;         // the shown report is among them
};
DeletionPlan TakeCheckedReports(ReportTree &tree, const std::wstring &currentReport);

// The newest report of a history: the greatest file path (file names are time stamps); empty when
// the history is empty.
std::wstring LatestReportPath(const History &history);

// "file://" + folder + "common\Reports\html\" + page; empty when that exceeds 259 characters (a cut
// address would open some other page).
std::wstring ReportPageUrl(const std::wstring &pluginFolder, const std::wstring &page);

// Message 0x474 from the repair watcher or forwarded from the repair component: 0 start, 1 end,
// 2 status text. Both of them report every start and end, so a start while repairing and an end
// while idle are repeats and change nothing.
enum RepairStatusCode : WPARAM { kRepairStatusStart = 0, kRepairStatusEnd = 1, kRepairStatusText = 2 };
struct RepairStatusStep {
    bool repairing = false;  // the state after the message
    bool begin = false;      // show the busy text, disable the view, tell the full-report window
    bool end = false;        // hide the busy text, refresh the view, tell the full-report window
    bool text = false;       // hand the status text to the full-report window
};
RepairStatusStep NextRepairStatus(bool repairing, WPARAM code);

// The status text travels between processes as a global atom; it is read and the atom deleted.
// Anything that is not an atom (0, or a pointer from another process) gives an empty text.
std::wstring TakeRepairStatusText(LPARAM lParam);

}  // namespace snvo::ui
