// The XML report of one check run. The engine names the file, creates the root, each check's
// writer adds one check element and one statistics row, and the summary step adds the report
// information and result blocks, records the totals in lastcheck.ini and saves the file.
#pragma once
#include <windows.h>

#include "report/ReportText.h"

#include <tinyxml.h>

#include <string>
#include <vector>

namespace snvo {

// The six categories in their fixed order.
struct ReportCategory {
    const char *id;           // "001".."006"
    const char *element;      // category element of the report ("Conventional", ...)
    const char *infoElement;  // its element in ReportInfo ("conventional", ..., "Security", ...)
    const wchar_t *nameKey;   // UI text key of its display name
};
extern const ReportCategory kReportCategories[6];
// The category of a check identifier (its first three digits), or null.
const ReportCategory *FindReportCategory(const wchar_t *checkId);
const ReportCategory *FindReportCategoryById(const char *categoryId);

class CReportHelper {
public:
    struct StatRow {
        wchar_t checkId[50];
        int itemsChecked;
        int problems;
    };

    explicit CReportHelper(const wchar_t *path = nullptr);
    virtual ~CReportHelper();
    CReportHelper(const CReportHelper &) = delete;
    CReportHelper &operator=(const CReportHelper &) = delete;

    void SetCheckTime(const SYSTEMTIME &t);
    // Appends the declaration and the Report element; true.
    bool CreateRoot();
    // sentence may be null (then sentenceChars ignored); lastCheckIni may be null. True when the
    // report file was saved; false without a Report element (then nothing is written at all).
    bool WriteSummary(wchar_t *sentence, int sentenceChars, const wchar_t *lastCheckIni, int succeeded, int failed);
    const std::wstring &Path() const;
    void AppendStatRow(const wchar_t *checkId, int itemsChecked, int problems);
    // The whole document, Items included.
    TiXmlDocument &Document();

    const std::string &CheckTime() const { return checkTime_; }
    const std::vector<StatRow> &StatRows() const { return stats_; }
    // The first "Report" element of the document, or null.
    TiXmlElement *ReportElement();
    // The category element under Report, created at the end of Report on first use. Null when
    // there is no Report element.
    TiXmlElement *CategoryElement(const ReportCategory &category);
    // The Items of a check element, written as markup lines (see MarkupBlock); they join the
    // document as elements when Document() is asked for, and are saved as they are.
    snvo::MarkupBlock &ItemMarkup(TiXmlElement *check);

private:
    std::wstring path_;
    TiXmlDocument doc_;
    snvo::MarkupBlocks items_;
    std::string checkTime_;
    // Every writer's row is kept, in call order; the run's totals are computed from them.
    std::vector<StatRow> stats_;
};

}  // namespace snvo
