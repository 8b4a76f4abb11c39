// Starting the repair component (SnvoRepair.exe beside the plug-in) on a repair command that came
// from outside: a report page's script today, any other caller on the same terms.
#pragma once
#include <string>
#include <vector>

#include "remote/RepairCommand.h"

namespace snvo {

// A repair command from a report page, e.g. "005004-1-2/006003/": one or more parts, each six
// ASCII digits, then "-" and an item number (1 to 9 ASCII digits) any number of times, then "/".
// The text comes from a page script, so nothing else is accepted.
constexpr size_t kMaxRepairCommandLength = 8192;
bool ParseRepairRequest(const std::wstring &command, std::vector<RepairTarget> &targets);
// The command rebuilt from its parsed parts.
std::wstring FormatRepairCommand(const std::vector<RepairTarget> &targets);
// One argument quoted so that the C runtime's and CommandLineToArgvW's splitting give it back
// unchanged, whatever it holds.
std::wstring QuoteCommandLineArgument(const std::wstring &argument);
// "<exe>" "<command>" ["<report>"]: the repair component's command line, from validated parts only.
std::wstring BuildRepairCommandLine(const std::wstring &exePath, const std::vector<RepairTarget> &targets,
                                    const std::wstring &reportPath);

// The pages' StartRepair(command): the command is checked, then the repair component beside the
// plug-in is started on it and the report. False, with a log line, when the command is refused,
// a repair already runs, or the component cannot be started.
bool StartRepair(const std::wstring &command, const std::wstring &reportPath);

}  // namespace snvo
