// What the overview page decides, without a window: the last run's statistics from
// common\Reports\lastcheck.ini, the lines and link ranges of the security summary, and where
// the host's plug-in manager lives.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "SnvoCheckModule.h"

namespace snvo::ui {

struct LastCheckTotals {
    std::wstring time;  // as stored, up to 100 characters
    unsigned checked = 0, ok = 0, fixed = 0;
};
LastCheckTotals ReadLastCheck(const std::wstring &path);

// The eight value texts in the order of the page's value controls.
struct OverviewStats {
    std::wstring lastCheck, checked, correct, problems, problemRate, repaired, repairRate, remaining;
};
// neverChecked: the text shown when no run has been recorded.
OverviewStats ComputeOverviewStats(const LastCheckTotals &totals, const std::wstring &neverChecked);

// One result of the security-configuration check as the page shows it.
struct QuickCheckRecord {
    std::wstring name;
    std::wstring description;
    std::wstring target;  // what the install link installs
    std::wstring pluginId;
    unsigned flags = 0;  // bit 0: the description is plain text, never a link
};
std::vector<QuickCheckRecord> CopyQuickCheckRecords(const SNVO_SECCONFIG_RECORD *first);

// One line of the rich text: name (bold), two spaces, plain part, then link part and one space
// when there is a link, then " \r\n".
struct OverviewLine {
    std::wstring name, plain, link;
    std::wstring pluginId, target;
};
OverviewLine BuildOverviewLine(const QuickCheckRecord &record, const std::wstring &installText);

struct OverviewLink {
    LONG start = 0, end = 0;  // character positions in the rich text
    std::wstring pluginId, target;
};
// Where each line's link lands once the lines are appended in order to an empty rich edit
// control, which stores a line break as one character.
std::vector<OverviewLink> LinkRanges(const std::vector<OverviewLine> &lines);
// The whole text of one line as it is appended.
std::wstring LineText(const OverviewLine &line);

}  // namespace snvo::ui
