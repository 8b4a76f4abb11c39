// Report files and the report index (common\Reports\Reports.ini, section "Reports"): naming a
// run's report, appending a finished run, reading the history back newest first, grouping it by
// date, deleting reports and rebuilding the index without them.
#pragma once
#include <windows.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Adds entry "count" with the report's path, date, time, flag 0 and summary sentence.
bool AppendToIndex(const SYSTEMTIME &t, const std::wstring &reportPath, const std::wstring &sentence);

// One run of the history. The texts view a buffer the list that holds the entry owns (History,
// HistoryGroups), or texts the caller keeps alive.
struct HistoryEntry {
    std::wstring_view file, date, time, desc, label;
    int flag;
};
// Entries and the one buffer their texts live in: a long history is thousands of texts, each
// its own allocation otherwise.
struct History : std::vector<HistoryEntry> {
    History() = default;
    History(std::vector<HistoryEntry> entries) : std::vector<HistoryEntry>(std::move(entries)) {}
    std::shared_ptr<const std::wstring> texts;
};
// Newest first; empty when the index is missing or has no entries. The index is read in one
// piece and parsed the way the profile functions parse it.
History ReadHistory();
// The ordering of the history, on entries given in index order.
History SortHistory(History entries);

struct HistoryGroup {
    std::wstring_view date;
    std::span<const HistoryEntry> entries;
};
// The groups view the entries (held in group order) and their texts, owned here; moving keeps
// them valid, copying is not allowed.
class HistoryGroups {
public:
    HistoryGroups() = default;
    HistoryGroups(HistoryGroups &&) = default;
    HistoryGroups &operator=(HistoryGroups &&) = default;
    HistoryGroups(const HistoryGroups &) = delete;
    HistoryGroups &operator=(const HistoryGroups &) = delete;

    size_t size() const { return groups_.size(); }
    bool empty() const { return groups_.empty(); }
    const HistoryGroup &operator[](size_t i) const { return groups_[i]; }
    std::vector<HistoryGroup>::const_iterator begin() const { return groups_.begin(); }
    std::vector<HistoryGroup>::const_iterator end() const { return groups_.end(); }

private:
    friend HistoryGroups GroupHistory(History entries);
    History entries_;
    std::vector<HistoryGroup> groups_;
};
// One group per date text (compared without regard to case), in the order the dates first occur.
HistoryGroups GroupHistory(History entries);

// Deletes one report, and the junk-file report its Refuse element names, even when read-only.
void DeleteReport(const std::wstring &path);
// Rewrites the index without the entries of the deleted paths (compared without regard to case),
// renumbered from 0. The new index is written completely to "Reports.ini.tmp" and then replaces
// "Reports.ini" in one step, so a failure leaves the old index whole.
bool RebuildIndex(const std::vector<std::wstring> &deletedPaths);
