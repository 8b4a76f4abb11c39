#include "ui/ReportListLogic.h"

#include "host/Flags.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Win.h"
#include "report/RepairWatcher.h"
#include "report/ReportText.h"

#include <tinyxml.h>

namespace snvo::ui {

ReportTree BuildReportTree(const HistoryGroups &groups) {
    ReportTree tree;
    tree.reserve(groups.size());
    for (const HistoryGroup &g : groups) {
        ReportDay day;
        day.date = std::wstring(g.date);
        day.expanded = tree.empty();
        day.reports.reserve(g.entries.size());
        for (const HistoryEntry &e : g.entries) day.reports.push_back({std::wstring(e.file), e.Label()});
        tree.push_back(std::move(day));
    }
    return tree;
}

void SetReportChecked(ReportTree &tree, size_t day, size_t report, bool checked) {
    if (day >= tree.size() || report >= tree[day].reports.size()) return;
    ReportDay &d = tree[day];
    d.reports[report].checked = checked;
    bool all = true;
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
    if (paths.size() != 2) return false;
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
            if (!currentReport.empty() && EqualsNoCase(r->path, currentReport)) plan.currentDeleted = true;
            plan.paths.push_back(r->path);
            plan.removedTags.push_back(r->tag);
            r = day->reports.erase(r);
        }
        if (day->reports.empty()) {
            removedDays.push_back(day->tag);
            day = tree.erase(day);
        } else {
            ++day;
        }
    }
    plan.removedTags.insert(plan.removedTags.end(), removedDays.begin(), removedDays.end());
    return plan;
}

std::wstring LatestReportPath(const History &history) {
    std::wstring best;
    for (const HistoryEntry &e : history) {
        std::wstring file(e.file);
        if (file.empty()) continue;
        if (best.empty() || _wcsicmp(file.c_str(), best.c_str()) > 0) best = std::move(file);
    }
    return best;
}

std::wstring ReportPageUrl(const std::wstring &pluginFolder, const std::wstring &page) {
    std::wstring url = L"file://" + pluginFolder + kReportPagesFolder + page;
    if (url.size() > MAX_PATH - 1) {
        WriteLogF(L"The report page address is too long (%u characters); the view is not navigated: %s",
                  static_cast<unsigned>(url.size()), url.c_str());
        return {};
    }
    return url;
}

bool SetOriginalFilePathIntoSanovoFile(const std::wstring &copy, const std::wstring &sourceReport) {
    TiXmlDocument doc;
    if (!LoadXml(doc, copy)) {
        WriteLogF(L"SetOriginalFilePathIntoSanovoFile: LoadFile Failed. File=%s", copy.c_str());
        return false;
    }
    TiXmlElement *report = doc.FirstChildElement("Report");
    if (!report) {
        WriteLog(L"SetOriginalFilePathIntoSanovoFile: Get Report node failed");
        return false;
    }
    report->SetAttribute("orifile", WideToAnsi(sourceReport).c_str());
    if (!SaveXml(doc, copy)) {
        WriteLog(L"SetOriginalFilePathIntoSanovoFile: Save file failed");
        return false;
    }
    return true;
}

bool CopyReportForPages(const std::wstring &report, const std::wstring &copy) {
    std::string bytes;
    if (!ReadWholeFile(report, bytes)) {
        WriteLogF(L"Cannot read the report %s (error %lu); the pages keep the previous copy.", report.c_str(),
                  GetLastError());
        return false;
    }
    EnsureDirectory(FolderOf(copy));
    if (!WriteFileAtomically(copy, bytes)) {
        WriteLogF(L"Cannot copy the report %s to %s (error %lu).", report.c_str(), copy.c_str(), GetLastError());
        return false;
    }
    return SetOriginalFilePathIntoSanovoFile(copy, report);
}

RepairStatusStep NextRepairStatus(bool repairing, WPARAM code) {
    RepairStatusStep step;
    step.repairing = repairing;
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
    wchar_t text[256] = {};
    UINT n = GlobalGetAtomNameW(atom, text, 256);
    if (n == 0) return {};
    GlobalDeleteAtom(atom);
    return std::wstring(text, n);
}

bool ParseRepairRequest(const std::wstring &command, std::vector<RepairTarget> &targets) {
    targets.clear();
    if (command.empty() || command.size() > kMaxRepairCommandLength) return false;
    return ParseRepairCommand(command, targets);
}

std::wstring FormatRepairCommand(const std::vector<RepairTarget> &targets) {
    std::wstring s;
    for (const RepairTarget &t : targets) {
        s += t.checkId;
        for (const std::wstring &item : t.itemIds) s += L"-" + item;
        s += L"/";
    }
    return s;
}

std::wstring QuoteCommandLineArgument(const std::wstring &argument) {
    // Backslashes are literal except before a quote (and before the closing quote), where each
    // one must be doubled; a quote is escaped by one more backslash.
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
            out += L'"';
        } else {
            out.append(backslashes, L'\\');
            out += c;
        }
        backslashes = 0;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring BuildRepairCommandLine(const std::wstring &exePath, const std::vector<RepairTarget> &targets,
                                    const std::wstring &reportPath) {
    std::wstring line =
        QuoteCommandLineArgument(exePath) + L" " + QuoteCommandLineArgument(FormatRepairCommand(targets));
    if (!reportPath.empty()) line += L" " + QuoteCommandLineArgument(reportPath);
    return line;
}

bool StartRepair(const std::wstring &command, const std::wstring &reportPath) {
    std::vector<RepairTarget> targets;
    if (!ParseRepairRequest(command, targets)) {
        WriteLogF(L"StartRepair: the repair command is not well formed and is refused: %.200s", command.c_str());
        return false;
    }
    if (gIsRepairing.load() || RepairRunningMark()) {
        WriteLog(L"StartRepair: a repair is already running; the request is refused.");
        return false;
    }
    std::wstring exe = PluginPath(L"SnvoRepair.exe");
    if (!FileExists(exe)) {
        WriteLogF(L"StartRepair: the repair component %s is missing.", exe.c_str());
        return false;
    }
    std::wstring line = BuildRepairCommandLine(exe, targets, reportPath);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // The program is named outright, so no search path decides what runs.
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, GetPluginFolder().c_str(), &si,
                        &pi)) {
        WriteLogF(L"StartRepair: cannot start %s (error %lu).", exe.c_str(), GetLastError());
        return false;
    }
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    FollowRepairProcess(process.get());
    WriteLogF(L"StartRepair: repair component started (cmd=%s).", FormatRepairCommand(targets).c_str());
    return true;
}

}  // namespace snvo::ui
