// 005002: updates the system's update agent knows of and that are not installed, filtered by
// WUAFilter.xml.
#include "Checks.h"

#include <oleauto.h>
#include <wuapi.h>

namespace snvo::sec {

namespace {

struct Patch {
    std::wstring kb;  // "KB123456"
    std::wstring title;
    std::wstring severity;  // "Critical", "Important", "Moderate", "Low" or "" (unrated)
    int64_t size = 0;
    std::wstring date;  // "YYYY-MM-DD"
};

struct PatchFilter {
    std::vector<std::wstring> kbs;     // excluded article numbers, "KB" prefix
    std::vector<std::wstring> titles;  // excluded title patterns
    std::vector<std::wstring> keep;    // kept severities; "Unrated" for none; empty keeps all
};

// Trims the text, adds "KB" when missing and upper-cases the prefix: "123" and "kb123" both become
// "KB123". Empty text stays empty.
std::wstring NormalKb(std::wstring kb) {
    kb = mod::Trim(kb);
    if (kb.empty()) return kb;
    if (!mod::StartsWithNoCase(kb, L"KB")) kb = L"KB" + kb;
    // Indexing is in range, because the text either began with KB or was just prefixed with it.
    kb[0] = L'K';
    kb[1] = L'B';
    return kb;
}

bool ReadFilter(PatchFilter &filter) {
    std::vector<mod::XmlElement> elements;
    if (!mod::ReadKnowledgeXml(KnowledgePath(L"WUAFilter.xml"), elements)) return false;
    // The first element is taken as the root and must carry VersionNum. Otherwise the filter is
    // left untouched and false is returned.
    if (elements.empty() || !elements[0].Find(L"VersionNum")) {
        mod::Log(L"WUAFilter.xml has no VersionNum on its root; updates are not filtered");
        return false;
    }
    // The remaining elements add to the filter. Exclude contributes a kb and/or title pattern, and
    // several Severity elements add their ';'-separated keep lists together. Elements with other
    // names are ignored.
    for (size_t i = 1; i < elements.size(); ++i) {
        const auto &e = elements[i];
        if (EqualsNoCase(e.name, L"Exclude")) {
            if (!e.Attr(L"kb").empty()) filter.kbs.push_back(NormalKb(e.Attr(L"kb")));
            if (!e.Attr(L"title").empty()) filter.titles.push_back(e.Attr(L"title"));
        } else if (EqualsNoCase(e.name, L"Severity")) {
            for (const auto &s : SplitList(e.Attr(L"keep"), L';')) filter.keep.push_back(s);
        }
    }
    return true;
}

// Excluded KBs and title patterns are dropped first; only then does the severity keep list apply.
bool Wanted(const Patch &p, const PatchFilter &f) {
    for (const auto &kb : f.kbs)
        if (EqualsNoCase(kb, p.kb)) return false;
    if (MatchesAny(f.titles, p.title)) return false;
    if (f.keep.empty()) return true;
    // An unrated update is matched as "Unrated". With keep "Critical;Important", an unrated or Low
    // update is dropped; with no keep list, severity filters nothing.
    std::wstring severity = p.severity.empty() ? L"Unrated" : p.severity;
    for (const auto &k : f.keep)
        if (EqualsNoCase(k, severity)) return true;
    return false;
}

// Any severity other than the four named ones, an empty one included, shows as unrated.
std::wstring SeverityText(const std::wstring &s) {
    if (EqualsNoCase(s, L"Critical")) return mod::UiText(L"PatchCritical");
    if (EqualsNoCase(s, L"Important")) return mod::UiText(L"PatchImportant");
    if (EqualsNoCase(s, L"Moderate")) return mod::UiText(L"PatchModerate");
    if (EqualsNoCase(s, L"Low")) return mod::UiText(L"PatchLow");
    return mod::UiText(L"PatchUnrated");
}

// A stand-in for the agent's answer: "KB|title|severity|size in bytes|date" a line.
bool ReadPatchList(const std::wstring &path, std::vector<Patch> &patches) {
    std::vector<std::wstring> lines;
    if (!mod::ReadKnowledgeLines(path, lines)) return false;
    for (const auto &line : lines) {
        std::vector<std::wstring> parts;
        size_t start = 0;
        for (;;) {
            // Splits on every '|' and trims each field. "KB1|Title|Low|2048|d" gives five fields;
            // a trailing '|' adds an empty sixth, and that line is skipped.
            size_t bar = line.find(L'|', start);
            parts.push_back(
                mod::Trim(line.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start)));
            if (bar == std::wstring::npos) break;
            start = bar + 1;
        }
        // Only lines with exactly five fields and a non-empty title are kept.
        if (parts.size() != 5 || parts[1].empty()) {
            mod::Log(L"%s: malformed update line skipped: %s", path.c_str(), line.c_str());
            continue;
        }
        Patch p;
        p.kb = NormalKb(parts[0]);
        p.title = parts[1];
        p.severity = parts[2];
        // _wtoi64 yields 0 for a non-numeric size.
        p.size = _wtoi64(parts[3].c_str());
        p.date = parts[4];
        patches.push_back(p);
    }
    return true;
}

// Takes ownership of the BSTR and frees it. Callers reset b to nullptr before each getter, so a
// failed call never frees an earlier string twice.
std::wstring TakeBstr(BSTR b) {
    std::wstring s = b ? std::wstring(b, SysStringLen(b)) : std::wstring();
    SysFreeString(b);
    return s;
}

// False when the agent is missing or cannot search (it is absent on some systems).
bool AskUpdateAgent(std::vector<Patch> &patches, mod::Progress &progress) {
    static const GUID kClsidUpdateSession = {
        0x4cb43d7f, 0x7eee, 0x4906, {0x86, 0x98, 0x60, 0xda, 0x1c, 0x38, 0xf2, 0xfe}};
    ComScope com;
    if (!com.Usable()) return false;
    ComPtr<IUpdateSession> session;
    HRESULT hr = CoCreateInstance(kClsidUpdateSession, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IUpdateSession),
                                  reinterpret_cast<void **>(&session));
    if (FAILED(hr)) {
        mod::Log(L"the update agent is not available (0x%08lx)", static_cast<unsigned long>(hr));
        return false;
    }
    ComPtr<IUpdateSearcher> searcher;
    if (FAILED(hr = session->CreateUpdateSearcher(&searcher))) {
        mod::Log(L"the update agent gives no searcher (0x%08lx)", static_cast<unsigned long>(hr));
        return false;
    }
    // Offline by default: what the agent learnt at its last online scan; an online search can take
    // minutes and the whole check must stay short.
    searcher->put_Online(ScanSetting(L"PatchOnline", 0) ? VARIANT_TRUE : VARIANT_FALSE);
    progress.Report(mod::UiText(L"ProgressPatches"));
    ComPtr<ISearchResult> found;
    // Asks only for software updates that are neither installed nor hidden.
    BSTR criteria = SysAllocString(L"IsInstalled=0 and IsHidden=0 and Type='Software'");
    hr = searcher->Search(criteria, &found);
    SysFreeString(criteria);
    if (FAILED(hr) || !found) {
        mod::Log(L"the update agent cannot search (0x%08lx)", static_cast<unsigned long>(hr));
        return false;
    }
    ComPtr<IUpdateCollection> updates;
    LONG n = 0;
    // Fails when the result has no collection or no count.
    if (FAILED(found->get_Updates(&updates)) || !updates || FAILED(updates->get_Count(&n))) return false;
    for (LONG i = 0; i < n; ++i) {
        ComPtr<IUpdate> u;
        // Items that cannot be fetched are skipped; items with missing properties are still
        // listed, with those fields empty.
        if (FAILED(updates->get_Item(i, &u)) || !u) continue;
        Patch p;
        BSTR b = nullptr;
        if (SUCCEEDED(u->get_Title(&b))) p.title = TakeBstr(b);
        b = nullptr;
        if (SUCCEEDED(u->get_MsrcSeverity(&b))) p.severity = TakeBstr(b);
        ComPtr<IStringCollection> kbs;
        LONG kbCount = 0;
        if (SUCCEEDED(u->get_KBArticleIDs(&kbs)) && kbs && SUCCEEDED(kbs->get_Count(&kbCount)) && kbCount > 0) {
            b = nullptr;
            // Only the first KB article ID is kept, normalized.
            if (SUCCEEDED(kbs->get_Item(0, &b))) p.kb = NormalKb(TakeBstr(b));
        }
        DECIMAL size = {};
        if (SUCCEEDED(u->get_MaxDownloadSize(&size))) {
            LONGLONG bytes = 0;
            // The download size arrives as a DECIMAL; it stays 0 when it cannot be turned into a
            // 64-bit integer.
            if (SUCCEEDED(VarI8FromDec(&size, &bytes))) p.size = bytes;
        }
        DATE when = 0;
        SYSTEMTIME t = {};
        // The OLE date becomes YYYY-MM-DD; it stays empty when either call fails.
        if (SUCCEEDED(u->get_LastDeploymentChangeTime(&when)) && VariantTimeToSystemTime(when, &t))
            p.date = FormatW(L"%04d-%02d-%02d", t.wYear, t.wMonth, t.wDay);
        patches.push_back(p);
    }
    return true;
}

}  // namespace

