// The security repair modules: each changes exactly what its record names, after a backup.
#include "SecurityFixture.h"

#include "base/Encoding.h"
#include "base/Files.h"

#include <memory>

using namespace mod2test;
using snvo::test::ReadTextFile;
using snvo::test::WriteTextFile;

namespace {

// Prepends the version section the checks insist on, then builds the file with Utf8File. For
// example, Knowledge("") gives a library holding only that header, as used for SpyLib1.dat.
std::string Knowledge(const std::string &body) { return Utf8File("[VERSION]\r\nVersionNum=1.0.0.1\r\n" + body); }

const wchar_t kRun[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kBho[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
const wchar_t kToolbar[] = L"Software\\Microsoft\\Internet Explorer\\Toolbar";
const wchar_t kMain[] = L"Software\\Microsoft\\Internet Explorer\\Main";

// Every backup file's text (the .reg files are UTF-16), joined.
std::wstring Backups(const std::wstring &folder, const wchar_t *pattern) {
    std::wstring all;
    WIN32_FIND_DATAW fd;
    // The pattern is a wildcard inside folder. When nothing matches, the result is an empty
    // string.
    HANDLE h = FindFirstFileW((folder + pattern).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return all;
    do {
        std::string bytes = ReadTextFile(folder + fd.cFileName);
        // A leading FF FE marks UTF-16LE. Such a file is appended as wide characters after the two
        // marker bytes, and integer division drops an odd trailing byte. Any other file is
        // converted from ANSI.
        if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
            all.append(reinterpret_cast<const wchar_t *>(bytes.data() + 2), (bytes.size() - 2) / 2);
        else
            all += snvo::AnsiToWide(bytes);
        // The separator follows every file, so a single match yields its text plus "\n----\n"; the
        // hosts test compares against exactly that.
        all += L"\n----\n";
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    // The files are joined in the order the search enumerates them, so callers with several
    // matches only search the text and never compare it whole.
    return all;
}

}  // namespace

TEST_F(SecurityTest, ProcessRepairEndsOnlyTheNamedProgram) {
    Sleeper victim1(Plugin() + L"apps\\mod2_victim.exe");
    // This second instance runs from victim1's path, so the repair has to end every process
    // started from that program.
    Sleeper victim2(victim1.Path(), false);  // the same program, started twice
    Sleeper bystander(Plugin() + L"apps\\mod2_bystander.exe");
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // The results line up with the names. The running victim gives done, a program that is not
    // running gives nothing to do, the notepad path from the system folder gives failed, and an
    // empty name gives nothing to do.
    auto results = Repair(
        "005004", {victim1.Path(), Plugin() + L"apps\\not_running.exe", std::wstring(system) + L"\\notepad.exe", L""});
    EXPECT_EQ(
        (std::vector<int>{SNVO_REPAIR_DONE, SNVO_REPAIR_NOTHING_TO_DO, SNVO_REPAIR_FAILED, SNVO_REPAIR_NOTHING_TO_DO}),
        results);
    EXPECT_TRUE(victim1.WaitEnded(5000));
    EXPECT_TRUE(victim2.WaitEnded(5000));
    // The bystander has a different path, so ending the victims must leave it running.
    EXPECT_TRUE(bystander.Running());
    // Once both victims have ended, repeating the repair finds nothing to do.
    EXPECT_EQ((std::vector<int>{SNVO_REPAIR_NOTHING_TO_DO}), Repair("005004", {victim1.Path()}));
}

class MalwareRepairTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        bar_ = "harmless stand-in for an unwanted bar";
        // SpyLib.dat lists three things: a file by relative path with "*" in the middle field and
        // the MD5 of bar_, a whole key, and a single Run value named after the "|".
        WriteKnowledge(L"SpyLib.dat",
                       Knowledge("[Entry]\r\nName=Demo\r\nFile=DemoBar\\bar.dll|*|" + SystemMd5(bar_) +
                                 "\r\nRegistry=HKCU\\Software\\SnvoSample\\Bar\r\n"
                                 "Registry=HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|EvilHelper\r\n"));
        // SpyLib1.dat carries only the version header, so every listed finding comes from
        // SpyLib.dat.
        WriteKnowledge(L"SpyLib1.dat", Knowledge(""));
        WriteTextFile(Machine(L"ProgramFiles\\DemoBar\\bar.dll"), bar_);
        // This copy has the listed file name but bytes whose hash differs, so it must not count as
        // a finding.
        WriteTextFile(Machine(L"AppData\\DemoBar\\bar.dll"), "same name, other bytes");
        SetString(L"HKCU", L"Software\\SnvoSample\\Bar", L"Mode", L"annoy");
        // The subkey checks that removing the listed key takes its whole subtree, and that the
        // backup covers the subtree too.
        SetString(L"HKCU", L"Software\\SnvoSample\\Bar\\Sub", L"Deep", L"1");
        SetString(L"HKCU", L"Software\\SnvoSample\\NotListed", L"x", L"1");
        SetString(L"HKCU", kRun, L"EvilHelper", L"helper.exe");
        // NotListed and Good sit next to listed items and must survive the repair.
        SetString(L"HKCU", kRun, L"Good", L"good.exe");
    }
    std::string bar_;
};

TEST_F(MalwareRepairTest, RemovesListedFindingsAfterBackingThemUp) {
    std::vector<std::wstring> names = {
        Machine(L"ProgramFiles\\DemoBar\\bar.dll"),
        Machine(L"AppData\\DemoBar\\bar.dll"),  // same name, unlisted content
        L"HKCU\\Software\\SnvoSample\\Bar",
        L"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run|EvilHelper",
        L"HKCU\\Software\\SnvoSample\\NotListed",
        Machine(L"nothing.dll"),
    };
    // A result of 0 means removed, and 1 means nothing to do: unlisted bytes, an unlisted key and
    // a missing file all give 1. The Run value is named with the long hive name while the list
    // uses HKCU, and the two still match.
    EXPECT_EQ((std::vector<int>{0, 1, 0, 0, 1, 1}), Repair("005005", names));

    EXPECT_FALSE(snvo::FileExists(names[0]));
    EXPECT_EQ("same name, other bytes", ReadTextFile(names[1]));
    std::string quarantined;
    WIN32_FIND_DATAW fd;
    // The quarantined copy is found by the wildcard because its name carries a prefix before
    // bar.dll. Its content must equal the original bytes.
    HANDLE h = FindFirstFileW((Plugin() + L"quarantine\\*bar.dll").c_str(), &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    FindClose(h);
    EXPECT_EQ(bar_, ReadTextFile(Plugin() + L"quarantine\\" + fd.cFileName));

    EXPECT_FALSE(KeyExists(L"HKCU", L"Software\\SnvoSample\\Bar"));
    EXPECT_TRUE(KeyExists(L"HKCU", L"Software\\SnvoSample\\NotListed"));
    EXPECT_FALSE(ValueExists(L"HKCU", kRun, L"EvilHelper"));
    EXPECT_EQ(L"good.exe", GetString(L"HKCU", kRun, L"Good"));
    // The 005005 backups are .reg exports. The Sub header shows the whole key tree was saved, not
    // just the listed key.
    std::wstring backups = Backups(Plugin() + L"backup\\", L"005005*.reg");
    EXPECT_NE(std::wstring::npos, backups.find(L"[HKEY_CURRENT_USER\\Software\\SnvoSample\\Bar\\Sub]"));
    EXPECT_NE(std::wstring::npos, backups.find(L"\"Mode\"=\"annoy\""));
    EXPECT_NE(std::wstring::npos, backups.find(L"\"EvilHelper\"=\"helper.exe\""));
    EXPECT_EQ(std::wstring::npos, backups.find(L"\"Good\"")) << "a value's backup holds that value only";

    // Items already removed now give 1.
    EXPECT_EQ((std::vector<int>{1, 1}), Repair("005005", {names[0], names[2]})) << "gone is nothing to do";
}

TEST_F(MalwareRepairTest, WithoutTheListsNothingIsTouched) {
    DeleteFileW((Plugin() + L"common\\config\\check\\SpyLib.dat").c_str());
    DeleteFileW((Plugin() + L"common\\config\\check\\SpyLib1.dat").c_str());
    // With both lists gone, the repair returns 2 and leaves the file where it is.
    EXPECT_EQ((std::vector<int>{2}), Repair("005005", {Machine(L"ProgramFiles\\DemoBar\\bar.dll")}));
    EXPECT_TRUE(snvo::FileExists(Machine(L"ProgramFiles\\DemoBar\\bar.dll")));
}

TEST_F(SecurityTest, AddonRepairMovesTheEntryUnderTheBackupKey) {
    const std::wstring odd = L"{AAAAAAAA-0000-0000-0000-000000000002}";
    const std::wstring keep = L"{AAAAAAAA-0000-0000-0000-000000000001}";
    const std::wstring bar = L"{AAAAAAAA-0000-0000-0000-000000000004}";
    // The odd entry has a value and a Settings subkey, so the move has to carry the subtree. The
    // keep entry is never named, so it must stay.
    SetString(L"HKLM", std::wstring(kBho) + L"\\" + odd, L"NoExplorer", L"1");
    SetString(L"HKLM", std::wstring(kBho) + L"\\" + odd + L"\\Settings", L"Mode", L"on");
    SetString(L"HKLM", std::wstring(kBho) + L"\\" + keep, L"NoExplorer", L"1");
    // A toolbar add-on is a value named by its GUID. Locked is an ordinary value in the same key.
    SetString(L"HKLM", kToolbar, bar.c_str(), L"bar data");
    SetString(L"HKLM", kToolbar, L"Locked", L"0");
    // The same GUID under a key that is not an add-on list checks that only the add-on lists are
    // acted on.
    SetString(L"HKLM", L"Software\\Other\\" + odd, L"x", L"1");

    auto results = Repair(
        "005006", {
                      L"HKLM\\" + std::wstring(kBho) + L"\\" + odd, L"HKLM\\" + std::wstring(kToolbar) + L"|" + bar,
                      L"HKLM\\Software\\Other\\" + odd,  // not an add-on list
                      L"HKLM\\" + std::wstring(kBho) + L"\\{AAAAAAAA-0000-0000-0000-00000000000F}",  // not there
                      L"HKLM\\" + std::wstring(kBho),                                                // the list itself
                      L"HKLM\\" + std::wstring(kToolbar) + L"|Locked",                               // no add-on value
                  });
    // Only the BHO key and the toolbar value are moved. The other key, the absent GUID, the list
    // key itself and the plain Locked value all give 1.
    EXPECT_EQ((std::vector<int>{0, 0, 1, 1, 1, 1}), results);

    // Moved items land under this key, below the last name of the list they came from: Browser
    // Helper Objects or Toolbar.
    const std::wstring backup = L"Software\\mrnsnvo\\Backup\\005006\\";
    EXPECT_FALSE(KeyExists(L"HKLM", std::wstring(kBho) + L"\\" + odd));
    EXPECT_EQ(L"on", GetString(L"HKLM", backup + L"Browser Helper Objects\\" + odd + L"\\Settings", L"Mode"));
    EXPECT_EQ(L"1", GetString(L"HKLM", backup + L"Browser Helper Objects\\" + odd, L"NoExplorer"));
    EXPECT_TRUE(KeyExists(L"HKLM", std::wstring(kBho) + L"\\" + keep));
    EXPECT_FALSE(ValueExists(L"HKLM", kToolbar, bar.c_str()));
    EXPECT_EQ(L"bar data", GetString(L"HKLM", backup + L"Toolbar", bar.c_str()));
    EXPECT_EQ(L"0", GetString(L"HKLM", kToolbar, L"Locked"));
    EXPECT_TRUE(KeyExists(L"HKLM", L"Software\\Other\\" + odd));
    // Besides the registry move, the repair also writes .reg backup files that hold the moved
    // subtree and the moved value.
    std::wstring files = Backups(Plugin() + L"backup\\", L"005006*.reg");
    EXPECT_NE(std::wstring::npos, files.find(L"Browser Helper Objects\\" + odd + L"\\Settings]"));
    EXPECT_NE(std::wstring::npos, files.find(L"\"" + bar + L"\"=\"bar data\""));
}

class BrowserRepairTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        UseShippedKnowledge(L"IEMLib.xml");
        SetString(L"HKCU", kMain, L"Start Page", L"res://evil.dll/start.htm");
        SetString(L"HKCU", kMain, L"Search Page", L"http://search.example.com/");
        SetString(L"HKCU", kMain, L"Window Title", L"Hijacked");
        // The hosts text mixes CRLF lines with a final LF-only line, and the expected result below
        // keeps both kinds of ending.
        hosts_ = "127.0.0.1 localhost\r\n1.2.3.4 www.bing.com\r\n10.0.0.1 intranet\n";
        WriteTextFile(Machine(L"System\\drivers\\etc\\hosts"), hosts_);
    }
    std::string hosts_;
};

TEST_F(BrowserRepairTest, RestoresNamedSettingsToSafeDefaults) {
    auto results =
        Repair("005007", {L"浏览器首页", L"WindowTitle", L"Hosts", L"搜索页", L"NoSuchSetting", L"代理服务器"});
    // The first three names are repaired. The fourth gives 1 and leaves the search page as it was,
    // and the unknown name and the last name also give 1.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 1, 1, 1}), results);
    EXPECT_EQ(L"about:blank", GetString(L"HKCU", kMain, L"Start Page"));
    EXPECT_FALSE(ValueExists(L"HKCU", kMain, L"Window Title"));
    EXPECT_EQ(L"http://search.example.com/", GetString(L"HKCU", kMain, L"Search Page"));
    EXPECT_EQ("127.0.0.1 localhost\r\n# 1.2.3.4 www.bing.com\r\n10.0.0.1 intranet\n",
              ReadTextFile(Machine(L"System\\drivers\\etc\\hosts")));

    std::wstring regs = Backups(Plugin() + L"backup\\", L"005007*.reg");
    EXPECT_NE(std::wstring::npos, regs.find(L"\"Start Page\"=\"res://evil.dll/start.htm\""));
    EXPECT_NE(std::wstring::npos, regs.find(L"\"Window Title\"=\"Hijacked\""));
    // Exactly one hosts backup must exist, and its text must be the original hosts file.
    EXPECT_EQ(snvo::AnsiToWide(hosts_) + L"\n----\n", Backups(Plugin() + L"backup\\", L"hosts-*.bak"));

    // After the repair, every record of the browser check must carry this same proposal text.
    for (const auto &r : Check<SNVO_IEFIX_RECORD>("005007"))
        EXPECT_EQ(L"无需修复", Text(r.proposal)) << snvo::WideToUtf8(Text(r.type));
}
