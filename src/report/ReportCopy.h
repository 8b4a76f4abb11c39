// The copy of a report that the HTML report pages read, beside them: the pages find the report it
// came from in its Report element's orifile attribute.
#pragma once
#include <string>

namespace snvo {

// The copy of the shown report that the pages read: the report is copied over the copy (through a
// temporary file) and the copy's Report element gets orifile = the report's path. False, with a
// log line, when the copy or the attribute could not be written; the old copy is then left whole.
bool CopyReportForPages(const std::wstring &report, const std::wstring &copy);
bool SetOriginalFilePathIntoSanovoFile(const std::wstring &copy, const std::wstring &sourceReport);

}  // namespace snvo
