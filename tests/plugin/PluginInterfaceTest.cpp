// The plug-in as the host sees it: loaded from a plug-in folder of its own, driven through the
// exported interface object only.
#include "base/Win.h"
#include "ZelPlugin.h"
#include "base/Registry.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using snvo::test::TempPluginFolder;

namespace {

// Notification codes seen by RecordNotify, in arrival order; cleared before the test that reads
// them.
std::vector<int> gNotified;
void __cdecl RecordNotify(int code) { gNotified.push_back(code); }

// Owns a copy of the plug-in loaded from a temporary plug-in folder; get() and operator-> return
// null when loading or the export lookup failed, so tests assert on get() before using it.
class LoadedPlugin {
public:
    explicit LoadedPlugin(const TempPluginFolder &folder) {
        folder.CopyFromBuiltPlugin(L"SnvoMain.dll");
        module_ = LoadLibraryW((folder / L"SnvoMain.dll").c_str());
        if (!module_) return;
        auto get = snvo::GetProc<GetZelExportObjectFn>(module_, "GetZelExportObject");
        if (get) object_ = get();
    }
    // Views are closed with request 0 before the library is freed, so windows a test left open are
    // destroyed while the plug-in's code is still loaded.
    ~LoadedPlugin() {
        if (object_) {
            CloseRequest close{0};
            object_->CloseViews(&close);
        }
        if (module_) FreeLibrary(module_);
    }
    CZelBase *operator->() const { return object_; }
    CZelBase *get() const { return object_; }
    HMODULE module() const { return module_; }

private:
    HMODULE module_ = nullptr;
    CZelBase *object_ = nullptr;
};

// Reads a DWORD from the Software\mrnsnvo key; a missing value comes back as 0xFFFF, so a value
// the plug-in never wrote fails the zero checks instead of passing.
DWORD ReadMrnsnvo(const wchar_t *name) {
    snvo::RegistryKey key;
    key.Create(L"Software\\mrnsnvo");
    return key.ReadDword(name, 0xFFFF);
}

}  // namespace

TEST(PluginInterface, ExportsTheUndecoratedNames) {
    TempPluginFolder folder;
    LoadedPlugin plugin(folder);
    ASSERT_NE(plugin.module(), nullptr);
    // Each entry point must be found under its plain name, the way GetProcAddress looks it up.
    for (const char *name : {"GetZelExportObject", "StartupSanovo", "InitGDI", "ReleaseGDI", "ZEL_RemoteInvoke"})
        EXPECT_NE(GetProcAddress(plugin.module(), name), nullptr) << name;
    // InitGDI and ReleaseGDI are one and the same empty function.
    EXPECT_EQ(GetProcAddress(plugin.module(), "InitGDI"), GetProcAddress(plugin.module(), "ReleaseGDI"));
    auto startup = snvo::GetProc<StartupSanovoFn>(plugin.module(), "StartupSanovo");
    // StartupSanovo with null and zero must leave the plug-in idle.
    startup(nullptr, 0);
    EXPECT_EQ(plugin->GetBusyState(), 0);
}

TEST(PluginInterface, LoadZeroesTheThreeRegistryValues) {
    // Non-zero values are planted first so that zeroes read after loading show the load wrote
    // them; report_hwnd is not planted and passes only if written, since an absent value reads as
    // 0xFFFF.
    snvo::SetRegistryDword(L"HKEY_CURRENT_USER\\Software\\mrnsnvo\\hwnd", 77);
    snvo::SetRegistryDword(L"HKEY_CURRENT_USER\\Software\\mrnsnvo\\Repairing", 1);
    TempPluginFolder folder;
    LoadedPlugin plugin(folder);
    ASSERT_NE(plugin.get(), nullptr);
    EXPECT_EQ(ReadMrnsnvo(L"hwnd"), 0u);
    EXPECT_EQ(ReadMrnsnvo(L"report_hwnd"), 0u);
    EXPECT_EQ(ReadMrnsnvo(L"Repairing"), 0u);
}

