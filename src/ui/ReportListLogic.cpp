/*
 * Holds the data operations behind the report list page: building the day and report check tree
 * from history groups, keeping day and report boxes consistent, pairing and summarising checked
 * reports, and moving checked reports into a deletion plan. It also picks the latest report,
 * builds report page file URLs, steps the repair status from incoming codes, and reads the text
 * that a status message carries in a global atom. Apart from logging and the atom calls, each
 * function works only on its arguments.
 */
#include "ui/ReportListLogic.h"

#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Win.h"
#include "report/ReportText.h"

namespace snvo::ui {

ReportTree BuildReportTree(const HistoryGroups &groups) {
    ReportTree tree;
    tree.reserve(groups.size());
    for (const HistoryGroup &g : groups) {
        ReportDay day;
        day.date = std::wstring(g.date);
        // Only the first day starts expanded.
        day.expanded = tree.empty();
        day.reports.reserve(g.entries.size());
        for (const HistoryEntry &e : g.entries) day.reports.push_back({std::wstring(e.file), e.Label()});
        tree.push_back(std::move(day));
    }
    return tree;
}

void SetReportChecked(ReportTree &tree, size_t day, size_t report, bool checked) {
    // Out-of-range indices are ignored.
    if (day >= tree.size() || report >= tree[day].reports.size()) return;
    ReportDay &d = tree[day];
    d.reports[report].checked = checked;
    bool all = true;
    // A day stays checked only while all its reports are, so unchecking one report clears the day
    // box.
    for (const ReportNode &r : d.reports) all = all && r.checked;
    d.checked = all;
}

void SetDayChecked(ReportTree &tree, size_t day, bool checked) {
    if (day >= tree.size()) return;
    tree[day].checked = checked;
    for (ReportNode &r : tree[day].reports) r.checked = checked;
}

void SetAllChecked(ReportTree &tree, bool checked) {
    for (size_t d = 0; d < tree.size(); ++d) SetDayChecked(tree, d, checked);
}

bool CheckedPair(const ReportTree &tree, std::wstring &older, std::wstring &newer) {
    std::vector<std::wstring> paths;
    for (const ReportDay &d : tree)
        for (const ReportNode &r : d.reports)
            if (r.checked) paths.push_back(r.path);
    // Comparing needs exactly two checked reports; any other count returns false and leaves both
    // outputs untouched.
    if (paths.size() != 2) return false;
    // Order comes from file names alone, compared ignoring case: with r1 and R2, r1 is older and
    // R2 newer.
    bool swap = _wcsicmp(FileNameOf(paths[0]).c_str(), FileNameOf(paths[1]).c_str()) > 0;
    older = paths[swap ? 1 : 0];
    newer = paths[swap ? 0 : 1];
    return true;
}

CheckSummary SummarizeChecks(const ReportTree &tree) {
    CheckSummary s;
    bool sawReport = false, all = true;
    for (const ReportDay &d : tree)
        for (const ReportNode &r : d.reports) {
            sawReport = true;
            all = all && r.checked;
            s.any = s.any || r.checked;
            s.count += r.checked ? 1 : 0;
        }
    // An empty tree gives all false, even though no report in it is unchecked.
    s.all = sawReport && all;
    return s;
}

DeletionPlan TakeCheckedReports(ReportTree &tree, const std::wstring &currentReport) {
    DeletionPlan plan;
    std::vector<uintptr_t> removedDays;
    for (auto day = tree.begin(); day != tree.end();) {
        for (auto r = day->reports.begin(); r != day->reports.end();) {
            if (!r->checked) {
                ++r;
                continue;
            }
            // An empty current report never matches; the match ignores case.
            if (!currentReport.empty() && EqualsNoCase(r->path, currentReport)) plan.currentDeleted = true;
            plan.paths.push_back(r->path);
            plan.removedTags.push_back(r->tag);
            // erase returns the next element, so r advances only when nothing was erased.
            r = day->reports.erase(r);
        }
        // A day left without reports is removed, including one that had none to begin with.
        if (day->reports.empty()) {
            removedDays.push_back(day->tag);
            day = tree.erase(day);
        } else {
            ++day;
        }
    }
    // Day tags follow all report tags: a day A whose two reports r1 and r2 are checked gives r1,
    // r2, A.
    plan.removedTags.insert(plan.removedTags.end(), removedDays.begin(), removedDays.end());
    return plan;
}

std::wstring LatestReportPath(const History &history) {
    std::wstring best;
    for (const HistoryEntry &e : history) {
        std::wstring file(e.file);
        if (file.empty()) continue;
        // The path that sorts greatest ignoring case wins; entries without a file are skipped, and
        // no entries give an empty string.
        if (best.empty() || _wcsicmp(file.c_str(), best.c_str()) > 0) best = std::move(file);
    }
    return best;
}

std::wstring ReportPageUrl(const std::wstring &pluginFolder, const std::wstring &page) {
    std::wstring url = L"file://" + pluginFolder + kReportPagesFolder + page;
    // An address longer than MAX_PATH - 1 (259 characters) is logged and refused with an empty
    // string, which Navigate treats as failure.
    if (url.size() > MAX_PATH - 1) {
        WriteLogF(L"The report page address is too long (%u characters); the view is not navigated: %s",
                  static_cast<unsigned>(url.size()), url.c_str());
        return {};
    }
    return url;
}

RepairStatusStep NextRepairStatus(bool repairing, WPARAM code) {
    RepairStatusStep step;
    step.repairing = repairing;
    // Start begins only when not already repairing, and End ends only when repairing, so a
    // repeated code is absorbed: Start while repairing gives begin false and repairing true.
    switch (code) {
        case kRepairStatusStart:
            step.begin = !repairing;
            step.repairing = true;
            break;
        case kRepairStatusEnd:
            step.end = repairing;
            step.repairing = false;
            break;
        case kRepairStatusText:
            step.text = true;
            break;
        default:
            break;
    }
    return step;
}

std::wstring TakeRepairStatusText(LPARAM lParam) {
    // String atoms live in 0xC000..0xFFFF; integer atoms below carry no text.
    if (lParam < 0xC000 || lParam > 0xFFFF) return {};
    ATOM atom = static_cast<ATOM>(lParam);
    // At most 256 characters are read; the atom is deleted only after its name was read, and a
    // failed read leaves it in place.
    wchar_t text[256] = {};
    UINT n = GlobalGetAtomNameW(atom, text, 256);
    if (n == 0) return {};
    GlobalDeleteAtom(atom);
    return std::wstring(text, n);
}

}  // namespace snvo::ui
