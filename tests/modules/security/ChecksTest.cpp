// The security checks 005001-005007 on a prepared machine.
#include "SecurityFixture.h"

#include "base/Encoding.h"
#include "base/Files.h"

#include <algorithm>
#include <memory>
#include <set>

using namespace mod2test;
using snvo::test::ReadTextFile;
using snvo::test::WriteTextFile;

namespace {

// Key paths below a hive; SetString and SetDword take the hive as a separate argument.
const wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kFirewallStandard[] =
    L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\StandardProfile";
const wchar_t kBho[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
const wchar_t kMain[] = L"Software\\Microsoft\\Internet Explorer\\Main";
const wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// Every knowledge file starts with a [VERSION] section carrying VersionNum ahead of the body, and
// Utf8File encodes the whole text.
std::string Knowledge(const std::string &body) { return Utf8File("[VERSION]\r\nVersionNum=1.0.0.1\r\n" + body); }

// A service that runs on this machine right now, to stand for a running product.
std::wstring RunningService() {
    // Asks the service manager for running Win32 services and returns the first one's name. Any
    // failure, including a list too large for the buffer, gives an empty name.
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE);
    if (!scm) return {};
    std::vector<BYTE> buf(256 * 1024);
    DWORD needed = 0, returned = 0, resume = 0;
    std::wstring name;
    if (EnumServicesStatusExW(scm, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE, buf.data(),
                              static_cast<DWORD>(buf.size()), &needed, &returned, &resume, nullptr) &&
        returned > 0)
        name = reinterpret_cast<ENUM_SERVICE_STATUS_PROCESSW *>(buf.data())[0].lpServiceName;
    CloseServiceHandle(scm);
    return name;
}

}  // namespace

// Fixture for check 005001: SetUp writes the antivirus, firewall and tool product lists and one
// installed tool, so each test adds only the entries it varies.
class SecurityConfigTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        service_ = RunningService();
        // Service AV is matched by its service name alone, so without a running service the
        // fixture cannot set it up.
        ASSERT_FALSE(service_.empty());
        // Product lines hold a display-name pattern, a service name and a program name separated
        // by |. Acme AV gives only a pattern, Service AV only the running service, and Absent AV
        // names things that do not exist.
        WriteKnowledge(
            L"kv.dat",
            Knowledge("[Products]\r\nAcme AV=Acme Antivirus*||\r\nService AV=|" + snvo::WideToUtf8(service_) +
                      "|\r\nAbsent AV=Nothing Like This*|NoSuchService_mod2|nosuch_mod2.exe\r\n"));
        WriteKnowledge(L"fw.dat", Knowledge("[Products]\r\nAcme FW=Acme Firewall*||\r\n"));
        WriteKnowledge(L"scsoft.dat", Knowledge("[Products]\r\nAcme Tool=Acme Cleaner*||\r\n"));
        // The tool's entry sits in the user's uninstall key, so that list is searched as well as
        // the machine one.
        SetString(L"HKCU", std::wstring(kUninstall) + L"\\AcmeTool", L"DisplayName", L"Acme Cleaner 2");
    }
    // name -> (type, state bits)
    std::map<std::wstring, std::pair<int, int>> Run(int *rc = nullptr, int *count = nullptr) {
        // Records are keyed by name with their type and state; rc and count pass straight through
        // to Check.
        std::map<std::wstring, std::pair<int, int>> out;
        for (const auto &r : Check<SNVO_SECCONFIG_RECORD>("005001", rc, count)) out[Text(r.name)] = {r.type, r.state};
        return out;
    }
    std::wstring service_;
};

