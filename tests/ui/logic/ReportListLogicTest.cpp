// The report list page's decisions without a window: the tree by day and its check boxes, what a
// deletion takes, the pages' addresses, the repair status messages and the pages' way to ask for a
// repair.
#include "base/Log.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "report/ReportIndex.h"
#include "ui/ReportListLogic.h"
#include "ui/WebHost.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace snvo;
using namespace snvo::ui;
using snvo::test::TempPluginFolder;

namespace {

// Sets only the date and time fields and leaves the rest zero. The comma operator chains the
// assignments into one statement.
SYSTEMTIME Time(int y, int mo, int d, int h, int mi, int s) {
    SYSTEMTIME t = {};
    t.wYear = WORD(y), t.wMonth = WORD(mo), t.wDay = WORD(d), t.wHour = WORD(h), t.wMinute = WORD(mi),
    t.wSecond = WORD(s);
    return t;
}

// Two days: 2024-03-02 with a1 and a2, 2024-03-01 with b1.
ReportTree TwoDays() {
    // Reports carry tags 1 to 3 and days carry 100 and 200. Because the tags are all different,
    // the removed tags in the deletion test say exactly which nodes went.
    ReportTree tree(2);
    tree[0].date = L"2024-03-02";
    tree[0].tag = 100;
    tree[0].reports = {{L"C:\\R\\a1.xml", L"a1", false, 1}, {L"C:\\R\\a2.xml", L"a2", false, 2}};
    tree[1].date = L"2024-03-01";
    tree[1].tag = 200;
    tree[1].reports = {{L"C:\\R\\b1.xml", L"b1", false, 3}};
    return tree;
}

// "A+ a1+ a2- | B- b1-": each day and its reports with their boxes.
std::string Boxes(const ReportTree &tree) {
    std::string s;
    for (size_t d = 0; d < tree.size(); ++d) {
        if (d) s += " | ";
        // Days are lettered by position (A, B, ...). Labels are turned into UTF-8 so that the
        // whole picture stays a narrow string that is easy to compare.
        s.push_back(char('A' + d));
        s.push_back(tree[d].checked ? '+' : '-');
        for (const auto &r : tree[d].reports) {
            s.push_back(' ');
            s.append(WideToUtf8(r.label));
            s.push_back(r.checked ? '+' : '-');
        }
    }
    return s;
}

}  // namespace

// The entries are appended out of order: a1 comes last although it is the newest. Days come out
// newest first, and within a day the latest time comes first. Each label is the time, two spaces
// and the description. Only the first day starts expanded, and an empty history gives an empty
// tree.
TEST(ReportTree, DaysFromTheIndexNewestFirstWithOnlyTheFirstExpanded) {
    TempPluginFolder folder;
    ASSERT_TRUE(AppendToIndex(Time(2024, 3, 1, 9, 0, 0), L"C:\\R\\b1.xml", L"较早"));
    ASSERT_TRUE(AppendToIndex(Time(2024, 3, 2, 8, 0, 0), L"C:\\R\\a2.xml", L"second"));
    ASSERT_TRUE(AppendToIndex(Time(2024, 3, 2, 10, 30, 5), L"C:\\R\\a1.xml", L"first"));
    ReportTree tree = BuildReportTree(GroupHistory(ReadHistory()));
    ASSERT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree[0].date, L"2024-03-02");
    EXPECT_TRUE(tree[0].expanded);
    ASSERT_EQ(tree[0].reports.size(), 2u);
    EXPECT_EQ(tree[0].reports[0].path, L"C:\\R\\a1.xml");
    EXPECT_EQ(tree[0].reports[0].label, L"10:30:05  first");
    EXPECT_EQ(tree[0].reports[1].label, L"08:00:00  second");
    EXPECT_EQ(tree[1].date, L"2024-03-01");
    EXPECT_FALSE(tree[1].expanded);
    EXPECT_EQ(tree[1].reports[0].label, L"09:00:00  较早");
    EXPECT_TRUE(BuildReportTree(GroupHistory(History())).empty());
}

