/*
 * Builds the repair report XML in memory and runs one check's repair module. CreateRoot must come
 * first, because AddCheck, AddKept and WriteResult each fail without the root. RepairOneCheck
 * looks up the check in the catalogue and sets aside keep-list records. It builds a contiguous
 * array of repair records, calls the module's FixItemByName on it, and adds the outcome to the
 * report. status_ follows the last record added through AddCheck, and WriteResult turns it into
 * the closing Result element.
 */
#include "report/RepairReport.h"

#include "SnvoCheckModule.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "host/SharedRuntime.h"
#include "base/UiStrings.h"
#include "base/Encoding.h"
#include "base/Win.h"
#include "report/KeepList.h"
#include "report/ReportText.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace snvo {

CReportHelperEx::CReportHelperEx(const wchar_t *path) { SetPath(path); }

CReportHelperEx::~CReportHelperEx() = default;

int CReportHelperEx::SetPath(const wchar_t *path) {
    // A null path leaves the path empty and returns 0, so CreateRoot then fails. Longer paths are
    // cut to MAX_PATH-1 characters.
    path_ = path ? FieldText(path, MAX_PATH - 1) : std::wstring();
    return path ? 1 : 0;
}

bool CReportHelperEx::CreateRoot() {
    if (path_.empty()) return false;
    // The declaration names gb2312 because every attribute is written as ANSI text.
    doc_.LinkEndChild(new TiXmlDeclaration("1.0", "gb2312", "yes"));
    auto *root = new TiXmlElement("RepairReport");
    root->SetAttribute("version", "1.1");
    doc_.LinkEndChild(root);
    return true;
}

// A null head adds an empty PID and leaves status_ as it was.
bool CReportHelperEx::AddCheck(const wchar_t *checkId, SNVO_REPAIR_RECORD *head) {
    TiXmlElement *root = doc_.FirstChildElement("RepairReport");
    if (!root) return false;
    auto *pid = new TiXmlElement("PID");
    pid->SetAttribute("id", AnsiLimited(checkId ? FieldText(checkId, 49) : std::wstring(), 49).c_str());
    root->LinkEndChild(pid);
    for (SNVO_REPAIR_RECORD *r = head; r; r = r->next) {
        auto *item = new TiXmlElement("Item");
        item->SetAttribute("name", AnsiField(r->name, 260, 259).c_str());
        const char *result = r->result == SNVO_REPAIR_DONE ? "0" : r->result == SNVO_REPAIR_NOTHING_TO_DO ? "1" : "2";
        item->SetAttribute("result", result);
        pid->LinkEndChild(item);
        // Each record overwrites status_, so the last record added decides the overall status.
        // Done gives 0, nothing to do gives 3, and anything else gives 1. The item's own result
        // uses 0, 1 and 2.
        status_ = r->result == SNVO_REPAIR_DONE ? 0 : r->result == SNVO_REPAIR_NOTHING_TO_DO ? 3 : 1;
    }
    return true;
}

bool CReportHelperEx::AddKept(const wchar_t *checkId, const std::vector<std::wstring> &names) {
    TiXmlElement *root = doc_.FirstChildElement("RepairReport");
    if (!root) return false;
    std::string id = AnsiLimited(checkId ? FieldText(checkId, 49) : std::wstring(), 49);
    TiXmlElement *pid = nullptr;
    for (TiXmlElement *e = root->FirstChildElement("PID"); e; e = e->NextSiblingElement("PID"))
        if (e->Attribute("id") && id == e->Attribute("id")) pid = e;
    if (!pid) {
        pid = new TiXmlElement("PID");
        pid->SetAttribute("id", id.c_str());
        root->LinkEndChild(pid);
    }
    for (const std::wstring &name : names) {
        auto *item = new TiXmlElement("Item");
        item->SetAttribute("name", AnsiLimited(name, 259).c_str());
        // Kept items are reported as "1", nothing to do, and they leave status_ unchanged.
        item->SetAttribute("result", "1");
        item->SetAttribute("kept", "1");
        pid->LinkEndChild(item);
    }
    return true;
}

bool CReportHelperEx::WriteResult() {
    TiXmlElement *root = doc_.FirstChildElement("RepairReport");
    if (!root) return false;
    static const char *const kMessages[] = {"RepairSuccess", "RepairFailed", "NoInstallPlugin", "NoDealOption"};
    // Any status outside 0 to 3 falls back to 1, RepairFailed. Only AddCheck sets status_ in this
    // file, and it sets 0, 1 or 3.
    int status = status_ >= 0 && status_ <= 3 ? status_ : 1;
    std::string message = UiTextA(kMessages[status]);
    CutAnsi(message, 99);
    SYSTEMTIME now;
    GetLocalTime(&now);
    auto *result = new TiXmlElement("Result");
    result->SetAttribute("id", "99999");
    result->SetAttribute("cmdName", "SanovoRepair");
    result->SetAttribute("DateTime", FormatDateTimeA(now).c_str());
    result->SetAttribute("nResult", DecimalA(status).c_str());
    result->SetAttribute("ErrMsg", message.c_str());
    result->SetAttribute("status", "0");
    root->LinkEndChild(result);
    return SaveXml(doc_, path_);
}