TEST_F(SecurityConfigTest, ProductsAreFoundByTheirProgramsAndServices) {
    SetString(L"HKLM", std::wstring(kUninstall) + L"\\AcmeAV", L"DisplayName", L"Acme Antivirus 9");
    // EnableFirewall 1 in the standard profile turns the system firewall on.
    SetDword(L"HKLM", kFirewallStandard, L"EnableFirewall", 1);
    int rc = -1, count = -1;
    auto found = Run(&rc, &count);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(6, count);  // five listed products and the system's own firewall
    using Entry = std::pair<const std::wstring, std::pair<int, int>>;
    // Types are 0 antivirus, 1 firewall, 2 tool. A product that is installed and running shows
    // state 3; one that is installed with nothing showing it runs shows 1.
    EXPECT_EQ((std::map<std::wstring, std::pair<int, int>>{
                  Entry{L"Windows 防火墙", {1, 3}},
                  Entry{L"Acme Antivirus 9", {0, 1}},  // installed, nothing tells it runs
                  Entry{L"Service AV", {0, 3}},
                  Entry{L"Acme Cleaner 2", {2, 1}},
              }),
              found);
}

TEST_F(SecurityConfigTest, FirewallAndAntivirusAbsenceIsReported) {
    struct Case {
        const char *what;
        int policy;  // -1 no policy key
        bool otherFirewall;
        std::map<std::wstring, std::pair<int, int>> firewalls;
    } cases[] = {
        {"policy on", 1, false, {{L"Windows 防火墙", {1, 3}}}},
        {"policy off", 0, false, {{L"Windows 防火墙", {1, 1}}}},
        {"no firewall at all", -1, false, {{L"Windows 防火墙", {1, 0}}}},
        {"only another firewall", -1, true, {{L"Acme Firewall 3", {1, 1}}}},
    };
    // The antivirus list names only an absent product, so every case must also report that
    // antivirus is missing.
    WriteKnowledge(L"kv.dat", Knowledge("[Products]\r\nAbsent AV=Nothing Like This*||\r\n"));
    for (const auto &c : cases) {
        // Sandboxed HKLM lives under HKEY_CURRENT_USER at SandboxPath. Deleting its SYSTEM and
        // uninstall subtrees clears the firewall policy and installed products between cases.
        RegDeleteTreeW(HKEY_CURRENT_USER, SandboxPath(L"HKLM", L"SYSTEM").c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, SandboxPath(L"HKLM", kUninstall).c_str());
        if (c.policy >= 0) SetDword(L"HKLM", kFirewallStandard, L"EnableFirewall", static_cast<DWORD>(c.policy));
        if (c.otherFirewall)
            SetString(L"HKLM", std::wstring(kUninstall) + L"\\AcmeFW", L"DisplayName", L"Acme Firewall 3");
        std::map<std::wstring, std::pair<int, int>> firewalls;
        bool noAntivirus = false;
        for (const auto &r : Check<SNVO_SECCONFIG_RECORD>("005001")) {
            if (r.type == 1) firewalls[Text(r.name)] = {r.type, r.state};
            if (r.type == 0) {
                // noAntivirus is overwritten by each antivirus record, so it ends true only if the
                // last one is the generic missing-antivirus record with state 0. Every antivirus
                // record must carry the install proposal.
                noAntivirus = r.state == 0 && Text(r.name) == L"杀毒软件";
                EXPECT_NE(std::wstring::npos, Text(r.proposal).find(L"建议安装杀毒软件")) << c.what;
            }
        }
        EXPECT_EQ(c.firewalls, firewalls) << c.what;
        EXPECT_TRUE(noAntivirus) << c.what;
    }
}

TEST_F(SecurityConfigTest, AMissingListFailsTheCheckButKeepsWhatWasFound) {
    // Removing the antivirus list makes the check return 1, yet firewall and tool records are
    // still produced from their own lists.
    DeleteFileW((Plugin() + L"common\\config\\check\\kv.dat").c_str());
    SetString(L"HKLM", std::wstring(kUninstall) + L"\\AcmeFW", L"DisplayName", L"Acme Firewall 3");
    int rc = -1;
    auto found = Run(&rc);
    EXPECT_EQ(1, rc);
    EXPECT_EQ((std::pair<int, int>{1, 1}), found[L"Acme Firewall 3"]);
    EXPECT_EQ((std::pair<int, int>{2, 1}), found[L"Acme Cleaner 2"]);
}

