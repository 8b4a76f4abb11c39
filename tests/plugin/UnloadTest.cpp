// A host may free the plug-in the moment a run tells it that it ended, or while a delegated
// operation it does not track still runs. The plug-in's threads keep it loaded until they return.
#include "base/Win.h"
#include "ZelPlugin.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

using snvo::test::TempPluginFolder;
using snvo::test::WriteTextFile;

namespace {

HMODULE gPlugin = nullptr;
std::atomic<int> gEnded{0};
HANDLE gHandedBack = nullptr;

// The host frees the library from inside the notification, on the plug-in's own worker thread:
// the worker then returns into code that must still be there.
void __cdecl FreeOnRunEnd(int code) {
    if (code != 4) return;
    HMODULE m = gPlugin;
    gPlugin = nullptr;
    if (m) FreeLibrary(m);
    gEnded = 1;
}

int __cdecl RecordHandBack(InvokeMethod *, InvokeResult *) {
    SetEvent(gHandedBack);
    return 0;
}

CZelBase *LoadFrom(const TempPluginFolder &folder) {
    folder.CopyFromBuiltPlugin(L"SnvoMain.dll");
    gPlugin = LoadLibraryW((folder / L"SnvoMain.dll").c_str());
    if (!gPlugin) return nullptr;
    auto get = snvo::GetProc<GetZelExportObjectFn>(gPlugin, "GetZelExportObject");
    return get ? get() : nullptr;
}

int Invoke(const std::wstring &cmdFile) {
    auto invoke = snvo::GetProc<ZelRemoteInvokeFn>(gPlugin, "ZEL_RemoteInvoke");
    InvokeMethod method;
    std::memset(&method, 0, sizeof(method));
    wcsncpy(method.szCmdXmlInfo, cmdFile.c_str(), 259);
    InvokeResult result;
    std::memset(&result, 0, sizeof(result));
    return invoke ? invoke(&method, &result) : -1;
}

bool StillLoaded(const std::wstring &path) { return GetModuleHandleW(path.c_str()) != nullptr; }

}  // namespace

TEST(Unload, FreeingThePluginOnRunEndLeavesTheWorkerRunningSafely) {
    TempPluginFolder folder;
    ASSERT_TRUE(folder.CopyTestBinary(L"fake_page_check.dll", L"mods\\slow.dll"));
    WriteTextFile(folder / L"common\\config\\funs.xml",
                  "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<Functions>\n"
                  " <Catalog id=\"006\" name=\"perf\">\n"
                  "  <item id=\"006001\" name=\"disk\" dllname=\"mods\\slow.dll\" funcname=\"CheckSlow\" "
                  "releasefunc=\"ReleaseSlow\" />\n </Catalog>\n</Functions>\n");
    WriteTextFile(folder / L"check.xml",
                  "<?xml version=\"1.0\"?>\n<SnvoCmd version=\"1.0\" name=\"x\">\n"
                  " <Command value=\"check\" caller=\"probe\"/>\n"
                  " <PID id=\"006\"><CID id=\"006001\"/></PID>\n</SnvoCmd>\n");
    CZelBase *object = LoadFrom(folder);
    ASSERT_NE(object, nullptr);
    object->SetNotifyCallback(FreeOnRunEnd);
    gEnded = 0;
    ASSERT_EQ(Invoke(folder / L"check.xml"), 0);
    for (int i = 0; i < 200 && !gEnded; ++i) Sleep(25);
    ASSERT_EQ(gEnded.load(), 1);
    // The worker finishes its last steps, then lets the library go.
    const std::wstring dll = folder / L"SnvoMain.dll";
    for (int i = 0; i < 200 && StillLoaded(dll); ++i) Sleep(25);
    EXPECT_FALSE(StillLoaded(dll));
}

TEST(Unload, FreeingThePluginDuringADelegatedOperationIsSafe) {
    TempPluginFolder folder;
    ASSERT_TRUE(folder.CopyTestBinary(L"fake_remote_op.dll", L"mods\\op.dll"));
    WriteTextFile(folder / L"common\\config\\revezez.ini", "[_op]\r\nname=mods\\op.dll\r\n");
    WriteTextFile(folder / L"op.xml", "<?xml version=\"1.0\"?>\n<Operation name=\"unload_op\"/>\n");
    CZelBase *object = LoadFrom(folder);
    ASSERT_NE(object, nullptr);
    gHandedBack = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HelperFunctions table;
    std::memset(&table, 0, sizeof(table));
    table.pfnSetRemoteResult = RecordHandBack;
    object->SetHelperFunctions(&table);
    ASSERT_EQ(Invoke(folder / L"op.xml"), 0);
    // Delegated operations hold no busy flag: a host sees an idle plug-in and frees it at once.
    EXPECT_EQ(object->GetBusyState(), 0);
    FreeLibrary(gPlugin);
    gPlugin = nullptr;
    EXPECT_EQ(WaitForSingleObject(gHandedBack, 10000), WAIT_OBJECT_0);
    const std::wstring dll = folder / L"SnvoMain.dll";
    for (int i = 0; i < 200 && StillLoaded(dll); ++i) Sleep(25);
    EXPECT_FALSE(StillLoaded(dll));
    CloseHandle(gHandedBack);
}

