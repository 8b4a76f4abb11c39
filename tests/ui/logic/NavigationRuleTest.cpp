// Which addresses the report windows' browser may go to: only files inside the report pages'
// folder, however the address spells them.
#include "ui/NavigationRule.h"

#include <gtest/gtest.h>

#include <string>

using namespace snvo::ui;

namespace {

struct AddressCase {
    const wchar_t *address;
    const wchar_t *path;  // the local path it names; empty when none
    bool inside;
};

constexpr wchar_t kPages[] = L"C:\\Program Files\\Zel\\Snvo\\common\\Reports\\html\\";

// Paths written out by hand, in the form the file system itself resolves them to.
const AddressCase kCases[] = {
    // The windows' own addresses, and the forms a browser reports them in.
    {L"file://C:\\Program Files\\Zel\\Snvo\\common\\Reports\\html\\InitHtml.htm",
     L"C:\\Program Files\\Zel\\Snvo\\common\\Reports\\html\\InitHtml.htm", true},
    {L"file:///C:/Program%20Files/Zel/Snvo/common/Reports/html/summarize.htm",
     L"C:\\Program Files\\Zel\\Snvo\\common\\Reports\\html\\summarize.htm", true},
    {L"FILE:///c:/PROGRAM FILES/zel/snvo/COMMON/reports/HTML/report.htm?lang=en#top",
     L"C:\\PROGRAM FILES\\zel\\snvo\\COMMON\\reports\\HTML\\report.htm", true},
    {L"file://localhost/C:/Program Files/Zel/Snvo/common/Reports/html/img/bar.png",
     L"C:\\Program Files\\Zel\\Snvo\\common\\Reports\\html\\img\\bar.png", true},
    {L"file:/C:/Program Files/Zel/Snvo/common/Reports/html/../html/./report.htm",
     L"C:\\Program Files\\Zel\\Snvo\\common\\Reports\\html\\report.htm", true},
    {L"file:///C:/Program Files/Zel/Snvo/common/Reports/html/%E6%8A%A5%E5%91%8A.htm",
     L"C:\\Program Files\\Zel\\Snvo\\common\\Reports\\html\\\u62a5\u544a.htm", true},
    {L"file:///C:/Program Files/Zel/Snvo/common/Reports/html//report.htm#a/../../x",
     L"C:\\Program Files\\Zel\\Snvo\\common\\Reports\\html\\report.htm", true},

    // Climbing out, plainly or escaped.
    {L"file:///C:/Program Files/Zel/Snvo/common/Reports/html/../../config/options.ini",
     L"C:\\Program Files\\Zel\\Snvo\\common\\config\\options.ini", false},
    {L"file:///C:/Program Files/Zel/Snvo/common/Reports/html/%2e%2e/%2E%2E/config/options.ini",
     L"C:\\Program Files\\Zel\\Snvo\\common\\config\\options.ini", false},
    {L"file:///C:/Program Files/Zel/Snvo/common/Reports/html%5c..%5c..%5cSnvo.htm",
     L"C:\\Program Files\\Zel\\Snvo\\common\\Snvo.htm", false},
    {L"file:///C:/../../Windows/win.ini", L"", false},
    // Beside the folder, the folder itself, another drive.
    {L"file:///C:/Program Files/Zel/Snvo/common/Reports/htmlx/report.htm",
     L"C:\\Program Files\\Zel\\Snvo\\common\\Reports\\htmlx\\report.htm", false},
    {L"file:///C:/Program Files/Zel/Snvo/common/Reports/html/", L"C:\\Program Files\\Zel\\Snvo\\common\\Reports\\html",
     false},
    {L"file:///D:/Program Files/Zel/Snvo/common/Reports/html/report.htm",
     L"D:\\Program Files\\Zel\\Snvo\\common\\Reports\\html\\report.htm", false},
    // Shares and device paths.
    {L"file://server/share/Snvo/common/Reports/html/report.htm",
     L"\\\\server\\share\\Snvo\\common\\Reports\\html\\report.htm", false},
    {L"file:////server/share/report.htm", L"\\\\server\\share\\report.htm", false},
    {L"file://\\\\?\\C:\\Program Files\\Zel\\Snvo\\common\\Reports\\html\\report.htm", L"", false},
    {L"file://\\\\.\\pipe\\report.htm", L"", false},
    // Other schemes.
    {L"http://127.0.0.1/common/Reports/html/report.htm", L"", false},
    {L"javascript:window.external.StartRepair('x')", L"", false},
    {L"about:blank", L"", false},
    {L"C:\\Program Files\\Zel\\Snvo\\common\\Reports\\html\\report.htm", L"", false},
    // Names that are not plain files, and escapes that cannot be read.
    {L"file:///C:/Program Files/Zel/Snvo/common/Reports/html/report.htm::$DATA", L"", false},
    {L"file:///C:/Program Files/Zel/Snvo/common/Reports/html/report.htm%00.txt", L"", false},
    {L"file:///C:/Program Files/Zel/Snvo/common/Reports/html/%ZZ.htm", L"", false},
    {L"file:///C:/Program Files/Zel/Snvo/common/Reports/html/%C3.htm", L"", false},
    {L"file:///C:/Program Files/Zel/Snvo/common/Reports/html./report.htm", L"", false},
    {L"file:///C:/Program Files/Zel/Snvo/common/Reports/html/*.htm", L"", false},
    {L"file:", L"", false},
};

}  // namespace

TEST(NavigationRule, OnlyFilesInsideTheReportPagesFolderPass) {
    for (const AddressCase &c : kCases) {
        SCOPED_TRACE(testing::Message() << "address: " << testing::PrintToString(std::wstring(c.address)));
        EXPECT_EQ(FilePathOfAddress(c.address), c.path);
        EXPECT_EQ(AddressInsideFolder(c.address, kPages), c.inside);
    }
}

TEST(NavigationRule, APluginFolderOnAShareKeepsItsPagesAndNothingElse) {
    const std::wstring pages = L"\\\\nas\\apps\\Snvo\\common\\Reports\\html";
    EXPECT_TRUE(AddressInsideFolder(L"file://nas/apps/Snvo/common/Reports/html/report.htm", pages));
    EXPECT_TRUE(AddressInsideFolder(L"file://\\\\NAS\\Apps\\Snvo\\common\\Reports\\html\\report.htm", pages));
    EXPECT_FALSE(AddressInsideFolder(L"file://nas/other/Snvo/common/Reports/html/report.htm", pages));
    EXPECT_FALSE(AddressInsideFolder(L"file:///C:/Snvo/common/Reports/html/report.htm", pages));
    // A folder that is no path at all keeps everything out.
    EXPECT_FALSE(AddressInsideFolder(L"file:///C:/Snvo/common/Reports/html/report.htm", L""));
    EXPECT_FALSE(AddressInsideFolder(L"file:///C:/Snvo/common/Reports/html/report.htm", L"common\\Reports\\html\\"));
}