// Fixture for check 005002. Update lines go into a file handed to the scan as PatchList; each
// holds KB number, title, severity, size in bytes and release time separated by |.
class PatchTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        // The first number lacks its KB prefix, the fourth line has an empty severity and the last
        // line has no fields, so each of these cases is covered.
        WriteTextFile(Machine(L"patches.txt"),
                      "123456|Security Update A|Critical|1048576|2024-01-09\r\n"
                      "KB222222|Language Pack for X|Low|10|2024-01-01\r\n"
                      "KB333333|Feature update|Moderate|2048|2024-02-01\r\n"
                      "KB444444|Unrated thing||4096|2024-03-01\r\n"
                      "KB555555|Low update|Low|1|2024-04-01\r\n"
                      "not an update line\r\n");
        SetScan(L"PatchList", Machine(L"patches.txt"));
    }
    // Collects the KB numbers in record order so the filtered list compares in one assertion.
    std::vector<std::wstring> Kbs(const std::vector<SNVO_PATCH_RECORD> &records) {
        std::vector<std::wstring> out;
        for (const auto &r : records) out.push_back(Text(r.no));
        return out;
    }
};

TEST_F(PatchTest, MissingUpdatesAreFilteredByTheLibrary) {
    // The filter drops titles containing Language Pack and KB 333333, and its Severity keep list
    // drops the Low update as well.
    WriteKnowledge(L"WUAFilter.xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<WUAFilter VersionNum=\"2\">"
                   "<Exclude title=\"*Language Pack*\"/><Exclude kb=\"333333\"/>"
                   "<Severity keep=\"Critical;Important;Unrated\"/></WUAFilter>");
    int rc = -1, count = -1;
    auto patches = Check<SNVO_PATCH_RECORD>("005002", &rc, &count);
    EXPECT_EQ(0, rc);
    // count stays at five, the number of well-formed update lines, while only two records pass the
    // filter.
    EXPECT_EQ(5, count);
    // 123456 comes back with the KB prefix added, and the unrated entry survives because Unrated
    // is in the keep list.
    ASSERT_EQ((std::vector<std::wstring>{L"KB123456", L"KB444444"}), Kbs(patches));
    EXPECT_EQ(L"Security Update A", Text(patches[0].name));
    EXPECT_EQ(L"严重", Text(patches[0].level));
    // An empty severity is shown with the unrated label rather than left blank.
    EXPECT_EQ(L"未分级", Text(patches[1].level));
    EXPECT_EQ(1048576, patches[0].sizeBytes);
    EXPECT_EQ(L"2024-01-09", Text(patches[0].time));
}

TEST_F(PatchTest, WithoutAgentOrFilterTheCheckSaysItFailed) {
    WriteKnowledge(L"WUAFilter.xml", "<WUAFilter><Exclude kb=\"KB123456\"/></WUAFilter>");  // no VersionNum
    int rc = -1;
    auto unfiltered = Check<SNVO_PATCH_RECORD>("005002", &rc);
    // A filter without VersionNum is refused: rc becomes 1 and all five updates come back
    // unfiltered.
    EXPECT_EQ(1, rc);
    EXPECT_EQ(5u, unfiltered.size()) << "an unusable filter hides nothing";

    SetScan(L"PatchList", L"");  // the prepared machine has no update agent
    int count = -1;
    // With no agent nothing is reported, rc is 1 and count is 0.
    EXPECT_TRUE(Check<SNVO_PATCH_RECORD>("005002", &rc, &count).empty());
    EXPECT_EQ(1, rc);
    EXPECT_EQ(0, count);
}