// A day's box is checked exactly when all of its reports are. Setting a day's box sets all of its
// reports. "all" means every report is checked, and "any" means at least one is.
TEST(ReportTree, CheckBoxRules) {
    // Each step is applied to the tree left by the previous ones.
    struct Step {
        const char *what;
        int day, report;  // report -1: the day's box; day -1: select all
        bool checked;
        const char *boxes;
        bool all, any;
    };
    const Step steps[] = {
        {"one report of two leaves its day unchecked", 0, 0, true, "A- a1+ a2- | B- b1-", false, true},
        {"the day's last report checks the day", 0, 1, true, "A+ a1+ a2+ | B- b1-", false, true},
        {"unchecking one report unchecks the day", 0, 0, false, "A- a1- a2+ | B- b1-", false, true},
        {"a day's box sets all its reports", 0, -1, true, "A+ a1+ a2+ | B- b1-", false, true},
        {"the single report of a day checks the day, every report is checked", 1, 0, true, "A+ a1+ a2+ | B+ b1+", true,
         true},
        {"unchecking a day clears its reports", 0, -1, false, "A- a1- a2- | B+ b1+", false, true},
        {"select all", -1, 0, true, "A+ a1+ a2+ | B+ b1+", true, true},
        {"select none", -1, 0, false, "A- a1- a2- | B- b1-", false, false},
    };
    ReportTree tree = TwoDays();
    for (const Step &s : steps) {
        // A negative day means select all or none. A negative report means the day's own box.
        // Otherwise the step sets a single report.
        if (s.day < 0)
            SetAllChecked(tree, s.checked);
        else if (s.report < 0)
            SetDayChecked(tree, size_t(s.day), s.checked);
        else
            SetReportChecked(tree, size_t(s.day), size_t(s.report), s.checked);
        EXPECT_EQ(Boxes(tree), s.boxes) << s.what;
        CheckSummary sum = SummarizeChecks(tree);
        EXPECT_EQ(sum.all, s.all) << s.what;
        EXPECT_EQ(sum.any, s.any) << s.what;
    }
    // Out-of-range nodes change nothing; an empty tree is never "all checked".
    SetReportChecked(tree, 0, 7, true);
    SetDayChecked(tree, 9, true);
    EXPECT_EQ(Boxes(tree), "A- a1- a2- | B- b1-");
    // With no reports at all, SummarizeChecks reports "all" as false.
    EXPECT_FALSE(SummarizeChecks(ReportTree()).all);
}

// Each case starts from a fresh tree. Removed paths come in tree order. Removed tags list the
// reports first and then any days left empty, for example 1, 2, 3, 100, 200 when everything goes.
// The shown report counts as deleted when its path matches one removed, ignoring letter case.
TEST(ReportTree, DeletionTakesCheckedReportsAndEmptiedDays) {
    struct Case {
        const char *what;
        std::vector<int> checkedTags;
        std::wstring current;
        std::vector<std::wstring> paths;
        std::vector<uintptr_t> removed;
        bool currentDeleted;
        const char *left;
    };
    const Case cases[] = {
        {"nothing checked", {}, L"C:\\R\\a1.xml", {}, {}, false, "A- a1- a2- | B- b1-"},
        {"one of two reports of a day keeps the day",
         {2},
         L"C:\\R\\a1.xml",
         {L"C:\\R\\a2.xml"},
         {2},
         false,
         "A- a1- | B- b1-"},
        {"the last report of a day removes the day", {3}, L"", {L"C:\\R\\b1.xml"}, {3, 200}, false, "A- a1- a2-"},
        {"the shown report, named in other letter case",
         {1},
         L"c:\\r\\A1.XML",
         {L"C:\\R\\a1.xml"},
         {1},
         true,
         "A- a2- | B- b1-"},
        {"everything",
         {1, 2, 3},
         L"C:\\R\\b1.xml",
         {L"C:\\R\\a1.xml", L"C:\\R\\a2.xml", L"C:\\R\\b1.xml"},
         {1, 2, 3, 100, 200},
         true,
         ""},
    };
    for (const Case &c : cases) {
        ReportTree tree = TwoDays();
        for (auto &d : tree)
            for (auto &r : d.reports)
                for (int t : c.checkedTags) r.checked = r.checked || r.tag == uintptr_t(t);
        DeletionPlan plan = TakeCheckedReports(tree, c.current);
        EXPECT_EQ(plan.paths, c.paths) << c.what;
        EXPECT_EQ(plan.removedTags, c.removed) << c.what;
        EXPECT_EQ(plan.currentDeleted, c.currentDeleted) << c.what;
        EXPECT_EQ(Boxes(tree), c.left) << c.what;
    }
}

