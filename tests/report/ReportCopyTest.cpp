// The copy of a report that the HTML report pages read: it names its source, and a failure keeps
// the last good copy.
#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Log.h"
#include "report/ReportCopy.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace snvo;
using snvo::test::TempPluginFolder;

namespace {

std::wstring LogText() {
    std::string bytes;
    ReadWholeFile(LogFilePath(), bytes);
    return AnsiToWide(bytes);
}

}  // namespace

TEST(ReportCopy, CarriesTheSourcePathAndFailuresKeepTheOldCopy) {
    TempPluginFolder folder;
    std::wstring source = folder / L"common\\Reports\\报告-2024.xml";
    std::wstring copy = folder / L"common\\Reports\\html\\Sanovo.xml";
    test::WriteTextFile(source,
                        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\r\n"
                        "<Report version=\"1.1\" orifile=\"old\"><Security id=\"005\" /></Report>\r\n");
    std::string before;
    ReadWholeFile(source, before);

    ASSERT_TRUE(CopyReportForPages(source, copy));
    std::string copied = test::ReadTextFile(copy);
    EXPECT_NE(copied.find("orifile=\"" + WideToAnsi(source) + "\""), std::string::npos) << copied;
    EXPECT_NE(copied.find("<Security id=\"005\""), std::string::npos);
    EXPECT_EQ(test::ReadTextFile(source), before) << "the report itself is never changed";
    EXPECT_FALSE(FileExists(copy + L".tmp"));

    // A missing report and a file without a Report element leave the last good copy in place.
    EXPECT_FALSE(CopyReportForPages(folder / L"missing.xml", copy));
    EXPECT_EQ(test::ReadTextFile(copy), copied);
    test::WriteTextFile(folder / L"other.xml", "<Other />");
    EXPECT_FALSE(SetOriginalFilePathIntoSanovoFile(folder / L"other.xml", source));
    test::WriteTextFile(folder / L"broken.xml", "<Report");
    EXPECT_FALSE(SetOriginalFilePathIntoSanovoFile(folder / L"broken.xml", source));
    std::wstring log = LogText();
    EXPECT_NE(log.find(L"SetOriginalFilePathIntoSanovoFile: Get Report node failed"), std::wstring::npos);
    EXPECT_NE(log.find(L"SetOriginalFilePathIntoSanovoFile: LoadFile Failed. File=" + folder / L"broken.xml"),
              std::wstring::npos);
}