TEST_F(SecurityTest, ProcessesAreTrustedByPlaceAndListsOnly) {
    // mod2_trus*.exe marks trusted programs and svchost.exe is listed as a system process name, so
    // a copy of it running from elsewhere is suspicious.
    WriteKnowledge(L"scsoft.dat",
                   Knowledge("[TrustedProcesses]\r\nmod2_trus*.exe\r\n[SystemProcessNames]\r\nsvchost.exe\r\n"));
    // An unlisted program is unknown and a trusted one from the apps folder is safe. A system name
    // outside the system folder and a trusted name under Temp are both suspicious.
    struct Case {
        std::wstring path;
        const wchar_t *status;
    } cases[] = {
        {Plugin() + L"apps\\mod2_unknown.exe", L"未知程序"},
        {Plugin() + L"apps\\mod2_trusted.exe", L"安全"},
        {Plugin() + L"apps\\svchost.exe", L"可疑程序"},
        {Machine(L"Temp\\mod2_trusted_but_temp.exe"), L"可疑程序"},
    };
    std::vector<std::unique_ptr<Sleeper>> sleepers;
    // Each Sleeper runs its program; holding them in the vector keeps them owned until it goes out
    // of scope after the check.
    for (const auto &c : cases) sleepers.push_back(std::make_unique<Sleeper>(c.path));
    int rc = -1, count = -1;
    auto records = Check<SNVO_PROCESS_RECORD>("005004", &rc, &count);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(static_cast<int>(records.size()), count);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Records are found by innerid equal to the Sleeper's pid, which ties each record to the
        // exact process started above.
        auto it = std::find_if(records.begin(), records.end(), [&](const SNVO_PROCESS_RECORD &r) {
            return r.innerid == static_cast<int>(sleepers[i]->Pid());
        });
        ASSERT_NE(records.end(), it) << snvo::WideToUtf8(cases[i].path);
        EXPECT_TRUE(snvo::EqualsNoCase(cases[i].path, Text(it->path))) << snvo::WideToUtf8(Text(it->path));
        EXPECT_EQ(cases[i].status, Text(it->status)) << snvo::WideToUtf8(cases[i].path);
        // The displayed name must begin with the file name, leaving room for text after it.
        EXPECT_EQ(0u, Text(it->name).find(snvo::FileNameOf(cases[i].path)));
    }
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    int systemProcesses = 0;
    for (const auto &r : records) {
        // Every process running from the system folder must be rated safe, and at least one such
        // process must exist.
        if (!snvo::EqualsNoCase(snvo::FolderOf(Text(r.path)), system)) continue;
        ++systemProcesses;
        EXPECT_EQ(L"安全", Text(r.status)) << snvo::WideToUtf8(Text(r.path));
    }
    EXPECT_GT(systemProcesses, 0);
}