// The report names are time stamps in year-month-day-hour-minute-second order, so the greatest
// name is the latest run. The entry times and the order in the index play no part.
TEST(ReportTree, LatestReportIsTheGreatestFileName) {
    TempPluginFolder folder;
    // With no index written yet, there is no latest report.
    EXPECT_EQ(LatestReportPath(ReadHistory()), L"");
    // Index order and date texts do not decide; the time-stamped names do.
    AppendToIndex(Time(2024, 5, 1, 0, 0, 0), L"C:\\R\\2024-01-02-03-04-05.xml", L"x");
    AppendToIndex(Time(2023, 1, 1, 0, 0, 0), L"C:\\R\\2024-11-02-03-04-05.xml", L"x");
    AppendToIndex(Time(2024, 6, 1, 0, 0, 0), L"C:\\R\\2024-02-02-03-04-05.xml", L"x");
    EXPECT_EQ(LatestReportPath(ReadHistory()), L"C:\\R\\2024-11-02-03-04-05.xml");
}

TEST(ReportPages, AddressesUnderThePagesFolderAndNeverCut) {
    EXPECT_EQ(ReportPageUrl(L"C:\\P\\", kSummaryPage), L"file://C:\\P\\common\\Reports\\html\\summarize.htm");
    std::wstring folder = L"C:\\" + std::wstring(200, L'x') + L"\\";
    EXPECT_EQ(ReportPageUrl(folder, L"a.htm"), L"file://" + folder + L"common\\Reports\\html\\a.htm");
    // A 200-character folder still fits. With 230 characters the address would be too long, and it
    // comes back empty rather than cut short.
    EXPECT_EQ(ReportPageUrl(L"C:\\" + std::wstring(230, L'x') + L"\\", kNoSelectionPage), L"");
}

// Code 0 starts a repair, 1 ends it and 2 carries a status text. A start while repairing, or an
// end while idle, only repeats the state and sets no begin or end flag. Code 2 asks for the text
// whether or not a repair is running.
TEST(RepairStatus, StartEndAndTextAsAStateMachine) {
    // Watcher and component both report each start and end, so repeats must not act twice.
    struct Step {
        WPARAM code;
        bool repairing, begin, end, text;
    };
    const Step steps[] = {
        {1, false, false, false, false},                                  // an end while idle is a repeat
        {0, true, true, false, false},   {0, true, false, false, false},  // the second start is a repeat
        {2, true, false, false, true},   {1, false, false, true, false},  {1, false, false, false, false},
        {2, false, false, false, true},  {7, false, false, false, false},  // unknown codes change nothing
    };
    bool repairing = false;
    for (size_t i = 0; i < std::size(steps); ++i) {
        RepairStatusStep s = NextRepairStatus(repairing, steps[i].code);
        EXPECT_EQ(s.repairing, steps[i].repairing) << "step " << i;
        EXPECT_EQ(s.begin, steps[i].begin) << "step " << i;
        EXPECT_EQ(s.end, steps[i].end) << "step " << i;
        EXPECT_EQ(s.text, steps[i].text) << "step " << i;
        // Each step's state is fed into the next call, as the window would carry it between
        // messages.
        repairing = s.repairing;
    }
    EXPECT_FALSE(NextRepairStatus(true, 9).end) << "an unknown code keeps the repair running";
    EXPECT_TRUE(NextRepairStatus(true, 9).repairing);
}

