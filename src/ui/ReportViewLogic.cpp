/*
 * Turns a parsed report model and a separate view state into the rows, texts, ticks and repair
 * selections of the native report view, with no window involved. InitialViewState sizes the
 * per-check open flags, tick vectors and junk-list states to match the model. BuildRows then
 * flattens the tree by walking categories and checks, adding child rows only for open checks. The
 * tick functions and TextsOf index the model and state by the category, check and index each row
 * carries, so the state must come from InitialViewState on the same model before they are called.
 * TickedSelections reads the ticks back out in model order for the repair command.
 */
#include "ui/ReportViewLogic.h"

#include "base/PluginPaths.h"
#include "base/UiFormat.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

namespace snvo::ui {

namespace {

// A list longer than this waits to be opened: the rest of the report stays in view.
constexpr size_t kLongList = 200;

// Lowercases each code unit with towlower, which follows the current C locale; here it only serves
// the case-insensitive option compare.
std::wstring Lower(std::wstring s) {
    for (wchar_t &c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

// An all-blank string gives an empty result because the two loops meet at b == e.
std::wstring Trim(const std::wstring &s) {
    size_t b = 0, e = s.size();
    while (b < e && iswspace(s[b])) ++b;
    while (e > b && iswspace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// No bounds are checked, so the row must come from BuildRows on the same model.
const ReportCheck &CheckOf(const ReportModel &model, const ViewRow &row) {
    return model.categories[row.category].checks[row.check];
}

// A check with no records and no whole repair gets no box; one repairable record is enough to give
// it one.
bool CheckHasBox(const ReportCheck &check) {
    if (check.repairableWhole) return true;
    for (const ReportRecord &r : check.records)
        if (r.repairable) return true;
    return false;
}

// CountText chooses the key's text for the count n, and FormatUiW then fills n into that text.
std::wstring CountOf(const TextLookup &text, const wchar_t *key, int n) {
    return FormatUiW(CountText(text, key, n), n);
}

// Looks up a key such as ReportAttr_path; when the table gives nothing, or echoes the key back,
// the raw attribute name is shown instead.
std::wstring ColumnLabel(const std::wstring &attribute, const TextLookup &text) {
    std::wstring key = L"ReportAttr_" + attribute;
    std::wstring label = text(key.c_str());
    return label.empty() || label == key ? attribute : label;
}

// The attribute that names a record in the first column, in order of preference.
size_t NameColumn(const ReportCheck &check, const ReportRecord &record) {
    // Each preferred attribute is tried across all columns before the next one, so a non-empty
    // name beats an earlier non-empty path; only positions that also have a value count.
    for (const wchar_t *preferred : {L"name", L"type", L"path", L"data"})
        for (size_t i = 0; i < check.columns.size() && i < record.values.size(); ++i)
            if (check.columns[i] == preferred && !record.values[i].empty()) return i;
    // With no preferred attribute filled, the first non-empty value names the record, even at a
    // position past the columns.
    for (size_t i = 0; i < record.values.size(); ++i)
        if (!record.values[i].empty()) return i;
    // No value at all: TextsOf leaves the name empty, because this is never below values.size().
    return static_cast<size_t>(-1);
}

}  // namespace

// Whitespace and case are ignored, so " HTML " selects Html; anything else, empty included, falls
// back to Auto.
ReportViewChoice ParseReportViewChoice(const std::wstring &value) {
    std::wstring v = Lower(Trim(value));
    if (v == L"html") return ReportViewChoice::Html;
    if (v == L"native") return ReportViewChoice::Native;
    return ReportViewChoice::Auto;
}

ReportViewChoice ReadReportViewChoice() {
    std::wstring ini = PluginPath(L"common\\config\\options.ini");
    wchar_t value[32] = {};
    // A missing file or key gives the default "auto"; the value is read into a 32-character
    // buffer.
    GetPrivateProfileStringW(L"User", L"ReportView", L"auto", value, 32, ini.c_str());
    return ParseReportViewChoice(value);
}

bool UseNativeView(ReportViewChoice choice, bool browserCreated, bool engineAvailable) {
    // Native always wins; Html still falls back to native when no browser window was created; Auto
    // needs both the browser and its engine.
    switch (choice) {
        case ReportViewChoice::Native:
            return true;
        case ReportViewChoice::Html:
            return !browserCreated;
        default:
            return !browserCreated || !engineAvailable;
    }
}

ViewState InitialViewState(const ReportModel &model) {
    ViewState state;
    state.checks.resize(model.categories.size());
    state.junk.resize(model.categories.size());
    for (size_t c = 0; c < model.categories.size(); ++c) {
        const auto &checks = model.categories[c].checks;
        state.checks[c].resize(checks.size());
        // Every junk list starts NotLoaded; BuildRows adds a message row only for Loading and
        // Missing.
        state.junk[c].assign(checks.size(), JunkList::NotLoaded);
        for (size_t k = 0; k < checks.size(); ++k) {
            const ReportCheck &check = checks[k];
            CheckState &s = state.checks[c][k];
            // One cleared byte per record; RowTicked and TickedSelections index it by record
            // position without bounds checks.
            s.ticked.assign(check.records.size(), 0);
            // Short means between 1 and 12 facts.
            bool shortFacts = !check.facts.empty() && check.facts.size() <= 12;
            // A check with 3 problems and 250 records still starts closed, because it has more
            // than kLongList records.
            s.open = (check.problems > 0 || shortFacts) && check.records.size() <= kLongList;
        }
    }
    return state;
}

std::vector<ViewRow> BuildRows(const ReportModel &model, const ViewState &state) {
    std::vector<ViewRow> rows;
    size_t total = 0;
    for (const auto &cat : model.categories)
        for (const auto &check : cat.checks) total += 2 + check.facts.size() + check.records.size();
    // An upper bound for a fully open tree: per check a head row, at most one message row, its
    // facts and records, plus one row per category; e.g. one check with 3 facts and 5 records
    // reserves 2+3+5+1 = 11.
    rows.reserve(total + model.categories.size());
    for (size_t c = 0; c < model.categories.size(); ++c) {
        ViewRow cat;
        cat.kind = RowKind::Category;
        // Rows carry only positions into the model; TextsOf looks up the text later.
        cat.category = static_cast<uint16_t>(c);
        rows.push_back(cat);
        const auto &checks = model.categories[c].checks;
        for (size_t k = 0; k < checks.size(); ++k) {
            // Copying cat carries the category index into every child row.
            ViewRow head = cat;
            head.kind = RowKind::Check;
            head.check = static_cast<uint16_t>(k);
            rows.push_back(head);
            // A state lacking the entry leaves the check closed instead of indexing out of range.
            const bool open = c < state.checks.size() && k < state.checks[c].size() && state.checks[c][k].open;
            if (!open) continue;
            const ReportCheck &check = checks[k];
            ViewRow child = head;
            child.kind = RowKind::Fact;
            for (size_t f = 0; f < check.facts.size(); ++f) {
                child.index = static_cast<uint32_t>(f);
                rows.push_back(child);
            }
            child.kind = RowKind::Record;
            for (size_t r = 0; r < check.records.size(); ++r) {
                child.index = static_cast<uint32_t>(r);
                rows.push_back(child);
            }
            // The same guard for the junk state: a check missing from it counts as NotLoaded.
            JunkList junk = c < state.junk.size() && k < state.junk[c].size() ? state.junk[c][k] : JunkList::NotLoaded;
            RowMessage message = RowMessage::None;
            // A missing or loading junk list comes before the empty-check message; a whole-repair
            // check with nothing listed gets no message.
            if (junk == JunkList::Missing)
                message = RowMessage::JunkMissing;
            else if (junk == JunkList::Loading)
                message = RowMessage::Loading;
            else if (check.facts.empty() && check.records.empty() && !check.repairableWhole)
                message = RowMessage::NoItems;
            if (message != RowMessage::None) {
                child.kind = RowKind::Message;
                child.message = message;
                // The message field, not the index, says what a message row shows.
                child.index = 0;
                rows.push_back(child);
            }
        }
    }
    return rows;
}

// Category, fact and message rows never carry a box.
bool RowHasBox(const ReportModel &model, const ViewRow &row) {
    if (row.kind == RowKind::Check) return CheckHasBox(CheckOf(model, row));
    if (row.kind == RowKind::Record) return CheckOf(model, row).records[row.index].repairable;
    return false;
}

bool RowTicked(const ReportModel &model, const ViewState &state, const ViewRow &row) {
    if (!RowHasBox(model, row)) return false;
    const ReportCheck &check = CheckOf(model, row);
    const CheckState &s = state.checks[row.category][row.check];
    if (row.kind == RowKind::Record) return s.ticked[row.index] != 0;
    if (check.repairableWhole) return s.wholeTicked;
    // Ticked only when each repairable record is ticked; e.g. ticks {1, not repairable, 0} read as
    // unticked.
    bool any = false;
    for (size_t r = 0; r < check.records.size(); ++r) {
        if (!check.records[r].repairable) continue;
        if (!s.ticked[r]) return false;
        any = true;
    }
    return any;
}

void SetRowTicked(const ReportModel &model, ViewState &state, const ViewRow &row, bool ticked) {
    if (!RowHasBox(model, row)) return;
    const ReportCheck &check = CheckOf(model, row);
    CheckState &s = state.checks[row.category][row.check];
    if (row.kind == RowKind::Record) {
        s.ticked[row.index] = ticked ? 1 : 0;
        return;
    }
    // A whole-repair check sets its own tick and also ticks or clears every repairable record.
    if (check.repairableWhole) s.wholeTicked = ticked;
    for (size_t r = 0; r < check.records.size(); ++r)
        if (check.records[r].repairable) s.ticked[r] = ticked ? 1 : 0;
}

void SetAllTicked(const ReportModel &model, ViewState &state, bool ticked) {
    // Goes through check rows only, which cascade to their records; checks without a box return
    // early inside SetRowTicked.
    for (size_t c = 0; c < model.categories.size(); ++c)
        for (size_t k = 0; k < model.categories[c].checks.size(); ++k) {
            ViewRow row;
            row.kind = RowKind::Check;
            row.category = static_cast<uint16_t>(c);
            row.check = static_cast<uint16_t>(k);
            SetRowTicked(model, state, row, ticked);
        }
}

bool AnyRepairable(const ReportModel &model) {
    for (const auto &cat : model.categories)
        for (const auto &check : cat.checks)
            if (CheckHasBox(check)) return true;
    return false;
}

// False when no check has a box, so select-all reads unticked on a report with nothing to repair.
bool AllTicked(const ReportModel &model, const ViewState &state) {
    bool any = false;
    for (size_t c = 0; c < model.categories.size(); ++c)
        for (size_t k = 0; k < model.categories[c].checks.size(); ++k) {
            ViewRow row;
            row.kind = RowKind::Check;
            row.category = static_cast<uint16_t>(c);
            row.check = static_cast<uint16_t>(k);
            if (!RowHasBox(model, row)) continue;
            any = true;
            if (!RowTicked(model, state, row)) return false;
        }
    return any;
}

std::vector<RepairSelection> TickedSelections(const ReportModel &model, const ViewState &state) {
    std::vector<RepairSelection> out;
    for (size_t c = 0; c < model.categories.size(); ++c)
        for (size_t k = 0; k < model.categories[c].checks.size(); ++k) {
            const ReportCheck &check = model.categories[c].checks[k];
            const CheckState &s = state.checks[c][k];
            // A whole-check tick goes out with an empty record id, and the same check may still
            // add its ticked records after it.
            if (check.repairableWhole && s.wholeTicked) out.push_back({check.id, L""});
            for (size_t r = 0; r < check.records.size(); ++r)
                if (check.records[r].repairable && s.ticked[r]) out.push_back({check.id, check.records[r].id});
        }
    return out;
}

std::wstring RecordDetails(const ReportCheck &check, const ReportRecord &record, const TextLookup &text) {
    std::wstring out;
    // Only positions present in both columns and values count; e.g. values {a, empty, c} give
    // "label0: a  label2: c".
    for (size_t i = 0; i < record.values.size() && i < check.columns.size(); ++i) {
        if (record.values[i].empty()) continue;
        if (!out.empty()) out += L"  ";
        out += ColumnLabel(check.columns[i], text) + L": " + record.values[i];
    }
    return out;
}

RowTexts TextsOf(const ReportModel &model, const ViewState &state, const ViewRow &row, const TextLookup &text) {
    RowTexts t;
    const ReportCategory &cat = model.categories[row.category];
    switch (row.kind) {
        case RowKind::Category:
            t.name = cat.name;
            // A category without problems shows an empty mark.
            if (cat.problems > 0) t.mark = ProblemCountText(cat.problems, text);
            break;
        case RowKind::Check: {
            const ReportCheck &check = cat.checks[row.check];
            t.level = 1;
            t.name = check.name;
            // A failed check shows the failure mark even when it also counts problems.
            if (check.failed)
                t.mark = text(L"ReportCheckFailed");
            else if (check.problems > 0)
                t.mark = ProblemCountText(check.problems, text);
            else
                t.mark = text(L"ReportOk");
            t.details = check.desc;
            // The proposal and the whole-repair note get two separating spaces only when text
            // already precedes them.
            if (!check.proposal.empty())
                t.details += (t.details.empty() ? L"" : L"  ") + text(L"ReportProposal") + L": " + check.proposal;
            if (check.repairableWhole) t.details += (t.details.empty() ? L"" : L"  ") + text(L"ReportJunkWhole");
            break;
        }
        case RowKind::Fact: {
            const auto &fact = cat.checks[row.check].facts[row.index];
            t.level = 2;
            t.name = fact.first;
            t.details = fact.second;
            break;
        }
        case RowKind::Record: {
            const ReportCheck &check = cat.checks[row.check];
            const ReportRecord &r = check.records[row.index];
            t.level = 2;
            size_t nameColumn = NameColumn(check, r);
            // When NameColumn finds no value the name stays empty.
            if (nameColumn < r.values.size()) t.name = r.values[nameColumn];
            // Kept outranks the problem mark, and a fixed problem shows as handled.
            if (r.flags & kRecordKept)
                t.mark = text(L"ReportKept");
            else if (r.problem)
                t.mark = r.fixed ? text(L"ReportHandled") : text(L"ReportProblem");
            // The new mark goes in front of any other mark, e.g. new followed by problem.
            if (r.flags & kRecordNew) t.mark = t.mark.empty() ? text(L"ReportNew") : text(L"ReportNew") + L" " + t.mark;
            t.details = RecordDetails(check, r, text);
            break;
        }
        case RowKind::Message:
            t.level = 2;
            t.name = text(row.message == RowMessage::JunkMissing ? L"ReportJunkMissing"
                          : row.message == RowMessage::Loading   ? L"ReportLoading"
                                                                 : L"ReportNoItems");
            break;
    }
    (void)state;
    return t;
}

std::wstring ProblemCountText(int problems, const TextLookup &text) {
    return CountOf(text, L"ReportProblemCount", problems);
}

std::wstring ProblemsOfText(int problems, int items, const TextLookup &text) {
    // Both counts are formatted first and passed as strings into the ReportProblemsOf pattern.
    std::wstring p = ProblemCountText(problems, text), i = CountOf(text, L"ReportItemCount", items);
    return FormatUiW(text(L"ReportProblemsOf"), p.c_str(), i.c_str());
}

std::wstring SummaryText(const ReportModel &model, const TextLookup &text) {
    std::wstring out;
    // Time, PC name and IP lines are dropped when empty; the three count lines always appear.
    auto line = [&](const wchar_t *key, const std::wstring &value) {
        if (!value.empty()) out += text(key) + L": " + value + L"\r\n";
    };
    line(L"ReportCheckTime", model.time);
    line(L"ReportPcName", model.pcName);
    line(L"ReportIp", model.ip);
    CategoryTotals t = ReportTotals(model);
    out += text(L"ReportItems") + L": " + std::to_wstring(t.items) + L"\r\n";
    out += text(L"ReportProblems") + L": " + std::to_wstring(t.err) + L"\r\n";
    // A negative noerr is shown as 0.
    out += text(L"ReportOk") + L": " + std::to_wstring(std::max(0, t.noerr)) + L"\r\n";
    if (!model.resultMessage.empty()) out += model.resultMessage + L"\r\n";
    // The per-category heading appears only when there are per-category totals.
    if (!model.categoryTotals.empty()) out += text(L"ReportPerCategory") + L"\r\n";
    for (const CategoryTotals &c : model.categoryTotals)
        out += c.name + L": " + ProblemsOfText(c.err, c.items, text) + L"\r\n";
    return out;
}

}  // namespace snvo::ui