// Fixture for check 005005. Two library files list entries whose file lines carry a relative path,
// a size or *, and an MD5 of the content, and whose registry lines name a key or key|value.
// Matching and non-matching files are written in several machine folders.
class MalwareTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        bar_ = "harmless stand-in for an unwanted bar";
        helper_ = "harmless stand-in for an unwanted helper";
        WriteKnowledge(
            L"SpyLib.dat",
            Knowledge("[Entry]\r\nName=演示工具条\r\nType=浏览器劫持\r\nCompany=示例公司\r\nFunction=f\r\n"
                      "Character=c\r\nDescription=d\r\nFile=DemoBar\\bar.dll|*|" +
                      SystemMd5(bar_) +
                      "\r\nRegistry=HKCU\\Software\\SnvoSample\\Bar\r\n"
                      "Registry=HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|EvilHelper\r\n"
                      "File=..\\escape.dll|*|" +
                      SystemMd5(bar_) + "\r\n"));
        WriteKnowledge(L"SpyLib1.dat", Knowledge("[Entry]\r\nName=演示下载助手\r\nType=广告软件\r\nFile=helper.exe|" +
                                                 std::to_string(helper_.size()) + "|" + SystemMd5(helper_) +
                                                 "\r\nRegistry=HKLM\\Software\\SnvoSample\\Missing\r\n"));
        WriteTextFile(Machine(L"ProgramFiles\\DemoBar\\bar.dll"), bar_);
        // The AppData copy of bar.dll has other bytes, so the MD5 keeps it out of the results.
        WriteTextFile(Machine(L"AppData\\DemoBar\\bar.dll"), "same name, other bytes");
        WriteTextFile(Machine(L"escape.dll"), bar_);
        WriteTextFile(Machine(L"System\\helper.exe"), helper_);
        // helper.exe exists in two folders and both are reported, with index 2 for the second
        // library file.
        WriteTextFile(Machine(L"Temp\\helper.exe"), helper_);
        SetString(L"HKCU", L"Software\\SnvoSample\\Bar", L"x", L"1");
        SetString(L"HKCU", L"Software\\SnvoSample\\NotListed", L"x", L"1");
        // EvilHelper is listed by key|value and reported, while Good beside it is not. The HKLM
        // key in the second library is never written, so it yields nothing.
        SetString(L"HKCU", kRun, L"EvilHelper", L"helper.exe");
        SetString(L"HKCU", kRun, L"Good", L"good.exe");
    }
    static constexpr const wchar_t *kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    std::string bar_, helper_;
};