TEST(PluginInterface, RecordsAreFilledExactlyAndNullRecordsRefused) {
    TempPluginFolder folder;
    // The plug-in name comes from this UTF-16 Resource.ini in the plug-in folder and is later
    // returned by Initialize.
    snvo::test::WriteUtf16File(folder / L"common\\config\\Resource.ini", L"[SnvoMain]\r\nPluginName=电脑体检\r\n");
    LoadedPlugin plugin(folder);
    ASSERT_NE(plugin.get(), nullptr);

    // Sixteen extra bytes filled with 0xCD reveal any write past the end of PluginInfo.
    unsigned char buffer[sizeof(PluginInfo) + 16];
    std::memset(buffer, 0xCD, sizeof(buffer));
    auto *info = reinterpret_cast<PluginInfo *>(buffer);
    EXPECT_EQ(plugin->GetPluginInfo(info), 0);
    EXPECT_STREQ(info->name, L"name");
    EXPECT_STREQ(info->version, L"version");
    EXPECT_STREQ(info->desc, L"desc");
    EXPECT_STREQ(info->vendor, L"vendor");
    EXPECT_STREQ(info->url, L"url");
    EXPECT_STREQ(info->str, L"str");
    EXPECT_EQ(info->value, 1);
    for (size_t i = sizeof(PluginInfo); i < sizeof(buffer); ++i) EXPECT_EQ(buffer[i], 0xCD) << "byte " << i;
    // A null record gets 1 and a filled one 0, here and for Initialize and SetHelperFunctions
    // below.
    EXPECT_EQ(plugin->GetPluginInfo(nullptr), 1);

    PluginNameRecord rec;
    std::memset(&rec, 0, sizeof(rec));
    EXPECT_EQ(plugin->Initialize(&rec), 0);
    EXPECT_STREQ(rec.pluginName, L"电脑体检");
    EXPECT_EQ(plugin->Initialize(nullptr), 1);
    EXPECT_EQ(plugin->SetHelperFunctions(nullptr), 1);
    HelperFunctions table{};
    EXPECT_EQ(plugin->SetHelperFunctions(&table), 0);
    EXPECT_EQ(plugin->ReservedA(5), 0);
    EXPECT_EQ(plugin->ReservedB(1, 2, 3), 0);

    RemotePagePath page;
    std::memset(&page, 0, sizeof(page));
    EXPECT_EQ(plugin->GetRemotePagePath(&page), 0);
    // The page folder is the plug-in folder followed by common\html\remotecheck.
    EXPECT_EQ(std::wstring(page.folder), folder.Path() + L"common\\html\\remotecheck");
    EXPECT_STREQ(page.fileName, L"Sanovo.htm");
}

TEST(PluginInterface, ViewLifecycleAndBusyQueries) {
    TempPluginFolder folder;
    LoadedPlugin plugin(folder);
    ASSERT_NE(plugin.get(), nullptr);
    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host, nullptr);

    // Request 0 creates a child view of host and fills view and height; the fourth field is preset
    // so the test can see it stays untouched.
    ViewRequest first{0, host, nullptr, 0xAAAAAAAA, 0};
    EXPECT_EQ(plugin->ShowView(&first), 0);
    ASSERT_NE(first.view, nullptr);
    EXPECT_EQ(GetParent(first.view), host);
    EXPECT_GT(first.height, 0);
    EXPECT_EQ(first.unused, 0xAAAAAAAA);
    // Request 2 on the same host hands back the existing view and height instead of creating
    // another window.
    ViewRequest second{2, host, nullptr, 0, 0};
    plugin->ShowView(&second);
    EXPECT_EQ(second.view, first.view);  // created once
    EXPECT_EQ(second.height, first.height);
    EXPECT_EQ(plugin->GetBusyState(), 0);

    // Request 4 opens the main window, a window of the standard dialog class, and only then does
    // the busy state turn to 1.
    ViewRequest main{4, host, nullptr, 0, 0};
    plugin->ShowView(&main);
    HWND mainWnd = FindWindowW(L"#32770", nullptr);
    EXPECT_EQ(plugin->GetBusyState(), 1);
    plugin->ShowView(&main);  // brings it forward, opens no second window
    // Request 1 only asks whether closing is allowed: -1 while the main window is open, with
    // nothing closed; request 0 then closes everything and returns 0, after which the same query
    // gets 0.
    CloseRequest query{1};
    EXPECT_EQ(plugin->CloseViews(&query), -1);
    EXPECT_TRUE(IsWindow(first.view));

    CloseRequest close{0};
    EXPECT_EQ(plugin->CloseViews(&close), 0);
    EXPECT_FALSE(IsWindow(first.view));
    EXPECT_EQ(plugin->GetBusyState(), 0);
    EXPECT_EQ(plugin->CloseViews(&query), 0);
    (void)mainWnd;
    DestroyWindow(host);
}

