// Starting the repair component on a request from outside: the command line it gets, the folder it
// runs in, and the requests that must start nothing.
#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Log.h"
#include "host/Flags.h"
#include "remote/RepairLaunch.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

using namespace snvo;
using snvo::test::TempPluginFolder;

namespace {

// Uses CommandLineToArgvW, the platform's own parser, so every check compares against the
// arguments a started process would actually receive; the returned block is copied into strings
// before LocalFree releases it.
std::vector<std::wstring> SplitCommandLine(const std::wstring &line) {
    int argc = 0;
    LPWSTR *argv = CommandLineToArgvW(line.c_str(), &argc);
    std::vector<std::wstring> out(argv, argv + argc);
    LocalFree(argv);
    return out;
}

// Reads the whole log each time and widens it with AnsiToWide; checks only search for substrings,
// so entries from earlier steps in the same process stay visible and must not be mistaken for new
// ones.
std::wstring LogText() {
    std::string bytes;
    ReadWholeFile(LogFilePath(), bytes);
    return AnsiToWide(bytes);
}

// A UTF-16 file the stand-in component wrote; empty when it is not there.
std::wstring ReadUtf16(const std::wstring &path) {
    std::string bytes;
    // An odd byte count cannot be whole UTF-16 code units, so it is treated like a missing file
    // and yields an empty string.
    if (!ReadWholeFile(path, bytes) || bytes.size() % 2) return {};
    return std::wstring(reinterpret_cast<const wchar_t *>(bytes.data()), bytes.size() / 2);
}

// The stand-in's record appears under its final name in one step, once per start.
bool WaitForFile(const std::wstring &path) {
    // Polls every 20 ms up to 20000 ms of waiting, about 1000 checks or twenty seconds, before
    // reporting that the component never started.
    for (DWORD waited = 0; waited < 20000; waited += 20) {
        if (FileExists(path)) return true;
        Sleep(20);
    }
    return false;
}

// Strips trailing backslashes but never below three characters, so a drive root such as "C:\"
// keeps its backslash while "C:\dir\\" becomes "C:\dir".
std::wstring WithoutTrailingBackslash(std::wstring path) {
    while (path.size() > 3 && path.back() == L'\\') path.pop_back();
    return path;
}

}  // namespace

TEST(RepairLaunch, ArgumentsSurviveQuotingWhateverTheyHold) {
    // The inputs cover an empty argument, spaces, trailing and doubled backslashes, embedded
    // quotes, backslash runs before a quote, a tab and non-ASCII text; each quoted argument must
    // come back unchanged and must not swallow the following "next".
    const std::wstring args[] = {L"",
                                 L"plain",
                                 L"C:\\Program Files\\Snvo\\SnvoRepair.exe",
                                 L"C:\\trailing\\",
                                 L"C:\\two\\\\",
                                 L"say \"hi\"",
                                 L"\\\"",
                                 L"a\\\\\"b",
                                 L"tab\there",
                                 L"中文 路径\\报告.xml"};
    for (const auto &a : args) {
        auto split = SplitCommandLine(L"x.exe " + QuoteCommandLineArgument(a) + L" next");
        ASSERT_EQ(split.size(), 3u) << WideToUtf8(a);
        EXPECT_EQ(split[1], a);
        EXPECT_EQ(split[2], L"next");
    }
    std::vector<RepairTarget> targets;
    // The request is parsed into targets and rebuilt; the command line must split into exactly the
    // executable, the request and the report path, and with an empty report path the third
    // argument is left out, giving two parts.
    ASSERT_TRUE(ParseRepairRequest(L"005004-1-2/006003/", targets));
    auto split = SplitCommandLine(BuildRepairCommandLine(L"C:\\P Q\\SnvoRepair.exe", targets, L"C:\\R 1\\r.xml"));
    EXPECT_EQ(split, (std::vector<std::wstring>{L"C:\\P Q\\SnvoRepair.exe", L"005004-1-2/006003/", L"C:\\R 1\\r.xml"}));
    EXPECT_EQ(SplitCommandLine(BuildRepairCommandLine(L"C:\\S.exe", targets, L"")).size(), 2u);
}

TEST(RepairLaunch, AWellFormedRequestStartsTheComponentBesideThePlugin) {
    TempPluginFolder folder;
    ASSERT_TRUE(folder.CopyTestBinary(L"stand_in_repair.exe", L"SnvoRepair.exe"));
    const std::wstring command = folder / L"repair-command.txt", where = folder / L"repair-folder.txt";

    // Refused requests start nothing.
    EXPECT_FALSE(StartRepair(L"005004-1/\" & del *", L"C:\\R\\r.xml"));
    EXPECT_NE(LogText().find(L"StartRepair: the repair command is not well formed"), std::wstring::npos);
    // A nonzero gIsRepairing makes StartRepair refuse; it is reset at once so the later starts in
    // this test are not blocked.
    gIsRepairing = 1;
    EXPECT_FALSE(StartRepair(L"005004-1/", L"C:\\R\\r.xml"));
    gIsRepairing = 0;
    EXPECT_NE(LogText().find(L"a repair is already running"), std::wstring::npos);
    // Neither refused request may have started the copied component, which would have written its
    // command record.
    EXPECT_FALSE(FileExists(command));

    // The copied component writes its own command line and working folder as UTF-16 files, which
    // the next steps read back.
    ASSERT_TRUE(StartRepair(L"005004-1-2/006003/", L"C:\\R 1\\报告.xml"));
    ASSERT_TRUE(WaitForFile(command)) << "the component was never started";
    EXPECT_EQ(SplitCommandLine(ReadUtf16(command)),
              (std::vector<std::wstring>{folder / L"SnvoRepair.exe", L"005004-1-2/006003/", L"C:\\R 1\\报告.xml"}));
    // Compared without case and without trailing backslashes, because either path may end in a
    // backslash.
    EXPECT_EQ(
        _wcsicmp(WithoutTrailingBackslash(ReadUtf16(where)).c_str(), WithoutTrailingBackslash(folder.Path()).c_str()),
        0)
        << WideToUtf8(ReadUtf16(where)) << ": the component runs in the plug-in folder";
    EXPECT_NE(LogText().find(L"StartRepair: repair component started (cmd=005004-1-2/006003/)"), std::wstring::npos);

    // Without the component nothing is started and the log says why.
    DeleteFileW((folder / L"SnvoRepair.exe").c_str());
    EXPECT_FALSE(StartRepair(L"005004-1/", L"C:\\R\\r.xml"));
    EXPECT_NE(LogText().find(L"StartRepair: the repair component"), std::wstring::npos);
}
