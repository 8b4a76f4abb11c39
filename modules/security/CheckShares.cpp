// 005003: folders and devices this computer shares on the network.
#include "Checks.h"

#include <lm.h>

#include <cwchar>
#include <string>
#include <vector>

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

// A stand-in for the server service under [Scan] ShareList, so that every road of the check can
// be taken on a prepared machine: "level|status|name|type|path|uses|remark" a line, the lines of a
// level its answer (a status alone for a refusal). A level without lines is a missing service.
// It hands out one share per call, as the service does when its buffer is full.
class StandInShares {
public:
    bool Read(const std::wstring &path) {
        std::vector<std::wstring> lines;
        if (!mod::ReadKnowledgeLines(path, lines)) return false;
        for (const auto &line : lines) {
            std::vector<std::wstring> f;
            for (size_t start = 0;;) {
                size_t bar = line.find(L'|', start);
                f.push_back(line.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
                if (bar == std::wstring::npos) break;
                start = bar + 1;
            }
            if (f.size() != 2 && f.size() != 7) {
                mod::Log(L"%s: malformed share line skipped: %s", path.c_str(), line.c_str());
                continue;
            }
            f.resize(7);
            shares_.push_back({wcstoul(f[0].c_str(), nullptr, 10), wcstoul(f[1].c_str(), nullptr, 10), f[2],
                               wcstoul(f[3].c_str(), nullptr, 10), f[4], wcstoul(f[5].c_str(), nullptr, 10), f[6]});
        }
        return true;
    }

    NET_API_STATUS Enum(DWORD level, BYTE **buf, DWORD *read, DWORD *total, DWORD *resume) const {
        std::vector<const Share *> answer;
        for (const auto &s : shares_)
            if (s.level == level) answer.push_back(&s);
        *read = 0;
        *total = 0;
        if (answer.empty()) return NERR_ServerNotStarted;
        if (answer[0]->status != NERR_Success) return answer[0]->status;
        std::vector<const Share *> listed;
        for (const Share *s : answer)
            if (!s->name.empty()) listed.push_back(s);
        *total = static_cast<DWORD>(listed.size());
        if (*resume >= listed.size()) return NERR_Success;
        const Share &s = *listed[(*resume)++];
        const size_t chars = s.name.size() + s.path.size() + s.remark.size() + 3;
        if (NetApiBufferAllocate(static_cast<DWORD>(sizeof(SHARE_INFO_2) + chars * sizeof(wchar_t)),
                                 reinterpret_cast<void **>(buf)) != NERR_Success)
            return ERROR_NOT_ENOUGH_MEMORY;
        auto *info = reinterpret_cast<SHARE_INFO_2 *>(*buf);
        *info = SHARE_INFO_2{};
        auto *text = reinterpret_cast<wchar_t *>(info + 1);
        auto put = [&](const std::wstring &value) {
            wchar_t *at = text;
            wmemcpy(text, value.c_str(), value.size() + 1);
            text += value.size() + 1;
            return at;
        };
        info->shi2_netname = put(s.name);
        info->shi2_type = s.type;
        info->shi2_remark = put(s.remark);
        // Level 1 is the head of level 2: the same record serves both.
        info->shi2_path = put(s.path);
        info->shi2_current_uses = s.uses;
        *read = 1;
        return *resume < listed.size() ? ERROR_MORE_DATA : NERR_Success;
    }

private:
    struct Share {
        DWORD level;
        NET_API_STATUS status;
        std::wstring name;
        DWORD type;
        std::wstring path;
        DWORD uses;
        std::wstring remark;
    };
    std::vector<Share> shares_;
};

// One enumeration at one level into a fresh list; the server service's status.
NET_API_STATUS ListShares(const StandInShares *standIn, DWORD level, mod::RecordList<SNVO_SHARE_RECORD> &list,
                          int &checked) {
    DWORD resume = 0;
    NET_API_STATUS status;
    do {
        NetBuffer buf;
        DWORD read = 0, total = 0;
        status = standIn ? standIn->Enum(level, &buf.p, &read, &total, &resume)
                         : NetShareEnum(nullptr, level, &buf.p, MAX_PREFERRED_LENGTH, &read, &total, &resume);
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
    StandInShares standIn;
    std::wstring standInPath = mod::Trim(mod::ConfigText(L"Scan", L"ShareList"));
    if (!standInPath.empty() && !standIn.Read(standInPath)) {
        progress.Report(mod::UiText(L"SharesUnreadable"));
        return 1;
    }
    // Level 2 tells paths and connections but needs administrator rights; level 1 does not.
    NET_API_STATUS status = 0;
    for (DWORD level : {2u, 1u}) {
        mod::RecordList<SNVO_SHARE_RECORD> list;
        int checked = 0;
        status = ListShares(standInPath.empty() ? nullptr : &standIn, level, list, checked);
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
