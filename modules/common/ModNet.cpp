/*
 * Collects IPv4 network configuration through the IP helper API. ListAdapters asks
 * GetAdaptersAddresses for IPv4 data and turns each adapter into an AdapterInfo with a localized
 * type name, up and loopback flags, address/prefix strings, gateways, DNS servers and a
 * dash-separated MAC. NetworkParams reads the host name, the domain and the DNS server list from
 * GetNetworkParams. Both append to the caller's vectors rather than replacing them.
 */
#include "ModKit.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

namespace snvo::mod {

namespace {

// Gives an empty string for a null or non-IPv4 address, which callers use to skip the entry. The
// bytes are in network order, so b[0] is the first dotted part.
std::wstring Ipv4Text(const SOCKADDR *sa) {
    if (!sa || sa->sa_family != AF_INET) return {};
    const auto *in = reinterpret_cast<const sockaddr_in *>(sa);
    const BYTE *b = reinterpret_cast<const BYTE *>(&in->sin_addr);
    return FormatW(L"%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

// Maps interface types to UI text keys; every unlisted type shares "NetTypeOther".
std::wstring TypeText(DWORD type) {
    switch (type) {
        case IF_TYPE_ETHERNET_CSMACD:
            return UiText(L"NetTypeEthernet");
        case IF_TYPE_IEEE80211:
            return UiText(L"NetTypeWireless");
        case IF_TYPE_SOFTWARE_LOOPBACK:
            return UiText(L"NetTypeLoopback");
        case IF_TYPE_PPP:
            return UiText(L"NetTypeDialUp");
        case IF_TYPE_TUNNEL:
            return UiText(L"NetTypeTunnel");
        case IF_TYPE_ISO88025_TOKENRING:
            return UiText(L"NetTypeTokenRing");
        default:
            return UiText(L"NetTypeOther");
    }
}

std::wstring AnsiAddressList(const IP_ADDR_STRING *a) {
    std::wstring out;
    for (; a; a = a->Next) {
        std::wstring ip = AnsiToWide(std::string(a->IpAddress.String, strnlen(a->IpAddress.String, 16)));
        if (ip.empty() || ip == L"0.0.0.0") continue;
        if (!out.empty()) out += L", ";
        out += ip;
    }
    return out;
}

}  // namespace

bool ListAdapters(std::vector<AdapterInfo> &adapters) {
    ULONG flags = GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST;
    // Starts with 16 KB. On ERROR_BUFFER_OVERFLOW the call stores the size it needs, and the loop
    // resizes and retries, up to four calls in all, so a list that grows between calls is still
    // caught.
    ULONG size = 16 * 1024;
    std::vector<BYTE> buf;
    ULONG r = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && r == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buf.resize(size);
        r = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buf.data()), &size);
    }
    // No adapters counts as success with nothing appended.
    if (r == ERROR_NO_DATA) return true;
    if (r != ERROR_SUCCESS) {
        Log(L"GetAdaptersAddresses failed (error %lu)", r);
        return false;
    }
    for (auto *a = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buf.data()); a; a = a->Next) {
        AdapterInfo info;
        info.name = a->FriendlyName ? a->FriendlyName : L"";
        info.description = a->Description ? a->Description : L"";
        info.ifType = a->IfType;
        info.typeText = TypeText(a->IfType);
        info.up = a->OperStatus == IfOperStatusUp;
        info.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
        for (auto *u = a->FirstUnicastAddress; u; u = u->Next) {
            std::wstring ip = Ipv4Text(u->Address.lpSockaddr);
            if (!ip.empty()) info.addresses.push_back(FormatW(L"%s/%u", ip.c_str(), u->OnLinkPrefixLength));
        }
        for (auto *g = a->FirstGatewayAddress; g; g = g->Next) {
            std::wstring ip = Ipv4Text(g->Address.lpSockaddr);
            if (!ip.empty() && ip != L"0.0.0.0") info.gateways.push_back(ip);
        }
        for (auto *d = a->FirstDnsServerAddress; d; d = d->Next) {
            std::wstring ip = Ipv4Text(d->Address.lpSockaddr);
            if (!ip.empty()) info.dnsServers.push_back(ip);
        }
        // MAC bytes become uppercase hex joined by '-', so the bytes 0x00 and 0x1A give "00-1A".
        // The length is clamped to the array size.
        for (ULONG i = 0; i < a->PhysicalAddressLength && i < MAX_ADAPTER_ADDRESS_LENGTH; ++i)
            info.mac += FormatW(i ? L"-%02X" : L"%02X", a->PhysicalAddress[i]);
        adapters.push_back(std::move(info));
    }
    return true;
}

bool NetworkParams(std::vector<std::wstring> &dnsServers, std::wstring &hostName, std::wstring &domain) {
    ULONG size = 0;
    // The first call passes no buffer only to learn the size; any result other than
    // ERROR_BUFFER_OVERFLOW with a non-zero size counts as failure.
    if (GetNetworkParams(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return false;
    std::vector<BYTE> buf(size);
    auto *p = reinterpret_cast<FIXED_INFO *>(buf.data());
    if (GetNetworkParams(p, &size) != ERROR_SUCCESS) return false;
    // The fixed-size name fields are read at most to their length, so an unterminated field is not
    // overrun.
    hostName = AnsiToWide(std::string(p->HostName, strnlen(p->HostName, sizeof(p->HostName))));
    domain = AnsiToWide(std::string(p->DomainName, strnlen(p->DomainName, sizeof(p->DomainName))));
    // Reuses the joined text from AnsiAddressList and splits it back on ", " into separate
    // entries; an empty list adds nothing.
    std::wstring list = AnsiAddressList(&p->DnsServerList);
    size_t start = 0;
    while (!list.empty() && start < list.size()) {
        size_t comma = list.find(L", ", start);
        dnsServers.push_back(list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
        if (comma == std::wstring::npos) break;
        start = comma + 2;
    }
    return true;
}

}  // namespace snvo::mod
