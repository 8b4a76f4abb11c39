// 005004: running processes, each trusted, unknown or suspicious.
#include "Checks.h"

namespace snvo::sec {

int CheckProcesses(void **result, mod::Progress &progress, int *count) {
    mod::RecordList<SNVO_PROCESS_RECORD> list;
    progress.Report(mod::UiText(L"ProgressRunningProcesses"));
    TrustList trust;
    int rc = ReadTrustList(KnowledgePath(L"scsoft.dat"), trust) ? 0 : 1;
    const std::wstring safe = mod::SecurityText();
    const std::wstring unknown = mod::UiText(L"ProcUnknown"), suspicious = mod::UiText(L"ProcSuspicious"),
                       noAccess = mod::UiText(L"ProcessNoAccess"), checking = mod::UiText(L"ProgressProcess");

    std::wstring temp = mod::KnownFolder(mod::Folder::Temp);

    int checked = 0;
    for (const auto &p : ListProcesses()) {
        if (p.pid == 0) continue;  // the idle process is no program
        if (progress.Tick(FormatUiW(checking, p.exe.c_str()))) break;
        ++checked;
        SNVO_PROCESS_RECORD *r = list.Add();
        if (!r) return 1;
        r->innerid = static_cast<int>(p.pid);
        CopyField(r->path, p.path);
        std::wstring company = p.path.empty() ? std::wstring() : mod::FileCompany(p.path);
        std::wstring description = p.path.empty() ? std::wstring() : mod::FileDescription(p.path);
        CopyField(r->name, description.empty() ? p.exe : p.exe + L" (" + description + L")");

        bool inSystem = IsSystemProgram(p.path);
        std::wstring status;
        if (p.path.empty()) {
            // Protected system processes cannot be opened; they are only trusted by name.
            status = MatchesAny(trust.processes, p.exe) ? safe : noAccess;
        } else if (!inSystem && MatchesAny(trust.impersonated, p.exe)) {
            status = suspicious;  // a system process name outside the system folders
        } else if (IsInsideFolder(p.path, temp)) {
            status = suspicious;  // programs do not run from the temporary folder
        } else if (inSystem || (!company.empty() && MatchesAny(trust.companies, company)) ||
                   MatchesAny(trust.processes, p.exe)) {
            status = safe;
        } else {
            status = unknown;
        }
        CopyField(r->status, status);
    }
    *count = checked;
    *result = list.Release();
    return rc;
}

}  // namespace snvo::sec
