// What the plug-in calls in the host: the helper table and the host's three libraries (stand-ins
// built beside the test executable, where the host's own would lie).
#include "host/HostServices.h"
#include "base/Registry.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace snvo;

namespace {
// Answers only the id "X"; any other id gets 3, so the test can see the host's own return code
// passed back unchanged.
int __cdecl GetInfo(const wchar_t *id, ZelInstalledPlugin *info) {
    if (wcscmp(id, L"X") != 0) return 3;
    wcscpy(info->mainFile, L"C:\\x\\main.dll");
    return 0;
}
int __cdecl GetUser(int, ZelUserInfo *info) {
    wcscpy(info->userId, L"user-7");
    return 0;
}
// gCodes keeps the last four codes, indexed by gCodeCount modulo 4: with the count reset to 0,
// NotifyHost(3) then NotifyHost(4) leave gCodes[0] = 3, gCodes[1] = 4 and a count of 2.
int gCodes[4], gCodeCount;
void __cdecl Notify(int code) { gCodes[gCodeCount++ % 4] = code; }
int gProgressState, gProgressWindow;
// Reads the record it is given as ints, taking the second as the state and the fourth as the
// window handle.
int __cdecl Progress(void *record) {
    gProgressState = static_cast<int *>(record)[1];
    gProgressWindow = static_cast<int *>(record)[3];
    return 0;
}
}  // namespace

// With every entry null, each wrapper returns its empty answer: -1 with the path cleared, an empty
// user id and false.
TEST(HostServices, HelperTableEntriesAreTestedForNullFirst) {
    HelperFunctions empty{};
    StoreHelperFunctions(&empty);
    std::wstring path = L"unchanged";
    EXPECT_EQ(HostGetPluginMainFile(L"X", path), -1);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(HostGetUserId(), L"");
    EXPECT_FALSE(HostSetRemoteResult(nullptr, nullptr));
    NotifyHost(1);  // no callback: nothing happens

    HelperFunctions table{};
    table.pfnGetPluginInfo = GetInfo;
    table.pfnGetUserInfo = GetUser;
    StoreHelperFunctions(&table);
    StoreHelperFunctions(nullptr);  // a null table keeps the copy
    EXPECT_EQ(HostGetPluginMainFile(L"X", path), 0);
    EXPECT_EQ(path, L"C:\\x\\main.dll");
    // An id the host does not know returns GetInfo's 3 as it stands.
    EXPECT_EQ(HostGetPluginMainFile(L"Y", path), 3);
    EXPECT_EQ(HostGetUserId(), L"user-7");
    SetNotifyCallback(Notify);
    gCodeCount = 0;
    NotifyHost(3);
    NotifyHost(4);
    EXPECT_EQ(gCodeCount, 2);
    EXPECT_EQ(gCodes[1], 4);
    SetNotifyCallback(nullptr);
    // The stored copy outlives this test, so the empty table is put back before the next one runs.
    StoreHelperFunctions(&empty);
}

TEST(HostServices, TheHostLibrariesAreCalledAndOnlyTheAssistanceLibraryStaysLoaded) {
    std::vector<InstalledPlugin> plugins;
    ASSERT_TRUE(EnumInstalledPlugins(plugins));
    ASSERT_EQ(plugins.size(), 2u);
    EXPECT_EQ(plugins[1].id, L"BBBB1111BBBB1111BBBB1111BBBB1111");
    EXPECT_EQ(plugins[0].mainFile, L"C:\\plugins\\a.dll");
    EXPECT_EQ(GetModuleHandleW(L"Plumex.dll"), nullptr);  // freed right after use

    EXPECT_TRUE(HostSendAssistMsg(L"电脑体检"));
    std::wstring temp(MAX_PATH, L'\0');
    temp.resize(GetTempPathW(MAX_PATH, temp.data()));
    std::string call = test::ReadTextFile(temp + L"linvor_call.txt");
    // The file is read as bytes; every two bytes make one UTF-16 unit, hence the size halved.
    std::wstring wide(reinterpret_cast<const wchar_t *>(call.data()), call.size() / 2);
    EXPECT_EQ(wide, L"E19A4C2B7D3F4E8A96B1C05D2F7E3A48|电脑体检||电脑体检|电脑体检");
    // The assistance library keeps the session it started: it stays loaded.
    EXPECT_NE(GetModuleHandleW(L"Linvor.Dll"), nullptr);

    EXPECT_EQ(HostGetHelpUrl(12), L"http://help.invalid/topic/12");
    // Topic 0 gives an empty string rather than a link.
    EXPECT_EQ(HostGetHelpUrl(0), L"");
}

