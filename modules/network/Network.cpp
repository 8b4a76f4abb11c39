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

SNVO_MODULE_EXPORT int __cdecl Check004001(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"004001", result, count, [&]() -> int {
        if (!result || !count) return -1;
        *result = nullptr;
        *count = 0;
        auto *r = NewRecord<SNVO_LINE_RECORD>();
        if (!r) return -1;
        Progress p(progress);
        p.Report(mod::UiText(L"ProgressNetworkState"));
        std::vector<AdapterInfo> adapters;
        bool listed = ListAdapters(adapters);
        std::vector<std::wstring> dns;
        std::wstring host, domain;
        NetworkParams(dns, host, domain);

        int up = 0, withAddress = 0;
        std::vector<std::wstring> gateways, upNames;
        for (const auto &a : adapters) {
            if (a.loopback) continue;
            if (!a.up) continue;
            ++up;
            upNames.push_back(a.name.empty() ? a.description : a.name);
            if (!a.addresses.empty()) ++withAddress;
            gateways.insert(gateways.end(), a.gateways.begin(), a.gateways.end());
            if (dns.empty()) dns = a.dnsServers;
        }

        std::wstring name, desc;
        if (!listed) {
            name = mod::UiText(L"NetStateUnknown");
            desc = L"系统未提供网络适配器信息，无法判断网络连接状态。";
        } else if (up == 0) {
            name = mod::UiText(L"NetStateDisconnected");
            desc = L"没有处于工作状态的网络适配器，请检查网线或无线网络连接。";
        } else if (withAddress == 0) {
            name = mod::UiText(L"NetStateLimited");
            desc = FormatW(L"网络适配器（%s）已连接，但没有获得 IP 地址，请检查 DHCP 或手动设置的地址。",
                           JoinList(upNames).c_str());
        } else if (gateways.empty()) {
            name = mod::UiText(L"NetStateLocalOnly");
            desc = FormatW(L"网络适配器（%s）已连接，但没有默认网关，只能访问本地网络。", JoinList(upNames).c_str());
        } else if (dns.empty()) {
            name = mod::UiText(L"NetStateLimited");
            desc = FormatW(L"已连接，默认网关 %s，但没有 DNS 服务器，无法解析网址。", JoinList(gateways).c_str());
        } else {
            name = mod::UiText(L"NetStateConnected");
            desc = FormatW(L"%d 个网络适配器工作正常（%s），默认网关 %s，DNS 服务器 %s。", up,
                           JoinList(upNames).c_str(), JoinList(gateways).c_str(), JoinList(dns).c_str());
        }
        CopyField(r->name, name);
        CopyField(r->desc, desc);
        *result = r;
        *count = 1;
        return 0;
    });
}

SNVO_MODULE_EXPORT void __cdecl Release004001(void *result) { free(result); }

SNVO_MODULE_EXPORT int __cdecl Check004002(void **result, SnvoProgressFn progress, int *count, int param) {
    return CheckExport(L"004002", result, count, [&]() -> int {
        if (!result || !count) return -1;
        *result = nullptr;
        *count = 0;
        Progress p(progress);
        p.Report(mod::UiText(L"ProgressNetworkConfig"));
        std::vector<AdapterInfo> adapters;
        RecordList<SNVO_NETCONFIG_RECORD> list;
        if (!ListAdapters(adapters)) {
            auto *r = list.Add();
            if (!r) return -1;
            CopyField(r->name, L"网络适配器");
            CopyField(r->type, L"未知");
            CopyField(r->value, L"系统未提供网络适配器信息");
        }
        int checked = 0;
        for (const auto &a : adapters) {
            if (a.loopback) continue;
            ++checked;
            auto *r = list.Add();
            if (!r) break;
            std::wstring name = a.name;
            if (!a.description.empty() && a.description != a.name) name += L"（" + a.description + L"）";
            CopyField(r->name, name);
            CopyField(r->type, a.typeText + (a.up ? L"，已连接" : L"，未连接"));
            std::wstring addresses = JoinList(a.addresses);
            CopyField(r->value, addresses.empty() ? std::wstring(L"无 IP 地址") : addresses);
            std::wstring gateways = JoinList(a.gateways);
            CopyField(r->value2, gateways.empty() ? std::wstring(L"无默认网关") : L"网关 " + gateways);
        }
        std::vector<std::wstring> dns;
        std::wstring host, domain;
        if (NetworkParams(dns, host, domain)) {
            if (dns.empty())
                for (const auto &a : adapters) dns.insert(dns.end(), a.dnsServers.begin(), a.dnsServers.end());
            if (auto *r = list.Add()) {
                CopyField(r->name, L"DNS 服务器");
                CopyField(r->type, L"DNS");
                std::wstring servers = JoinList(dns);
                CopyField(r->value, servers.empty() ? std::wstring(L"未设置") : servers);
                CopyField(r->value2, domain.empty() ? L"主机名 " + host : L"主机名 " + host + L"." + domain);
            }
        }
        if (auto key = OpenKey(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings")) {
            if (auto *r = list.Add()) {
                DWORD enabled = 0;
                ReadDword(key.get(), L"ProxyEnable", enabled);
                std::wstring server = Trim(ReadString(key.get(), L"ProxyServer"));
                std::wstring script = Trim(ReadString(key.get(), L"AutoConfigURL"));
                CopyField(r->name, L"代理服务器");
                CopyField(r->type, L"代理");
                CopyField(r->value, enabled && !server.empty() ? server : std::wstring(L"未使用代理服务器"));
                CopyField(r->value2, script.empty() ? std::wstring(L"无自动配置脚本") : L"自动配置脚本 " + script);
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
