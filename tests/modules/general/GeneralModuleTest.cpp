/*
 * Tests the general module's three checks and its size formatter. 001001 builds one computer
 * record, 001002 one system record with page-file and environment-variable chains, and 001003 one
 * network-identity record. Each test plants the registry values it needs in a fresh ModuleFixture
 * sandbox. It then compares the record's text with exact expected strings or with what the system
 * reports to the test itself. A counting progress callback, backed by a global that is reset
 * before use, checks that the module reports progress while it works.
 */
#include "../ModuleHarness.h"
#include "../../../modules/general/SizeText.h"

#include <algorithm>

using namespace snvo;
using namespace snvo::test;

namespace {

const wchar_t kCpuKey[] = L"HKLM\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor";
const wchar_t kNtKey[] = L"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const wchar_t kIeKey[] = L"HKLM\\SOFTWARE\\Microsoft\\Internet Explorer";
const wchar_t kMemKey[] = L"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";

bool Contains(const std::wstring &text, const std::wstring &part) { return text.find(part) != std::wstring::npos; }

int gProgressCalls = 0;
// Has the shape of the progress callback. It counts calls in gProgressCalls, which a test must
// reset first, and checks that the first value is never zero.
int __cdecl CountingProgress(uintptr_t v1, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, const wchar_t *text,
                             unsigned, int *) {
    ++gProgressCalls;
    EXPECT_NE(0u, v1);
    EXPECT_EQ(nullptr, text);  // modules never ask for a message box
    return 0;
}

TEST(GeneralModule, ExportsRefuseMissingOutputs) {
    ModuleFixture m(L"SnvoGeneral.dll");
    ASSERT_TRUE(m.Loaded());
    // Each check must return -1 when either the head or the count output is null.
    for (const char *id : {"Check001001", "Check001002", "Check001003"}) {
        auto check = m.Proc<SnvoCheckFn>(id);
        ASSERT_NE(nullptr, check) << id;
        int count = 0;
        void *head = nullptr;
        EXPECT_EQ(-1, check(nullptr, nullptr, &count, 0)) << id;
        EXPECT_EQ(-1, check(&head, nullptr, nullptr, 0)) << id;
    }
}

TEST(GeneralModule, SizesInWholeMegabytesBelowOneGibibyteAndTenthsAbove) {
    // Below 1 GiB the result is whole megabytes, truncated: 1073741823 bytes is 1023.999 MB and
    // shows as 1023 MB. From 1 GiB up the result is gibibytes rounded to tenths: 3543348019 bytes
    // is 3.29999 GiB and shows as 3.3 GB, not 3.2.
    const std::pair<uint64_t, const wchar_t *> cases[] = {
        {0, L"0 MB"},
        {1048575, L"0 MB"},
        {1048576, L"1 MB"},
        {1073741823, L"1023 MB"},
        {1073741824, L"1.0 GB"},
        {1610612736, L"1.5 GB"},  // 1.5 GiB
        {3543348019, L"3.3 GB"},  // 3.29999... GiB
        {4294967296, L"4.0 GB"},
        {17072495411ULL, L"15.9 GB"},  // 15.90000038 GiB
    };
    for (const auto &c : cases) EXPECT_EQ(general::SizeText(c.first), c.second) << c.first;
}

TEST(GeneralModule, ComputerPartsComeFromTheMachineAndEveryFieldIsFilled) {
    ModuleFixture m(L"SnvoGeneral.dll");
    ASSERT_TRUE(m.Loaded());
    // The name is stored with spaces on both sides and must come back trimmed. The empty subkey 1
    // makes two processor subkeys, which the module reports as two logical processors.
    m.Registry().SetString(std::wstring(kCpuKey) + L"\\0", L"ProcessorNameString", L"  测试处理器 3.0GHz  ");
    m.Registry().CreateKey(std::wstring(kCpuKey) + L"\\1");
    gProgressCalls = 0;
    auto r = m.Check<SNVO_PC_RECORD>("001001", 0, CountingProgress);
    ASSERT_EQ(0, r.Rc());
    ASSERT_NE(nullptr, r.Head());
    EXPECT_GT(gProgressCalls, 0);
    const SNVO_PC_RECORD &pc = *r.Head();
    EXPECT_EQ(L"测试处理器 3.0GHz（2 个逻辑处理器）", Text(pc.cpu));

    // Memory is not sandboxed, so the expected text uses the machine's own total, formatted by the
    // same SizeText. Only the text up to the available amount is compared.
    MEMORYSTATUSEX ms{sizeof(ms)};
    GlobalMemoryStatusEx(&ms);
    EXPECT_TRUE(Contains(Text(pc.memory), L"物理内存 " + general::SizeText(ms.ullTotalPhys) + L"，可用 "))
        << Text(pc.memory);
    // Every field must be terminated within 1025 characters and must not be empty.
    for (const auto *field :
         {pc.cpu, pc.memory, pc.hardDisk, pc.display, pc.videoCard, pc.soundCard, pc.networkCard, pc.cdrom, pc.mouse}) {
        EXPECT_NE(nullptr, wmemchr(field, L'\0', 1025));
        EXPECT_NE(L'\0', field[0]);
    }
}

TEST(GeneralModule, SystemRecordReadsVersionBrowserAndPageFiles) {
    struct Case {
        const wchar_t *svcVersion;
        const wchar_t *version;
        const wchar_t *expected;
    } cases[] = {
        {L"11.0.9600.18860", L"9.11.9600.18860", L"11.0.9600.18860"},
        {nullptr, L"8.0.6001.18702", L"8.0.6001.18702"},
        {nullptr, nullptr, L"未安装"},
    };
    // A fresh fixture per case keeps one case's browser values out of the next. svcVersion wins
    // over Version when both exist, Version is used when it stands alone, and with neither the
    // module reports its not-installed text.
    for (const auto &c : cases) {
        ModuleFixture m(L"SnvoGeneral.dll");
        ASSERT_TRUE(m.Loaded());
        const auto &reg = m.Registry();
        reg.SetString(kNtKey, L"ProductName", L"Windows 7 旗舰版");
        reg.SetString(kNtKey, L"CSDVersion", L"Service Pack 1");
        reg.SetString(kNtKey, L"CurrentVersion", L"6.1");
        reg.SetString(kNtKey, L"CurrentBuildNumber", L"7601");
        if (c.svcVersion) reg.SetString(kIeKey, L"svcVersion", c.svcVersion);
        if (c.version) reg.SetString(kIeKey, L"Version", c.version);
        // Four entries: one with sizes, one with an unknown drive and no sizes, one with zero
        // sizes, and one blank. The blank one is skipped, so three page files remain, each with
        // its drive taken from the start of the path, e.g. C:.
        reg.SetMulti(kMemKey, L"PagingFiles",
                     {L"C:\\pagefile.sys 1024 2048", L"?:\\pagefile.sys", L"D:\\pagefile.sys 0 0", L"  "});

        auto r = m.Check<SNVO_SYSTEM_RECORD>("001002");
        ASSERT_EQ(0, r.Rc());
        ASSERT_NE(nullptr, r.Head());
        const SNVO_SYSTEM_RECORD &s = *r.Head();
        // The OS text joins ProductName, CSDVersion and a version built from CurrentVersion and
        // CurrentBuildNumber, e.g. 6.1 and 7601 give 6.1.7601.
        EXPECT_EQ(L"Windows 7 旗舰版 Service Pack 1（版本 6.1.7601）", Text(s.os));
        EXPECT_EQ(c.expected, Text(s.ieVersion));

        struct Page {
            std::wstring drive;
            int64_t initial, maximum;
        };
        std::vector<Page> pages;
        for (auto *p = s.pageFiles; p; p = p->next) pages.push_back({Text(p->drive), p->initialSize, p->maximumSize});
        ASSERT_EQ(3u, pages.size());
        EXPECT_EQ(L"C:", pages[0].drive);
        EXPECT_EQ(1024, pages[0].initial);
        EXPECT_EQ(2048, pages[0].maximum);
        EXPECT_EQ(L'?', pages[1].drive[0]);
        EXPECT_EQ(L"D:", pages[2].drive);
        EXPECT_EQ(0, pages[2].initial);
    }
}

TEST(GeneralModule, EnvironmentVariablesAreListedWithValuesAndWithoutDriveEntries) {
    ModuleFixture m(L"SnvoGeneral.dll");
    ASSERT_TRUE(m.Loaded());
    std::wstring longValue(5000, L'值');
    // The module reads this process's own environment, so variables set here appear in its list.
    SetEnvironmentVariableW(L"SNVO_TEST_LONG", longValue.c_str());
    SetEnvironmentVariableW(L"SNVO_TEST_EMPTY", L"");
    SetEnvironmentVariableW(L"SNVO_TEST_API_TOKEN", L"s3cr3t");
    SetEnvironmentVariableW(L"Db_Password", L"hunter2");
    auto r = m.Check<SNVO_SYSTEM_RECORD>("001002");
    // The variables are removed right after the check and before any ASSERT, so a failing test
    // cannot leave them set for later tests.
    SetEnvironmentVariableW(L"SNVO_TEST_LONG", nullptr);
    SetEnvironmentVariableW(L"SNVO_TEST_EMPTY", nullptr);
    SetEnvironmentVariableW(L"SNVO_TEST_API_TOKEN", nullptr);
    SetEnvironmentVariableW(L"Db_Password", nullptr);
    ASSERT_EQ(0, r.Rc());
    bool sawLong = false, sawEmpty = false;
    int masked = 0;
    int vars = 0;
    for (auto *e = r.Head()->envVars; e; e = e->next) {
        ++vars;
        std::wstring name = Text(e->name);
        EXPECT_FALSE(name.empty());
        // Names that start with '=' are the per-drive entries the module must leave out.
        EXPECT_NE(L'=', name[0]);
        if (name == L"SNVO_TEST_LONG") {
            sawLong = true;
            ASSERT_NE(nullptr, e->value);
            EXPECT_EQ(longValue, e->value);  // values have no width limit
        }
        // Credentials are listed as present, never with their value.
        if (name == L"SNVO_TEST_API_TOKEN" || name == L"Db_Password") {
            ++masked;
            ASSERT_NE(nullptr, e->value);
            EXPECT_STREQ(L"******", e->value);
        }
        if (name == L"SNVO_TEST_EMPTY") {
            sawEmpty = true;
            ASSERT_NE(nullptr, e->value);
            EXPECT_EQ(L'\0', e->value[0]);
        }
    }
    EXPECT_TRUE(sawLong);
    EXPECT_TRUE(sawEmpty);
    EXPECT_EQ(2, masked);
    // The record's count exceeds the number of listed environment variables by exactly three.
    EXPECT_EQ(3 + vars, r.Count());
}

TEST(GeneralModule, NetworkIdentityHasTheComputerNameAndDescription) {
    ModuleFixture m(L"SnvoGeneral.dll");
    ASSERT_TRUE(m.Loaded());
    // Only the description comes from the sandbox. The computer name is compared with
    // GetComputerNameW, and the workgroup and address only need to be non-empty.
    m.Registry().SetString(L"HKLM\\SYSTEM\\CurrentControlSet\\Services\\LanmanServer\\Parameters", L"srvcomment",
                           L"财务部的电脑");
    auto r = m.Check<SNVO_NETINFO_RECORD>("001003");
    ASSERT_EQ(0, r.Rc());
    ASSERT_NE(nullptr, r.Head());
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(name, &size);
    EXPECT_EQ(name, Text(r.Head()->computerName));
    EXPECT_EQ(L"财务部的电脑", Text(r.Head()->description));
    EXPECT_FALSE(Text(r.Head()->workgroup).empty());
    EXPECT_FALSE(Text(r.Head()->ipAddress).empty());
}

}  // namespace