// The status text travels as a global atom. Reading it also deletes it, so each atom is taken
// once.
TEST(RepairStatus, TextComesAsAGlobalAtomThatIsDeletedOnRead) {
    ATOM atom = GlobalAddAtomW(L"正在修复 005004");
    ASSERT_NE(atom, 0);
    EXPECT_EQ(TakeRepairStatusText(atom), L"正在修复 005004");
    wchar_t buf[64];
    // A return of 0 from GlobalGetAtomNameW shows the atom no longer exists after the read.
    EXPECT_EQ(GlobalGetAtomNameW(atom, buf, 64), 0u) << "the atom is gone";
    // Zero, an arbitrary pointer value and a number below the string-atom range all yield no text.
    EXPECT_EQ(TakeRepairStatusText(0), L"");
    EXPECT_EQ(TakeRepairStatusText(reinterpret_cast<LPARAM>(L"a pointer from elsewhere")), L"");
    EXPECT_EQ(TakeRepairStatusText(0x1234), L"");  // an integer atom has no text
}

// The external object exposes only StartRepair. Its single argument reaches the handler as text,
// and the handler's bool comes back to the script as a VARIANT_BOOL. The handler records each
// command and accepts only "005004-1/".
TEST(ReportPages, ScriptsReachStartRepairThroughTheExternalObject) {
    std::vector<std::wstring> seen;
    IDispatch *external = NewRepairExternal([&](const std::wstring &command) {
        seen.push_back(command);
        return command == L"005004-1/";
    });
    ASSERT_NE(external, nullptr);
    LPOLESTR name = const_cast<LPOLESTR>(L"StartRepair");
    DISPID id = 0;
    // The DISPID obtained here is the only one Invoke acts on.
    ASSERT_EQ(external->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    LPOLESTR other = const_cast<LPOLESTR>(L"RunAnything");
    DISPID otherId = 0;
    EXPECT_EQ(external->GetIDsOfNames(IID_NULL, &other, 1, 0, &otherId), DISP_E_UNKNOWNNAME);
    // An unknown name also sets the out DISPID to DISPID_UNKNOWN.
    EXPECT_EQ(otherId, DISPID_UNKNOWN);

    auto call = [&](VARIANT arg, VARIANT *result) {
        // The DISPPARAMS fields are arguments, named-argument ids, argument count and named count,
        // giving one positional argument and no named ones.
        DISPPARAMS params{&arg, nullptr, 1, 0};
        return external->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
    };
    VARIANT arg, result;
    arg.vt = VT_BSTR;
    arg.bstrVal = SysAllocString(L"005004-1/");
    // The result is initialised so that Invoke starts from an empty VARIANT.
    VariantInit(&result);
    EXPECT_EQ(call(arg, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);
    // The caller still owns the BSTR argument after Invoke and frees it here.
    SysFreeString(arg.bstrVal);
    // A number from a script arrives as its text; the handler still decides.
    arg.vt = VT_I4;
    arg.lVal = 5;
    // The handler receives "5", does not match it and returns false, which comes back as
    // VARIANT_FALSE.
    EXPECT_EQ(call(arg, &result), S_OK);
    EXPECT_EQ(result.boolVal, VARIANT_FALSE);
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"005004-1/", L"5"}));
    // Other members and argument counts are refused without calling the handler.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // With no argument, the handler is not reached and the call fails with a bad parameter count.
    EXPECT_EQ(external->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    // An unknown DISPID fails with member not found.
    EXPECT_EQ(external->Invoke(77, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // Only the two well-formed calls reached the handler.
    EXPECT_EQ(seen.size(), 2u);
    // Drops the reference the test received from NewRepairExternal.
    external->Release();
}
