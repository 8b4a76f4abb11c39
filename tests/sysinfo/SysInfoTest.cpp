/*
 * Checks how Windows version facts are sorted into the numbered classes, and how the machine's
 * name and address are read. Three helpers build WindowsVersionFacts the way each kind of system
 * reports them: NT with a product type, 9x without one, and NT 4 with only a product-type string
 * from the registry. A table test runs each case through ClassifyWindows. A second test compares
 * ReadWindowsVersionFacts with GetVersionExW on the running system and works out its class by
 * hand. A third checks GetMachineIdentity against GetComputerNameW and a dotted-address pattern.
 */
#include "sysinfo/SysInfo.h"

#include <gtest/gtest.h>

#include <cwchar>

using namespace snvo;

namespace {

// Facts as the extended version structure gives them, with the product type known. In the table
// the architecture only matters at 5.2: a workstation on AMD64 is expected to give 7, and one on
// x86 to give 8.
WindowsVersionFacts Nt(DWORD major, DWORD minor, BYTE productType, WORD arch = PROCESSOR_ARCHITECTURE_INTEL,
                       int r2 = 0) {
    WindowsVersionFacts f;
    f.versionKnown = true;
    f.platformId = VER_PLATFORM_WIN32_NT;
    f.major = major, f.minor = minor;
    f.hasProductType = true;
    f.productType = productType;
    f.architecture = arch;
    f.serverR2 = r2;
    return f;
}

// hasProductType stays unset here, so only the platform and the version can decide. The table
// expects 4.0 and 4.10 to give 1, 4.90 to give 2, and any other 9x version to give -1.
WindowsVersionFacts Win9x(DWORD major, DWORD minor) {
    WindowsVersionFacts f;
    f.versionKnown = true;
    f.platformId = VER_PLATFORM_WIN32_WINDOWS;
    f.major = major, f.minor = minor;
    return f;
}

// NT 4 before its service pack 6: only the plain version structure, the product type in the registry.
WindowsVersionFacts Nt4Plain(bool read, const wchar_t *productType) {
    // minor and hasProductType keep their defaults. productTypeRead tells the classifier whether
    // registryProductType holds a value it actually read, so an unread value is refused whatever
    // the text.
    WindowsVersionFacts f;
    f.versionKnown = true;
    f.platformId = VER_PLATFORM_WIN32_NT;
    f.major = 4;
    f.productTypeRead = read;
    f.registryProductType = productType;
    return f;
}

}  // namespace

// A result of -1 is expected for every set of facts the classifier must refuse. SCOPED_TRACE puts
// the row's label on any failure.
TEST(WindowsClass, EveryRowOfTheTable) {
    const BYTE ws = VER_NT_WORKSTATION, srv = VER_NT_SERVER, dc = VER_NT_DOMAIN_CONTROLLER;
    struct Case {
        const char *label;
        WindowsVersionFacts facts;
        int expected;
    } cases[] = {
        {"unreadable version", WindowsVersionFacts{}, -1},
        {"Win32s",
         [] {
             // Apart from the platform id these are valid 9x facts, so the refusal can only come
             // from the Win32s platform.
             auto f = Win9x(4, 0);
             f.platformId = VER_PLATFORM_WIN32s;
             return f;
         }(),
         -1},
        {"Windows 95", Win9x(4, 0), 1},
        {"Windows 98", Win9x(4, 10), 1},
        {"Windows Me", Win9x(4, 90), 2},
        {"9x of another minor", Win9x(4, 3), -1},
        {"9x of another major", Win9x(5, 0), -1},
        {"unknown platform",
         [] {
             // Apart from the platform id these are valid XP facts, so platform 7 alone must cause
             // the -1.
             auto f = Nt(5, 1, ws);
             f.platformId = 7;
             return f;
         }(),
         -1},
        {"NT 4 workstation", Nt(4, 0, ws), 3},
        {"NT 4 server", Nt(4, 0, srv), 4},
        {"2000 Professional", Nt(5, 0, ws), 5},
        {"2000 Server", Nt(5, 0, srv), 6},
        {"2000 domain controller", Nt(5, 0, dc), 6},
        {"XP", Nt(5, 1, ws), 7},
        {"XP Professional x64", Nt(5, 2, ws, PROCESSOR_ARCHITECTURE_AMD64), 7},
        {"5.2 workstation on x86", Nt(5, 2, ws), 8},
        {"Server 2003", Nt(5, 2, srv, PROCESSOR_ARCHITECTURE_AMD64), 8},
        {"Server 2003 R2", Nt(5, 2, ws, PROCESSOR_ARCHITECTURE_AMD64, 1), 8},
        {"Vista", Nt(6, 0, ws), 9},
        {"Server 2008", Nt(6, 0, srv), 9},
        {"Windows 7", Nt(6, 1, ws), 5},
        {"6.1 server", Nt(6, 1, srv), 4},
        {"Windows 10", Nt(10, 0, ws, PROCESSOR_ARCHITECTURE_AMD64), 5},
        {"unknown product type", Nt(6, 1, 9), -1},
        {"NT 4 plain, WINNT", Nt4Plain(true, L"WINNT"), 3},
        {"NT 4 plain, LANMANNT", Nt4Plain(true, L"LANMANNT"), 4},
        {"NT 4 plain, SERVERNT", Nt4Plain(true, L"SERVERNT"), 4},
        {"NT 4 plain, letter case differs", Nt4Plain(true, L"WinNT"), -1},
        {"NT 4 plain, other text", Nt4Plain(true, L"ENTERPRISE"), -1},
        {"NT 4 plain, value unreadable", Nt4Plain(false, L""), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ClassifyWindows(c.facts), c.expected);
    }
}