// A remote repair that cannot produce its result hands back the failure code and no file: a result
// left by an earlier run must never reach the host as this run's.
namespace {
InvokeResult gLastResult;
int __cdecl KeepHandBack(InvokeMethod *, InvokeResult *result) {
    gLastResult = *result;
    SetEvent(gHandedBack);
    return 0;
}
}  // namespace

TEST(StaleResults, AFailedRepairHandsBackNoEarlierResult) {
    struct Case {
        const char *what;
        const char *caller;
        const wchar_t *result;  // relative to the plug-in folder
    };
    const Case cases[] = {
        {"the repair library is missing", "host", L"rmresult\\Sanovo.xml"},
        {"the catalogue for our own repair is missing", "orv", L"orvresult\\repairreport.xml"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempPluginFolder folder;
        CreateDirectoryW((folder / L"rmresult").c_str(), nullptr);
        CreateDirectoryW((folder / L"orvresult").c_str(), nullptr);
        WriteTextFile(folder / c.result, "<stale/>");
        WriteTextFile(folder / L"repair.xml",
                      std::string("<?xml version=\"1.0\"?>\n<SnvoCmd version=\"1.0\" name=\"x\">\n"
                                  " <Command value=\"repair\" caller=\"") +
                          c.caller + "\"/>\n <PID id=\"005004\"><CID id=\"1\"/></PID>\n</SnvoCmd>\n");
        CZelBase *object = LoadFrom(folder);
        ASSERT_NE(object, nullptr);
        gHandedBack = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HelperFunctions table;
        std::memset(&table, 0, sizeof(table));
        table.pfnSetRemoteResult = KeepHandBack;
        object->SetHelperFunctions(&table);
        std::memset(&gLastResult, 0, sizeof(gLastResult));
        ASSERT_EQ(Invoke(folder / L"repair.xml"), 0);
        ASSERT_EQ(WaitForSingleObject(gHandedBack, 10000), WAIT_OBJECT_0);
        EXPECT_EQ(gLastResult.resultCode, ZEL_INVOKE_REFUSED);
        EXPECT_EQ(gLastResult.szResultXmlPath[0], L'\0');
        EXPECT_EQ(GetFileAttributesW((folder / c.result).c_str()), INVALID_FILE_ATTRIBUTES);
        // The repair thread holds the library until it returns; wait for it to let go.
        HMODULE m = gPlugin;
        gPlugin = nullptr;
        FreeLibrary(m);
        const std::wstring dll = folder / L"SnvoMain.dll";
        for (int i = 0; i < 200 && StillLoaded(dll); ++i) Sleep(25);
        CloseHandle(gHandedBack);
    }
}

// A delegated operation holds no busy flag, so two can start in the same second: each keeps its
// own report, and the one handed back is a whole report, never a half-replaced one.
TEST(StaleResults, TwoDelegatedOperationsInOneSecondKeepBothReports) {
    TempPluginFolder folder;
    ASSERT_TRUE(folder.CopyTestBinary(L"fake_remote_op.dll", L"mods\\op.dll"));
    WriteTextFile(folder / L"common\\config\\revezez.ini", "[_op]\r\nname=mods\\op.dll\r\n");
    WriteTextFile(folder / L"op.xml", "<?xml version=\"1.0\"?>\n<Operation name=\"unload_op\"/>\n");
    CZelBase *object = LoadFrom(folder);
    ASSERT_NE(object, nullptr);
    gHandedBack = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    static std::atomic<int> handedBack{0};
    handedBack = 0;
    HelperFunctions table;
    std::memset(&table, 0, sizeof(table));
    table.pfnSetRemoteResult = [](InvokeMethod *, InvokeResult *r) -> int {
        if (r->resultCode != ZEL_INVOKE_REFUSED && ++handedBack == 2) SetEvent(gHandedBack);
        return 0;
    };
    object->SetHelperFunctions(&table);
    // Both start well inside one second: the module itself takes 400 ms.
    ASSERT_EQ(Invoke(folder / L"op.xml"), 0);
    ASSERT_EQ(Invoke(folder / L"op.xml"), 0);
    ASSERT_EQ(WaitForSingleObject(gHandedBack, 10000), WAIT_OBJECT_0);
    int reports = 0;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder / L"common\\Reports\\*.xml").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string text = snvo::test::ReadTextFile(folder / (std::wstring(L"common\\Reports\\") + fd.cFileName));
            if (text.find("<Operation done=\"1\" />") != std::string::npos) ++reports;
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    EXPECT_EQ(reports, 2);
    EXPECT_NE(snvo::test::ReadTextFile(folder / L"rmresult\\Sanovo.xml").find("done=\"1\""), std::string::npos);
    HMODULE m = gPlugin;
    gPlugin = nullptr;
    FreeLibrary(m);
    const std::wstring dll = folder / L"SnvoMain.dll";
    for (int i = 0; i < 200 && StillLoaded(dll); ++i) Sleep(25);
    CloseHandle(gHandedBack);
}
