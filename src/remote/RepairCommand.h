// Repair commands such as "005004-1-2/006003/": the checks to repair and, for each, the items
// (their running numbers in the check report). Shared by the repair library SnvoCOM.dll and the
// repair component SnvoRepair.exe, so both repair exactly the same way as the plug-in does.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace snvo {

struct RepairTarget {
    std::wstring checkId;
    std::vector<std::wstring> itemIds;  // empty: every item the report lists for the check
};

// False when the text is not a well-formed command (each part: six digits, then "-" and an item
// number any number of times, then "/").
bool ParseRepairCommand(const std::wstring &command, std::vector<RepairTarget> &targets);

// The attribute of a report item that names the thing to repair for a check (what the repair
// module's FixItemByName receives); empty for checks that cannot be repaired.
const char *RepairKeyAttribute(const std::wstring &checkId);

// Runs the command against the check report at reportPath: each target's items are looked up in
// the report, their repair keys handed to the check's repair module, and the outcome written as a
// repair report at xmlPath. shouldStop is asked between checks. Returns the number of checks
// repaired, or -1 when the command, the report or the catalogue cannot be read.
using ProgressText = std::function<void(const std::wstring &)>;
int ExecuteRepairCommand(const std::wstring &command, const std::wstring &reportPath, const std::wstring &xmlPath,
                         const std::function<bool()> &shouldStop = {}, const ProgressText &progress = {});

// The report a repair refers to when none is named: the last check's report (lastcheck.ini).
std::wstring LastCheckReportPath();

}  // namespace snvo
