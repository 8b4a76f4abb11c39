// The save and load dialogs of check solutions (templates 8014 and 8015), both modal.
#pragma once
#include "engine/Catalog.h"
#include "solutions/SolutionStore.h"
#include "ui/DialogBase.h"

#include <string>
#include <vector>

namespace snvo::ui {

// Saves the check page's selected items under a name; stays open after a save.
class CSaveCustomCheckSolution : public CDialogBase {
public:
    explicit CSaveCustomCheckSolution(const CheckItem *items);
    INT_PTR DoModal(HWND parent);
    const std::vector<SolutionEntry> &Listing() const { return listing_; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;

private:
    void Save();
    void Refuse(const wchar_t *key, UINT icon);

    const CheckItem *items_;  // the page's, not owned
    std::wstring name_;
    std::vector<SolutionEntry> listing_;
    std::wstring desc_;
};

// Picks a saved solution to load, or deletes saved solutions.
class CLoadCustomCheckSolution : public CDialogBase {
public:
    INT_PTR DoModal(HWND parent);
    // Empty unless Load was pressed on a selected row.
    const std::wstring &ChosenName() const { return chosen_; }
    const std::vector<SolutionEntry> &Listing() const { return listing_; }

protected:
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;

private:
    int SelectedRow() const;
    std::wstring NameAt(int row) const;

    std::wstring chosen_;
    std::vector<SolutionEntry> listing_;
};

// The list of both dialogs: three columns, full-row selection, one row per listing entry in order.
// Returns the columns' total width, which the dialog's layout makes room for.
int SetUpSolutionList(HWND list);
void FillSolutionList(HWND list, const std::vector<SolutionEntry> &listing);

}  // namespace snvo::ui
