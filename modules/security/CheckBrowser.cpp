// 005007: browser settings that hijackers change, compared with IEMLib.xml.
#include "Checks.h"

namespace snvo::sec {

int CheckBrowserSettings(void **result, mod::Progress &progress, int *count) {
    mod::RecordList<SNVO_IEFIX_RECORD> list;
    progress.Report(L"正在检查浏览器设置...");
    BrowserKnowledge knowledge;
    int rc = ReadBrowserKnowledge(knowledge) ? 0 : 1;
    const std::wstring needRepair = mod::UiText(L"NeedRepair");
    int checked = 0;
    int index = 0;
    for (const auto &s : BrowserSettings()) {
        ++index;
        ++checked;
        SettingState st = EvaluateSetting(s, knowledge);
        SNVO_IEFIX_RECORD *r = list.Add();
        if (!r) return 1;
        std::wstring status;
        if (s.kind == SettingKind::Hosts)
            status = !st.present      ? L"文件不存在"
                     : st.needsRepair ? FormatW(L"%d 条劫持记录", st.badHostsLines)
                                      : L"正常";
        else if (s.kind == SettingKind::Proxy)
            status = !st.present ? L"未启用" : st.needsRepair ? L"可疑代理" : L"已启用";
        else
            status = !st.present ? L"未设置" : st.needsRepair ? L"已被篡改" : L"正常";
        CopyField(r->type, s.title);
        CopyField(r->status, status);
        CopyField(r->proposal, st.needsRepair ? needRepair : std::wstring(L"无需修复"));
        r->innertype = index;
    }
    *count = checked;
    *result = list.Release();
    return rc;
}

}  // namespace snvo::sec
