// Remote command files: the mode and caller, the PID/CID selection in its two shapes, the root's
// own attributes and the module that serves a delegated command.
#include "engine/Catalog.h"
#include "xml/XmlDom.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Encoding.h"

#include <new>
#include <set>
#include <string>

namespace snvo {
namespace {

namespace xc = xercesc;

// Gives null for a null or empty path, for a file that fails to parse, or for one with no root
// element, so every caller can use Root() without checking it again.
std::unique_ptr<XmlDom> ParseCommand(const wchar_t *cmdFile) {
    if (!cmdFile || !*cmdFile) {
        WriteLog(L"Command file: no path given.");
        return nullptr;
    }
    auto dom = XmlDom::ParseFile(cmdFile);
    if (dom && !dom->Root()) {
        WriteLogF(L"Command file has no root element: %s", cmdFile);
        return nullptr;
    }
    return dom;
}

// Only the orv shape asks for text. It comes from DisplayName whenever that attribute exists, even
// if empty, and from Name otherwise.
CidEntry *NewCid(const xc::DOMElement *e, bool withText) {
    CidEntry *cid = new (std::nothrow) CidEntry{};
    if (!cid) return nullptr;
    CopyField(cid->id, AttributeText(e, L"id"));
    if (withText) {
        const wchar_t *from = HasAttribute(e, L"DisplayName") ? L"DisplayName" : L"Name";
        CopyField(cid->text, AttributeText(e, from));
    }
    return cid;
}

// Appends one PID with its CID children to the list whose tail is given.
void AppendPid(const xc::DOMElement *pidElement, bool withText, PidEntry **&tail) {
    // A PID that cannot be allocated is dropped silently. A CID that cannot be allocated is
    // skipped and the PID keeps its other CIDs. The tail moves by reference, so calls in a row
    // build one list.
    PidEntry *pid = new (std::nothrow) PidEntry{};
    if (!pid) return;
    CopyField(pid->id, AttributeText(pidElement, L"id"));
    CidEntry **cidTail = &pid->firstCid;
    for (auto *c = FirstChildElement(pidElement, L"CID"); c; c = NextSiblingElement(c, L"CID")) {
        CidEntry *cid = NewCid(c, withText);
        if (!cid) continue;
        *cidTail = cid;
        cidTail = &cid->next;
    }
    *tail = pid;
    tail = &pid->next;
}

}  // namespace
}  // namespace snvo

