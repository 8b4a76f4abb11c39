/*
 * Two dialogs over the stored check solutions: one saves the check page's items under a name, the
 * other loads or deletes a saved one. Both build the same three-column list with
 * SetUpSolutionList, fill it with FillSolutionList from a ListSolutions listing, and lay out their
 * controls from measured texts. Each row's item data is its index in the dialog's own listing_,
 * which is how a selected row is mapped back to a solution name. The save dialog reloads the
 * listing after each save; the load dialog only removes the deleted row and keeps its listing_ as
 * it was.
 */
#include "ui/SolutionDlgs.h"

#include "base/Log.h"
#include "base/UiStrings.h"
#include "ui/resource.h"
#include "ui/CheckPageLogic.h"
#include "ui/PageLayout.h"
#include "ui/Skin.h"
#include "ui/UiSeams.h"

#include <commctrl.h>

namespace snvo::ui {
namespace {

// Reads an edit control's whole text. The buffer has room for the terminator, and the resize then
// drops it; a negative length gives an empty string.
std::wstring EditText(HWND edit) {
    int n = GetWindowTextLengthW(edit);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(edit, text.data(), n + 1);
    text.resize(static_cast<size_t>(n < 0 ? 0 : n));
    return text;
}

// Shows a message box whose text and caption both come from the string table; the caption key is
// always "Hit". Returns the box's answer, such as IDYES.
int Box(HWND owner, const wchar_t *key, UINT flags) {
    return ShowMessageBox(owner, UiText(key).c_str(), UiText(L"Hit").c_str(), flags);
}

}  // namespace

// The header widths and the sample time are measured in the list's own font, so the columns fit
// the texts at the current screen scale.
int SetUpSolutionList(HWND list) {
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    const wchar_t *keys[] = {L"OptionName", L"OptionDesc", L"SaveTime"};
    std::wstring headers[3];
    Extent extents[3];
    for (int i = 0; i < 3; ++i) {
        headers[i] = UiText(keys[i]);
        extents[i] = MeasureText(list, &headers[i]);
    }
    // The widest time the list shows: every digit drawn as wide as an 8 is enough for any other.
    const std::wstring sample = L"8888-88-88 88:88:88";
    // SolutionListColumns turns the scale and the measured extents into the name, description and
    // time widths.
    const SolutionColumns c = SolutionListColumns(ScreenScale(), extents, MeasureText(list, &sample));
    const int widths[] = {c.name, c.desc, c.time};
    for (int i = 0; i < 3; ++i) {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = headers[i].data();
        col.cx = widths[i];
        // Columns are inserted in order 0, 1, 2, matching the subitems FillSolutionList sets.
        ListView_InsertColumn(list, i, &col);
    }
    // Both dialogs hand this width to their layout, so the dialog is at least as wide as the
    // list's columns.
    return c.Total();
}

void FillSolutionList(HWND list, const std::vector<SolutionEntry> &listing) {
    // Clears the list first, so the rows always match the listing passed in and not an older one.
    ListView_DeleteAllItems(list);
    for (size_t i = 0; i < listing.size(); ++i) {
        // Local copies are needed because the item fields take non-const pointers.
        std::wstring name = listing[i].name, desc = listing[i].desc, time = listing[i].time;
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(i);
        item.pszText = name.data();
        item.lParam = static_cast<LPARAM>(i);  // the listing entry the row shows
        // The subitems go to the row the insert reports, not to i, in case the control put the
        // item elsewhere.
        int row = ListView_InsertItem(list, &item);
        ListView_SetItemText(list, row, 1, desc.data());
        ListView_SetItemText(list, row, 2, time.data());
    }
}

// ---- save ---------------------------------------------------------------------------------

CSaveCustomCheckSolution::CSaveCustomCheckSolution(const CheckItem *items)
    : items_(items), name_(UiText(L"MyChkOption")) {}

INT_PTR CSaveCustomCheckSolution::DoModal(HWND parent) { return CDialogBase::DoModal(IDD_SAVE_SOLUTION, parent); }

// Texts are set before anything is measured, so the layout is sized for the translated strings.
BOOL CSaveCustomCheckSolution::OnInitDialog() {
    FitDialogFont(hwnd_, 1);
    SetWindowTextW(hwnd_, UiText(L"SaveDefineOption").c_str());
    // The name's label is the template's one static without an identifier.
    for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgCtrlID(child) == -1 || GetDlgCtrlID(child) == 0xFFFF)
            SetWindowTextW(child, UiText(L"PleaseInputName").c_str());
    SetDlgItemTextW(hwnd_, IDC_SOLUTION_DESC_LABEL, UiText(L"DefineOptionDesc").c_str());
    SetDlgItemTextW(hwnd_, IDC_SOLUTION_LIST_LABEL, UiText(L"ExistentOption").c_str());
    SetDlgItemTextW(hwnd_, IDOK, UiText(L"SaveBtn").c_str());
    SetDlgItemTextW(hwnd_, IDCANCEL, UiText(L"CloseBtn").c_str());
    // The name is limited to 50 characters and the description to 300; Save cuts the name to the
    // same 50.
    SendDlgItemMessageW(hwnd_, IDC_SOLUTION_NAME, EM_LIMITTEXT, 50, 0);
    SendDlgItemMessageW(hwnd_, IDC_SOLUTION_DESC, EM_LIMITTEXT, 300, 0);
    SaveSolutionTexts texts;
    texts.listWidth = SetUpSolutionList(Item(IDC_SOLUTION_LIST));
    const std::wstring labels[] = {UiText(L"PleaseInputName"), UiText(L"DefineOptionDesc"), UiText(L"ExistentOption")};
    // Every control has the dialog's one font; the unnamed label has no handle of its own to ask.
    for (int i = 0; i < 3; ++i) texts.labels[i] = MeasureText(Item(IDOK), &labels[i]);
    texts.buttons[0] = MeasureItem(hwnd_, IDOK);
    texts.buttons[1] = MeasureItem(hwnd_, IDCANCEL);
    texts.lineHeight = texts.labels[0].cy;
    ApplyDialogLayout(hwnd_, SaveSolutionLayout(ScreenScale(), texts));
    listing_ = ListSolutions();
    FillSolutionList(Item(IDC_SOLUTION_LIST), listing_);
    std::vector<std::wstring> names;
    for (const auto &e : listing_) names.push_back(e.name);
    // Proposes the first name from the numbered pattern that no listed solution uses yet.
    name_ = FirstFreeSolutionName(UiText(L"MyChkOption%d"), names);
    SetDlgItemTextW(hwnd_, IDC_SOLUTION_NAME, name_.c_str());
    SetDlgItemTextW(hwnd_, IDC_SOLUTION_DESC, desc_.c_str());
    return TRUE;
}

