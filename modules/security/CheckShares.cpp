// 005003: folders and devices this computer shares on the network.
#include "Checks.h"

#include <lm.h>

namespace snvo::sec {

namespace {

constexpr DWORD kShareTypeMask = 0xFF;  // the share type; the bits above are flags

std::wstring TypeText(DWORD type) {
    std::wstring text;
    switch (type & kShareTypeMask) {
        case STYPE_DISKTREE:
            text = mod::UiText(L"ShareDisk");
            break;
        case STYPE_PRINTQ:
            text = mod::UiText(L"SharePrinter");
            break;
        case STYPE_DEVICE:
            text = mod::UiText(L"ShareDevice");
            break;
        default:
            text = mod::UiText(L"ShareOther");
            break;
    }
    if (type & STYPE_SPECIAL) text = mod::WithNote(text, mod::UiText(L"ShareSpecial"));
    return text;
}

struct NetBuffer {
    BYTE *p = nullptr;
    ~NetBuffer() {
        if (p) NetApiBufferFree(p);
    }
};

// One enumeration at one level into a fresh list; the server service's status.
NET_API_STATUS ListShares(DWORD level, mod::RecordList<SNVO_SHARE_RECORD> &list, int &checked) {
    DWORD resume = 0;
    NET_API_STATUS status;
    do {
        NetBuffer buf;
        DWORD read = 0, total = 0;
        status = NetShareEnum(nullptr, level, &buf.p, MAX_PREFERRED_LENGTH, &read, &total, &resume);
        if (status != NERR_Success && status != ERROR_MORE_DATA) return status;
        for (DWORD i = 0; i < read; ++i) {
            ++checked;
            DWORD type = level == 2 ? reinterpret_cast<SHARE_INFO_2 *>(buf.p)[i].shi2_type
                                    : reinterpret_cast<SHARE_INFO_1 *>(buf.p)[i].shi1_type;
            // The inter-process channel is no folder and cannot be switched off.
            if ((type & kShareTypeMask) == STYPE_IPC) continue;
            SNVO_SHARE_RECORD *r = list.Add();
            if (!r) return ERROR_NOT_ENOUGH_MEMORY;
            CopyField(r->type, TypeText(type));
            if (level == 2) {
                const SHARE_INFO_2 &s = reinterpret_cast<SHARE_INFO_2 *>(buf.p)[i];
                CopyField(r->name, s.shi2_netname);
                CopyField(r->path, s.shi2_path);
                CopyField(r->connected, FormatW(L"%lu", s.shi2_current_uses));
                CopyField(r->desc, s.shi2_remark);
            } else {
                const SHARE_INFO_1 &s = reinterpret_cast<SHARE_INFO_1 *>(buf.p)[i];
                CopyField(r->name, s.shi1_netname);
                CopyField(r->desc, s.shi1_remark);
            }
        }
    } while (status == ERROR_MORE_DATA);
    return status;
}

}  // namespace

int CheckShares(void **result, mod::Progress &progress, int *count) {
    progress.Report(mod::UiText(L"ProgressShares"));
    // Level 2 tells paths and connections but needs administrator rights; level 1 does not.
    NET_API_STATUS status = 0;
    for (DWORD level : {2u, 1u}) {
        mod::RecordList<SNVO_SHARE_RECORD> list;
        int checked = 0;
        status = ListShares(level, list, checked);
        if (status == NERR_Success) {
            *count = checked;
            *result = list.Release();
            return 0;
        }
        if (status != ERROR_ACCESS_DENIED) break;
    }
    // No answer from the server service: "nothing shared" would be a guess, so the check fails.
    mod::Log(L"cannot list the shared folders (error %lu)", static_cast<unsigned long>(status));
    progress.Report(mod::UiText(L"SharesUnreadable"));
    return 1;
}

}  // namespace snvo::sec