TEST(HostServices, InstallerIsFoundThroughTheHostsFolderSetting) {
    const wchar_t *key = L"SOFTWARE\\CALVENOR\\KESTRUM\\SMB";
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"path");
    // Only when no folder is found at all, the machine key included, is the answer -1.
    if (HostInstallFolder().empty()) {
        EXPECT_EQ(HostIsPluginInstalled(L"AAAA0000AAAA0000AAAA0000AAAA0000"), -1);
    }
    std::wstring folder = test::TestBinFolder();
    folder.pop_back();  // the setting may lack the trailing backslash
    RegSetKeyValueW(HKEY_CURRENT_USER, key, L"path", REG_SZ, folder.c_str(),
                    static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    // The machine key is read before the user key, so a machine value naming another folder hides
    // the user setting written here.
    if (HostInstallFolder() == test::TestBinFolder()) {
        EXPECT_EQ(HostIsPluginInstalled(L"AAAA0000AAAA0000AAAA0000AAAA0000"), 1);
        EXPECT_EQ(HostIsPluginInstalled(L"CCCC"), 0);
        EXPECT_EQ(
            HostDownloadAndInstallPlugin(L"BBBB1111BBBB1111BBBB1111BBBB1111", Progress, reinterpret_cast<HWND>(0x1234)),
            0);
        // The progress callback saw state 5 and the same window handle the call was given.
        EXPECT_EQ(gProgressState, 5);
        EXPECT_EQ(gProgressWindow, 0x1234);
    } else {
        ADD_FAILURE() << "HKLM names another host folder on this machine";
    }
    // The user value is removed so later tests start without it.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"path");
}

TEST(HostServices, HostFolderFromTheMachineKeyFirstThenTheUserKey) {
    static constexpr wchar_t kKey[] = L"SOFTWARE\\CALVENOR\\KESTRUM\\SMB";
    // The values of the machine this runs on are put back afterwards.
    auto read = [](HKEY root, std::wstring &value) {
        // The buffer starts zeroed, so a missing value reads back as an empty string.
        wchar_t buf[MAX_PATH] = {};
        DWORD bytes = sizeof(buf);
        bool had = RegGetValueW(root, kKey, L"path", RRF_RT_REG_SZ, nullptr, buf, &bytes) == ERROR_SUCCESS;
        value = buf;
        return had;
    };
    // A null value deletes the path value; RegCreateKeyExW makes the key first if it is absent.
    auto write = [](HKEY root, const std::wstring *value) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
        if (value)
            RegSetValueExW(k, L"path", 0, REG_SZ, reinterpret_cast<const BYTE *>(value->c_str()),
                           static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
        else
            RegDeleteValueW(k, L"path");
        RegCloseKey(k);
    };
    std::wstring oldMachine, oldUser;
    bool hadMachine = read(HKEY_LOCAL_MACHINE, oldMachine), hadUser = read(HKEY_CURRENT_USER, oldUser);

    std::wstring machine = L"C:\\Host", user = L"D:\\UserHost\\";
    write(HKEY_LOCAL_MACHINE, &machine);
    write(HKEY_CURRENT_USER, &user);
    // The machine value wins while both are set, and its missing trailing backslash is added:
    // "C:\Host" reads as "C:\Host\".
    EXPECT_EQ(HostInstallFolder(), L"C:\\Host\\");
    write(HKEY_LOCAL_MACHINE, nullptr);
    EXPECT_EQ(HostInstallFolder(), L"D:\\UserHost\\");
    write(HKEY_CURRENT_USER, nullptr);
    // With neither value, the host folder is empty.
    EXPECT_EQ(HostInstallFolder(), L"");

    // The values found at the start are written back, or deleted if there were none.
    write(HKEY_LOCAL_MACHINE, hadMachine ? &oldMachine : nullptr);
    write(HKEY_CURRENT_USER, hadUser ? &oldUser : nullptr);
}