TEST(PluginInterface, OldBrowserShowsTheWarningOnceAndNotifiesAroundIt) {
    // The Internet Explorer version under HKEY_LOCAL_MACHINE is rewritten, which needs write
    // access there; the old value is restored or deleted at the end.
    const wchar_t *ieKey = L"SOFTWARE\\Microsoft\\Internet Explorer";
    HKEY raw = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, ieKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw, nullptr),
              ERROR_SUCCESS);
    wchar_t saved[128] = {};
    // Two bytes are held back so the saved string keeps a terminator even if the stored value
    // fills the read.
    DWORD savedSize = sizeof(saved) - 2, type = 0;
    bool hadValue = RegQueryValueExW(raw, L"Version", nullptr, &type, reinterpret_cast<BYTE *>(saved), &savedSize) == 0;
    // An old version string makes OpenMainWindow show its warning box instead of opening the main
    // window.
    const wchar_t old[] = L"5.00.2919.6307";
    RegSetValueExW(raw, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE *>(old), sizeof(old));

    TempPluginFolder folder;
    LoadedPlugin plugin(folder);
    ASSERT_NE(plugin.get(), nullptr);
    gNotified.clear();
    plugin->SetNotifyCallback(RecordNotify);
    std::atomic<bool> secondCallReturned{false};
    // OpenMainWindow on this thread stays inside the warning until it is answered, so a second
    // thread looks for the box titled Hit, polling up to 200 × 50 ms = 10 s, and answers it.
    std::thread closer([&] {
        HWND box = nullptr;
        for (int i = 0; i < 200 && !box; ++i) {
            Sleep(50);
            box = FindWindowW(L"#32770", L"Hit");
        }
        // With no box found the thread gives up, and the notify and flag checks below fail.
        if (!box) return;
        // While the warning is up a second request shows nothing and sends nothing.
        HelperFunctions table{};
        plugin->OpenMainWindow(0, &table);
        secondCallReturned = true;
        // Answered as a person answers it: brought forward, then Enter pressed for real.
        SetForegroundWindow(box);
        // Enter goes to the foreground window, so the thread waits up to 200 × 10 ms for the box
        // to get there.
        for (int i = 0; i < 200 && GetForegroundWindow() != box; ++i) Sleep(10);
        INPUT keys[2] = {};
        keys[0].type = keys[1].type = INPUT_KEYBOARD;
        keys[0].ki.wVk = keys[1].ki.wVk = VK_RETURN;
        keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, keys, sizeof(INPUT));
    });
    HelperFunctions table{};
    plugin->OpenMainWindow(0, &table);
    closer.join();
    EXPECT_TRUE(secondCallReturned.load());
    // One warning means exactly codes 1 and 2 sent around it; the second call added none.
    EXPECT_EQ(gNotified, (std::vector<int>{1, 2}));
    EXPECT_EQ(plugin->GetBusyState(), 0);  // no window was opened

    // The saved data goes back with its original type and byte size.
    if (hadValue)
        RegSetValueExW(raw, L"Version", 0, type, reinterpret_cast<const BYTE *>(saved), savedSize);
    else
        RegDeleteValueW(raw, L"Version");
    RegCloseKey(raw);
}
