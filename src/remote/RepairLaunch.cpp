/*
 * Starts the separate repair component on a repair command from outside, handing it only text
 * rebuilt from validated parts. The command is length-checked and parsed, then formatted again.
 * Because the parser accepts only digits, "-" and "/", the text that reaches the child process
 * holds nothing else. Each argument is quoted for the Windows argument splitters, and the process
 * is started by full path from the plug-in folder. Its handle then goes to FollowRepairProcess.
 */
#include "remote/RepairLaunch.h"

#include "base/Files.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Win.h"
#include "host/Flags.h"
#include "report/RepairWatcher.h"

namespace snvo {

bool ParseRepairRequest(const std::wstring &command, std::vector<RepairTarget> &targets) {
    targets.clear();
    // The length cap is applied before any parsing, and empty text is refused.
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
    // Both the in-process flag and the running mark are checked, so a repair started elsewhere
    // also blocks this request.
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
    // Wrapping the handles closes both on return.
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    FollowRepairProcess(process.get());
    // The rebuilt command is logged rather than the raw request text.
    WriteLogF(L"StartRepair: repair component started (cmd=%s).", FormatRepairCommand(targets).c_str());
    return true;
}

}  // namespace snvo
