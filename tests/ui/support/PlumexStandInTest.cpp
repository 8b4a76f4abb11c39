// The plug-in manager stand-in that zelhost ships: what it lists, what it calls installed, and the
// progress it reports for each outcome its settings file names.
#include <gtest/gtest.h>

#include <vector>

#include "base/Win.h"
#include "TestSupport.h"
#include "ZelPlugin.h"
#include "host/HostServices.h"
#include "ui/SupportLogic.h"

using namespace snvo;

namespace {

using IsInstalledFn = int(__cdecl *)(const wchar_t *, int);
using ProgressFn = int(__cdecl *)(void *);
using InstallFn = int(__cdecl *)(const wchar_t *, int, int, int, ProgressFn, HWND);

// Progress is passed as a plain function pointer whose only argument is the record, so what it
// sees goes into these globals. SetUp and each install case clear them, so a check only sees that
// call's reports.
std::vector<int> gStates;
std::vector<HWND> gWindows;
// The record is read as 32-bit integers. The second one is appended as the state, and the fourth
// is widened back to a window handle so it can be compared with the owner passed to the install.
int __cdecl Progress(void *record) {
    const int32_t *fields = static_cast<const int32_t *>(record);
    gStates.push_back(fields[1]);
    gWindows.push_back(reinterpret_cast<HWND>(static_cast<intptr_t>(fields[3])));
    return 0;
}

// Each test gets its own temporary folder holding a copy of the built Plumex.dll. The tests write
// any Plumex.ini beside that copy before calling Load, so one test's settings never reach another.
class PlumexStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(
            CopyFileW((test::BuiltPluginFolder() + L"Plumex.dll").c_str(), (dir_ / L"Plumex.dll").c_str(), FALSE));
        gStates.clear();
        gWindows.clear();
    }
    void TearDown() override {
        // The library is freed only if Load got as far as loading it.
        if (module_) FreeLibrary(module_);
    }
    void Load() {
        module_ = LoadLibraryW((dir_ / L"Plumex.dll").c_str());
        ASSERT_NE(module_, nullptr);
        // Both entry points are looked up by their exported names. The assertion below rejects the
        // load if either one is missing.
        isInstalled_ = snvo::GetProc<IsInstalledFn>(module_, "ZEL_IsPluginInstalled");
        install_ = snvo::GetProc<InstallFn>(module_, "ZEL_DownloadAndInstallPlugin");
        ASSERT_TRUE(isInstalled_ && install_);
    }
    // The list as the plug-in reads it (by bare name, which finds the loaded stand-in).
    std::vector<InstalledPlugin> List() {
        std::vector<InstalledPlugin> out;
        // A failed enumeration is only recorded here. The caller then receives whatever entries
        // were gathered.
        EXPECT_TRUE(EnumInstalledPlugins(out));
        return out;
    }

    test::TempDir dir_;
    HMODULE module_ = nullptr;
    IsInstalledFn isInstalled_ = nullptr;
    InstallFn install_ = nullptr;
};

}  // namespace

// The version a person reads in the plug-in's own version resource (its text form, not the
// numbers the stand-in formats).
std::wstring FileVersionText(const std::wstring &file) {
    // A size of zero (no file, or no version resource) makes the whole lookup return empty. The
    // string is read from the Simplified Chinese, UTF-16 string table only.
    DWORD ignored = 0, size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    std::vector<char> data(size);
    wchar_t *text = nullptr;
    UINT chars = 0;
    if (!size || !GetFileVersionInfoW(file.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\StringFileInfo\\080404b0\\FileVersion", reinterpret_cast<void **>(&text),
                        &chars) ||
        !text)
        return {};
    // The text points into data, so it is copied into the returned string before data is freed.
    return text;
}

TEST_F(PlumexStandIn, WithoutSettingsListsThePluginBesideItWithItsVersion) {
    ASSERT_TRUE(
        CopyFileW((test::BuiltPluginFolder() + L"SnvoMain.dll").c_str(), (dir_ / L"SnvoMain.dll").c_str(), FALSE));
    const std::wstring version = FileVersionText(dir_ / L"SnvoMain.dll");
    ASSERT_FALSE(version.empty());
    Load();
    std::vector<InstalledPlugin> list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, ui::kOwnPluginId);
    // What the support page shows beside "PluginVer": a version, as a host lists it, not a path.
    EXPECT_EQ(ui::PluginVersionText(list), version);
    EXPECT_NE(isInstalled_(ui::kOwnPluginId, 0), 0);
    // An unknown id, an empty id and a null pointer all count as not installed.
    EXPECT_EQ(isInstalled_(L"0123456789ABCDEF0123456789ABCDEF", 0), 0);
    EXPECT_EQ(isInstalled_(L"", 0), 0);
    EXPECT_EQ(isInstalled_(nullptr, 0), 0);
}

TEST_F(PlumexStandIn, InstallOutcomesAndTheirProgress) {
    test::WriteUtf16File(dir_ / L"Plumex.ini",
                         L"[Install]\r\nD0D0D0D0D0D0D0D0D0D0D0D0D0D0D0D0=downloadfail\r\n"
                         L"11111111111111111111111111111111=installfail\r\n");
    Load();
    // This handle is never used as a window. It is only compared by value with what each progress
    // record carries back.
    HWND owner = reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234));
    struct Case {
        const wchar_t *id;
        int result;
        std::vector<int> states;
        bool installedAfter;
    };
    const Case cases[] = {
        {L"D0D0D0D0D0D0D0D0D0D0D0D0D0D0D0D0", 5, {1, 1, 5}, false},
        {L"11111111111111111111111111111111", 10, {1, 1, 3, 8, 10}, false},
        {L"22222222222222222222222222222222", 0, {1, 1, 3, 8, 9}, true},
        {L"bad=id", -1, {5}, false},
    };
    for (const Case &c : cases) {
        gStates.clear();
        gWindows.clear();
        // The install takes a writable buffer. Copying at most 263 characters into a zero-filled
        // 264 keeps it terminated.
        wchar_t request[264] = {};
        wcsncpy(request, c.id, 263);
        EXPECT_EQ(install_(request, 0, 0, 0, Progress, owner), c.result) << c.id;
        EXPECT_EQ(gStates, c.states) << c.id;
        for (HWND w : gWindows) EXPECT_EQ(w, owner) << c.id;
        EXPECT_EQ(isInstalled_(c.id, 0) != 0, c.installedAfter) << c.id;
    }
    // The install kept the plug-in beside it in the list and added the new one.
    std::vector<InstalledPlugin> list = List();
    // Only the one successful install was added; the two failed ids are not listed.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, ui::kOwnPluginId);
    EXPECT_EQ(list[0].mainFile.find(L'\\'), std::wstring::npos) << "a version, not a path";
    EXPECT_EQ(list[1].id, L"22222222222222222222222222222222");
}

TEST_F(PlumexStandIn, ListsWhatItsSettingsName) {
    test::WriteUtf16File(dir_ / L"Plumex.ini",
                         L"[Plugins]\r\nAAAA0000AAAA0000AAAA0000AAAA0000=C:\\a.dll\r\n"
                         L"E19A4C2B7D3F4E8A96B1C05D2F7E3A48=2.6.0.118\r\n");
    Load();
    std::vector<InstalledPlugin> list = List();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].mainFile, L"C:\\a.dll");
    EXPECT_EQ(ui::PluginVersionText(list), L"2.6.0.118");
    // The settings name the id in upper case and the query uses lower case, so the lookup ignores
    // case.
    EXPECT_NE(isInstalled_(L"aaaa0000aaaa0000aaaa0000aaaa0000", 0), 0);
}
