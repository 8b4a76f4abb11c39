// SnvoNetwork: the state of the connection ("004001") and the configuration of each adapter
// ("004002"). Both only read the local configuration: nothing is sent over the network.
#include "ModKit.h"

using namespace snvo;
using namespace snvo::mod;

namespace {

std::wstring JoinList(const std::vector<std::wstring> &items) {
    std::wstring out;
    for (const auto &i : items) {
        if (i.empty()) continue;
        bool dup = false;
        // Each pass compares the part from p up to the next separator, or to the end, with the
        // item. It then moves p past the two-character separator.
        for (size_t p = 0; p < out.size();) {
            size_t e = out.find(L", ", p);
            if (out.substr(p, e == std::wstring::npos ? std::wstring::npos : e - p) == i) dup = true;
            if (e == std::wstring::npos) break;
            p = e + 2;
        }
        if (dup) continue;
        if (!out.empty()) out += L", ";
        out += i;
    }
    return out;
}

}  // namespace

// On success this always yields exactly one record: a state name and a description naming the
// adapters, gateways or DNS servers behind it.
SNVO_MODULE_EXPORT int __cdecl Check004001(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"004001", result, count, [&]() -> int {
        if (!result || !count) return -1;
        *result = nullptr;
        *count = 0;
        // The record is allocated before any listing, so an allocation failure returns -1 before
        // any work is done.
        auto *r = NewRecord<SNVO_LINE_RECORD>();
        if (!r) return -1;
        Progress p(progress);
        p.Report(mod::UiText(L"ProgressNetworkState"));
        std::vector<AdapterInfo> adapters;
        // A false result selects the unknown state below, whatever adapters holds.
        bool listed = ListAdapters(adapters);
        std::vector<std::wstring> dns;
        std::wstring host, domain;
        // DNS servers from the system parameters come first; adapter servers are used only if this
        // leaves dns empty.
        NetworkParams(dns, host, domain);

        int up = 0, withAddress = 0;
        std::vector<std::wstring> gateways, upNames;
        // Only non-loopback adapters that are up are counted. Their gateways are gathered with
        // repeats, and JoinList removes the repeats later.
        for (const auto &a : adapters) {
            if (a.loopback) continue;
            if (!a.up) continue;
            ++up;
            upNames.push_back(a.name.empty() ? a.description : a.name);
            if (!a.addresses.empty()) ++withAddress;
            gateways.insert(gateways.end(), a.gateways.begin(), a.gateways.end());
            // Because this runs only while dns is empty, dns takes the list of the first up
            // adapter whose list is non-empty.
            if (dns.empty()) dns = a.dnsServers;
        }

        std::wstring name, desc;
        // The cases are tried in order, so the first missing piece names the state. For example,
        // two adapters up, one with an address and no gateways, reads as local-only even if DNS is
        // missing too.
        if (!listed) {
            name = mod::UiText(L"NetStateUnknown");
            desc = mod::UiText(L"NetDescNoAdapterInfo");
        } else if (up == 0) {
            name = mod::UiText(L"NetStateDisconnected");
            desc = mod::UiText(L"NetDescNoAdapterUp");
        } else if (withAddress == 0) {
            name = mod::UiText(L"NetStateLimited");
            desc = mod::UiFormat(L"NetDescNoAddress", JoinList(upNames).c_str());
        } else if (gateways.empty()) {
            name = mod::UiText(L"NetStateLocalOnly");
            desc = mod::UiFormat(L"NetDescNoGateway", JoinList(upNames).c_str());
        } else if (dns.empty()) {
            name = mod::UiText(L"NetStateLimited");
            desc = mod::UiFormat(L"NetDescNoDns", JoinList(gateways).c_str());
        } else {
            name = mod::UiText(L"NetStateConnected");
            desc = mod::UiCount(L"NetDescConnected", up, up, JoinList(upNames).c_str(), JoinList(gateways).c_str(),
                                JoinList(dns).c_str());
        }
        CopyField(r->name, name);
        CopyField(r->desc, desc);
        *result = r;
        *count = 1;
        return 0;
    });
}

// Check004001 returns one record, which is released with free rather than FreeRecords.
SNVO_MODULE_EXPORT void __cdecl Release004001(void *result) { free(result); }

