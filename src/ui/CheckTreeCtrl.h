// CCheckTreeCtrl: the check page's option panel, a child dialog (template 8008) holding one tree
// of categories and items with check boxes. The marks live in a CheckTreeModel; the control shows
// them.
#pragma once
#include "base/Win.h"
#include "ui/CheckPageLogic.h"
#include "ui/DialogBase.h"
#include "ui/Messages.h"

#include <commctrl.h>

#include <vector>

namespace snvo::ui {

class CCheckTreeCtrl : public CDialogBase {
public:
    // Deletes every node and inserts the catalogue's categories and items for the current
    // category; the custom category takes its marks from the loaded solution.
    void Rebuild(const CheckCategory *catalog, const std::wstring &current, const std::vector<std::wstring> &loaded);
    void CheckAll();
    // A click on a node's check box, as the mouse or the space key gives it.
    void ClickNode(int node);
    const CheckTreeModel &Model() const { return model_; }
    HWND Tree() const { return Item(IDC_TREE); }
    HTREEITEM Node(int index) const { return items_[static_cast<size_t>(index)]; }
    // The check box state the control shows for a node.
    bool ControlChecked(int index) const;

    static constexpr int IDC_TREE = 8020;

protected:
    BOOL OnInitDialog() override;
    bool OnNotify(NMHDR *hdr, LRESULT &result) override;
    bool OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) override;
    HBRUSH OnCtlColor(HDC dc, HWND control, UINT msg) override;
    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

private:
    void ShowMarks();
    int IndexOf(HTREEITEM item) const;
    void AfterClick(int node, bool onCheckBox);

    CheckTreeModel model_;
    std::vector<HTREEITEM> items_;
    UniqueBrush whiteBrush_;
    bool firstRootDone_ = false;
};

}  // namespace snvo::ui
