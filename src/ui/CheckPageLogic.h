// What the check page decides, without a window: the category state, the tree of categories and
// items with its check-mark rules, the selection that a run or a saved solution takes, and the
// texts built from UI strings (progress text, the save dialog's initial name and name rules).
#pragma once
#include "engine/Catalog.h"

#include <memory>
#include <string>
#include <vector>

namespace snvo::ui {

// Top-level catalogue entries that stand for a way of checking rather than a category.
constexpr wchar_t kAllCategories[] = L"777";
constexpr wchar_t kDefaultsOnly[] = L"888";
constexpr wchar_t kCustom[] = L"999";
bool IsSpecialCategory(const std::wstring &id);

// The page's category and option-panel state.
struct CheckPageState {
    std::wstring current = kAllCategories;
    int optionsShown = 0;
    int optionsShownBeforeCustom = 0;
    bool IsCustom() const { return current == kCustom; }
    // Makes id current; false (and nothing changed) when it already is.
    bool SelectCategory(const std::wstring &id);
};

struct CheckTreeNode {
    std::wstring id;
    const CheckCategory *category = nullptr;  // root nodes
    const CheckItem *item = nullptr;          // child nodes
    int parent = -1;
    std::vector<int> children;
    bool checked = false;
};

// The tree page's nodes and marks; the control mirrors them.
class CheckTreeModel {
public:
    // Rebuilds from the catalogue for the current category; loaded is the loaded solution's
    // identifiers (used for the initial marks of the custom category only).
    void Build(const CheckCategory *catalog, const std::wstring &current, const std::vector<std::wstring> &loaded);
    // A click on a node's check box: the rules look at the mark the node had before the click,
    // then the node's own mark flips.
    void Click(int node);
    // Every node checked except the full-disk virus scan item.
    void CheckAll();
    void Clear() { nodes_.clear(); }

    const std::vector<CheckTreeNode> &Nodes() const { return nodes_; }
    int Find(const std::wstring &id) const;  // -1 when not in the tree
    bool IsChecked(const std::wstring &id) const;
    void SetChecked(int node, bool checked) { nodes_[static_cast<size_t>(node)].checked = checked; }

private:
    void SetMark(int node, bool checked);
    std::vector<CheckTreeNode> nodes_;
};

// The items a run takes, in catalogue order: with a special current category every category is
// considered, otherwise only the current one; a category counts when its node is checked, and then
// each of its items whose node is checked.
std::vector<const CheckItem *> CollectSelection(const CheckCategory *catalog, const std::wstring &current,
                                                const CheckTreeModel &tree);

struct CheckItemListFreer {
    void operator()(CheckItem *first) const { FreeCheckItemList(first); }
};
using CheckItemList = std::unique_ptr<CheckItem, CheckItemListFreer>;
// Linked copies of the items (the engine's run list).
CheckItemList CopyRunList(const std::vector<const CheckItem *> &items);
std::vector<std::wstring> ItemIds(const CheckItem *first);

// A UI text used as a format with one argument: only the first conversion of the given kind
// ('s' or 'd') is filled and "%%" gives "%"; any other '%' stays as it is, so a string table
// entry can never make the formatter read arguments that are not there. Cut at maxChars - 1.
std::wstring FormatUiText(const std::wstring &format, wchar_t conversion, const std::wstring &argument,
                          size_t maxChars = 512);
// For i = 0, 1, 2, ... the format filled with i; the first that no existing name has (case-blind).
std::wstring FirstFreeSolutionName(const std::wstring &format, const std::vector<std::wstring> &existingNames);

enum class SolutionNameCheck { kOk, kEmpty, kInvalid };
// Trims white space at both ends of name in place, then judges it.
SolutionNameCheck CheckSolutionName(std::wstring &name);

}  // namespace snvo::ui
