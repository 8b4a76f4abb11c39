/*
 * Table-driven tests of the check page's logic against a small catalogue loaded into a temporary
 * folder. CheckTreeModel is built for a current choice ("777", "888", "999" or a single category),
 * clicked by node identifier, and its ticks are compared as compact mark strings. CollectSelection
 * and CopyRunList turn a built tree into the items a run would use, in catalogue order.
 * CheckPageState covers how the options panel follows category changes, and the remaining tests
 * cover UI text formatting and solution name rules.
 */
#include "UiLogicFixtures.h"
#include "ui/CheckPageLogic.h"

#include <gtest/gtest.h>

using namespace snvo;
using namespace snvo::ui;
using namespace snvo::test;

namespace {

using Ids = std::vector<std::wstring>;

// Marks as "category:items" groups in tree order, e.g. "1:11 1:1101 1:1".
std::string Marks(const CheckTreeModel &tree) {
    std::string s;
    for (const auto &n : tree.Nodes()) {
        // Each category opens a new group and its items' digits are appended to the latest group,
        // so the string is right only when Nodes lists every category just before its items.
        if (n.parent < 0)
            s += std::string(s.empty() ? "" : " ") + (n.checked ? "1" : "0") + ":";
        else
            s += n.checked ? "1" : "0";
    }
    return s;
}

Ids SelectedIds(const CheckCategory *catalog, const std::wstring &current, const CheckTreeModel &tree) {
    Ids ids;
    // Reduces the selected item pointers to identifiers so cases can compare plain vectors.
    for (const CheckItem *i : CollectSelection(catalog, current, tree)) ids.push_back(i->id);
    return ids;
}

}  // namespace

TEST(CheckTree, ClicksFollowTheParentChildAndScanExclusionRules) {
    TempDir dir;
    auto catalog = LoadSmallCatalog(dir);
    ASSERT_TRUE(catalog);
    struct Case {
        const wchar_t *current;
        Ids loaded;
        Ids clicks;  // a click names a node by its identifier
        const char *marks;
    } cases[] = {
        // Every category and item starts ticked except the quick virus scan.
        {L"777", {}, {}, "1:11 1:1101 1:1"},
        // Ticking one of the two scans unticks the other, either way round.
        {L"777", {}, {L"005009"}, "1:11 1:1011 1:1"},
        {L"777", {}, {L"005009", L"005008"}, "1:11 1:1101 1:1"},
        // A category stays ticked while another of its items is; the last one unticks it.
        {L"777", {}, {L"001001"}, "1:01 1:1101 1:1"},
        {L"777", {}, {L"001001", L"001002"}, "0:00 1:1101 1:1"},
        {L"777", {}, {L"001001", L"001002", L"001002"}, "1:01 1:1101 1:1"},
        // A category click takes its items with it, the quick scan excepted when ticking.
        {L"777", {}, {L"005"}, "1:11 0:0000 1:1"},
        {L"777", {}, {L"005", L"005"}, "1:11 1:1101 1:1"},
        {L"777", {}, {L"005", L"005009"}, "1:11 1:0010 1:1"},
        // Defaults only: categories and items without the default flag are not in the tree.
        {L"888", {}, {}, "1:1 1:10"},
        {L"888", {}, {L"005009"}, "1:1 1:11"},
        // Custom: the loaded solution decides; a category by the prefix of an entry.
        {L"999", {L"005009", L"001002"}, {}, "1:01 1:0010 0:0"},
        {L"999", {}, {}, "0:00 0:0000 0:0"},
        {L"999", {}, {L"006001"}, "0:00 0:0000 1:1"},
        // One category on its own.
        {L"005", {}, {}, "1:1101"},
    };
    // Each case builds a fresh tree so clicks from one case never carry into the next.
    for (const auto &c : cases) {
        CheckTreeModel tree;
        tree.Build(catalog.get(), c.current, c.loaded);
        for (const auto &id : c.clicks) {
            // A negative index means the identifier is not in this tree; the assertion stops the
            // test instead of clicking a bad node.
            int node = tree.Find(id);
            ASSERT_GE(node, 0) << WideToUtf8(id);
            tree.Click(node);
        }
        // The clicks are echoed in the failure message to identify which sequence went wrong.
        std::string trail;
        for (const auto &id : c.clicks) trail += WideToUtf8(id) + " ";
        EXPECT_EQ(Marks(tree), c.marks) << WideToUtf8(c.current) << " clicks: " << trail;
    }
}

// Starting from "1:11 1:1101 1:1", unticking 001 and toggling 005010 leave CheckAll to retick all,
// yet it leaves only 005010, the fourth item of 005, unticked while 005008 and 005009 are both
// ticked.
TEST(CheckTree, CheckAllTicksEverythingButTheFullDiskScan) {
    TempDir dir;
    auto catalog = LoadSmallCatalog(dir);
    CheckTreeModel tree;
    tree.Build(catalog.get(), L"777", {});
    tree.Click(tree.Find(L"001"));
    tree.Click(tree.Find(L"005010"));
    tree.CheckAll();
    EXPECT_EQ(Marks(tree), "1:11 1:1110 1:1");
    // Every node must carry either its category or its item.
    for (const auto &n : tree.Nodes()) EXPECT_TRUE(n.category || n.item);
}

