// The repair component: SnvoRepair.exe <command string> [check report] [repair report]
//
// While it works it sets HKCU\Software\mrnsnvo\Repairing, signals the start/end event once at
// the start and once at the end, and posts message 0x600 to the window named by
// HKCU\Software\mrnsnvo\hwnd: wParam 0 start, 1 end, 2 a status text. Between checks it stops
// when the plug-in signals the terminate event.
//
// The status text travels as a global atom in lParam: a pointer would mean nothing in the
// receiving process. The receiver reads it with GlobalGetAtomNameW and deletes it.
#include "host/Log.h"
#include "host/PluginPaths.h"
#include "host/Registry.h"
#include "platform/Encoding.h"
#include "platform/Files.h"
#include "platform/Win.h"
#include "remote/RepairCommand.h"

#include <windows.h>
#include <shellapi.h>

namespace {

constexpr wchar_t kStartEndEvent[] = L"PWQfyfm734172366208_YsverHkwu";
constexpr wchar_t kTerminateEvent[] = L"zdxtse_2.0_qiggquifn_avmnfi_ytmjf_wdxa";
constexpr UINT kRepairStatusMessage = 0x600;

HWND TargetWindow() {
    snvo::RegistryKey key;
    key.Create(L"Software\\mrnsnvo");
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(key.ReadDword(L"hwnd", 0)));
}

void Post(WPARAM code, const std::wstring &text = {}) {
    HWND target = TargetWindow();
    if (!target || !IsWindow(target)) return;
    LPARAM lParam = 0;
    if (code == 2) {
        std::wstring cut = text.substr(0, 255);
        ATOM atom = GlobalAddAtomW(cut.c_str());
        if (!atom) return;
        lParam = atom;
        if (!PostMessageW(target, kRepairStatusMessage, code, lParam)) GlobalDeleteAtom(atom);
        return;
    }
    PostMessageW(target, kRepairStatusMessage, code, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    int argc = 0;
    LPWSTR *argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) {
        snvo::WriteLog(L"SnvoRepair: no repair command given.");
        return 2;
    }
    std::wstring command = argv[1];
    std::wstring report = argc > 2 ? argv[2] : snvo::LastCheckReportPath();
    std::wstring xml = argc > 3 ? argv[3] : snvo::PluginPath(L"common\\Reports\\html\\repairreport.xml");
    LocalFree(argv);
    snvo::EnsureDirectory(snvo::FolderOf(xml));

    // Both events stay open for the whole repair, so a stop request is never missed.
    snvo::UniqueHandle startEnd(CreateEventW(nullptr, FALSE, FALSE, kStartEndEvent));
    snvo::UniqueHandle terminate(CreateEventW(nullptr, FALSE, FALSE, kTerminateEvent));
    snvo::SetRegistryDword(L"HKEY_CURRENT_USER\\Software\\mrnsnvo\\Repairing", 1);
    if (startEnd) SetEvent(startEnd.get());
    Post(0);
    snvo::WriteLogF(L"SnvoRepair started (cmd=%s).", command.c_str());

    int repaired = snvo::ExecuteRepairCommand(
        command, report, xml,
        [&] { return terminate && WaitForSingleObject(terminate.get(), 0) == WAIT_OBJECT_0; },
        [](const std::wstring &text) { Post(2, text); });

    snvo::SetRegistryDword(L"HKEY_CURRENT_USER\\Software\\mrnsnvo\\Repairing", 0);
    Post(1);
    if (startEnd) SetEvent(startEnd.get());
    snvo::WriteLogF(L"SnvoRepair ended (%d checks repaired).", repaired);
    return repaired < 0 ? 1 : 0;
}