TEST_F(MalwareTest, FindsListedFilesAndRegistryEntriesOnly) {
    int rc = -1, count = -1;
    auto records = Check<SNVO_MALICIOUS_RECORD>("005005", &rc, &count);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(5, count);                          // signatures checked; the one escaping its roots is refused
    std::map<std::wstring, std::wstring> byData;  // data -> innerindex
    // innerindex tells which library file matched, 1 for SpyLib.dat and 2 for SpyLib1.dat. Records
    // are keyed by data, the file path or the registry name.
    for (const auto &r : records) byData[Text(r.data)] = Text(r.innerindex);
    EXPECT_EQ((std::map<std::wstring, std::wstring>{
                  {Machine(L"ProgramFiles\\DemoBar\\bar.dll"), L"1"},
                  {L"HKCU\\Software\\SnvoSample\\Bar", L"1"},
                  {L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|EvilHelper", L"1"},
                  {Machine(L"System\\helper.exe"), L"2"},
                  {Machine(L"Temp\\helper.exe"), L"2"},
              }),
              byData);
    for (const auto &r : records) {
        // Only the first library's entries are checked for name, type and company, the fields that
        // file fills in.
        if (Text(r.innerindex) != L"1") continue;
        EXPECT_EQ(L"演示工具条", Text(r.name));
        EXPECT_EQ(L"浏览器劫持", Text(r.type));
        EXPECT_EQ(L"示例公司", Text(r.company));
    }
    EXPECT_TRUE(snvo::FileExists(Machine(L"ProgramFiles\\DemoBar\\bar.dll"))) << "the check changes nothing";
}

class AddonTest : public SecurityTest {
protected:
    // Registers a browser helper object: an empty key named by the CLSID under the given hive's
    // list, plus its class.
    void Addon(const wchar_t *hive, const std::wstring &clsid, const wchar_t *name, const std::wstring &file) {
        SetString(hive, std::wstring(kBho) + L"\\" + clsid, nullptr, L"");
        Class(clsid, name, file);
    }
    // Writes the class's display name and, when a file is given, its in-process server path; an
    // empty file leaves the class without one.
    void Class(const std::wstring &clsid, const wchar_t *name, const std::wstring &file) {
        SetString(L"HKCR", L"CLSID\\" + clsid, nullptr, name);
        if (!file.empty()) SetString(L"HKCR", L"CLSID\\" + clsid + L"\\InprocServer32", nullptr, file);
    }
    void SetUp() override {
        SecurityTest::SetUp();
        // The library marks only the first CLSID as safe, written in lower case while the registry
        // uses upper case, so the comparison must ignore case.
        WriteKnowledge(L"IEMLib.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><IEMLib VersionNum=\"1\"><SafeAddons>"
                       "<Addon clsid=\"{aaaaaaaa-0000-0000-0000-000000000001}\"/></SafeAddons></IEMLib>");
        WriteTextFile(Machine(L"ProgramFiles\\safe.dll"), "x");
        WriteTextFile(Machine(L"ProgramFiles\\odd.dll"), "x");
        Addon(L"HKLM", kSafe, L"Safe Helper", Machine(L"ProgramFiles\\safe.dll"));
        Addon(L"HKLM", kOdd, L"Odd Helper", Machine(L"ProgramFiles\\odd.dll"));
        // The Settings subkey under the odd helper must not be counted as an add-on of its own.
        SetString(L"HKLM", std::wstring(kBho) + L"\\" + kOdd + L"\\Settings", L"Mode", L"on");
        // gone.dll is never written, which is what makes this helper suspicious.
        Addon(L"HKCU", kGone, L"Gone Helper", Machine(L"ProgramFiles\\gone.dll"));
        // A toolbar is a value named by its CLSID under the Toolbar key, so its regpath joins key
        // and value with |.
        SetString(L"HKLM", kToolbar, kBar, L"");
        // The toolbar's server path is quoted; the reported file path has the quotes removed.
        Class(kBar, L"Some Bar", L"\"" + Machine(L"ProgramFiles\\odd.dll") + L"\"");
        // A button is named by its ButtonText and has no file; CmdMapping under Extensions is not
        // a button and is not listed.
        SetString(L"HKCU", std::wstring(kExtensions) + L"\\" + kButton, L"ButtonText", L"Button X");
        SetString(L"HKCU", std::wstring(kExtensions) + L"\\CmdMapping", L"x", L"1");
    }
    static constexpr const wchar_t *kSafe = L"{AAAAAAAA-0000-0000-0000-000000000001}";
    static constexpr const wchar_t *kOdd = L"{AAAAAAAA-0000-0000-0000-000000000002}";
    static constexpr const wchar_t *kGone = L"{AAAAAAAA-0000-0000-0000-000000000003}";
    static constexpr const wchar_t *kBar = L"{AAAAAAAA-0000-0000-0000-000000000004}";
    static constexpr const wchar_t *kButton = L"{AAAAAAAA-0000-0000-0000-000000000005}";
    static constexpr const wchar_t *kToolbar = L"Software\\Microsoft\\Internet Explorer\\Toolbar";
    static constexpr const wchar_t *kExtensions = L"Software\\Microsoft\\Internet Explorer\\Extensions";
};

TEST_F(AddonTest, AddOnsAreListedWithTheirFileAndTrust) {
    int rc = -1, count = -1;
    auto records = Check<SNVO_IEPLUGIN_RECORD>("005006", &rc, &count);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(5, count);
    struct Expect {
        std::wstring regpath, name, type, level, file;
        int innertype;
    } expected[] = {
        {L"HKLM\\" + std::wstring(kBho) + L"\\" + kSafe, L"Safe Helper", L"浏览器辅助对象", L"安全",
         Machine(L"ProgramFiles\\safe.dll"), 0},
        {L"HKLM\\" + std::wstring(kBho) + L"\\" + kOdd, L"Odd Helper", L"浏览器辅助对象", L"未知",
         Machine(L"ProgramFiles\\odd.dll"), 0},
        {L"HKCU\\" + std::wstring(kBho) + L"\\" + kGone, L"Gone Helper", L"浏览器辅助对象", L"可疑",
         Machine(L"ProgramFiles\\gone.dll"), 0},
        {L"HKLM\\" + std::wstring(kToolbar) + L"|" + kBar, L"Some Bar", L"工具栏", L"未知",
         Machine(L"ProgramFiles\\odd.dll"), 1},
        {L"HKCU\\" + std::wstring(kExtensions) + L"\\" + kButton, L"Button X", L"扩展按钮", L"可疑", L"", 2},
    };
    ASSERT_EQ(std::size(expected), records.size());
    for (const auto &e : expected) {
        auto it = std::find_if(records.begin(), records.end(),
                               [&](const SNVO_IEPLUGIN_RECORD &r) { return Text(r.regpath) == e.regpath; });
        ASSERT_NE(records.end(), it) << snvo::WideToUtf8(e.regpath);
        EXPECT_EQ(e.name, Text(it->name));
        EXPECT_EQ(e.type, Text(it->type));
        EXPECT_EQ(e.level, Text(it->level)) << snvo::WideToUtf8(e.name);
        EXPECT_EQ(e.file, Text(it->filepath));
        EXPECT_EQ(e.innertype, it->innertype);
    }
}

class BrowserTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        // The shipped IEMLib.xml is used, so the statuses reflect its rules applied to the values
        // set below.
        UseShippedKnowledge(L"IEMLib.xml");
        SetString(L"HKCU", kMain, L"Start Page", L"res://evil.dll/start.htm");
        SetString(L"HKCU", kMain, L"Search Page", L"http://search.example.com/");
        SetString(L"HKCU", kMain, L"Window Title", L"Hijacked");
        SetDword(L"HKCU", kInternetSettings, L"ProxyEnable", 1);
        // An enabled proxy is reported as enabled but not in need of repair.
        SetString(L"HKCU", kInternetSettings, L"ProxyServer", L"127.0.0.1:8080");
        // Of the three hosts lines, the localhost mapping and the commented-out line are ignored,
        // leaving one redirect counted as a hijack.
        hosts_ = "127.0.0.1 localhost\r\n1.2.3.4 www.bing.com # sent away\r\n# 5.6.7.8 www.qq.com\r\n";
        WriteTextFile(Machine(L"System\\drivers\\etc\\hosts"), hosts_);
    }
    // setting title -> (status, proposal)
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> Run(int *rc = nullptr) {
        // Records are keyed by setting title with their status and proposal; rc passes through to
        // Check.
        std::map<std::wstring, std::pair<std::wstring, std::wstring>> out;
        for (const auto &r : Check<SNVO_IEFIX_RECORD>("005007", rc))
            out[Text(r.type)] = {Text(r.status), Text(r.proposal)};
        return out;
    }
    std::string hosts_;
};

