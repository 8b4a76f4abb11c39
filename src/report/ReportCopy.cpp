/*
 * Copies a report byte for byte to the file the pages read, then reopens that copy as XML and sets
 * its Report element's orifile attribute to the source path. The attribute step can also be called
 * on its own. Each step logs and returns false on failure, and no later step runs after one fails.
 */
#include "report/ReportCopy.h"

#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Log.h"
#include "report/ReportText.h"
#include "xml/XmlFile.h"

#include <tinyxml.h>

namespace snvo {

bool SetOriginalFilePathIntoSanovoFile(const std::wstring &copy, const std::wstring &sourceReport) {
    TiXmlDocument doc;
    if (!LoadXml(doc, copy)) {
        WriteLogF(L"SetOriginalFilePathIntoSanovoFile: LoadFile Failed. File=%s", copy.c_str());
        return false;
    }
    TiXmlElement *report = doc.FirstChildElement("Report");
    if (!report) {
        WriteLog(L"SetOriginalFilePathIntoSanovoFile: Get Report node failed");
        return false;
    }
    // The path is stored in the ANSI code page, like the report's other attributes.
    report->SetAttribute("orifile", WideToAnsi(sourceReport).c_str());
    if (!SaveXml(doc, copy)) {
        WriteLog(L"SetOriginalFilePathIntoSanovoFile: Save file failed");
        return false;
    }
    return true;
}

bool CopyReportForPages(const std::wstring &report, const std::wstring &copy) {
    std::string bytes;
    if (!ReadWholeFile(report, bytes)) {
        WriteLogF(L"Cannot read the report %s (error %lu); the pages keep the previous copy.", report.c_str(),
                  GetLastError());
        return false;
    }
    // Its result is not checked, so a folder that cannot be made shows up as the write below
    // failing.
    EnsureDirectory(FolderOf(copy));
    if (!WriteFileAtomically(copy, bytes)) {
        WriteLogF(L"Cannot copy the report %s to %s (error %lu).", report.c_str(), copy.c_str(), GetLastError());
        return false;
    }
    // The attribute goes onto the file just written, so the copy is loaded and saved a second
    // time.
    return SetOriginalFilePathIntoSanovoFile(copy, report);
}

}  // namespace snvo
