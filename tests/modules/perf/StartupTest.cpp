/*
 * Tests check 006005, which lists programs set to start with the system, and its repair library
 * Fix006005.dll. StartupSandbox writes executables, an optional RunLib.xml knowledge file, Run and
 * RunOnce values in both hives, three services and files in two startup folders. Scan then runs
 * the check and indexes the records by name. The tests compare kind and knowledge level per entry,
 * show how a missing or broken library turns every existing program unknown, and spot a known file
 * name whose version resource names another maker. The last test checks that repair moves entries
 * where they can be restored.
 */
#include "../ModuleHarness.h"

#include <map>

using namespace snvo;
using namespace snvo::test;

namespace {

const std::wstring kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kRunOnce = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const std::wstring kServices = L"SYSTEM\\CurrentControlSet\\Services";

// Entries are matched by file or by service name. The desc attribute uses XML numeric character
// references, which the scan must decode into the text expected for LanguageBar.
const char kRunLib[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<RunLib VersionNum=\"9\">\n"
    "  <Item file=\"ctfmon.exe\" level=\"safe\" desc=\"&#x8F93;&#x5165;&#x6CD5;\"/>\n"
    "  <Item file=\"badtool.exe\" level=\"danger\" desc=\"bad\"/>\n"
    "  <Item file=\"helper.exe\" level=\"optional\"/>\n"
    "  <Item service=\"TestSvc\" level=\"safe\" desc=\"test service\"/>\n"
    "</RunLib>\n";

// The per-entry fields the tests compare; kind holds the record's innertype.
struct Entry {
    std::wstring level;
    int kind;
    std::wstring cmdline;
    std::wstring desc;
};

struct StartupSandbox {
    ModuleFixture m{L"SnvoPerformance.dll"};
    std::wstring bin;

    // A null runLib leaves RunLib.xml unwritten, which is one of the no-knowledge cases; the
    // default is the full library above.
    explicit StartupSandbox(const char *runLib = kRunLib) {
        bin = m.Files(L"bin");
        for (const wchar_t *exe : {L"ctfmon.exe", L"badtool.exe", L"helper.exe", L"mystery.exe", L"svc.exe"})
            WriteFileOfSize(bin + L"\\" + exe, 10);
        if (runLib) WriteTextFile(m.Plugin() / L"common\\config\\check\\RunLib.xml", runLib);
        const auto &reg = m.Registry();
        reg.SetString(L"HKCU\\" + kRun, L"LanguageBar", L"\"" + bin + L"\\ctfmon.exe\" /n");
        reg.SetString(L"HKCU\\" + kRun, L"Mystery", bin + L"\\mystery.exe");
        // gone.exe is never written, so Missing is the one entry reported as a missing file
        // whatever the library says.
        reg.SetString(L"HKCU\\" + kRunOnce, L"Missing", bin + L"\\gone.exe -x");
        reg.SetString(L"HKLM\\" + kRun, L"Bad", bin + L"\\badtool.exe");
        reg.SetString(L"HKLM\\" + kRunOnce, L"Helper", bin + L"\\helper.exe");
        // The image path carries arguments, but the library matches this entry by the service name
        // TestSvc.
        reg.SetString(L"HKLM\\" + kServices + L"\\TestSvc", L"ImagePath", bin + L"\\svc.exe -service");
        // Start 2 is automatic and Type 0x10 an own-process Win32 service, so TestSvc qualifies.
        // TestDrv's Type 1 is a kernel driver and ManualSvc's Start 3 is manual, so neither is
        // listed.
        reg.SetDword(L"HKLM\\" + kServices + L"\\TestSvc", L"Start", 2);
        reg.SetDword(L"HKLM\\" + kServices + L"\\TestSvc", L"Type", 0x10);
        reg.SetDword(L"HKLM\\" + kServices + L"\\TestDrv", L"Start", 2);  // a driver: not a start-up program
        reg.SetDword(L"HKLM\\" + kServices + L"\\TestDrv", L"Type", 1);
        reg.SetDword(L"HKLM\\" + kServices + L"\\ManualSvc", L"Start", 3);
        reg.SetDword(L"HKLM\\" + kServices + L"\\ManualSvc", L"Type", 0x20);
        // desktop.ini sits in the startup folder but is not among the eight expected entries, so
        // the scan must pass over it.
        WriteFileOfSize(m.Files(L"Startup\\note.txt"), 3);
        WriteFileOfSize(m.Files(L"Startup\\desktop.ini"), 3);
        WriteFileOfSize(m.Files(L"CommonStartup\\tool.bat"), 3);
    }

    std::map<std::wstring, Entry> Scan() {
        // Text fields must be terminated before Text reads them, which the loop asserts per
        // record.
        auto r = m.Check<SNVO_STARTUP_RECORD>("006005", SNVO_STARTUP_CHECK_PARAM);
        EXPECT_EQ(0, r.Rc());
        std::map<std::wstring, Entry> found;
        for (auto *e : r.Records()) {
            EXPECT_TRUE(Terminated(e->level) && Terminated(e->desc) && Terminated(e->company));
            found[Text(e->name)] = {Text(e->level), e->innertype, Text(e->cmdline), Text(e->desc)};
        }
        // Count matching the map size also proves no two records share a name, since duplicates
        // would collapse in the map.
        EXPECT_EQ(static_cast<int>(found.size()), r.Count());
        return found;
    }
};

TEST(Startup, EverySourceIsListedWithItsKindAndKnowledgeLevel) {
    StartupSandbox s;
    ASSERT_TRUE(s.m.Loaded());
    auto found = s.Scan();
    const std::wstring safe = ModuleFixture::kSecurity;
    // Kinds follow the source: 1 HKCU Run, 2 HKCU RunOnce, 3 HKLM Run, 4 HKLM RunOnce, 5 the user
    // startup folder, 6 the common one, 7 services. Programs the library does not name get the
    // unknown level.
    std::map<std::wstring, std::pair<std::wstring, int>> expected = {
        {L"LanguageBar", {safe, 1}}, {L"Mystery", {L"未知", 1}},    {L"Missing", {L"文件不存在", 2}},
        {L"Bad", {L"危险", 3}},      {L"Helper", {L"可以禁止", 4}}, {L"note.txt", {L"未知", 5}},
        {L"tool.bat", {L"未知", 6}}, {L"TestSvc", {safe, 7}},
    };
    std::map<std::wstring, std::pair<std::wstring, int>> got;
    for (const auto &[name, e] : found) got[name] = {e.level, e.kind};
    EXPECT_EQ(expected, got);
    EXPECT_EQ(L"\"" + s.bin + L"\\ctfmon.exe\" /n", found[L"LanguageBar"].cmdline);
    EXPECT_EQ(L"输入法", found[L"LanguageBar"].desc);
    // A startup-folder file gets its full path in quotes as its command line.
    EXPECT_EQ(L"\"" + s.m.Files(L"Startup\\note.txt") + L"\"", found[L"note.txt"].cmdline);
    EXPECT_EQ(L"test service", found[L"TestSvc"].desc);
}

TEST(Startup, AKnownNameFromAnotherMakerIsSuspicious) {
    // winver.exe carries a version resource naming its maker; copies of it play the programs.
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring winver = std::wstring(system) + L"\\winver.exe";
    DWORD ignored = 0;
    // Without a version resource there is no maker to compare, so the test is skipped rather than
    // failed.
    if (GetFileVersionInfoSizeW(winver.c_str(), &ignored) == 0) GTEST_SKIP() << "no program with a version resource";
    // Both items are rated safe and differ only in the company attribute. Since both files are
    // copies of one program, only one company can match its version resource.
    const char lib[] =
        "<RunLib VersionNum=\"1\">"
        "<Item file=\"genuine.exe\" level=\"safe\" company=\"Microsoft Corporation\" desc=\"real\"/>"
        "<Item file=\"lookalike.exe\" level=\"safe\" company=\"Other Maker Ltd\" desc=\"fake\"/>"
        "</RunLib>";
    StartupSandbox s(lib);
    ASSERT_TRUE(s.m.Loaded());
    ASSERT_TRUE(CopyFileW(winver.c_str(), (s.bin + L"\\genuine.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(winver.c_str(), (s.bin + L"\\lookalike.exe").c_str(), FALSE));
    s.m.Registry().SetString(L"HKCU\\" + kRun, L"Genuine", s.bin + L"\\genuine.exe");
    s.m.Registry().SetString(L"HKCU\\" + kRun, L"Lookalike", s.bin + L"\\lookalike.exe");
    auto found = s.Scan();
    EXPECT_EQ(ModuleFixture::kSecurity, found[L"Genuine"].level);
    EXPECT_EQ(L"real", found[L"Genuine"].desc);
    EXPECT_EQ(L"可疑", found[L"Lookalike"].level);
    // The suspicious entry's description must name the maker found in the file, so the mismatch is
    // visible.
    EXPECT_NE(std::wstring::npos, found[L"Lookalike"].desc.find(L"Microsoft Corporation"));
}

TEST(Startup, WithoutUsableKnowledgeEveryExistingProgramIsUnknown) {
    // Three unusable libraries: no file at all, XML cut off before its closing tags, and text that
    // is not XML. Each must behave as if there were no knowledge.
    const char *libraries[] = {nullptr, "<RunLib VersionNum=\"1\"><Item file=\"ctfmon.exe\" level=\"safe\">",
                               "not xml"};
    for (const char *lib : libraries) {
        StartupSandbox s(lib);
        ASSERT_TRUE(s.m.Loaded());
        auto found = s.Scan();
        // Eight entries every time: the library changes levels, not which entries appear.
        ASSERT_EQ(8u, found.size());
        // The missing-file level is decided without the library, so Missing keeps it in all three
        // cases.
        for (const auto &[name, e] : found) EXPECT_EQ(name == L"Missing" ? L"文件不存在" : L"未知", e.level) << name;
    }
}

TEST(Startup, RepairMovesEntriesAsideWhereTheyCanBeRestored) {
    StartupSandbox s;
    ASSERT_TRUE(s.m.Loaded());
    const auto &reg = s.m.Registry();
    // Three real entries of three kinds, then an unknown name and an empty one; the two that match
    // nothing return 1.
    std::vector<int> results = s.m.Fix(L"Fix006005.dll", {L"Mystery", L"note.txt", L"TestSvc", L"NoSuchEntry", L""});
    EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 1}), results);

    EXPECT_FALSE(reg.ValueExists(L"HKCU\\" + kRun, L"Mystery"));
    std::wstring kept;
    // A registry entry is moved under DisabledStartup in a subkey named for its hive and source,
    // keeping its command line for restoration, while LanguageBar beside it stays.
    ASSERT_TRUE(reg.GetString(L"HKCU\\Software\\mrnsnvo\\DisabledStartup\\HKCU_Run", L"Mystery", &kept));
    EXPECT_EQ(s.bin + L"\\mystery.exe", kept);
    EXPECT_TRUE(reg.ValueExists(L"HKCU\\" + kRun, L"LanguageBar"));

    EXPECT_FALSE(FileExists(s.m.Files(L"Startup\\note.txt")));
    // A startup-folder file is moved into backup\startup under the name of the folder it came
    // from; the common folder's file was not named and stays.
    EXPECT_TRUE(FileExists(s.m.Plugin() / L"backup\\startup\\Startup\\note.txt"));
    EXPECT_TRUE(FileExists(s.m.Files(L"CommonStartup\\tool.bat")));

    // A service is set to manual start (3), and its previous Start value of 2 is saved under
    // DisabledStartup\Services.
    EXPECT_EQ(3u, reg.GetDword(L"HKLM\\" + kServices + L"\\TestSvc", L"Start"));
    EXPECT_EQ(2u, reg.GetDword(L"HKCU\\Software\\mrnsnvo\\DisabledStartup\\Services", L"TestSvc"));

    auto after = s.Scan();
    EXPECT_EQ(0u, after.count(L"Mystery"));
    EXPECT_EQ(0u, after.count(L"note.txt"));
    EXPECT_EQ(0u, after.count(L"TestSvc"));
    // A fresh scan lists only the five entries that were not repaired.
    EXPECT_EQ(5u, after.size());
}

}  // namespace