TEST_F(BrowserTest, HijackedSettingsNeedRepair) {
    int rc = -1;
    auto found = Run(&rc);
    EXPECT_EQ(0, rc);
    using P = std::pair<std::wstring, std::wstring>;
    // Settings that were never written read as not set and need no repair.
    EXPECT_EQ((std::map<std::wstring, P>{
                  {L"浏览器首页", P{L"已被篡改", L"需要修复"}},
                  {L"默认首页", P{L"未设置", L"无需修复"}},
                  {L"默认页面地址", P{L"未设置", L"无需修复"}},
                  {L"搜索页", P{L"正常", L"无需修复"}},
                  {L"搜索栏", P{L"未设置", L"无需修复"}},
                  {L"窗口标题", P{L"已被篡改", L"需要修复"}},
                  {L"代理服务器", P{L"已启用", L"无需修复"}},
                  {L"自动配置脚本", P{L"未设置", L"无需修复"}},
                  {L"hosts 文件", P{L"1 条劫持记录", L"需要修复"}},
              }),
              found);
}

TEST_F(BrowserTest, AnUnusableLibraryStillCatchesTheWorstWithBuiltInRules) {
    // The library is cut off mid-element and cannot be parsed, so rc becomes 1, yet built-in rules
    // still flag the start page and window title.
    WriteKnowledge(L"IEMLib.xml", "<IEMLib VersionNum=\"1\"><Settings><Setting name=\"StartPage\">");
    int rc = -1;
    auto found = Run(&rc);
    EXPECT_EQ(1, rc);
    EXPECT_EQ(L"需要修复", found[L"浏览器首页"].second);
    EXPECT_EQ(L"需要修复", found[L"窗口标题"].second);
}

