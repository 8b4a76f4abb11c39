// The native report view's decisions: which view a window takes, the rows of the flattened tree
// and the repair ticks.
#include "report/ReportModel.h"
#include "ui/ReportViewLogic.h"

#include <gtest/gtest.h>

#include <map>

using namespace snvo;
using namespace snvo::ui;

namespace {

// The Security category holds a process check with three items and a config check with one item.
// The Performance category holds a junk check whose list file j.xml is never read here.
const char kReport[] =
    "<Report><Security name=\"S\" id=\"005\">"
    "<Process name=\"P\" id=\"005004\" totalchecked=\"3\"><summary desc=\"d\"/>"
    "<Item id=\"0\" name=\"ok.exe\" status=\"安全\"/><Item id=\"1\" name=\"bad.exe\" status=\"可疑\"/>"
    "<Item id=\"2\" name=\"worse.exe\" status=\"未知\"/></Process>"
    "<Config name=\"C\" id=\"005001\" totalchecked=\"1\"><Item id=\"0\" name=\"fw\" innertype=\"1\" innerstatus=\"3\"/>"
    "</Config></Security>"
    "<Performance name=\"F\" id=\"006\"><Refuse name=\"J\" id=\"006004\" xml=\"j.xml\"><summary files=\"9\"/></Refuse>"
    "</Performance></Report>";

// One letter per row kind: C category, k check, r record, f fact, and m for any other kind (the
// row of an unreadable junk list below).
std::wstring Kinds(const std::vector<ViewRow> &rows) {
    std::wstring s;
    for (const ViewRow &r : rows)
        s += r.kind == RowKind::Category ? L'C'
             : r.kind == RowKind::Check  ? L'k'
             : r.kind == RowKind::Record ? L'r'
             : r.kind == RowKind::Fact   ? L'f'
                                         : L'm';
    return s;
}

}  // namespace

TEST(ReportViewChoice, OptionAndEngineDecideTheView) {
    // The option is read with spaces trimmed and letter case ignored. Anything else, near misses
    // such as "nativ" included, means Auto.
    EXPECT_EQ(ParseReportViewChoice(L" Native "), ReportViewChoice::Native);
    EXPECT_EQ(ParseReportViewChoice(L"HTML"), ReportViewChoice::Html);
    for (const wchar_t *v : {L"", L"auto", L"browser", L"nativ"})
        EXPECT_EQ(ParseReportViewChoice(v), ReportViewChoice::Auto) << v;
    struct {
        ReportViewChoice choice;
        bool created, engine, native;
    } cases[] = {
        {ReportViewChoice::Auto, false, false, true}, {ReportViewChoice::Auto, true, false, true},
        {ReportViewChoice::Auto, true, true, false},  {ReportViewChoice::Html, true, false, false},
        {ReportViewChoice::Html, false, false, true}, {ReportViewChoice::Native, true, true, true},
    };
    // Native always uses the native view. Auto uses the HTML view only when the browser window was
    // created and the engine is present. Html falls back to the native view only when the window
    // could not be created.
    for (const auto &c : cases)
        EXPECT_EQ(UseNativeView(c.choice, c.created, c.engine), c.native)
            << static_cast<int>(c.choice) << c.created << c.engine;
}

