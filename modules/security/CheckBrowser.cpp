// 005007: browser settings that hijackers change, compared with IEMLib.xml.
#include "Checks.h"

namespace snvo::sec {

int CheckBrowserSettings(void **result, mod::Progress &progress, int *count) {
    mod::RecordList<SNVO_IEFIX_RECORD> list;
    progress.Report(mod::UiText(L"ProgressBrowser"));
    BrowserKnowledge knowledge;
    int rc = ReadBrowserKnowledge(knowledge) ? 0 : 1;
    const std::wstring needRepair = mod::UiText(L"NeedRepair");
    int checked = 0;
    int index = 0;
    // Settings are numbered from 1 in the order BrowserSettings() returns them, and that number
    // goes into innertype. Reordering that list changes the numbers a consumer receives.
    for (const auto &s : BrowserSettings()) {
        ++index;
        ++checked;
        SettingState st = EvaluateSetting(s, knowledge);
        SNVO_IEFIX_RECORD *r = list.Add();
        if (!r) return 1;
        std::wstring status;
        // The status wording depends on the kind. The hosts file is missing, hijacked (with its
        // count of bad lines) or fine. The proxy is off, suspicious or on. Any other setting is
        // not set, tampered or fine.
        if (s.kind == SettingKind::Hosts)
            status = !st.present      ? mod::UiText(L"IeHostsMissing")
                     : st.needsRepair ? mod::UiCount(L"IeHostsHijacked", st.badHostsLines, st.badHostsLines)
                                      : mod::UiText(L"IeSettingOk");
        else if (s.kind == SettingKind::Proxy)
            status = mod::UiText(!st.present ? L"IeProxyOff" : st.needsRepair ? L"IeProxySuspicious" : L"IeProxyOn");
        else
            status = mod::UiText(!st.present ? L"TextNotSet" : st.needsRepair ? L"IeTampered" : L"IeSettingOk");
        CopyField(r->type, SettingTitle(s));
        CopyField(r->status, status);
        // The repair proposal follows needsRepair alone, whatever the status text says.
        CopyField(r->proposal, st.needsRepair ? needRepair : mod::UiText(L"IeNoRepair"));
        r->innertype = index;
    }
    *count = checked;
    *result = list.Release();
    return rc;
}

}  // namespace snvo::sec
