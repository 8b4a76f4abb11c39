/*
 * Mirrors a CheckTreeModel in a tree-view control. Rebuild clears the control, rebuilds the model,
 * and then inserts one control item per model node in node order, so items_[i] is node i's handle
 * and its lParam holds i. A state-icon click or the space key goes through ClickNode. The model
 * applies its rules there, every mark is copied back to the control, and the same copy is repeated
 * later through a posted message. Expansion of the first root after a click is also deferred: it
 * is posted and then handled in OnAppMessage.
 */
#include "ui/CheckTreeCtrl.h"

#include "base/Log.h"
#include "ui/Controls.h"
#include "sysinfo/SysInfo.h"

namespace snvo::ui {

BOOL CCheckTreeCtrl::OnInitDialog() {
    whiteBrush_.reset(CreateSolidBrush(RGB(255, 255, 255)));
    HWND tree = Tree();
    // Check boxes are added to the style after the dialog creates the tree. The state image list
    // is then freed in OnDestroy.
    SetWindowLongPtrW(tree, GWL_STYLE, GetWindowLongPtrW(tree, GWL_STYLE) | TVS_CHECKBOXES);
    return TRUE;
}

void CCheckTreeCtrl::OnDestroy() {
    FreeTreeCheckBoxImages(Tree());
    whiteBrush_.reset();
}

INT_PTR CCheckTreeCtrl::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SIZE) {
        // The tree fills the child dialog's whole client area.
        MoveWindow(Tree(), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return TRUE;
    }
    return CDialogBase::OnMessage(msg, wParam, lParam);
}

HBRUSH CCheckTreeCtrl::OnCtlColor(HDC dc, HWND, UINT msg) {
    // Static controls draw transparently over the parent; everything else gets the white brush.
    if (msg == WM_CTLCOLORSTATIC) {
        SetBkMode(dc, TRANSPARENT);
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    return whiteBrush_.get();
}

void CCheckTreeCtrl::Rebuild(const CheckCategory *catalog, const std::wstring &current,
                             const std::vector<std::wstring> &loaded) {
    HWND tree = Tree();
    TreeView_DeleteAllItems(tree);
    items_.clear();
    // current is cut to 1023 characters before the model sees it.
    model_.Build(catalog, current.substr(0, 1023), loaded);
    const auto &nodes = model_.Nodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        const CheckTreeNode &n = nodes[i];
        std::wstring text = n.category ? std::wstring(n.category->name) + L"   " + n.category->desc
                                       : std::wstring(n.item->name) + L"   " + n.item->desc;
        TVINSERTSTRUCTW ins{};
        // Parents precede their children in node order, so items_[n.parent] already exists when a
        // child is inserted.
        ins.hParent = n.parent < 0 ? TVI_ROOT : items_[static_cast<size_t>(n.parent)];
        ins.hInsertAfter = TVI_LAST;
        ins.item.mask = TVIF_TEXT | TVIF_PARAM;
        ins.item.pszText = text.data();
        ins.item.lParam = static_cast<LPARAM>(i);
        items_.push_back(TreeView_InsertItem(tree, &ins));
    }
    // Marks are applied only once every node has a handle.
    ShowMarks();
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].parent < 0) TreeView_Expand(tree, items_[i], TVE_EXPAND);
    if (!items_.empty()) TreeView_SelectItem(tree, items_[0]);
}

void CCheckTreeCtrl::ShowMarks() {
    const auto &nodes = model_.Nodes();
    // The loop stops at the shorter of the model and the handle list.
    for (size_t i = 0; i < nodes.size() && i < items_.size(); ++i)
        TreeView_SetCheckState(Tree(), items_[i], nodes[i].checked ? TRUE : FALSE);
}

bool CCheckTreeCtrl::ControlChecked(int index) const {
    // Only a state of exactly 1 counts as checked.
    return TreeView_GetCheckState(Tree(), items_[static_cast<size_t>(index)]) == 1;
}

