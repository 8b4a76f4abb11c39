// Fix005004.dll: ends the running processes whose image is the named program file.
#include "FixCommon.h"

namespace snvo::sec {

namespace {

// The image of an opened process, asked through the very handle that would end it, so a process
// identifier reused in the meantime cannot make us end the wrong program.
std::wstring ImageOf(HANDLE process) {
    std::vector<wchar_t> buf(32768);
    DWORD size = static_cast<DWORD>(buf.size());
    return QueryFullProcessImageNameW(process, 0, buf.data(), &size) ? std::wstring(buf.data(), size) : std::wstring();
}

int EndProgram(const std::wstring &path) {
    if (IsSystemProgram(path)) {
        // Ending a process of the system itself can take the whole session down.
        mod::Log(L"%s belongs to the system; it is not ended", path.c_str());
        return SNVO_REPAIR_FAILED;
    }
    int found = 0, ended = 0;
    for (const auto &p : ListProcesses()) {
        if (p.path.empty() || !SamePath(p.path, path)) continue;
        ++found;
        if (p.pid == GetCurrentProcessId()) continue;  // never the process doing the repair
        UniqueHandle h(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, p.pid));
        if (!h || !SamePath(ImageOf(h.get()), path)) {
            mod::Log(L"cannot open process %lu (%s)", p.pid, path.c_str());
            continue;
        }
        if (!TerminateProcess(h.get(), 1)) {
            mod::Log(L"cannot end process %lu (error %lu)", p.pid, GetLastError());
            continue;
        }
        WaitForSingleObject(h.get(), 5000);
        ++ended;
    }
    if (found == 0) return SNVO_REPAIR_NOTHING_TO_DO;
    return ended == found ? SNVO_REPAIR_DONE : SNVO_REPAIR_FAILED;
}

}  // namespace

}  // namespace snvo::sec

SNVO_MODULE_EXPORT int FixItemByName(SNVO_REPAIR_RECORD *head) {
    return snvo::sec::RepairEach(head, L"005004", snvo::sec::EndProgram);
}