// After a refused name the box is shown and focus goes back to the name field for correction.
void CSaveCustomCheckSolution::Refuse(const wchar_t *key, UINT icon) {
    Box(hwnd_, key, icon);
    SetFocus(Item(IDC_SOLUTION_NAME));
}

void CSaveCustomCheckSolution::Save() {
    name_ = EditText(Item(IDC_SOLUTION_NAME)).substr(0, 50);
    // SolutionDescriptionLine decides how the typed description is stored.
    desc_ = SolutionDescriptionLine(EditText(Item(IDC_SOLUTION_DESC)));
    switch (CheckSolutionName(name_)) {
        case SolutionNameCheck::kEmpty:
            Refuse(L"InputOptionName", MB_ICONINFORMATION);
            return;
        case SolutionNameCheck::kInvalid:
            Refuse(L"InvalidName", MB_ICONINFORMATION);
            return;
        case SolutionNameCheck::kOk:
            break;
    }
    const bool replace = SolutionExists(name_);
    // Overwriting an existing name needs an explicit Yes; any other answer keeps the dialog open
    // with focus on the name.
    if (replace && Box(hwnd_, L"OverWrite", MB_YESNO | MB_ICONQUESTION) != IDYES) {
        SetFocus(Item(IDC_SOLUTION_NAME));
        return;
    }
    // The old entry goes in the same step as the new one comes: if it cannot go, nothing is saved
    // and the user is told, rather than left with two of the name and Load picking the old one.
    if (SaveSolution(name_, desc_, ItemIds(items_), replace) != 0) {
        Box(hwnd_, L"OptionSaveFailed", MB_OK);
        return;
    }
    // On success the name field is cleared and the list reloaded, so the new entry shows. name_
    // still holds the saved name.
    SetDlgItemTextW(hwnd_, IDC_SOLUTION_NAME, L"");
    Box(hwnd_, L"OptionSaveSuccess", MB_ICONINFORMATION);
    listing_ = ListSolutions();
    FillSolutionList(Item(IDC_SOLUTION_LIST), listing_);
}

