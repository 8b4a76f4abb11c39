/*
 * Checks three modules against data the test either plants or reads from the system itself. The
 * hardware test runs without sandboxes, so it can only check that the module's full device list
 * and its problem list agree, matched by innerid. The software test writes uninstall entries under
 * both hives of the registry sandbox and expects one sorted list without duplicates, leaving out
 * components, patches, updates, hotfixes and entries with no name. The network test sets proxy
 * values in the sandbox and compares the configuration records with the adapters the system
 * reports, in the order adapters, DNS, proxy.
 */
#include "../ModuleHarness.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <map>
#include <set>

using namespace snvo;
using namespace snvo::test;

namespace {

// Uninstall key path without its hive; program() puts HKLM or HKCU in front and the entry's subkey
// after it.
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

TEST(HardwareModule, ProblemDevicesAreExactlyTheFlaggedDevicesOfTheFullList) {
    // With sandbox false the module reads the real devices, so the test can only check that the
    // two lists agree with each other.
    ModuleFixture m(L"SnvoHardware.dll", false);
    ASSERT_TRUE(m.Loaded());
    auto all = m.Check<SNVO_HARDWARE_RECORD>("002001");
    auto problems = m.Check<SNVO_HARDWARE_RECORD>("002002");
    ASSERT_EQ(0, all.Rc());
    ASSERT_EQ(0, problems.Rc());
    std::set<std::wstring> flagged;
    for (auto *d : all.Records()) {
        EXPECT_TRUE(Terminated(d->name) && Terminated(d->value) && Terminated(d->innerid));
        EXPECT_FALSE(Text(d->name).empty());
        EXPECT_FALSE(Text(d->innerid).empty());
        EXPECT_TRUE(d->flag == 0 || d->flag == 1);
        if (d->flag) flagged.insert(Text(d->innerid));
    }
    std::set<std::wstring> reported;
    for (auto *d : problems.Records()) {
        EXPECT_EQ(1, d->flag);
        reported.insert(Text(d->innerid));
    }
    EXPECT_EQ(flagged, reported);
    // Both count the devices examined, not the records handed back.
    EXPECT_EQ(static_cast<int>(all.Records().size()), all.Count());
    EXPECT_EQ(all.Count(), problems.Count());
}

TEST(SoftwareModule, ListsProgramsOnceWithoutComponentsAndUpdates) {
    ModuleFixture m(L"SnvoSoftware.dll");
    ASSERT_TRUE(m.Loaded());
    const auto &reg = m.Registry();
    // Writes one uninstall entry and returns its path, so a caller can add a further value to it;
    // a null name or publisher leaves that value out.
    auto program = [&](const std::wstring &hive, const wchar_t *key, const wchar_t *name, const wchar_t *publisher) {
        std::wstring path = hive + L"\\" + kUninstall + L"\\" + key;
        if (name) reg.SetString(path, L"DisplayName", name);
        if (publisher) reg.SetString(path, L"Publisher", publisher);
        return path;
    };
    program(L"HKLM", L"Zeta", L"Zeta 播放器", L"泽塔公司");
    program(L"HKLM", L"{A1B2}", L"alpha tools", nullptr);
    program(L"HKCU", L"UserApp", L"Beta 用户版", L"Beta Ltd");
    program(L"HKCU", L"ZetaCopy", L"Zeta 播放器", L"泽塔公司");  // same program registered twice
    // Each of these five entries must be dropped: a system component, a child entry with
    // ParentKeyName, a security update by ReleaseType, a hotfix, and an entry with no DisplayName.
    reg.SetDword(program(L"HKLM", L"Runtime", L"Hidden Runtime", L"X"), L"SystemComponent", 1);
    reg.SetString(program(L"HKLM", L"Patch", L"Zeta 补丁", L"X"), L"ParentKeyName", L"Zeta");
    reg.SetString(program(L"HKLM", L"SecUpd", L"Security Update", L"X"), L"ReleaseType", L"Security Update");
    program(L"HKLM", L"KB2345678", L"Hotfix for Windows", L"Microsoft");
    program(L"HKLM", L"NoName", nullptr, L"X");
    std::wstring longName(400, L'长');
    program(L"HKLM", L"Long", longName.c_str(), nullptr);

    auto r = m.Check<SNVO_SOFTWARE_RECORD>("003001");
    ASSERT_EQ(0, r.Rc());
    std::vector<std::pair<std::wstring, std::wstring>> got;
    for (auto *s : r.Records()) {
        EXPECT_TRUE(Terminated(s->name) && Terminated(s->company));
        got.emplace_back(Text(s->name), Text(s->company));
    }
    // The order puts alpha tools before Beta, which plain code-unit order would not, since 'a' is
    // above 'B'. The 400-character name is cut to its first 260 characters and sorts last. Entries
    // without a publisher give an empty company.
    std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"alpha tools", L""},
        {L"Beta 用户版", L"Beta Ltd"},
        {L"Zeta 播放器", L"泽塔公司"},
        {longName.substr(0, 260), L""},
    };
    EXPECT_EQ(expected, got);
    EXPECT_EQ(4, r.Count());
}

