// What the native report view decides, without a window: which view a window uses, the rows of
// the flattened tree (categories, check items, their facts and records), what each row says, the
// repair ticks and the command they make.
#pragma once
#include "report/ReportModel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace snvo::ui {

// options.ini [User] ReportView.
enum class ReportViewChoice { Auto, Html, Native };
ReportViewChoice ParseReportViewChoice(const std::wstring &value);  // unknown or empty: Auto
ReportViewChoice ReadReportViewChoice();                            // from the plug-in's options.ini
// Whether a window shows the native view: html only when asked for and a browser was created,
// auto only when a browser with an engine exists.
bool UseNativeView(ReportViewChoice choice, bool browserCreated, bool engineAvailable);

enum class RowKind : uint8_t { Category, Check, Fact, Record, Message };
enum class RowMessage : uint8_t { None, NoItems, Loading, JunkMissing };
struct ViewRow {
    RowKind kind = RowKind::Category;
    RowMessage message = RowMessage::None;
    uint16_t category = 0;
    uint16_t check = 0;  // within the category
    uint32_t index = 0;  // fact or record index
};

// Per check: open or closed, the ticked records and the whole-check tick. Kept beside the model so
// the model stays what the file says.
struct CheckState {
    bool open = false;
    bool wholeTicked = false;
    std::vector<uint8_t> ticked;  // one per record
};
enum class JunkList : uint8_t { NotLoaded, Loading, Loaded, Missing };
struct ViewState {
    std::vector<std::vector<CheckState>> checks;  // [category][check]
    std::vector<std::vector<JunkList>> junk;      // [category][check]
};

// A check opens by itself when it has problems, or a short list of facts (as the page does).
ViewState InitialViewState(const ReportModel &model);
std::vector<ViewRow> BuildRows(const ReportModel &model, const ViewState &state);

// Whether the row carries a box (full-report window only): a repairable record, a check with a
// repairable record or repaired as a whole.
bool RowHasBox(const ReportModel &model, const ViewRow &row);
bool RowTicked(const ReportModel &model, const ViewState &state, const ViewRow &row);
// Ticks or unticks a row; a check row takes all of its repairable records (or the whole check).
void SetRowTicked(const ReportModel &model, ViewState &state, const ViewRow &row, bool ticked);
void SetAllTicked(const ReportModel &model, ViewState &state, bool ticked);
// Whether every box is ticked (there is at least one box), for "select all repairable".
bool AllTicked(const ReportModel &model, const ViewState &state);
bool AnyRepairable(const ReportModel &model);

// The ticks in page order: category, check, the whole check first, then records as listed.
std::vector<RepairSelection> TickedSelections(const ReportModel &model, const ViewState &state);

// What a row shows in its columns: the name (indented by level), the mark or status, the details.
struct RowTexts {
    std::wstring name, mark, details;
    int level = 0;
};
using TextLookup = std::function<std::wstring(const wchar_t *key)>;
RowTexts TextsOf(const ReportModel &model, const ViewState &state, const ViewRow &row, const TextLookup &text);
// A record's details: "label: value" for each value it has, joined by two spaces.
std::wstring RecordDetails(const ReportCheck &check, const ReportRecord &record, const TextLookup &text);

// The summary as lines of text, for the copy command and the painted panel alike.
// "3 problems", "1 problem" and "2 problems / 40 items": counts in the form the table gives
// for their number.
std::wstring ProblemCountText(int problems, const TextLookup &text);
std::wstring ProblemsOfText(int problems, int items, const TextLookup &text);
std::wstring SummaryText(const ReportModel &model, const TextLookup &text);

}  // namespace snvo::ui
