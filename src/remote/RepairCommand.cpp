/*
 * Turns a repair command into repair runs against a saved check report. The command is parsed into
 * targets, and each target's check is found in the report XML. The wanted items become a PidEntry
 * with one CidEntry per item to repair, while kept items are set aside by name. Each entry goes to
 * RepairOneCheck, which writes into a single CReportHelperEx. The order is fixed: parse, load the
 * report, load the catalogue, create the report root, repair each target, then write the result.
 */
#include "remote/RepairCommand.h"

#include "engine/Catalog.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Encoding.h"
#include "xml/XmlFile.h"
#include "report/KeepList.h"
#include "report/RepairReport.h"
#include "report/ReportCompare.h"

#include <tinyxml.h>

#include <cstring>
#include <cwctype>
#include <memory>
#include <new>

namespace snvo {

namespace {

// The element of each category in the check report.
const wchar_t *CategoryElement(const std::wstring &checkId) {
    // Only the first three digits choose the element, so "005004" looks under "Security". An
    // unknown prefix gives nullptr, and FindCheckElement then finds nothing.
    static const struct {
        const wchar_t *prefix;
        const wchar_t *element;
    } kCategories[] = {{L"001", L"Conventional"}, {L"002", L"Hardware"}, {L"003", L"Software"},
                       {L"004", L"Network"},      {L"005", L"Security"}, {L"006", L"Performance"}};
    for (const auto &c : kCategories)
        if (checkId.compare(0, 3, c.prefix) == 0) return c.element;
    return nullptr;
}

// Every category element of that name under the "Report" root is searched, and so is every child
// element of any tag. The first child whose id attribute equals the id wins. Both names are
// converted to ANSI because the XML attributes are narrow strings.
const TiXmlElement *FindCheckElement(const TiXmlDocument &doc, const std::wstring &checkId) {
    const TiXmlElement *root = doc.FirstChildElement("Report");
    const wchar_t *category = CategoryElement(checkId);
    if (!root || !category) return nullptr;
    std::string categoryName = WideToAnsi(category);
    std::string id = WideToAnsi(checkId);
    for (const TiXmlElement *cat = root->FirstChildElement(categoryName.c_str()); cat;
         cat = cat->NextSiblingElement(categoryName.c_str())) {
        for (const TiXmlElement *check = cat->FirstChildElement(); check; check = check->NextSiblingElement()) {
            const char *checkIdAttr = check->Attribute("id");
            if (checkIdAttr && id == checkIdAttr) return check;
        }
    }
    return nullptr;
}

// The entry is linked at the tail, so the CIDs keep report order. If allocation fails, the item is
// dropped without a log line.
void AppendCid(PidEntry *pid, const std::wstring &id, const std::wstring &text) {
    auto *cid = new (std::nothrow) CidEntry{};
    if (!cid) return;
    CopyField(cid->id, id);
    CopyField(cid->text, text);
    CidEntry **tail = &pid->firstCid;
    while (*tail) tail = &(*tail)->next;
    *tail = cid;
}

// These let unique_ptr free the PID list and the catalogue on every break, continue and return in
// ExecuteRepairCommand.
struct PidListDeleter {
    void operator()(PidEntry *p) const { FreeCmdItemList(p); }
};
struct CatalogDeleter {
    void operator()(CheckCategory *c) const { FreeCatalog(c); }
};

}  // namespace

// Trace of "005004-1-2/006003/": the first part "005004-1-2" gives checkId "005004" and items "1"
// and "2". The second part "006003" has no dash, so it gives no items. Text without a final "/"
// fails, and so does an empty item such as "005004--1/". On failure, targets may still hold the
// parts parsed before the bad one.
bool ParseRepairCommand(const std::wstring &command, std::vector<RepairTarget> &targets) {
    targets.clear();
    // Digits are ASCII digits only: the text may come from a page, and other scripts' digits
    // would pass a wider test and then name nothing.
    auto digits = [](const std::wstring &s, size_t minLength, size_t maxLength) {
        if (s.size() < minLength || s.size() > maxLength) return false;
        for (wchar_t c : s)
            if (c < L'0' || c > L'9') return false;
        return true;
    };
    size_t pos = 0;
    while (pos < command.size()) {
        size_t slash = command.find(L'/', pos);
        if (slash == std::wstring::npos) return false;
        std::wstring part = command.substr(pos, slash - pos);
        pos = slash + 1;
        RepairTarget t;
        size_t dash = part.find(L'-');
        // When there is no dash, dash is npos and the whole part becomes the check id.
        t.checkId = part.substr(0, dash);
        if (!digits(t.checkId, 6, 6)) return false;
        while (dash != std::wstring::npos) {
            size_t next = part.find(L'-', dash + 1);
            std::wstring item =
                part.substr(dash + 1, next == std::wstring::npos ? std::wstring::npos : next - dash - 1);
            if (!digits(item, 1, 9)) return false;
            t.itemIds.push_back(item);
            dash = next;
        }
        targets.push_back(std::move(t));
    }
    // An empty command parses no parts and is refused here.
    return !targets.empty();
}

// The id must match in full. Unlisted ids give an empty string rather than null, which is why
// callers test *keyAttr.
const char *RepairKeyAttribute(const std::wstring &checkId) {
    static const struct {
        const wchar_t *id;
        const char *attribute;
    } kKeys[] = {{L"005004", "path"}, {L"005005", "data"},      {L"005006", "regpath"},
                 {L"005007", "type"}, {L"006003", "innerhide"}, {L"006004", "data"},
                 {L"006005", "name"}, {L"006006", "innerhide"}, {L"006007", "innerhide"}};
    for (const auto &k : kKeys)
        if (checkId == k.id) return k.attribute;
    return "";
}

// This reads ReportFile under [LastCheck]. The result is empty when the file or key is missing,
// and is cut to MAX_PATH-1 characters.
std::wstring LastCheckReportPath() {
    wchar_t buffer[MAX_PATH] = {};
    GetPrivateProfileStringW(L"LastCheck", L"ReportFile", L"", buffer, MAX_PATH,
                             PluginPath(L"common\\Reports\\lastcheck.ini").c_str());
    return buffer;
}

// A failed CreateRoot, which happens when xmlPath is empty, also returns -1. The count includes
// every check handed to RepairOneCheck, whatever the repair's outcome.
int ExecuteRepairCommand(const std::wstring &command, const std::wstring &reportPath, const std::wstring &xmlPath,
                         const std::function<bool()> &shouldStop, const ProgressText &progress) {
    std::vector<RepairTarget> targets;
    if (!ParseRepairCommand(command, targets)) {
        WriteLogF(L"Repair command rejected: %s", command.c_str());
        return -1;
    }
    TiXmlDocument doc;
    if (!LoadXml(doc, reportPath)) {
        WriteLogF(L"Repair: the check report cannot be read (%s).", reportPath.c_str());
        return -1;
    }
    std::unique_ptr<CheckCategory, CatalogDeleter> catalog(LoadPluginCatalog());
    if (!catalog) {
        WriteLog(L"Repair: the check catalogue cannot be read.");
        return -1;
    }
    CReportHelperEx report(xmlPath.c_str());
    if (!report.CreateRoot()) return -1;
    KeepList keep = KeepList::LoadDefault();
    int repaired = 0;
    for (const RepairTarget &t : targets) {
        // Stop is asked before each target, so a stop request lets the current check finish.
        if (shouldStop && shouldStop()) {
            WriteLog(L"Repair stopped on request.");
            break;
        }
        const TiXmlElement *check = FindCheckElement(doc, t.checkId);
        if (!check) {
            WriteLogF(L"Repair: check %s is not in the report; skipped.", t.checkId.c_str());
            continue;
        }
        if (progress) progress(AnsiToWide(check->Attribute("name") ? check->Attribute("name") : ""));
        std::unique_ptr<PidEntry, PidListDeleter> pid(new (std::nothrow) PidEntry{});
        // A failed allocation ends the loop, but the result is still written below.
        if (!pid) break;
        CopyField(pid->id, t.checkId);
        const char *keyAttr = RepairKeyAttribute(t.checkId);
        std::vector<std::string> nameAttrs = RecordNameAttributes(t.checkId);
        std::vector<std::wstring> kept;
        for (const TiXmlElement *item = check->FirstChildElement("Item"); item;
             item = item->NextSiblingElement("Item")) {
            const char *itemId = item->Attribute("id");
            if (!itemId) continue;
            std::wstring id = AnsiToWide(itemId);
            // Item ids are compared as strings, so "01" in the command does not select item "1".
            bool wanted = t.itemIds.empty();
            for (const std::wstring &w : t.itemIds) wanted = wanted || w == id;
            if (!wanted) continue;
            // A missing key attribute gives an empty keyText rather than skipping the item.
            const char *key = *keyAttr ? item->Attribute(keyAttr) : nullptr;
            std::wstring keyText = AnsiToWide(key ? key : "");
            // Kept when the report says so, or when the list names the record by a name or path
            // other than the one its repair module takes.
            bool isKept = KeepList::CanKeep(t.checkId) && item->Attribute("kept") &&
                          std::strcmp(item->Attribute("kept"), "1") == 0;
            for (const std::string &n : nameAttrs) {
                const char *v = item->Attribute(n.c_str());
                isKept = isKept || (v && keep.Matches(t.checkId, AnsiToWide(v)));
            }
            if (isKept) {
                // When the key is empty, the kept record is shown by its name attribute instead.
                kept.push_back(keyText.empty() && item->Attribute("name") ? AnsiToWide(item->Attribute("name"))
                                                                          : keyText);
                continue;
            }
            AppendCid(pid.get(), id, keyText);
        }
        // The junk-file repair cleans whatever its check finds now; one unnamed record asks for that.
        if (!pid->firstCid && t.checkId == L"006004") AppendCid(pid.get(), L"0", L"");
        // Kept names go along so that the repair report lists them. The return value is not
        // checked.
        RepairOneCheck(catalog.get(), pid.get(), report, kept);
        ++repaired;
    }
    // The result is written even after a stop, or when no target was found in the report.
    report.WriteResult();
    return repaired;
}

}  // namespace snvo
