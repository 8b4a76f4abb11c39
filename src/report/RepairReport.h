// The repair report of a host-commanded repair, and the repair of one check through its repair
// module.
#pragma once
#include "SnvoRepairModule.h"
#include "model/CheckModel.h"

#include <windows.h>

#include <tinyxml.h>

#include <string>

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
// module is skipped without a PID element).
int RepairOneCheck(CheckCategory *catalog, PidEntry *pid, CReportHelperEx &report);

}  // namespace snvo