// The shares check asks the server service at level 2 (paths and connections, for administrators)
// and falls back to level 1 (names only) when that is refused for rights; any other refusal, or a
// missing service, fails the check with a log line instead of reporting "nothing shared". The
// service is a stand-in answering one share per call, so every answer also takes several pages.
TEST_F(SecurityTest, SharesFallBackToNamesOnlyAndFailWithoutTheService) {
    struct Case {
        const char *label;
        std::string answers;  // level|status|name|type|path|uses|remark
        int rc;
        int count;
        std::vector<std::wstring> rows;  // name|path|connected|remark
        const char *logged;
    };
    // Type 2147483648 is a disk share with the special-share bit set, and type 3 is IPC. The
    // expected rows keep C$ but leave IPC$ out.
    const char *kLevel2 =
        "2|0|docs|0|C:\\docs|3|team files\r\n"
        "2|0|IPC$|3||0|remote IPC\r\n"
        "2|0|C$|2147483648|C:\\|0|default share\r\n";
    // Level 1 lines carry no path or connection count, so those columns stay empty in the rows.
    const char *kLevel1 = "1|0|docs|0|||team files\r\n1|0|IPC$|3|||remote IPC\r\n";
    const std::vector<Case> cases = {
        {"level 2 answers", kLevel2, 0, 3, {L"docs|C:\\docs|3|team files", L"C$|C:\\|0|default share"}, nullptr},
        {"level 2 refused for rights, level 1 answers",
         std::string("2|5\r\n") + kLevel1,
         0,
         2,
         {L"docs|||team files"},
         nullptr},
        {"nothing shared", "2|0\r\n", 0, 0, {}, nullptr},
        {"both levels refused", "2|5\r\n1|5\r\n", 1, -1, {}, "cannot list the shared folders (error 5)"},
        {"level 2 fails otherwise: level 1 is not asked",
         std::string("2|1722\r\n") + kLevel1,
         1,
         -1,
         {},
         "cannot list the shared folders (error 1722)"},
        {"the server service missing", "", 1, -1, {}, "cannot list the shared folders (error 2114)"},
    };
    for (const Case &c : cases) {
        const std::wstring log = Plugin() + L"log\\snvomain.log";
        // The log is deleted first so the expected line can only come from this case's run.
        DeleteFileW(log.c_str());
        WriteTextFile(Machine(L"shares.txt"), c.answers);
        SetScan(L"ShareList", Machine(L"shares.txt"));
        int rc = -1, count = -1;
        auto shares = Check<SNVO_SHARE_RECORD>("005003", &rc, &count);
        std::vector<std::wstring> rows;
        for (const auto &s : shares)
            rows.push_back(Text(s.name) + L"|" + Text(s.path) + L"|" + Text(s.connected) + L"|" + Text(s.desc));
        EXPECT_EQ(c.rc, rc) << c.label;
        // count is compared only on success; at level 2 it is three, the shares the service
        // returned, although IPC$ is not among the rows.
        if (c.rc == 0) EXPECT_EQ(c.count, count) << c.label;
        EXPECT_EQ(c.rows, rows) << c.label;
        if (c.logged) EXPECT_NE(std::string::npos, ReadTextFile(log).find(c.logged)) << c.label;
        // Only the level 2 case yields two rows, docs then C$, so the second type must begin with
        // the first and add a note.
        if (c.rc == 0 && shares.size() == 2) {
            // The administrative share's type is the plain folder's, with a note.
            std::wstring plain = Text(shares[0].type), special = Text(shares[1].type);
            EXPECT_FALSE(plain.empty()) << c.label;
            EXPECT_EQ(0u, special.find(plain)) << c.label;
            EXPECT_NE(plain, special) << c.label;
        }
    }
}
