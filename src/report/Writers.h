// The category report writers: each turns the records of one check into its check element of the
// report and one statistics row.
#pragma once
#include "report/ReportHelper.h"

#include <string>

namespace snvo {

// The writer of one check identifier, for every identifier of the dispatch table except "006004"
// (which has two writers below). "005009"/"005010" choose the virus writer's full-scan flag.
// Returns 1 written, 0 no Report element; -1 for an identifier that has no writer (nothing written).
int WriteCheck(CReportHelper &report, const std::wstring &checkId, void *records, int itemsChecked, bool success);
// "006004" into the junk-file report: one Item per junk file.
int WriteJunkFileItems(CReportHelper &report, void *records, int itemsChecked, bool success);
// "006004" into the main report: the totals and the junk-file report's file name, no Items.
int WriteJunkFileSummary(CReportHelper &report, const std::wstring &junkReportFileName, void *records, int itemsChecked,
                         bool success);
bool IsKnownCheckId(const std::wstring &checkId);  // the 25 ids "001001".."006007" incl. 005009, 005010

}  // namespace snvo
