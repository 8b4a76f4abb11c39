/*
 * Builds one run's XML report. A fixed table of six categories maps check ids to category
 * elements. CReportHelper creates the Report root, hands out category elements and per-check item
 * markup, and keeps one statistics row per check. WriteSummary adds those rows into per-category
 * and run totals, appends ReportInfo and Result, saves the document together with the pending item
 * markup, and then writes the totals to lastcheck.ini. CreateRoot must run first, because
 * CategoryElement and WriteSummary do nothing without the Report element.
 */
#include "report/ReportHelper.h"

#include "base/Log.h"
#include "base/UiStrings.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "report/ReportText.h"
#include "sysinfo/SysInfo.h"

#include <cstring>
#include <cwchar>

namespace snvo {

// WriteSummary indexes its per-category totals by position in this table, and ReportInfo lists
// categories in this order.
const ReportCategory kReportCategories[6] = {
    {"001", "Conventional", "conventional", L"GeneralChk"},
    {"002", "Hardware", "hardware", L"HardChk"},
    {"003", "Software", "software", L"SoftChk"},
    {"004", "Network", "network", L"NetChk"},
    {"005", "Security", "Security", L"SecurityChk"},
    {"006", "Performance", "performance", L"CapabilityChk"},
};

// Only the first three characters are compared, e.g. "005008" gives "005". The && stops at the
// first mismatch, and a terminator never equals a digit, so a shorter id is never read past its
// end.
const ReportCategory *FindReportCategory(const wchar_t *checkId) {
    if (!checkId) return nullptr;
    for (const auto &c : kReportCategories) {
        if (checkId[0] == c.id[0] && checkId[1] == c.id[1] && checkId[2] == c.id[2]) return &c;
    }
    return nullptr;
}

// An exact match: "5" does not find "005".
const ReportCategory *FindReportCategoryById(const char *categoryId) {
    if (!categoryId) return nullptr;
    for (const auto &c : kReportCategories)
        if (std::strcmp(c.id, categoryId) == 0) return &c;
    return nullptr;
}

namespace {

// The report's display names come from the wide table, written in the ANSI code page.
std::string UiAnsi(const wchar_t *key) { return WideToAnsi(UiText(key)); }

// The parent takes ownership of the new element.
TiXmlElement *AppendElement(TiXmlNode *parent, const char *name) {
    return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

// present means at least one row fell in the category; rows counts those rows.
struct CategoryTotals {
    bool present = false;
    int rows = 0;
    long long items = 0;
    long long problems = 0;
};

std::string NowText() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return FormatDateTimeA(now);
}

// Sums are kept wide, then written as 32-bit decimals as the totals always were.
std::string Dec(long long v) { return DecimalA(static_cast<int>(v)); }

// noerr is items minus problems, not clamped. For example, 120 items with 7 problems gives noerr
// 113. Per-category callers pass withCategory false and set category to their row count
// themselves.
void SetCounts(TiXmlElement *e, int categories, const CategoryTotals &t, bool withCategory) {
    if (withCategory) e->SetAttribute("category", Dec(categories).c_str());
    e->SetAttribute("items", Dec(t.items).c_str());
    e->SetAttribute("err", Dec(t.problems).c_str());
    e->SetAttribute("noerr", Dec(t.items - t.problems).c_str());
}

}  // namespace

CReportHelper::CReportHelper(const wchar_t *path) {
    // A null path leaves path_ empty; otherwise it is bounded to MAX_PATH - 1 units.
    if (path) path_ = FieldText(path, MAX_PATH - 1);
}

CReportHelper::~CReportHelper() = default;

void CReportHelper::SetCheckTime(const SYSTEMTIME &t) {
    checkTime_ = FormatDateTimeA(t);
    CutAnsi(checkTime_, 99);
}

bool CReportHelper::CreateRoot() {
    // The gb2312 declaration matches the ANSI-converted attributes. succeed and failed stay 0
    // until WriteSummary sets them.
    doc_.LinkEndChild(new TiXmlDeclaration("1.0", "gb2312", "yes"));
    TiXmlElement *root = AppendElement(&doc_, "Report");
    root->SetAttribute("version", "1.1");
    root->SetAttribute("orifile", AnsiLimited(path_, MAX_PATH - 1).c_str());
    root->SetAttribute("succeed", "0");
    root->SetAttribute("failed", "0");
    return true;
}

const std::wstring &CReportHelper::Path() const { return path_; }

TiXmlDocument &CReportHelper::Document() {
    // Pending markup becomes elements only here; WriteSummary instead hands items_ to SaveXml.
    if (!items_.empty()) MaterializeBlocks(items_);
    return doc_;
}

MarkupBlock &CReportHelper::ItemMarkup(TiXmlElement *check) {
    // operator[] creates the block on first use, so lineStart is computed once per check element.
    MarkupBlock &block = items_[check];
    if (block.lineStart.empty()) block.lineStart = ChildLineStart(check);
    return block;
}

void CReportHelper::AppendStatRow(const wchar_t *checkId, int itemsChecked, int problems) {
    StatRow row = {};
    CopyBounded(row.checkId, 50, checkId);
    row.itemsChecked = itemsChecked;
    row.problems = problems;
    stats_.push_back(row);
}

TiXmlElement *CReportHelper::ReportElement() { return doc_.FirstChildElement("Report"); }

TiXmlElement *CReportHelper::CategoryElement(const ReportCategory &category) {
    TiXmlElement *root = ReportElement();
    if (!root) return nullptr;
    // An existing element is reused, so each category appears once, placed in first-use order
    // rather than table order.
    if (TiXmlElement *e = root->FirstChildElement(category.element)) return e;
    TiXmlElement *e = AppendElement(root, category.element);
    e->SetAttribute("name", UiAnsi(category.nameKey).c_str());
    e->SetAttribute("id", category.id);
    return e;
}

bool CReportHelper::WriteSummary(wchar_t *sentence, int sentenceChars, const wchar_t *lastCheckIni, int succeeded,
                                 int failed) {
    CategoryTotals perCategory[6];
    CategoryTotals all;
    int fixedCount = 0;
    for (const StatRow &row : stats_) {
        const ReportCategory *cat = FindReportCategory(row.checkId);
        // A row whose id matches no category counts toward no total, not even the run's.
        if (!cat) continue;
        // The pointer difference is the category's position in kReportCategories.
        CategoryTotals &t = perCategory[cat - kReportCategories];
        t.present = true;
        ++t.rows;
        t.items += row.itemsChecked;
        t.problems += row.problems;
        all.items += row.itemsChecked;
        all.problems += row.problems;
        // Trojan and quick virus checks remove what they find: their last row is the fixed count.
        if (std::wcscmp(row.checkId, L"005008") == 0 || std::wcscmp(row.checkId, L"005009") == 0)
            fixedCount = row.problems;
    }
    int categories = 0;
    // For rows 001001, 001002 and 004003, categories is 2 and Conventional has 2 rows.
    for (const auto &t : perCategory) categories += t.present ? 1 : 0;

    TiXmlElement *root = ReportElement();
    // This check comes before anything is appended, so a missing root leaves the document
    // untouched.
    if (!root) {
        WriteLog(L"The report has no Report element; the summary is not written.");
        return false;
    }

    MachineIdentity identity;
    GetMachineIdentity(&identity);

    TiXmlElement *info = AppendElement(root, "ReportInfo");
    info->SetAttribute("name", UiAnsi(L"ReportInfo").c_str());
    info->SetAttribute("id", "000");
    struct NameValue {
        const char *element;
        const wchar_t *key;
        std::string value;
    } header[] = {
        {"time", L"ChkTime", checkTime_},
        {"pcname", L"PcName", WideToAnsi(FieldText(identity.computerName))},
        {"ip", L"IpAddr", WideToAnsi(FieldText(identity.ip))},
    };
    for (const auto &h : header) {
        TiXmlElement *e = AppendElement(info, h.element);
        e->SetAttribute("name", UiAnsi(h.key).c_str());
        e->SetAttribute("value", h.value.c_str());
    }
    TiXmlElement *desc = AppendElement(info, "desc");
    desc->SetAttribute("name", UiAnsi(L"ReprotDesc").c_str());
    SetCounts(desc, categories, all, true);

    std::wstring sentenceText;
    // The text is copied into the caller's bounded buffer and read back, so ErrMsg holds the same
    // possibly cut text the caller got. When sentence is null, ErrMsg is empty.
    if (sentence && sentenceChars > 0) {
        sentenceText =
            FormatUiW(UiText(L"SurveyChk"), categories, static_cast<int>(all.items), static_cast<int>(all.problems));
        CopyBounded(sentence, static_cast<size_t>(sentenceChars), sentenceText.c_str());
        sentenceText = sentence;
    }

    for (size_t i = 0; i < 6; ++i) {
        const CategoryTotals &t = perCategory[i];
        if (!t.present) continue;
        // Only categories that had rows get an element here; its category attribute is the
        // category's row count.
        TiXmlElement *e = AppendElement(info, kReportCategories[i].infoElement);
        e->SetAttribute("name", UiAnsi(kReportCategories[i].nameKey).c_str());
        e->SetAttribute("category", DecimalA(t.rows).c_str());
        SetCounts(e, 0, t, false);
    }

    TiXmlElement *result = AppendElement(root, "Result");
    result->SetAttribute("id", "99999");
    result->SetAttribute("cmdName", "SanovoCheck");
    result->SetAttribute("DateTime", NowText().c_str());
    // "0" when at least one check succeeded, "1" when none did.
    result->SetAttribute("nResult", succeeded > 0 ? "0" : "1");
    result->SetAttribute("ErrMsg", AnsiLimited(sentenceText, 511).c_str());
    result->SetAttribute("status", "0");

    root->SetAttribute("succeed", DecimalA(succeeded).c_str());
    root->SetAttribute("failed", DecimalA(failed).c_str());

    if (!SaveXml(doc_, path_, &items_)) return false;
    // Written after the report, so lastcheck.ini never names a report that was not saved.
    if (lastCheckIni) {
        // Clamped for the ini only: 10 items with 12 problems gives TotalOK 0.
        long long ok = all.items - all.problems;
        const std::vector<std::pair<std::wstring, std::wstring>> keys = {
            {L"TotalChecked", std::to_wstring(static_cast<int>(all.items))},
            {L"TotalErr", std::to_wstring(static_cast<int>(all.problems))},
            {L"TotalOK", std::to_wstring(static_cast<int>(ok < 0 ? 0 : ok))},
            {L"ReportFile", path_},
            {L"TotalFixed", std::to_wstring(fixedCount)},
        };
        // A failed ini write is only logged; the return value reports the saved report alone.
        if (!WriteIniValues(lastCheckIni, L"LastCheck", keys))
            WriteLogF(L"Cannot write the run's totals to %s (error %lu).", lastCheckIni, GetLastError());
    }
    return true;
}

}  // namespace snvo