TEST(WindowsClass, TheRunningSystemIsClassifiedFromItsOwnFacts) {
    // The platform's own answer, and by hand the class of each system a test machine can present.
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof(v);
    // The size field announces the extended structure. The cast is needed because the call is
    // declared for the base type.
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&v)));
    WindowsVersionFacts f = ReadWindowsVersionFacts();
    EXPECT_TRUE(f.versionKnown);
    EXPECT_EQ(f.platformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(f.major, v.dwMajorVersion);
    EXPECT_EQ(f.minor, v.dwMinorVersion);
    EXPECT_EQ(f.productType, v.wProductType);
    const bool workstation = v.wProductType == VER_NT_WORKSTATION;
    // Major and minor are packed into one number for the switch, e.g. 6.1 becomes 601 and 10.0
    // becomes 1000.
    const DWORD version = v.dwMajorVersion * 100 + v.dwMinorVersion;
    // -2 is kept apart from the classifier's -1, so the ASSERT_NE below reports a system with no
    // hand-made answer instead of treating it as a refusal.
    int expected = -2;
    switch (version) {
        case 501:
            expected = 7;
            break;  // XP
        case 502:
            expected = 8;
            break;  // Server 2003 (or XP x64, not on 32-bit Wine)
        case 600:
            expected = 9;
            break;  // Vista, Server 2008
        case 601:
        case 602:
        case 603:
        case 1000:  // 7, 8, 8.1, 10 and their servers
            // Same split as the table's "Windows 7" and "6.1 server" rows: a workstation gives 5,
            // anything else 4.
            expected = workstation ? 5 : 4;
            break;
        default:
            break;
    }
    ASSERT_NE(expected, -2) << "a system this test has no hand-made answer for: " << version;
    EXPECT_EQ(GetWindowsClass(), expected);
}

TEST(MachineIdentity, NameAndAddress) {
    // A null output pointer must be refused.
    EXPECT_FALSE(GetMachineIdentity(nullptr));
    MachineIdentity id;
    // Both fields are pre-filled with 'x', so a field that is left unwritten or unterminated shows
    // up in the checks below.
    std::wmemset(id.computerName, L'x', 16);
    std::wmemset(id.ip, L'x', 50);
    ASSERT_TRUE(GetMachineIdentity(&id));
    wchar_t expected[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(expected, &size));
    EXPECT_STREQ(id.computerName, expected);
    // Either empty (no name resolution) or a dotted address, always terminated within the field.
    size_t len = wcsnlen(id.ip, 50);
    ASSERT_LT(len, 50u);
    if (len) {
        unsigned a, b, c, d;
        // A count of 4 only proves the text is four dot-separated unsigned numbers; the range of
        // each is not checked.
        EXPECT_EQ(swscanf(id.ip, L"%u.%u.%u.%u", &a, &b, &c, &d), 4);
    }
}
