// The repair report of a host-commanded repair, and the repair of one check through its repair
// module.
#pragma once
#include "SnvoRepairModule.h"
#include "model/CheckModel.h"

#include <windows.h>

#include <tinyxml.h>

#include <string>
#include <vector>

namespace snvo {

class CReportHelperEx {
public:
    explicit CReportHelperEx(const wchar_t *path = nullptr);
    virtual ~CReportHelperEx();
    CReportHelperEx(const CReportHelperEx &) = delete;
    CReportHelperEx &operator=(const CReportHelperEx &) = delete;

    // 1 when a path was given; with none the path becomes empty and the result is 0.
    int SetPath(const wchar_t *path);
    // False when the path is empty; else appends the declaration and RepairReport.
    bool CreateRoot();
    // Appends one PID element (also for an empty list) with one Item per record. The last record's
    // result code decides the status: 0 gives 0, 1 gives 3, anything else 1.
    bool AddCheck(const wchar_t *checkId, SNVO_REPAIR_RECORD *head);
    // Adds the records the never-touch list kept from the repair to the check's last PID (made
    // when missing): result "1" and kept="1"; the status stays what the repaired records made it.
    bool AddKept(const wchar_t *checkId, const std::vector<std::wstring> &names);
    // Appends Result and saves the document; false without RepairReport or when saving fails.
    bool WriteResult();

    // 0 success, 1 failed, 2 repair module not installed, 3 nothing to do.
    int Status() const { return status_; }
    const std::wstring &Path() const { return path_; }
    TiXmlDocument &Document() { return doc_; }

private:
    std::wstring path_;
    TiXmlDocument doc_;
    int status_ = 0;
};

// Repairs the items that one PID of a repair command names, through the repair module of the
// catalogue item with the PID's identifier, and adds the outcome to the repair report.
// -1 when the catalogue or the PID is missing; 0 otherwise (an unknown check or a missing repair
// module is skipped without a PID element). Items on the keep list are left out and reported as
// kept, together with keptAlready (items the caller already left out for the same reason).
int RepairOneCheck(CheckCategory *catalog, PidEntry *pid, CReportHelperEx &report,
                   const std::vector<std::wstring> &keptAlready = {});

}  // namespace snvo
