// Report files and the report index (common\Reports\Reports.ini, section "Reports"): naming a
// run's report, appending a finished run, reading the history back newest first, grouping it by
// date, deleting reports and rebuilding the index without them.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Plug-in folder + "common\Reports" (no trailing backslash) and the index file in it.
std::wstring ReportsFolder();
std::wstring ReportIndexPath();

// Creates the reports folder when missing, takes the local time (returned through timeOut when
// given) and names the main report "%d-%02d-%02d-%02d-%02d-%02d.xml" or the junk-file report
// "...-systrash.xml" in that folder.
std::wstring MakeReportPath(bool junkFile, SYSTEMTIME *timeOut);
std::wstring MakeReportPathAt(bool junkFile, const SYSTEMTIME &t);

// Adds entry "count" with the report's path, date, time, flag 0 and summary sentence.
bool AppendToIndex(const SYSTEMTIME &t, const std::wstring &reportPath, const std::wstring &sentence);

struct HistoryEntry {
    std::wstring file, date, time, desc, label;
    int flag;
};
// Newest first; empty when the index is missing or has no entries. The index is read in one
// piece and parsed the way the profile functions parse it.
std::vector<HistoryEntry> ReadHistory();
// The ordering of the history, on entries given in index order.
std::vector<HistoryEntry> SortHistory(std::vector<HistoryEntry> entries);

struct HistoryGroup {
    std::wstring date;
    std::vector<HistoryEntry> entries;
};
// One group per date text (compared without regard to case), in the order the dates first occur.
std::vector<HistoryGroup> GroupHistory(const std::vector<HistoryEntry> &entries);
std::vector<HistoryGroup> GroupHistory(std::vector<HistoryEntry> &&entries);  // moves the entries

// Deletes one report, and the junk-file report its Refuse element names, even when read-only.
void DeleteReport(const std::wstring &path);
// Rewrites the index without the entries of the deleted paths (compared without regard to case),
// renumbered from 0. The new index is written completely to "Reports.ini.tmp" and then replaces
// "Reports.ini" in one step, so a failure leaves the old index whole.
bool RebuildIndex(const std::vector<std::wstring> &deletedPaths);
