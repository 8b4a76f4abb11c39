// Report files and the report index (common\Reports\Reports.ini, section "Reports"): naming a
// run's report, appending a finished run, reading the history back newest first, grouping it by
// date, deleting reports and rebuilding the index without them.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace snvo {

// Plug-in folder + "common\Reports" (no trailing backslash) and the index file in it.
std::wstring ReportsFolder();
std::wstring ReportIndexPath();

// Creates the reports folder when missing, takes the local time (returned through timeOut when
// given) and names the main report "%d-%02d-%02d-%02d-%02d-%02d.xml" or the junk-file report
// "...-systrash.xml" in that folder.
std::wstring MakeReportPath(bool junkFile, SYSTEMTIME *timeOut);
std::wstring MakeReportPathAt(bool junkFile, const SYSTEMTIME &t);
// As MakeReportPath, but never the name of an existing report: a second run in the same second
// (in this or another process) gets "_01", "_02"... before ".xml", which sorts after the first.
// The name is reserved by creating the empty file; the run's save replaces it.
std::wstring MakeUniqueReportPath(bool junkFile, SYSTEMTIME *timeOut);

// Adds entry "count" with the report's path, date, time, flag 0 and summary sentence. An index
// that exists but cannot be read writes nothing (false). An index that cannot be trusted (count
// not a number, out of range, missing beside entries; no section) is set aside under a name with
// the time and made anew from the report files in the folder before the entry is added, so no
// earlier run becomes unreachable. Takes the index's named lock, as the rebuild does.
bool AppendToIndex(const SYSTEMTIME &t, const std::wstring &reportPath, const std::wstring &sentence);

// One run of the history (texts cut where the index's readers cut them: file 259, date and time
// 99, summary 1023 units). The texts are views into the index text, which every entry holds a
// share of, so an entry copied out of its list stays valid after the list is gone; a long history
// is thousands of texts, and a copy of each costs more than reading the index.
struct HistoryEntry {
    std::wstring_view file, date, time, desc;
    int flag = 0;
    std::shared_ptr<const std::wstring> texts;  // keeps the views above alive
    // What the report list shows: time, two spaces, summary (at most 1123 units).
    std::wstring Label() const;
};
using History = std::vector<HistoryEntry>;
// Newest first; empty when the index is missing or has no entries. The index is read in one
// piece and parsed the way the profile functions parse it.
History ReadHistory();
// The ordering of the history, on entries given in index order.
History SortHistory(History entries);

struct HistoryGroup {
    std::wstring_view date;  // a view into the texts its entries hold
    std::vector<HistoryEntry> entries;
};
using HistoryGroups = std::vector<HistoryGroup>;
// One group per date text (compared without regard to case), in the order the dates first occur.
HistoryGroups GroupHistory(History entries);

// Deletes one report, and the junk-file report its Refuse element names, even when read-only.
// False when the report is still there (held open by another process past the retries).
bool DeleteReport(const std::wstring &path);
// Deletes the reports and rebuilds the index without the ones that are gone, so a report another
// process held open stays listed as long as it stays on disk. Returns the paths left in place.
std::vector<std::wstring> DeleteReports(const std::vector<std::wstring> &paths);
// Rewrites the index without the entries of the deleted paths (compared without regard to case),
// renumbered from 0. The new index is written completely to "Reports.ini.tmp" and then replaces
// "Reports.ini" in one step, so a failure leaves the old index whole. An index that cannot be
// read or trusted is left as it is (false, with a log line).
bool RebuildIndex(const std::vector<std::wstring> &deletedPaths);

}  // namespace snvo
