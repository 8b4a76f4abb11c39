/*
 * Maps each tab command to its page's dialog template and to its page class, and creates the page
 * as a modeless child. The four commands appear in both switches, and a command missing from
 * either one makes CreatePage return null, so the two switches must be kept in step.
 */
#include "ui/Pages.h"

#include "base/Log.h"
#include "ui/resource.h"
#include "ui/CheckDlg.h"
#include "ui/OverviewDlg.h"
#include "ui/ReportDlg.h"
#include "ui/SupportDlg.h"

namespace snvo::ui {

int PageTemplate(int command) {
    switch (command) {
        case kPageOverview:
            return IDD_OVERVIEW_PAGE;
        case kPageCheck:
            return IDD_CHECK_PAGE;
        case kPageReports:
            return IDD_REPORT_PAGE;
        case kPageSupport:
            return IDD_SUPPORT_PAGE;
        default:
            return 0;
    }
}

std::unique_ptr<CPage> NewPage(int command, int reportArg) {
    switch (command) {
        case kPageOverview:
            return std::make_unique<COverviewDlg>();
        case kPageCheck:
            return std::make_unique<CCheckDlg>();
        case kPageReports:
            return std::make_unique<CReportDlg>(reportArg);
        case kPageSupport:
            return std::make_unique<CSupportDlg>();
        default:
            return nullptr;
    }
}

// The template is looked up first, so a command without one never builds a page object. When
// creation fails, the object is freed on return and the cause is logged with the system error.
std::unique_ptr<CPage> CreatePage(int command, HWND parent, int reportArg) {
    const int templateId = PageTemplate(command);
    if (!templateId) return nullptr;
    std::unique_ptr<CPage> page = NewPage(command, reportArg);
    if (!page) return nullptr;
    if (!page->CreateModeless(templateId, parent)) {
        WriteLogF(L"Cannot create the page of command %d (template %d, error %lu)", command, templateId,
                  GetLastError());
        return nullptr;
    }
    return page;
}

}  // namespace snvo::ui
