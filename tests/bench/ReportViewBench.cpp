// The native report view's opening work against parsing the same files alone: the full report of
// 100,000 junk files and 400 start-up entries (its rows and the texts of its first screen), and the
// summary of the same report.
#include "Bench.h"
#include "TestSupport.h"
#include "report/ReportModel.h"
#include "ui/ReportViewLogic.h"
#include "xml/XmlDom.h"

#include <cstdio>
#include <string>

using namespace snvo;
using namespace snvo::bench;

namespace {

// Builds the main report. Its junk check's xml attribute names r-systrash.xml, the file written
// beside it with the records, and `startups` start-up Item lines follow. With 400 entries, the
// ReportInfo counts agree with the records: items 100400 is 100,000 files plus 400 entries.
std::string MainReport(int startups) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\r\n<Report version=\"1.1\">"
        "<Performance name=\"perf\" id=\"006\">"
        "<Refuse name=\"junk\" id=\"006004\" xml=\"r-systrash.xml\" totalchecked=\"100000\" result=\"0\">"
        "<summary desc=\"100000 files\" files=\"100000\" proposal=\"clean\" space=\"1\" per=\"KB\"/>"
        "</Refuse><StartUp name=\"startup\" id=\"006005\" totalchecked=\"400\" result=\"0\">\r\n";
    char line[400];
    for (int i = 0; i < startups; ++i) {
        // Every seventh entry is Suspicious, counting from i = 0. For 400 entries that is 58 of
        // them (0, 7, …, 399), so err 100058 is 100,000 + 58 and noerr 342 is 400 − 58.
        snprintf(line, sizeof(line),
                 "<Item id=\"%d\" name=\"Entry%03d\" level=\"%s\" desc=\"Helper program %d\" "
                 "cmdline=\"C:\\Program Files\\Vendor%d\\helper.exe /background\" company=\"Vendor %d\" "
                 "innertype=\"1\" fixed=\"0\" />\r\n",
                 i, i, i % 7 ? "Safe" : "Suspicious", i, i, i);
        xml += line;
    }
    xml +=
        "</StartUp></Performance><ReportInfo name=\"info\" id=\"000\"><time name=\"t\" value=\"2024-05-18 09:41:07\"/>"
        "<pcname name=\"p\" value=\"PC\"/><ip name=\"i\" value=\"10.0.0.1\"/>"
        "<desc name=\"d\" category=\"1\" items=\"100400\" err=\"100058\" noerr=\"342\"/>"
        "<performance name=\"perf\" category=\"2\" items=\"100400\" err=\"100058\" noerr=\"342\"/></ReportInfo>"
        "</Report>\r\n";
    return xml;
}

// Builds the junk file's own report, one Item line per record, inside the same
// Report/Performance/Refuse path.
std::string JunkReport(int files) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\r\n<Report version=\"1.1\">"
        "<Performance name=\"perf\" id=\"006\"><Refuse name=\"junk\" id=\"006004\">\r\n";
    // Each line is about 160 bytes, so reserving up front keeps 100,000 appends from reallocating
    // again and again.
    xml.reserve(static_cast<size_t>(files) * 160);
    char line[300];
    for (int i = 0; i < files; ++i) {
        snprintf(line, sizeof(line),
                 "            <Item id=\"%d\" type=\"%s\" data=\"C:\\Documents and Settings\\user\\Local "
                 "Settings\\Temp\\~DF%05d.tmp\" size=\"%d\" innertype=\"%d\" fixed=\"0\" />\r\n",
                 i, i % 3 ? "temp" : "internet temp", i, 4096 + i, i % 5);
        xml += line;
    }
    return xml + "</Refuse></Performance></Report>\r\n";
}

}  // namespace

SNVO_BENCH(NativeReportView) {
    test::TempDir dir;
    const std::wstring main = dir / L"r.xml", junk = dir / L"r-systrash.xml";
    test::WriteTextFile(main, MainReport(400));
    test::WriteTextFile(junk, JunkReport(100000));
    // Hands every key back as its own text, so the texts cost no resource lookup.
    const ui::TextLookup text = [](const wchar_t *key) { return std::wstring(key); };
    size_t rows = 0;

    // Does the view's whole opening work. It reads the main report and the separate junk records
    // of each check that names a file. It opens every list, builds all the rows and makes the
    // texts of the first 60 rows, a first screen's worth.
    auto full = [&] {
        ReportModel model;
        if (!ReadReportModel(main, model)) return;
        for (ReportCategory &cat : model.categories)
            for (ReportCheck &check : cat.checks)
                if (!check.junkReport.empty()) ReadJunkRecords(dir.Path(), check);
        ui::ViewState state = ui::InitialViewState(model);
        for (auto &checks : state.checks)
            for (auto &check : checks) check.open = true;  // every list open: every row is made
        std::vector<ui::ViewRow> list = ui::BuildRows(model, state);
        for (size_t i = 0; i < list.size() && i < 60; ++i) ui::TextsOf(model, state, list[i], text);
        rows = list.size();
    };
    // The floor: both files parsed into a DOM and thrown away, with no model and no rows.
    auto parseBoth = [&] {
        auto a = XmlDom::ParseFile(main);
        auto b = XmlDom::ParseFile(junk);
    };
    full();
    // 100,400 rows means every junk record and every start-up entry became a row. With fewer rows,
    // the two sides would not be doing comparable work, so no ratio is printed.
    if (rows < 100400) {
        std::printf("  the native view made %u rows, not every record; no figure\n", static_cast<unsigned>(rows));
        return;
    }
    // Five rounds, with nothing to redo before each one.
    Pair p = Compare(
        5, [] {}, full, parseBoth);
    std::printf("  (%u rows)\n", static_cast<unsigned>(rows));
    ReportRatio("native full report, 100,000 junk files + 400 start-up entries, opened", p.ours, p.baseline, 1.5);

    std::wstring summaryText;
    // Reads only the summary of the main report and makes its text, against parsing the main file
    // alone. It runs for 15 rounds because each round is short.
    auto summary = [&] {
        ReportModel model;
        if (ReadReportSummary(main, model)) summaryText = ui::SummaryText(model, text);
    };
    auto parseMain = [&] { auto a = XmlDom::ParseFile(main); };
    Pair s = Compare(
        15, [] {}, summary, parseMain);
    ReportRatio("native summary of the same report, opened", s.ours, s.baseline, 1.2);
}
