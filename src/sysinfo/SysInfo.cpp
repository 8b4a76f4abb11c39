/*
 * Reads the running system's version facts once and turns them into a Windows class number, and
 * fills in the machine's name and IPv4 address for a report header. ReadWindowsVersionFacts tries
 * the extended version structure first and falls back to the plain one. It also reads the native
 * processor architecture and, on NT without a product type, the registry's ProductType value.
 * ClassifyWindows then decides from those facts alone, so it can be run on made-up facts;
 * GetWindowsClass chains the two.
 */
#include "sysinfo/SysInfo.h"

#include "base/Encoding.h"
#include "base/Win.h"

#include <winsock2.h>

#include <cstring>

namespace snvo {

namespace {

// Used on NT when the version call gave no product type: the registry string decides, WINNT giving
// class 3 and LANMANNT or SERVERNT class 4. An unread value or any other string is unknown (-1).
int ClassifyNtWithoutProductType(const WindowsVersionFacts &f) {
    if (!f.productTypeRead) return -1;
    if (f.registryProductType == L"WINNT") return 3;
    if (f.registryProductType == L"LANMANNT" || f.registryProductType == L"SERVERNT") return 4;
    return -1;
}

// The value is a short string; anything longer than 80 bytes is not a product type we know.
bool ReadRegistryProductType(std::wstring &out) {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions", 0, KEY_QUERY_VALUE,
                      &raw) != ERROR_SUCCESS)
        return false;
    UniqueHKey key(raw);
    // 41 characters, but only 80 bytes are offered to the query, so the last character stays zero
    // and the buffer always ends in a terminator.
    wchar_t buffer[41] = {};
    DWORD bytes = 80;
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), L"ProductType", nullptr, &type, reinterpret_cast<BYTE *>(buffer), &bytes) !=
        ERROR_SUCCESS)
        return false;
    // Only string types are taken; a value of another type counts as unreadable.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // bytes now holds what the query wrote, and halving it gives characters: WINNT with its
    // terminator is 12 bytes, so 6.
    out = FieldText(buffer, bytes / sizeof(wchar_t));
    return true;
}

}  // namespace

int ClassifyWindows(const WindowsVersionFacts &f) {
    if (!f.versionKnown) return -1;
    if (f.platformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (f.major != 4) return -1;
        // On the 9x platform only 4.0, 4.10 and 4.90 are known; for example, 4.10 gives class 1.
        if (f.minor == 0 || f.minor == 10) return 1;
        if (f.minor == 90) return 2;
        return -1;
    }
    if (f.platformId != VER_PLATFORM_WIN32_NT) return -1;

    if (f.major == 6 && f.minor == 0) return 9;
    // For 5.2, any R2 system or anything but a workstation is class 8. A 5.2 workstation with
    // serverR2 0 is class 7 when the native architecture is AMD64, and 8 otherwise.
    if (f.major == 5 && f.minor == 2) {
        bool workstation = f.hasProductType && f.productType == VER_NT_WORKSTATION;
        if (f.serverR2 != 0 || !workstation) return 8;
        return f.architecture == PROCESSOR_ARCHITECTURE_AMD64 ? 7 : 8;
    }
    if (f.major == 5 && f.minor == 1) return 7;
    // Without a product type the registry string decides, so class 5 and class 6 cannot come from
    // this path.
    if (!f.hasProductType) return ClassifyNtWithoutProductType(f);
    if (f.productType == VER_NT_WORKSTATION) return f.major == 4 ? 3 : 5;
    if (f.productType == VER_NT_SERVER || f.productType == VER_NT_DOMAIN_CONTROLLER)
        return (f.major == 5 && f.minor == 0) ? 6 : 4;
    return -1;
}

WindowsVersionFacts ReadWindowsVersionFacts() {
    WindowsVersionFacts f;
    OSVERSIONINFOEXW ex = {};
    ex.dwOSVersionInfoSize = sizeof(ex);
    // Older systems reject the extended size. The call is then repeated with the plain structure's
    // size, and hasProductType stays false.
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&ex))) {
        f.versionKnown = true;
        f.hasProductType = true;
        f.productType = ex.wProductType;
    } else {
        ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&ex))) return f;
        f.versionKnown = true;
    }
    f.platformId = ex.dwPlatformId;
    f.major = ex.dwMajorVersion;
    f.minor = ex.dwMinorVersion;
    f.serverR2 = GetSystemMetrics(SM_SERVERR2);

    // A 32-bit process on a 64-bit system must see the native architecture.
    SYSTEM_INFO si = {};
    using NativeInfoFn = void(WINAPI *)(LPSYSTEM_INFO);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // GetNativeSystemInfo is looked up at run time, since older kernels lack it; GetSystemInfo is
    // the fallback and reports the process's own view.
    auto native = kernel ? snvo::GetProc<NativeInfoFn>(kernel, "GetNativeSystemInfo") : nullptr;
    if (native)
        native(&si);
    else
        GetSystemInfo(&si);
    f.architecture = si.wProcessorArchitecture;

    // The registry is read only on NT, and only when the version call gave no product type.
    if (!f.hasProductType && f.platformId == VER_PLATFORM_WIN32_NT)
        f.productTypeRead = ReadRegistryProductType(f.registryProductType);
    return f;
}

int GetWindowsClass() { return ClassifyWindows(ReadWindowsVersionFacts()); }

bool GetMachineIdentity(MachineIdentity *identity) {
    if (!identity) return false;
    std::memset(identity, 0, sizeof(*identity));

    // 16 characters, the size of computerName. On failure the name is set empty.
    DWORD size = 16;
    if (!GetComputerNameW(identity->computerName, &size)) identity->computerName[0] = L'\0';

    WSADATA wsa;
    // Without Winsock only the computer name is filled, yet the call still reports success.
    if (WSAStartup(MAKEWORD(2, 0), &wsa) != 0) return true;
    char host[256] = {};
    // Passing 255 keeps host's last byte zero. Only the first address of an IPv4 host entry is
    // kept, as dotted text widened from ANSI.
    if (gethostname(host, 255) == 0) {
        hostent *he = gethostbyname(host);
        if (he && he->h_addrtype == AF_INET && he->h_addr_list && he->h_addr_list[0]) {
            in_addr addr;
            std::memcpy(&addr, he->h_addr_list[0], sizeof(addr));
            const char *text = inet_ntoa(addr);
            if (text) CopyField(identity->ip, AnsiToWide(text));
        }
    }
    // Paired with the successful WSAStartup above; the early return happens only when startup
    // failed.
    WSACleanup();
    return true;
}

}  // namespace snvo