namespace snvo {

// Returns 0 after setting mode. Mode is 0 only for "check" in any case and 1 for any other value.
// A mode on the root leaves *caller unchanged.
int GetCmdMode(const wchar_t *cmdFile, int *mode, int *caller) {
    if (!mode || !caller) return -1;
    auto dom = ParseCommand(cmdFile);
    if (!dom) return -1;
    xercesc::DOMElement *root = dom->Root();
    // A mode on the root is a command without a caller.
    if (HasAttribute(root, L"value")) {
        *mode = EqualsNoCase(AttributeText(root, L"value"), L"check") ? 0 : 1;
        return 0;
    }
    xercesc::DOMElement *command = FirstChildElement(root, L"Command");
    if (!command) {
        WriteLogF(L"Command file names no mode: %s", cmdFile);
        return -1;
    }
    if (!HasAttribute(command, L"value") || !HasAttribute(command, L"caller")) {
        WriteLogF(L"Command file's Command lacks value or caller: %s", cmdFile);
        return -1;
    }
    *mode = EqualsNoCase(AttributeText(command, L"value"), L"check") ? 0 : 1;
    *caller = EqualsNoCase(AttributeText(command, L"caller"), L"orv") ? 1 : 0;
    return 0;
}

// There are two shapes. A root tagged exactly "orv" holds PIDs under each Command and keeps the
// CID text; any other root holds PIDs directly, with ids only. For example, <orv><Command><PID
// id="A"><CID id="x"/></PID></Command></orv> gives PID A with CID x. The caller frees the list
// with FreeCmdItemList.
PidEntry *GetCmdItemListFromFile(const wchar_t *cmdFile) {
    auto dom = ParseCommand(cmdFile);
    if (!dom) return nullptr;
    xercesc::DOMElement *root = dom->Root();
    PidEntry *first = nullptr;
    PidEntry **tail = &first;
    if (wcscmp(root->getTagName(), L"orv") == 0) {
        for (auto *cmd = FirstChildElement(root, L"Command"); cmd; cmd = NextSiblingElement(cmd, L"Command"))
            for (auto *p = FirstChildElement(cmd, L"PID"); p; p = NextSiblingElement(p, L"PID"))
                AppendPid(p, true, tail);
    } else {
        for (auto *p = FirstChildElement(root, L"PID"); p; p = NextSiblingElement(p, L"PID")) AppendPid(p, false, tail);
    }
    if (!first) WriteLogF(L"Command file selects nothing (no PID): %s", cmdFile);
    return first;
}

void FreeCmdItemList(PidEntry *first) {
    while (first) {
        PidEntry *next = first->next;
        for (CidEntry *c = first->firstCid; c;) {
            CidEntry *n = c->next;
            delete c;
            c = n;
        }
        delete first;
        first = next;
    }
}

// The result holds copies of catalogue items, so the catalogue and the PID list are both freed
// before returning. The caller owns the list and frees it with FreeCheckItemList. Items come in
// command-file order: PIDs first, then CIDs within each.
CheckItem *GetCheckItemListFromCmdFile(const wchar_t *cmdFile) {
    CheckCategory *catalog = LoadPluginCatalog();
    if (!catalog) return nullptr;
    PidEntry *pids = GetCmdItemListFromFile(cmdFile);
    if (!pids) {
        FreeCatalog(catalog);
        return nullptr;
    }
    CheckItem *first = nullptr;
    CheckItem **tail = &first;
    // An item named twice (or by its category and by itself) runs once: a command file that
    // repeats an item a thousand times must not cost a thousand module loads.
    std::set<std::wstring> taken;
    auto append = [&tail, &taken](const CheckItem &item) {
        // The key is the item id alone, so the same id in two categories runs only once, and the
        // first occurrence wins.
        if (!taken.insert(FieldText(item.id)).second) return;
        if (CheckItem *copy = CopyCheckItem(item)) {
            *tail = copy;
            tail = &copy->next;
        }
    };
    for (const PidEntry *pid = pids; pid; pid = pid->next) {
        for (const CheckCategory *cat = catalog; cat; cat = cat->next) {
            // If several categories share the PID's id, each of them contributes items.
            if (FieldText(cat->id) != FieldText(pid->id)) continue;
            if (!pid->firstCid) {
                // A bare category selects all of it; the default flags play no part here.
                for (const CheckItem *item = cat->firstItem; item; item = item->next) append(*item);
                continue;
            }
            // A CID that matches no item in its category selects nothing and is not logged.
            for (const CidEntry *cid = pid->firstCid; cid; cid = cid->next)
                for (const CheckItem *item = cat->firstItem; item; item = item->next)
                    if (FieldText(item->id) == FieldText(cid->id)) append(*item);
        }
    }
    FreeCmdItemList(pids);
    FreeCatalog(catalog);
    if (!first) WriteLogF(L"Command file matches no catalogue item: %s", cmdFile);
    return first;
}

int ReadCmdAttribute(const wchar_t *cmdFile, const wchar_t *name, wchar_t *buffer) {
    if (!name || !buffer) return -1;
    // The two callers' buffer sizes; any other name has no agreed size and is refused.
    size_t capacity = 0;
    // Names are compared case-sensitively, so "Version" is refused.
    if (wcscmp(name, L"version") == 0)
        capacity = 250;
    else if (wcscmp(name, L"name") == 0)
        capacity = MAX_PATH;
    else
        return -1;
    auto dom = ParseCommand(cmdFile);
    if (!dom) return -1;
    xercesc::DOMElement *root = dom->Root();
    if (!HasAttribute(root, name)) return -1;
    // A longer value is cut to fit the capacity, and the call still returns 0.
    CopyBounded(buffer, capacity, AttributeText(root, name).c_str());
    return 0;
}

int GetDllNameFromCmd(const wchar_t *cmdFile, wchar_t *dllName260) {
    if (!dllName260) return -1;
    wchar_t name[MAX_PATH] = {};
    if (ReadCmdAttribute(cmdFile, L"name", name) != 0) return -1;
    // The section is the name's text from its last underscore onward, underscore included. For
    // example, "scan_net" gives "_net", and that section's name key gives the module.
    const wchar_t *underscore = wcsrchr(name, L'_');
    if (!underscore) {
        WriteLogF(L"Command name \"%s\" names no module kind.", name);
        return -1;
    }
    std::wstring table = PluginPath(L"common\\config\\revezez.ini");
    // The buffer is cleared first, and the default is empty, so a missing section or key leaves an
    // empty string, which is treated as failure below.
    dllName260[0] = L'\0';
    GetPrivateProfileStringW(underscore, L"name", L"", dllName260, MAX_PATH, table.c_str());
    if (!dllName260[0]) {
        WriteLogF(L"No module for command kind \"%s\" in %s", underscore, table.c_str());
        return -1;
    }
    return 0;
}

}  // namespace snvo