TEST(NetworkModule, ConnectionAndConfigurationFollowTheAdapters) {
    ModuleFixture m(L"SnvoNetwork.dll");
    ASSERT_TRUE(m.Loaded());
    const std::wstring internet = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    m.Registry().SetDword(internet, L"ProxyEnable", 1);
    m.Registry().SetString(internet, L"ProxyServer", L"proxy.example:8080");
    m.Registry().SetString(internet, L"AutoConfigURL", L"http://wpad.example/p.pac");
    auto line = m.Check<SNVO_LINE_RECORD>("004001");
    ASSERT_EQ(0, line.Rc());
    ASSERT_NE(nullptr, line.Head());
    std::set<std::wstring> states = {L"已连接", L"未连接", L"受限连接", L"仅本地连接", L"无法检测"};
    EXPECT_EQ(1u, states.count(Text(line.Head()->name))) << Text(line.Head()->name);
    EXPECT_FALSE(Text(line.Head()->desc).empty());

    // A single call with a 64 KiB buffer. If the adapter list needs more room the call fails, and
    // the ASSERT stops the test instead of comparing partial data.
    ULONG size = 64 * 1024;
    std::vector<BYTE> buf(size);
    ASSERT_EQ(ERROR_SUCCESS,
              GetAdaptersAddresses(AF_INET, 0, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buf.data()), &size));
    std::set<std::wstring> names;
    // Loopback adapters are left out because the module's adapter records are expected to omit
    // them.
    for (auto *a = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buf.data()); a; a = a->Next)
        if (a->IfType != IF_TYPE_SOFTWARE_LOOPBACK) names.insert(a->FriendlyName);

    auto config = m.Check<SNVO_NETCONFIG_RECORD>("004002");
    ASSERT_EQ(0, config.Rc());
    auto records = config.Records();
    // Adapters first, then the DNS servers, then the proxy settings.
    ASSERT_GE(records.size(), 2u);
    const auto *dns = records[records.size() - 2];
    const auto *proxy = records.back();
    EXPECT_EQ(L"DNS", Text(dns->type));
    EXPECT_EQ(L"proxy.example:8080", Text(proxy->value));
    EXPECT_EQ(L"自动配置脚本 http://wpad.example/p.pac", Text(proxy->value2));
    std::set<std::wstring> listed;
    // Every record except the last two is an adapter. Its name may carry a suffix that starts at a
    // full-width parenthesis, which is cut off before comparing. A name without one is kept whole,
    // since find returns npos.
    for (size_t i = 0; i + 2 < records.size(); ++i) {
        std::wstring name = Text(records[i]->name);
        listed.insert(name.substr(0, name.find(L'（')));
        EXPECT_FALSE(Text(records[i]->value).empty());
    }
    EXPECT_EQ(names, listed);
    // Count covers the adapters only, not the DNS and proxy records.
    EXPECT_EQ(static_cast<int>(names.size()), config.Count());
}

}  // namespace