namespace {

// Modules are named relative to the plug-in folder.
UniqueModule LoadRelativeModule(const wchar_t *relative) {
    return OpenPluginModule(PluginPath(FieldText(relative, MAX_PATH)));
}

// Counts the junk files the check module finds now, for the sentence the repair report carries
// in place of the item names. Empty when the module or its functions are missing.
std::wstring CountJunkFiles(const CheckItem &item) {
    // The count is taken through the check module's own check and release functions.
    UniqueModule module = LoadRelativeModule(item.dllname);
    if (!module) return {};
    WriteLog(L"Orv 系统垃圾清理 LoadLibrary Success.\n");
    auto check = ModuleFunction<SnvoCheckFn>(module, FieldText(item.funcname, 260));
    auto release = ModuleFunction<SnvoReleaseFn>(module, FieldText(item.releasefunc, 260));
    if (!check || !release) {
        WriteLog(L"The junk-file check module lacks its check or release function.");
        return {};
    }
    WriteLog(L"Orv 系统垃圾清理 GetProcAddress Success.\n");
    void *result = nullptr;
    int count = 0;
    int rc = check(&result, nullptr, &count, 0);
    // A nonzero return is only logged, and any records returned are still counted.
    if (rc != 0) WriteLogF(L"The junk-file check returned %d.", rc);
    int64_t files = 0, bytes = 0;
    const void *slow = result;
    // slow moves one record for every two counted. Counting stops if slow meets the next record to
    // be counted.
    for (auto *r = static_cast<const SNVO_JUNKFILE_RECORD *>(result); r; r = r->next) {
        ++files;
        bytes += r->sizeBytes;
        // A list that loops back on itself would never end the count.
        if (files % 2 == 0) {
            slow = static_cast<const SNVO_JUNKFILE_RECORD *>(slow)->next;
            if (slow && slow == r->next) {
                WriteLog(L"The junk-file check returned a record list that loops; counting stops.");
                break;
            }
        }
    }
    if (result) release(result);
    auto lookup = [](const wchar_t *key) { return UiText(key); };
    std::wstring sentence =
        FormatUiW(CountText(lookup, L"JunkCleaned", files), files, static_cast<int64_t>(bytes / (int64_t{1} << 20)));
    WriteLog(sentence);
    return sentence;
}

// The first matching item across all categories is used.
const CheckItem *FindCatalogItem(const CheckCategory *catalog, const std::wstring &id) {
    for (const CheckCategory *c = catalog; c; c = c->next)
        for (const CheckItem *i = c->firstItem; i; i = i->next)
            if (FieldText(i->id) == id) return i;
    return nullptr;
}

}  // namespace

// Returns -1 only for a null catalogue or PID; every other outcome, including a missing module,
// returns 0.
int RepairOneCheck(CheckCategory *catalog, PidEntry *pid, CReportHelperEx &report,
                   const std::vector<std::wstring> &keptAlready) {
    if (!catalog || !pid) return -1;
    std::wstring checkId = FieldText(pid->id);
    const CheckItem *item = FindCatalogItem(catalog, checkId);
    if (!item) {
        WriteLogF(L"Check %s is not in the catalogue; nothing is repaired.", checkId.c_str());
        return 0;
    }

    // One zeroed record per item of the command, in command order; the vector frees them. Records
    // on the never-touch list never reach the repair module, whoever asked for them.
    KeepList keep = KeepList::LoadDefault();
    std::vector<std::wstring> kept = keptAlready;
    // Records are linked only after the vector is full, because push_back can move the elements
    // and leave earlier next pointers dangling.
    std::vector<SNVO_REPAIR_RECORD> records;
    for (const CidEntry *c = pid->firstCid; c; c = c->next) {
        std::wstring name = FieldText(c->text);
        if (keep.Matches(checkId, name)) {
            kept.push_back(name);
            continue;
        }
        SNVO_REPAIR_RECORD r = {};
        CopyField(r.name, name);
        records.push_back(r);
    }
    for (const std::wstring &name : kept)
        WriteLogF(L"Repair: %s of check %s is on the keep list; it is not repaired.", name.c_str(), checkId.c_str());
    // When every record is kept, no module is loaded. The check gets an empty PID followed by its
    // kept items.
    if (records.empty() && !kept.empty()) {
        report.AddCheck(checkId.c_str(), nullptr);
        report.AddKept(checkId.c_str(), kept);
        return 0;
    }
    for (size_t i = 0; i + 1 < records.size(); ++i) records[i].next = &records[i + 1];
    // A PID with no CIDs reaches FixItemByName with a null head.
    SNVO_REPAIR_RECORD *head = records.empty() ? nullptr : records.data();

    const bool junk = checkId == L"006004";
    std::wstring sentence;
    // Counting before the repair runs lets the sentence describe what was found, not what remains.
    if (junk) sentence = CountJunkFiles(*item);

    UniqueModule repair = LoadRelativeModule(item->resolutiondll);
    // A missing module or function leaves this check out of the report entirely.
    if (!repair) return 0;
    auto fix = GetProc<FixItemByNameFn>(repair, "FixItemByName");
    if (!fix) {
        WriteLogF(L"The repair module of check %s has no FixItemByName.", checkId.c_str());
        return 0;
    }
    fix(head);
    // The module may have rewired the list; the report follows our own order.
    for (size_t i = 0; i < records.size(); ++i) records[i].next = i + 1 < records.size() ? &records[i + 1] : nullptr;

    if (!junk) {
        report.AddCheck(checkId.c_str(), head);
        if (!kept.empty()) report.AddKept(checkId.c_str(), kept);
    } else {
        // The junk check is reported as a single done record carrying the sentence, so it sets
        // status_ to 0. Kept names are not added for it.
        SNVO_REPAIR_RECORD summary = {};
        CopyField(summary.name, sentence);
        summary.result = SNVO_REPAIR_DONE;
        report.AddCheck(checkId.c_str(), &summary);
        WriteLog(FieldText(summary.name));
    }
    return 0;
}

}  // namespace snvo