int CheckPatches(void **result, mod::Progress &progress, int *count) {
    mod::RecordList<SNVO_PATCH_RECORD> list;
    std::vector<Patch> patches;
    // A non-empty Scan/PatchList setting makes the check read that file instead of the agent,
    // sandboxed or not.
    std::wstring stand = mod::Trim(mod::ConfigText(L"Scan", L"PatchList"));
    bool asked;
    if (!stand.empty())
        asked = ReadPatchList(stand, patches);
    else if (Sandboxed())
        asked = false;  // a prepared machine has no agent of its own
    else
        asked = AskUpdateAgent(patches, progress);
    if (!asked) {
        // Without the agent nothing can be said about missing updates; an empty list would read
        // as "fully patched", so the check reports failure instead.
        progress.Report(mod::UiText(L"PatchAgentMissing"));
        *count = 0;
        *result = nullptr;
        return 1;
    }
    PatchFilter filter;
    // An unreadable filter makes the result 1. The PatchFilter then has no exclusions and no keep
    // list, so the updates are listed unfiltered.
    int rc = ReadFilter(filter) ? 0 : 1;
    for (const auto &p : patches) {
        // The count set below covers every update found, including those the filter drops.
        if (!Wanted(p, filter)) continue;
        SNVO_PATCH_RECORD *r = list.Add();
        if (!r) return 1;
        CopyField(r->name, p.title);
        CopyField(r->no, p.kb);
        CopyField(r->time, p.date);
        CopyField(r->level, SeverityText(p.severity));
        r->sizeBytes = p.size;
    }
    *count = static_cast<int>(patches.size());
    *result = list.Release();
    return rc;
}

}  // namespace snvo::sec