TEST(ReportViewRows, OpenChecksTicksAndTheCommand) {
    ReportModel m;
    ASSERT_TRUE(ReadReportModelFromMemory(kReport, L"t", m));
    ViewState s = InitialViewState(m);
    // The process check has problems and opens; the config check has none and stays closed; the
    // junk check, repaired whole, needs no line of its own until its list is read.
    auto rows = BuildRows(m, s);
    // The rows are the Security category, the open process check and its three records, the closed
    // config check, the Performance category and the junk check. The records are ordered so that
    // bad.exe comes first, then worse.exe, then ok.exe.
    EXPECT_EQ(Kinds(rows), L"CkrrrkCk");
    EXPECT_TRUE(RowHasBox(m, rows[2]));   // bad.exe, listed first
    EXPECT_FALSE(RowHasBox(m, rows[4]));  // ok.exe
    EXPECT_TRUE(RowHasBox(m, rows[7]));   // the junk check, repaired whole
    EXPECT_FALSE(AllTicked(m, s));

    SetRowTicked(m, s, rows[3], true);  // worse.exe
    EXPECT_FALSE(RowTicked(m, s, rows[1])) << "a check is ticked only when all its boxes are";
    SetRowTicked(m, s, rows[2], true);
    EXPECT_TRUE(RowTicked(m, s, rows[1]));
    // The command is the check id, a dash and the item id for each ticked item, then "/". Here
    // items 1 and 2 give "005004-1-2/".
    EXPECT_EQ(BuildRepairCommand(TickedSelections(m, s)), L"005004-1-2/");
    SetRowTicked(m, s, rows[4], true);  // no box: nothing changes
    EXPECT_EQ(BuildRepairCommand(TickedSelections(m, s)), L"005004-1-2/");

    // Select all ticks every box there is. The config check has no box, so 005001 never appears in
    // the command.
    SetAllTicked(m, s, true);
    EXPECT_TRUE(AllTicked(m, s));
    EXPECT_EQ(BuildRepairCommand(TickedSelections(m, s)), L"005004-1-2/006004/");
    // Unticking the check's row clears all of its items, leaving only the junk check's "006004/".
    SetRowTicked(m, s, rows[1], false);
    EXPECT_EQ(BuildRepairCommand(TickedSelections(m, s)), L"006004/");

    // Closing a check takes its rows away; a long list starts closed.
    s.checks[0][0].open = false;
    EXPECT_EQ(Kinds(BuildRows(m, s)), L"CkkCk");
    // Marking the junk list as missing adds its 'm' row even though the junk check has no list
    // rows of its own.
    s.junk[1][0] = JunkList::Missing;
    EXPECT_EQ(Kinds(BuildRows(m, s)), L"CkkCkm") << "a junk list that cannot be read says so";
    // With 201 records the process check counts as long, and its initial state is closed.
    m.categories[1].checks[0].records.resize(201);
    EXPECT_FALSE(InitialViewState(m).checks[1][0].open);
}

// A count of exactly one uses the key with "One" added when the table has it. Otherwise the plural
// text is used.
TEST(ReportViewTexts, CountsTakeTheFormTheTableGivesForTheirNumber) {
    const std::map<std::wstring, std::wstring> english = {
        {L"ReportProblemCount", L"%d problems"}, {L"ReportProblemCountOne", L"%d problem"},
        {L"ReportItemCount", L"%d items"},       {L"ReportItemCountOne", L"%d item"},
        {L"ReportProblemsOf", L"%s / %s"},
    };
    // No singular keys: the plural text serves every number.
    const std::map<std::wstring, std::wstring> chinese = {
        {L"ReportProblemCount", L"%d 个问题"}, {L"ReportItemCount", L"%d 项"}, {L"ReportProblemsOf", L"%s / %s"}};
    // A damaged table: a placeholder that does not fit is shown as it stands, never formatted.
    const std::map<std::wstring, std::wstring> damaged = {
        {L"ReportProblemCount", L"%s problems"}, {L"ReportItemCount", L"%d items"}, {L"ReportProblemsOf", L"%d / %d"}};
    // The returned lookup holds the table by reference, so the table must outlive it. The maps
    // here last for the whole test. A key that is not in the table comes back as the key itself.
    auto lookup = [](const std::map<std::wstring, std::wstring> &table) {
        return TextLookup([&table](const wchar_t *key) {
            auto it = table.find(key);
            return it == table.end() ? std::wstring(key) : it->second;
        });
    };
    struct Case {
        const std::map<std::wstring, std::wstring> *table;
        int problems, items;
        const wchar_t *count, *of;
    } cases[] = {
        {&english, 1, 1, L"1 problem", L"1 problem / 1 item"},
        {&english, 0, 2, L"0 problems", L"0 problems / 2 items"},
        {&english, 2, 1, L"2 problems", L"2 problems / 1 item"},
        {&english, 11, 21, L"11 problems", L"11 problems / 21 items"},
        {&chinese, 1, 1, L"1 个问题", L"1 个问题 / 1 项"},
        {&chinese, 3, 7, L"3 个问题", L"3 个问题 / 7 项"},
        {&damaged, 1, 1, L"%s problems", L"%d / %d"},
    };
    for (const Case &c : cases) {
        TextLookup text = lookup(*c.table);
        EXPECT_EQ(ProblemCountText(c.problems, text), c.count) << c.problems;
        // ProblemsOfText fills its two %s with the problem count text and the item count text,
        // each in its own singular or plural form.
        EXPECT_EQ(ProblemsOfText(c.problems, c.items, text), c.of) << c.problems << "/" << c.items;
    }
}
