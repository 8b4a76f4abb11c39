// The shipped repair library against the report of a real run: a copy of the built plug-in folder
// whose junk-file check looks at a sandbox instead of the machine, a check run by the stand-in host
// in a process of its own, then SnvoCOM.dll's ExecuteRepair with command strings of the form the
// remote road builds. The library must repair what the last check found, skip checks that report
// does not hold, and refuse a command that is not one.
#include "base/Encoding.h"
#include "base/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace snvo;
using snvo::test::TempDir;
using snvo::test::TempPluginFolder;

namespace {

// Runs the copied folder's zelhost.exe with arguments; its exit code, or -1 when it did not end
// within two minutes.
int RunZelhost(const std::wstring &folder, const std::wstring &arguments, std::string &output) {
    // Without its trailing backslash, which would escape the closing quote.
    std::wstring line =
        L"\"" + folder + L"zelhost.exe\" " + arguments + L" --plugin \"" + folder.substr(0, folder.size() - 1) + L"\"";
    return test::RunCaptured(line, folder, output);
}

std::wstring FileText(const std::wstring &path) {
    std::string bytes = test::ReadTextFile(path);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        return std::wstring(reinterpret_cast<const wchar_t *>(bytes.data() + 2), (bytes.size() - 2) / 2);
    return AnsiToWide(bytes);
}

}  // namespace

TEST(RepairLibrary, RepairsWhatTheLastRealCheckFoundAndDeclinesTheRest) {
    TempPluginFolder plugin;
    ASSERT_TRUE(test::CopyTree(test::BuiltPluginFolder(), plugin.Path()));
    TempDir machine;
    const std::wstring root = machine.Path().substr(0, machine.Path().size() - 1);
    const std::wstring config = plugin / L"common\\config\\check\\config.ini";
    ASSERT_TRUE(WritePrivateProfileStringW(L"Scan", L"FileRoot", root.c_str(), config.c_str()));
    ASSERT_TRUE(
        WritePrivateProfileStringW(L"Scan", L"RegistryRoot", L"Software\\SnvoTest\\RepairLibrary", config.c_str()));
    const std::wstring junk[] = {machine / L"Temp\\one.tmp", machine / L"Temp\\sub\\two.dat"};
    const std::wstring kept = machine / L"Drive\\keep.txt";
    for (const auto &path : {junk[0], junk[1], kept}) {
        ASSERT_TRUE(EnsureDirectory(FolderOf(path)));
        test::WriteTextFile(path, "not needed");
    }

    std::string output;
    ASSERT_EQ(0, RunZelhost(plugin.Path(), L"check --items 006004", output)) << output;
    wchar_t last[MAX_PATH] = {};
    GetPrivateProfileStringW(L"LastCheck", L"ReportFile", L"", last, MAX_PATH,
                             (plugin / L"common\\Reports\\lastcheck.ini").c_str());
    ASSERT_TRUE(FileExists(last)) << "the run named no report: " << output;
    const std::string checkReport = test::ReadTextFile(last);

    HMODULE library = LoadLibraryW((plugin / L"SnvoCOM.dll").c_str());
    ASSERT_NE(library, nullptr);
    using ExecuteRepairFn = int(__cdecl *)(const wchar_t *, const wchar_t *);
    auto execute =
        reinterpret_cast<ExecuteRepairFn>(reinterpret_cast<void *>(GetProcAddress(library, "ExecuteRepair")));
    ASSERT_NE(execute, nullptr);
    const std::wstring xml = plugin / L"rmresult\\Sanovo.xml";
    ASSERT_TRUE(EnsureDirectory(FolderOf(xml)));
    DeleteFileW(xml.c_str());  // a result the built folder may hold from an earlier run

    // Not a command: nothing is touched and no repair report is written.
    EXPECT_EQ(-1, execute(L"006004 & calc", xml.c_str()));
    EXPECT_EQ(-1, execute(nullptr, xml.c_str()));
    for (const auto &path : junk) EXPECT_TRUE(FileExists(path)) << path;
    EXPECT_FALSE(FileExists(xml));

    // The check the report holds is repaired; the one it does not hold is skipped. The junk-file
    // repair reports one record, the sentence that counts what it cleaned.
    EXPECT_EQ(0, execute(L"005004-1/006004/", xml.c_str()));
    for (const auto &path : junk) EXPECT_FALSE(FileExists(path)) << path;
    EXPECT_TRUE(FileExists(kept));
    std::wstring report = FileText(xml);
    EXPECT_NE(report.find(L"<PID id=\"006004\">"), std::wstring::npos) << WideToUtf8(report);
    EXPECT_EQ(report.find(L"005004"), std::wstring::npos) << WideToUtf8(report);
    EXPECT_NE(report.find(L"name=\"共清理 2 个系统垃圾文件"), std::wstring::npos) << WideToUtf8(report);
    EXPECT_NE(report.find(L"</RepairReport>"), std::wstring::npos);
    EXPECT_NE(AnsiToWide(test::ReadTextFile(plugin / L"log\\snvomain.log")).find(L"check 005004 is not in the report"),
              std::wstring::npos);

    // Again: the junk is gone, and the sentence says so.
    EXPECT_EQ(0, execute(L"006004/", xml.c_str()));
    report = FileText(xml);
    EXPECT_NE(report.find(L"name=\"共清理 0 个系统垃圾文件"), std::wstring::npos) << WideToUtf8(report);

    // The repair reads the check report and never rewrites it.
    EXPECT_EQ(checkReport, test::ReadTextFile(last));
    FreeLibrary(library);
}
