// Probes of the computer the plug-in runs on: the class of the running Windows (the check tree
// decides its click behaviour by it) and the machine's name and address (the report header).
#pragma once
#include <windows.h>

#include <string>

namespace snvo {

// What the class decision needs, gathered once so the decision itself is a pure function.
struct WindowsVersionFacts {
    bool versionKnown = false;  // neither version structure could be read: unknown
    DWORD platformId = 0;       // VER_PLATFORM_WIN32s, _WIN32_WINDOWS, _WIN32_NT
    DWORD major = 0;
    DWORD minor = 0;
    bool hasProductType = false;                       // only the extended structure carries it
    BYTE productType = 0;                              // VER_NT_WORKSTATION, _DOMAIN_CONTROLLER, _SERVER
    int serverR2 = 0;                                  // GetSystemMetrics(SM_SERVERR2)
    WORD architecture = PROCESSOR_ARCHITECTURE_INTEL;  // the native one
    // HKLM\SYSTEM\CurrentControlSet\Control\ProductOptions "ProductType", consulted only when the
    // product type is not known; productTypeRead is false when the value could not be read.
    bool productTypeRead = false;
    std::wstring registryProductType;
};

// -1 unknown; 1 Windows 95/98; 2 Millennium; 3 NT 4 workstation; 4 NT servers not classed
// elsewhere; 5 workstations not classed elsewhere (2000, 7 and later); 6 2000 server;
// 7 XP and XP x64; 8 Server 2003 (R2 included); 9 Vista / Server 2008.
int ClassifyWindows(const WindowsVersionFacts &facts);
WindowsVersionFacts ReadWindowsVersionFacts();
int GetWindowsClass();

struct MachineIdentity {
    wchar_t computerName[16];
    wchar_t ip[50];
};
// Zeroes the record and fills what can be found; a field that cannot be filled stays empty.
// A null record returns at once (false).
bool GetMachineIdentity(MachineIdentity *identity);

}  // namespace snvo