// Records come in this order: one per non-loopback adapter, then a DNS record, then a proxy
// record.
SNVO_MODULE_EXPORT int __cdecl Check004002(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"004002", result, count, [&]() -> int {
        if (!result || !count) return -1;
        *result = nullptr;
        *count = 0;
        Progress p(progress);
        p.Report(mod::UiText(L"ProgressNetworkConfig"));
        std::vector<AdapterInfo> adapters;
        RecordList<SNVO_NETCONFIG_RECORD> list;
        // On a failed listing, one placeholder record is added and the loop below runs over
        // whatever adapters holds.
        if (!ListAdapters(adapters)) {
            auto *r = list.Add();
            if (!r) return -1;
            CopyField(r->name, mod::UiText(L"NetAdapter"));
            CopyField(r->type, mod::UiText(L"NetTypeUnknown"));
            CopyField(r->value, mod::UiText(L"NetNoAdapterInfo"));
        }
        // Only non-loopback adapters add to checked, and it becomes the count. The placeholder,
        // DNS and proxy records are not counted: loopback plus two adapters, with DNS and proxy
        // records, give four records and a count of 2.
        int checked = 0;
        for (const auto &a : adapters) {
            if (a.loopback) continue;
            ++checked;
            auto *r = list.Add();
            if (!r) break;
            std::wstring name = a.name;
            // The description is added as a note only when it is present and differs from the
            // name.
            if (!a.description.empty() && a.description != a.name) name = mod::WithNote(name, a.description);
            CopyField(r->name, name);
            CopyField(r->type, mod::UiFormat(a.up ? L"NetAdapterUp" : L"NetAdapterDown", a.typeText.c_str()));
            std::wstring addresses = JoinList(a.addresses);
            CopyField(r->value, addresses.empty() ? mod::UiText(L"NetNoAddress") : addresses);
            std::wstring gateways = JoinList(a.gateways);
            CopyField(r->value2,
                      gateways.empty() ? mod::UiText(L"NetNoGateway") : mod::UiFormat(L"NetGateway", gateways.c_str()));
        }
        std::vector<std::wstring> dns;
        std::wstring host, domain;
        // The DNS record exists only when NetworkParams succeeds. If the system list is empty, the
        // servers of every adapter are merged, including loopback adapters and adapters that are
        // down.
        if (NetworkParams(dns, host, domain)) {
            if (dns.empty())
                for (const auto &a : adapters) dns.insert(dns.end(), a.dnsServers.begin(), a.dnsServers.end());
            if (auto *r = list.Add()) {
                CopyField(r->name, mod::UiText(L"NetDnsServers"));
                CopyField(r->type, L"DNS");
                std::wstring servers = JoinList(dns);
                CopyField(r->value, servers.empty() ? mod::UiText(L"TextNotSet") : servers);
                // The host name gets ".domain" only when domain is non-empty: host "pc1" and
                // domain "corp" give "pc1.corp".
                CopyField(r->value2,
                          mod::UiFormat(L"NetHostName", (domain.empty() ? host : host + L"." + domain).c_str()));
            }
        }
        // The proxy comes from the current user's Internet Settings, and its record is added only
        // when that key opens.
        if (auto key = OpenKey(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings")) {
            if (auto *r = list.Add()) {
                DWORD enabled = 0;
                ReadDword(key.get(), L"ProxyEnable", enabled);
                std::wstring server = Trim(ReadString(key.get(), L"ProxyServer"));
                std::wstring script = Trim(ReadString(key.get(), L"AutoConfigURL"));
                CopyField(r->name, mod::UiText(L"NetProxyServer"));
                CopyField(r->type, mod::UiText(L"NetProxy"));
                // The server is shown only when ProxyEnable is non-zero and ProxyServer is
                // non-empty after trimming. The auto-configuration script below is shown
                // regardless of ProxyEnable.
                CopyField(r->value, enabled && !server.empty() ? server : mod::UiText(L"NetNoProxy"));
                CopyField(r->value2, script.empty() ? mod::UiText(L"NetNoAutoConfig")
                                                    : mod::UiFormat(L"NetAutoConfig", script.c_str()));
            }
        }
        *count = checked;
        *result = list.Release();
        return 0;
    });
}

SNVO_MODULE_EXPORT void __cdecl Release004002(void *result) {
    FreeRecords(static_cast<SNVO_NETCONFIG_RECORD *>(result));
}