TEST(CheckSelection, TakesTickedItemsOfTickedCategoriesInCatalogueOrder) {
    TempDir dir;
    auto catalog = LoadSmallCatalog(dir);
    struct Case {
        const wchar_t *current;
        Ids loaded;
        Ids clicks;
        Ids selected;
    } cases[] = {
        {L"777", {}, {}, {L"001001", L"001002", L"005001", L"005008", L"005010", L"006001"}},
        {L"888", {}, {}, {L"001001", L"005001"}},
        {L"999", {L"005009", L"001002", L"005"}, {}, {L"001002", L"005009"}},
        {L"999", {}, {}, {}},
        {L"005", {}, {L"005001"}, {L"005008", L"005010"}},
        {L"777", {}, {L"005", L"006"}, {L"001001", L"001002"}},
    };
    for (const auto &c : cases) {
        CheckTreeModel tree;
        tree.Build(catalog.get(), c.current, c.loaded);
        for (const auto &id : c.clicks) tree.Click(tree.Find(id));
        // E.g. the "999" case loads 005009 before 001002 but expects 001002 first, and the bare
        // "005" entry adds no item of its own.
        EXPECT_EQ(SelectedIds(catalog.get(), c.current, tree), c.selected) << WideToUtf8(c.current);
    }

    // An unticked category keeps its ticked items out of the run.
    CheckTreeModel tree;
    tree.Build(catalog.get(), L"777", {});
    // SetChecked on a category changes only that node, unlike Click, so its items keep their
    // ticks.
    tree.SetChecked(tree.Find(L"001"), false);
    EXPECT_EQ(SelectedIds(catalog.get(), L"777", tree), (Ids{L"005001", L"005008", L"005010", L"006001"}));

    // The same tree is rebuilt for another choice; Build replaces what was there.
    tree.Build(catalog.get(), L"888", {});
    auto run = CopyRunList(CollectSelection(catalog.get(), L"888", tree));
    ASSERT_TRUE(run);
    EXPECT_EQ(ItemIds(run.get()), (Ids{L"001001", L"005001"}));
    EXPECT_STREQ(run->dllname, L"modules\\fake.dll");
}

TEST(CheckPageState, CustomCategoryForcesTheOptionsOpenAndRestoresThemOnLeaving) {
    CheckPageState s;
    s.current = L"001";
    // Choosing the category already current reports no change.
    EXPECT_FALSE(s.SelectCategory(L"001"));
    EXPECT_TRUE(s.SelectCategory(L"999"));
    EXPECT_EQ(s.optionsShown, 1);
    EXPECT_EQ(s.optionsShownBeforeCustom, 0);
    EXPECT_TRUE(s.SelectCategory(L"777"));
    EXPECT_EQ(s.optionsShown, 0);
    // Options opened by hand outside the custom category stay as they are on leaving a non-custom
    // one.
    s.optionsShown = 1;
    EXPECT_TRUE(s.SelectCategory(L"005"));
    EXPECT_EQ(s.optionsShown, 1);  // only leaving the custom category restores
}

TEST(UiTextFormat, FillsOnlyTheFirstConversionOfItsKind) {
    struct Case {
        const wchar_t *format;
        wchar_t conversion;
        const wchar_t *argument;
        const wchar_t *expected;
    } cases[] = {
        {L"正在检查：%s", L's', L"系统补丁", L"正在检查：系统补丁"},
        {L"Checking", L's', L"x", L"Checking"},
        {L"%s and %s", L's', L"x", L"x and %s"},
        {L"100%% %d %n %s", L's', L"x", L"100% %d %n x"},
        {L"MyChkOption%d", L'd', L"7", L"MyChkOption7"},
        {L"trailing %", L's', L"x", L"trailing %"},
    };
    // Only the first conversion of the given kind is filled, "%%" collapses to "%", other
    // conversions and a lone trailing "%" pass through.
    for (const auto &c : cases) EXPECT_EQ(FormatUiText(c.format, c.conversion, c.argument), c.expected);
    // A 2000-character argument yields 511 characters, the result's length limit.
    EXPECT_EQ(FormatUiText(L"%s", L's', std::wstring(2000, L'a')).size(), 511u);
}

TEST(SolutionNames, InitialNameIsTheFirstFreeNumberAndNamesAreTrimmedAndChecked) {
    EXPECT_EQ(FirstFreeSolutionName(L"我的体检方案%d", {}), L"我的体检方案0");
    EXPECT_EQ(FirstFreeSolutionName(L"我的体检方案%d", {L"我的体检方案0", L"我的体检方案1", L"我的体检方案3"}),
              L"我的体检方案2");
    // Names are compared ignoring case, so "PLAN0" and "plan1" take numbers 0 and 1.
    EXPECT_EQ(FirstFreeSolutionName(L"Plan%d", {L"PLAN0", L"plan1"}), L"Plan2");
    EXPECT_EQ(FirstFreeSolutionName(L"Plan", {L"Plan"}), L"Plan");  // no number to vary: no endless search

    struct Case {
        const wchar_t *typed;
        SolutionNameCheck result;
        const wchar_t *kept;
    } cases[] = {
        {L"   ", SolutionNameCheck::kEmpty, L""},           {L"", SolutionNameCheck::kEmpty, L""},
        {L" my plan ", SolutionNameCheck::kOk, L"my plan"}, {L"\t方案\r\n", SolutionNameCheck::kOk, L"方案"},
        {L"it's", SolutionNameCheck::kInvalid, L"it's"},    {L"say \"hi\"", SolutionNameCheck::kInvalid, L"say \"hi\""},
    };
    for (const auto &c : cases) {
        std::wstring name = c.typed;
        // The name is trimmed in place; names holding quote characters are kept as typed and
        // reported invalid.
        EXPECT_EQ(CheckSolutionName(name), c.result) << WideToUtf8(c.typed);
        EXPECT_EQ(name, c.kept);
    }
}
