/*
 * Holds the check page's decisions without a window: switching the current category, the tree
 * model built from the catalogue's linked lists with its click rules, the selection a run takes,
 * the run list copy, and text helpers for progress and solution names. CheckTreeModel stores its
 * nodes flat. Each root is followed directly by its own items, and children point back at their
 * root by index. Build clears and refills that vector, so a node index is valid only until the
 * next Build. Click, CheckAll and CollectSelection all read whatever the last Build left there.
 */
#include "ui/CheckPageLogic.h"

#include "solutions/SolutionStore.h"

#include <cwctype>

namespace snvo::ui {
namespace {

// The quick virus scan starts unticked and is never ticked with the trojan scan by a click; the
// full-disk scan is left out when everything is ticked at once. Both take long.
constexpr wchar_t kTrojanScan[] = L"005008";
constexpr wchar_t kQuickVirusScan[] = L"005009";
constexpr wchar_t kFullVirusScan[] = L"005010";

// An empty prefix never matches, so a category with an empty id is never ticked from the loaded
// list.
bool StartsWith(const std::wstring &text, const std::wstring &prefix) {
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool IsSpecialCategory(const std::wstring &id) { return id == kAllCategories || id == kDefaultsOnly || id == kCustom; }

// Entering the custom category saves the option-panel flag and forces the panel open. Leaving
// custom puts the saved flag back. A move between two non-custom categories leaves the flag alone.
// Example: optionsShown 0, select custom, and the saved flag becomes 0 while shown becomes 1; then
// select all categories, and shown is 0 again.
bool CheckPageState::SelectCategory(const std::wstring &id) {
    if (id == current) return false;
    const bool wasCustom = IsCustom();
    current = id;
    if (IsCustom()) {
        optionsShownBeforeCustom = optionsShown;
        optionsShown = 1;
    } else if (wasCustom) {
        optionsShown = optionsShownBeforeCustom;
    }
    return true;
}

void CheckTreeModel::Build(const CheckCategory *catalog, const std::wstring &current,
                           const std::vector<std::wstring> &loaded) {
    nodes_.clear();
    const bool special = IsSpecialCategory(current);
    const bool defaultsOnly = current == kDefaultsOnly;
    const bool custom = current == kCustom;
    for (const CheckCategory *c = catalog; c; c = c->next) {
        const std::wstring catId = c->id;
        if (IsSpecialCategory(catId)) continue;
        // A plain category keeps only catalogue categories whose id occurs as a substring of
        // current. A current of one character or less skips this filter and keeps every category.
        if (!special && current.size() > 1 && current.find(catId) == std::wstring::npos) continue;
        // Defaults-only mode drops non-default categories here and non-default items below.
        if (defaultsOnly && c->isDefault == 0) continue;

        CheckTreeNode root;
        root.id = catId;
        root.category = c;
        // In custom mode a root starts checked when any loaded identifier begins with its id; in
        // every other mode each root starts checked.
        if (custom) {
            for (const auto &e : loaded) root.checked = root.checked || StartsWith(e, catId);
        } else {
            root.checked = true;
        }
        // The root's index is taken before the push so children can refer back to it. The root is
        // reached by index below rather than by reference because push_back may reallocate nodes_.
        const int rootIndex = static_cast<int>(nodes_.size());
        nodes_.push_back(std::move(root));
        for (const CheckItem *it = c->firstItem; it; it = it->next) {
            if (defaultsOnly && it->isDefault == 0) continue;
            CheckTreeNode child;
            child.id = it->id;
            child.item = it;
            child.parent = rootIndex;
            if (custom) {
                for (const auto &e : loaded) child.checked = child.checked || e == child.id;
            } else {
                // Outside custom mode every item starts checked except the quick virus scan.
                child.checked = child.id != kQuickVirusScan;
            }
            nodes_[static_cast<size_t>(rootIndex)].children.push_back(static_cast<int>(nodes_.size()));
            nodes_.push_back(std::move(child));
        }
    }
}

void CheckTreeModel::SetMark(int node, bool checked) { nodes_[static_cast<size_t>(node)].checked = checked; }

int CheckTreeModel::Find(const std::wstring &id) const {
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].id == id) return static_cast<int>(i);
    return -1;
}

bool CheckTreeModel::IsChecked(const std::wstring &id) const {
    int n = Find(id);
    return n >= 0 && nodes_[static_cast<size_t>(n)].checked;
}

void CheckTreeModel::Click(int node) {
    // Out-of-range indices, including -1 from Find, are ignored.
    if (node < 0 || node >= static_cast<int>(nodes_.size())) return;
    const CheckTreeNode &n = nodes_[static_cast<size_t>(node)];
    // The rules below look at the mark before the click; the node's own mark is written last.
    const bool becomingChecked = !n.checked;
    if (becomingChecked) {
        for (int child : n.children)
            if (nodes_[static_cast<size_t>(child)].id != kQuickVirusScan) SetMark(child, true);
        if (n.parent >= 0) SetMark(n.parent, true);
        // The trojan scan and the quick virus scan are never ticked together by a click.
        const wchar_t *rival = n.id == kTrojanScan ? kQuickVirusScan : n.id == kQuickVirusScan ? kTrojanScan : nullptr;
        // Only a child has a parent, so the rival rule applies to items and clears the rival among
        // the same parent's children only.
        if (rival && n.parent >= 0) {
            for (int sibling : nodes_[static_cast<size_t>(n.parent)].children)
                if (nodes_[static_cast<size_t>(sibling)].id == rival) SetMark(sibling, false);
        }
    } else {
        // Unchecking a node clears all its children. Unchecking a child clears the parent only
        // when no other sibling is still checked. Example: A checked and B unchecked under one
        // root; clicking A leaves anyOther false, so the root is unchecked too.
        for (int child : n.children) SetMark(child, false);
        if (n.parent >= 0) {
            bool anyOther = false;
            for (int sibling : nodes_[static_cast<size_t>(n.parent)].children)
                anyOther = anyOther || (sibling != node && nodes_[static_cast<size_t>(sibling)].checked);
            if (!anyOther) SetMark(n.parent, false);
        }
    }
    SetMark(node, becomingChecked);
}

void CheckTreeModel::CheckAll() {
    // Roots are always checked; among children only the full virus scan is left unchecked.
    for (auto &n : nodes_) n.checked = n.parent < 0 || n.id != kFullVirusScan;
}

std::vector<const CheckItem *> CollectSelection(const CheckCategory *catalog, const std::wstring &current,
                                                const CheckTreeModel &tree) {
    std::vector<const CheckItem *> selected;
    const bool every = IsSpecialCategory(current);
    const auto &nodes = tree.Nodes();
    // This finds the first node whose category or item pointer matches. A catalogue entry that
    // Build left out of the tree counts as unchecked.
    auto checkedNode = [&](const CheckCategory *c, const CheckItem *i) {
        for (const auto &n : nodes)
            if ((c && n.category == c) || (i && n.item == i)) return n.checked;
        return false;
    };
    for (const CheckCategory *c = catalog; c; c = c->next) {
        // A plain category here needs an exact id match, unlike the substring filter in Build.
        if (!every && current != c->id) continue;
        if (!checkedNode(c, nullptr)) continue;
        for (const CheckItem *i = c->firstItem; i; i = i->next)
            if (checkedNode(nullptr, i)) selected.push_back(i);
    }
    return selected;
}

// This builds a singly linked copy through a pointer to the last next field. If CopyCheckItem
// returns null the list ends there, so the result can hold fewer items than asked. The returned
// list owns every copy.
CheckItemList CopyRunList(const std::vector<const CheckItem *> &items) {
    CheckItem *first = nullptr;
    CheckItem **tail = &first;
    for (const CheckItem *i : items) {
        *tail = CopyCheckItem(*i);
        if (!*tail) break;
        tail = &(*tail)->next;
    }
    return CheckItemList(first);
}

std::vector<std::wstring> ItemIds(const CheckItem *first) {
    std::vector<std::wstring> ids;
    for (const CheckItem *i = first; i; i = i->next) ids.push_back(i->id);
    return ids;
}

// Example: format L"Checking %s (100%%)" with conversion 's' and argument L"disk" gives L"Checking
// disk (100%)". A second %s would stay as literal text.
std::wstring FormatUiText(const std::wstring &format, wchar_t conversion, const std::wstring &argument,
                          size_t maxChars) {
    std::wstring out;
    bool filled = false;
    for (size_t i = 0; i < format.size(); ++i) {
        // A '%' that is the last character is copied unchanged.
        if (format[i] == L'%' && i + 1 < format.size()) {
            if (format[i + 1] == L'%') {
                out += L'%';
                ++i;
                continue;
            }
            if (format[i + 1] == conversion && !filled) {
                out += argument;
                filled = true;
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    // A maxChars of 0 means no cut; otherwise at most maxChars - 1 characters are kept.
    if (maxChars > 0 && out.size() > maxChars - 1) out.resize(maxChars - 1);
    return out;
}

std::wstring FirstFreeSolutionName(const std::wstring &format, const std::vector<std::wstring> &existingNames) {
    for (unsigned i = 0;; ++i) {
        // Each candidate is cut to 259 characters.
        std::wstring candidate = FormatUiText(format, L'd', std::to_wstring(i), 260);
        bool taken = false;
        // Names are compared with SolutionNamesEqual. Example: format L"Solution %d" with existing
        // L"Solution 0" and L"Solution 1" returns L"Solution 2".
        for (const auto &n : existingNames) taken = taken || SolutionNamesEqual(n, candidate);
        // A format without a number gives the same text every time: take it rather than loop forever.
        if (!taken || candidate == FormatUiText(format, L'd', std::to_wstring(i + 1), 260)) return candidate;
    }
}

// Leading and trailing characters are trimmed by iswspace, and the trimmed text is written back
// even when it is then judged invalid. An all-space name becomes empty and gives kEmpty. Any
// double or single quote gives kInvalid.
SolutionNameCheck CheckSolutionName(std::wstring &name) {
    size_t b = 0, e = name.size();
    while (b < e && std::iswspace(name[b])) ++b;
    while (e > b && std::iswspace(name[e - 1])) --e;
    name = name.substr(b, e - b);
    if (name.empty()) return SolutionNameCheck::kEmpty;
    if (name.find_first_of(L"\"'") != std::wstring::npos) return SolutionNameCheck::kInvalid;
    return SolutionNameCheck::kOk;
}

}  // namespace snvo::ui