void CCheckTreeCtrl::CheckAll() {
    model_.CheckAll();
    ShowMarks();
}

int CCheckTreeCtrl::IndexOf(HTREEITEM item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == item) return static_cast<int>(i);
    return -1;
}

void CCheckTreeCtrl::ClickNode(int node) {
    if (node < 0 || node >= static_cast<int>(items_.size())) return;
    model_.Click(node);
    ShowMarks();
    // The marks are shown at once and again after the control has finished with the click, so the
    // model's marks are what stays on screen.
    PostMessageW(hwnd_, kMsgShowMarks, 0, 0);
}

void CCheckTreeCtrl::AfterClick(int node, bool onCheckBox) {
    const int windowsClass = GetWindowsClass();
    // Only GetWindowsClass values 5 and 6 post anything; for all others a click leaves expansion
    // alone.
    if (windowsClass != 5 && windowsClass != 6) return;
    const auto &nodes = model_.Nodes();
    // A check-box click on a child posts lParam 0, which always expands the first root. Every
    // other click posts 2 for node 0 and 1 for the rest.
    if (onCheckBox && nodes[static_cast<size_t>(node)].parent >= 0) {
        PostMessageW(hwnd_, kMsgTreeFirstRoot,
                     reinterpret_cast<WPARAM>(items_[nodes[static_cast<size_t>(node)].parent]), 0);
        return;
    }
    PostMessageW(hwnd_, kMsgTreeFirstRoot, reinterpret_cast<WPARAM>(items_[static_cast<size_t>(node)]),
                 node == 0 ? 2 : 1);
}

bool CCheckTreeCtrl::OnNotify(NMHDR *hdr, LRESULT &result) {
    if (!hdr || hdr->idFrom != IDC_TREE) return false;
    if (hdr->code == NM_CLICK) {
        TVHITTESTINFO hit{};
        DWORD pos = GetMessagePos();
        // GetMessagePos packs screen coordinates; the short casts keep negative coordinates
        // negative.
        hit.pt = POINT{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
        ScreenToClient(Tree(), &hit.pt);
        TreeView_HitTest(Tree(), &hit);
        int node = IndexOf(hit.hItem);
        // Only a hit on the state icon changes marks; a hit elsewhere on a node only reaches the
        // expansion step.
        if (node >= 0 && (hit.flags & TVHT_ONITEMSTATEICON)) {
            ClickNode(node);
            AfterClick(node, true);
        } else if (node >= 0) {
            AfterClick(node, false);
        }
        result = 0;
        return true;
    }
    if (hdr->code == TVN_KEYDOWN) {
        auto *key = reinterpret_cast<NMTVKEYDOWN *>(hdr);
        if (key->wVKey == VK_SPACE) {
            int node = IndexOf(TreeView_GetSelection(Tree()));
            if (node >= 0) ClickNode(node);
        }
        result = 0;
        return true;
    }
    // Expansion notices are answered here with 0 and are not passed on.
    if (hdr->code == TVN_ITEMEXPANDEDW || hdr->code == TVN_ITEMEXPANDEDA) {
        result = 0;
        return true;
    }
    return false;
}

bool CCheckTreeCtrl::OnAppMessage(UINT msg, WPARAM, LPARAM lParam, LRESULT &) {
    if (msg == kMsgShowMarks) {
        ShowMarks();
        return true;
    }
    if (msg == kMsgTreeFirstRoot) {
        HTREEITEM first = TreeView_GetRoot(Tree());
        if (!first) return true;
        // lParam 0 expands the first root every time. Values 1 and 2 act only on the first such
        // message, expanding or collapsing; after that firstRootDone_ stays set for the object's
        // life.
        if (lParam == 0) {
            TreeView_Expand(Tree(), first, TVE_EXPAND);
        } else if (!firstRootDone_) {
            firstRootDone_ = true;
            TreeView_Expand(Tree(), first, lParam == 1 ? TVE_EXPAND : TVE_COLLAPSE);
        }
        return true;
    }
    return false;
}

}  // namespace snvo::ui