bool CSaveCustomCheckSolution::OnCommand(WORD id, WORD code, HWND) {
    if (id == IDOK) {
        Save();
        return true;
    }
    if (id == IDCANCEL) {
        // Cancel destroys the dialog; a successful save never closes it.
        Destroy();
        return true;
    }
    return false;
}

// ---- load ---------------------------------------------------------------------------------

INT_PTR CLoadCustomCheckSolution::DoModal(HWND parent) { return CDialogBase::DoModal(IDD_LOAD_SOLUTION, parent); }

BOOL CLoadCustomCheckSolution::OnInitDialog() {
    FitDialogFont(hwnd_, 1);
    SetWindowTextW(hwnd_, UiText(L"LoadDefineOption").c_str());
    SetDlgItemTextW(hwnd_, IDC_SOLUTION_LOAD_LABEL, UiText(L"SelectLoadOpention").c_str());
    SetDlgItemTextW(hwnd_, IDOK, UiText(L"LoadBtn").c_str());
    SetDlgItemTextW(hwnd_, IDC_SOLUTION_DELETE, UiText(L"DeleteBtn").c_str());
    SetDlgItemTextW(hwnd_, IDCANCEL, UiText(L"CancelBtn").c_str());
    LoadSolutionTexts texts;
    texts.listWidth = SetUpSolutionList(Item(IDC_SOLUTION_LIST));
    texts.label = MeasureItem(hwnd_, IDC_SOLUTION_LOAD_LABEL);
    texts.buttons[0] = MeasureItem(hwnd_, IDOK);
    texts.buttons[1] = MeasureItem(hwnd_, IDC_SOLUTION_DELETE);
    texts.buttons[2] = MeasureItem(hwnd_, IDCANCEL);
    texts.lineHeight = texts.label.cy;
    ApplyDialogLayout(hwnd_, LoadSolutionLayout(ScreenScale(), texts));
    listing_ = ListSolutions();
    FillSolutionList(Item(IDC_SOLUTION_LIST), listing_);
    return TRUE;
}

// The first selected row, or -1 when nothing is selected.
int CLoadCustomCheckSolution::SelectedRow() const {
    return ListView_GetNextItem(Item(IDC_SOLUTION_LIST), -1, LVNI_SELECTED);
}

// The solution a list row stands for (its listing index is the row's item data); empty when none.
std::wstring CLoadCustomCheckSolution::NameAt(int row) const {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    ListView_GetItem(Item(IDC_SOLUTION_LIST), &item);
    // The item data is used instead of the row number because rows shift after a delete while
    // listing_ does not.
    size_t entry = static_cast<size_t>(item.lParam);
    return entry < listing_.size() ? listing_[entry].name : std::wstring();
}

bool CLoadCustomCheckSolution::OnCommand(WORD id, WORD code, HWND) {
    HWND list = Item(IDC_SOLUTION_LIST);
    if (id == IDOK) {
        int row = SelectedRow();
        if (row < 0) {
            Box(hwnd_, L"SelectAddOption", MB_ICONINFORMATION);
            return true;
        }
        std::wstring name = NameAt(row);
        // A row with no name leaves chosen_ as it was, but the dialog still closes.
        if (!name.empty()) chosen_ = name;
        // The dialog ends when modal and is only hidden otherwise, so ChosenName stays readable
        // afterwards.
        if (modal_)
            EndDialog(hwnd_, IDOK);
        else
            ShowWindow(hwnd_, SW_HIDE);
        return true;
    }
    if (id == IDC_SOLUTION_DELETE) {
        int row = SelectedRow();
        if (row < 0) {
            Box(hwnd_, L"SelectDelOption", MB_ICONINFORMATION);
            return true;
        }
        std::wstring name = NameAt(row);
        // A row whose solution is still stored stays, so the list never shows less than there is.
        if (name.empty() || DeleteSolution(name) != 0) {
            Box(hwnd_, L"OptionDeleteFailed", MB_ICONINFORMATION);
            return true;
        }
        // Only the row is removed; listing_ keeps the deleted entry, and the item data of the
        // other rows still points at the right entries.
        ListView_DeleteItem(list, row);
        return true;
    }
    if (id == IDCANCEL) {
        Destroy();
        return true;
    }
    return false;
}

}  // namespace snvo::ui
