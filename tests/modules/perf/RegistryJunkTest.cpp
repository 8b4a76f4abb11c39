/*
 * Tests check 006003, which reports registry entries whose recorded paths no longer exist, and its
 * repair library. Sandbox loads the performance module and seeds uninstall, App Paths and
 * shared-DLL entries. Some point at a folder holding two real files, others at a folder where
 * nothing is written. The scan test compares the reported entries, keyed by their repair name,
 * with the six that point at missing local paths. The repair test passes names to Fix006003.dll,
 * checks the per-name results and the registry state, then reads the .reg backups the repair left.
 */
#include "../ModuleHarness.h"

#include <map>

using namespace snvo;
using namespace snvo::test;

namespace {

const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring kAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const std::wstring kShared = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// The constructor writes every fixture before any check runs, so both tests see the same layout in
// which only app.exe and shared.dll exist under the present folder.
struct Sandbox {
    ModuleFixture m{L"SnvoPerformance.dll"};
    std::wstring present, gone;

    Sandbox() {
        present = m.Files(L"Programs\\Present");
        gone = m.Files(L"Programs\\Gone");
        WriteFileOfSize(present + L"\\app.exe", 10);
        WriteFileOfSize(present + L"\\shared.dll", 10);
        const auto &reg = m.Registry();
        reg.SetString(L"HKLM\\" + kUninstall + L"\\GoneApp", L"DisplayName", L"已删除的软件");
        reg.SetString(L"HKLM\\" + kUninstall + L"\\GoneApp", L"InstallLocation", gone);
        reg.SetString(L"HKLM\\" + kUninstall + L"\\PresentApp", L"InstallLocation", present);
        reg.SetString(L"HKLM\\" + kUninstall + L"\\PresentApp", L"UninstallString",
                      L"\"" + present + L"\\app.exe\" /uninstall");
        reg.SetString(L"HKCU\\" + kUninstall + L"\\GoneUninstaller", L"UninstallString",
                      L"\"" + gone + L"\\unins000.exe\" /SILENT");
        reg.SetString(L"HKLM\\" + kUninstall + L"\\Spaced", L"UninstallString",
                      gone + L"\\My App\\uninst.exe /S");  // unquoted, with spaces
        // DisplayIcon carries an icon index after a comma; the expected data drops the ,0 and
        // keeps only the file path.
        reg.SetString(L"HKLM\\" + kUninstall + L"\\IconOnly", L"DisplayIcon", gone + L"\\app.exe,0");
        // A UNC location is not local, so it must not be reported although nothing exists there.
        reg.SetString(L"HKLM\\" + kUninstall + L"\\OnShare", L"InstallLocation", L"\\\\server\\share\\app");
        // An entry with only a display name has no path to test and is not reported.
        reg.SetString(L"HKLM\\" + kUninstall + L"\\NothingToTell", L"DisplayName", L"没有路径的软件");
        // nullptr writes the key's default value, which is where an App Paths entry holds its
        // program path.
        reg.SetString(L"HKLM\\" + kAppPaths + L"\\gone.exe", nullptr, gone + L"\\gone.exe");
        reg.SetString(L"HKLM\\" + kAppPaths + L"\\app.exe", nullptr, present + L"\\app.exe");
        // Shared-DLL entries are values named by the DLL path with a reference count as data, so
        // their repair name needs a |value part after the key.
        reg.SetDword(L"HKLM\\" + kShared, (gone + L"\\old.dll").c_str(), 1);
        reg.SetDword(L"HKLM\\" + kShared, (present + L"\\shared.dll").c_str(), 2);
    }
};

TEST(RegistryJunk, OnlyEntriesPointingAtMissingLocalPathsAreReported) {
    Sandbox s;
    ASSERT_TRUE(s.m.Loaded());
    auto r = s.m.Check<SNVO_REGJUNK_RECORD>("006003");
    ASSERT_EQ(0, r.Rc());
    std::map<std::wstring, std::pair<int, std::wstring>> found;  // innerhide -> kind, data
    for (auto *j : r.Records()) {
        // innerhide is the name the repair library takes, so keying by it lets the result compare
        // directly with the names used for repair.
        found[Text(j->innerhide)] = {j->innertype, Text(j->data)};
        EXPECT_FALSE(Text(j->type).empty());
        // The displayed path must begin with a full hive name, unlike innerhide, which uses the
        // short HKLM and HKCU form.
        EXPECT_EQ(0u, Text(j->path).find(L"HKEY_"));
    }
    // innertype 1 marks uninstall entries, 2 App Paths and 3 shared DLLs. For the unquoted command
    // with spaces the data ends at .exe, so the arguments are dropped rather than the path being
    // split at its first space.
    std::map<std::wstring, std::pair<int, std::wstring>> expected = {
        {L"HKLM\\" + kUninstall + L"\\GoneApp", {1, s.gone}},
        {L"HKCU\\" + kUninstall + L"\\GoneUninstaller", {1, s.gone + L"\\unins000.exe"}},
        {L"HKLM\\" + kUninstall + L"\\IconOnly", {1, s.gone + L"\\app.exe"}},
        {L"HKLM\\" + kUninstall + L"\\Spaced", {1, s.gone + L"\\My App\\uninst.exe"}},
        {L"HKLM\\" + kAppPaths + L"\\gone.exe", {2, s.gone + L"\\gone.exe"}},
        {L"HKLM\\" + kShared + L"|" + s.gone + L"\\old.dll", {3, s.gone + L"\\old.dll"}},
    };
    EXPECT_EQ(expected, found);
    EXPECT_EQ(6, r.Count());
}

TEST(RegistryJunk, RepairRemovesOnlyWhatItNamesAfterABackup) {
    Sandbox s;
    ASSERT_TRUE(s.m.Loaded());
    const auto &reg = s.m.Registry();
    reg.SetString(L"HKLM\\SOFTWARE\\Other", L"keep", L"x");
    std::vector<std::wstring> names = {
        L"HKLM\\" + kUninstall + L"\\GoneApp",               // junk key: removed
        L"HKLM\\" + kShared + L"|" + s.gone + L"\\old.dll",  // junk value: removed
        L"HKLM\\" + kUninstall + L"\\PresentApp",            // points at existing files
        L"HKLM\\SOFTWARE\\Other|keep",                       // not a place junk is looked for
        L"HKLM\\" + kUninstall + L"\\NeverExisted",          // gone already
        L"nonsense",                                         // not a key
        L"HKLM\\" + kUninstall + L"\\GoneApp",               // named twice: second time nothing left
    };
    std::vector<int> results = s.m.Fix(L"Fix006003.dll", names);
    // Results line up with names. 0 means removed; 1 means a well-formed name with nothing left to
    // remove, or one outside the places junk is looked for; 2 means a name that is not a key. The
    // second GoneApp gets 1 because the first already deleted it.
    EXPECT_EQ((std::vector<int>{0, 0, 1, 1, 1, 2, 1}), results);
    EXPECT_FALSE(reg.KeyExists(L"HKLM\\" + kUninstall + L"\\GoneApp"));
    EXPECT_FALSE(reg.ValueExists(L"HKLM\\" + kShared, (s.gone + L"\\old.dll").c_str()));
    EXPECT_TRUE(reg.ValueExists(L"HKLM\\" + kShared, (s.present + L"\\shared.dll").c_str()));
    EXPECT_TRUE(reg.KeyExists(L"HKLM\\" + kUninstall + L"\\PresentApp"));
    EXPECT_TRUE(reg.KeyExists(L"HKCU\\" + kUninstall + L"\\GoneUninstaller"));  // not named
    EXPECT_TRUE(reg.ValueExists(L"HKLM\\SOFTWARE\\Other", L"keep"));

    // Each removal left a .reg backup naming the key as the user knew it.
    WIN32_FIND_DATAW fd;
    // Backups go to the plugin's backup folder, and exactly two are expected because only the two
    // successful removals write one.
    HANDLE h = FindFirstFileW((s.m.Plugin() / L"backup\\*.reg").c_str(), &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    std::wstring all;
    int files = 0;
    do {
        ++files;
        std::string bytes = ReadTextFile(s.m.Plugin() / (L"backup\\" + std::wstring(fd.cFileName)));
        ASSERT_GE(bytes.size(), 2u);
        // Each backup is read as UTF-16: the first two bytes are skipped as the byte-order mark
        // and the rest is halved into wide characters. Files are concatenated because their names
        // are not fixed.
        all += std::wstring(reinterpret_cast<const wchar_t *>(bytes.data() + 2), (bytes.size() - 2) / 2);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    EXPECT_EQ(2, files);
    // The key header uses the full hive name, and the backup keeps the deleted data, including the
    // shared DLL's count written in dword form.
    EXPECT_NE(std::wstring::npos, all.find(L"[HKEY_LOCAL_MACHINE\\" + kUninstall + L"\\GoneApp]"));
    EXPECT_NE(std::wstring::npos, all.find(L"\"InstallLocation\"="));
    EXPECT_NE(std::wstring::npos, all.find(L"old.dll\"=dword:00000001"));
}

}  // namespace
