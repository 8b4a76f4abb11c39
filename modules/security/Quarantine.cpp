#include "SecKit.h"

#include <cstdio>

namespace snvo::sec {

namespace {

// One line per quarantined file, appended, so the original place of every file can be found
// again without a file that is ever rewritten.
void NoteQuarantine(const std::wstring &quarPath, const std::wstring &original, const std::wstring &what, int state) {
    std::wstring folder = QuarantineFolder();
    EnsureDirectory(folder);
    FILE *f = _wfopen((folder + L"\\quarantine.log").c_str(), L"ab");
    if (!f) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::string line = WideToUtf8(FormatDateTime(t) + L"|" + std::to_wstring(state) + L"|" + quarPath + L"|" +
                                  original + L"|" + what) +
                       "\r\n";
    fwrite(line.data(), 1, line.size(), f);
    fclose(f);
}

}  // namespace

QuarantineOutcome QuarantineFinding(const std::wstring &path, const std::wstring &what) {
    QuarantineOutcome out;
    out.quarPath = mod::QuarantineMove(path);
    if (!out.quarPath.empty()) {
        out.state = 0;
    } else {
        // In use: keep a copy now and let the system remove the file before anything can load it
        // again at the next start.
        out.quarPath = mod::QuarantineCopy(path);
        if (MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
            out.state = 2;
        } else {
            mod::Log(L"cannot schedule the removal of %s (error %lu)", path.c_str(), GetLastError());
            out.state = 1;
        }
    }
    if (!out.quarPath.empty()) NoteQuarantine(out.quarPath, path, what, out.state);
    mod::Log(L"%s found in %s: %s", what.c_str(), path.c_str(),
             out.state == 0   ? L"quarantined"
             : out.state == 2 ? L"copied to quarantine, removal at the next restart"
                              : L"could not be removed");
    return out;
}

}  // namespace snvo::sec
