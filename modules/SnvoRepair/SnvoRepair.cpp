// The repair component: SnvoRepair.exe <command string> [check report] [repair report]
//
// While it works it sets the Repairing value, signals the start/end event once at the start and
// once at the end, and posts the repair status message to the window the main window registered:
// wParam 0 start, 1 end, 2 a status text. Between checks it stops when the plug-in signals the
// terminate event.
//
// The status text travels as a global atom in lParam: a pointer would mean nothing in the
// receiving process. The receiver reads it with GlobalGetAtomNameW and deletes it.
#include "SnvoShared.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Registry.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Win.h"
#include "remote/RepairCommand.h"

#include <windows.h>
#include <shellapi.h>

namespace {

HWND TargetWindow() {
    DWORD value = 0;
    if (snvo::ReadRegistryDword(snvo::kRegMainWindowHandle, &value) != 0) return nullptr;
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(value));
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
        if (!PostMessageW(target, snvo::kMsgRepairComponentStatus, code, lParam)) GlobalDeleteAtom(atom);
        return;
    }
    PostMessageW(target, snvo::kMsgRepairComponentStatus, code, lParam);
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
    snvo::UniqueHandle startEnd(CreateEventW(nullptr, FALSE, FALSE, snvo::kRepairSignalEventName));
    snvo::UniqueHandle terminate(CreateEventW(nullptr, FALSE, FALSE, snvo::kRepairCancelEventName));
    snvo::SetRegistryDword(snvo::kRegRepairing, 1);
    if (startEnd) SetEvent(startEnd.get());
    Post(0);
    snvo::WriteLogF(L"SnvoRepair started (cmd=%s).", command.c_str());

    int repaired = snvo::ExecuteRepairCommand(
        command, report, xml, [&] { return terminate && WaitForSingleObject(terminate.get(), 0) == WAIT_OBJECT_0; },
        [](const std::wstring &text) { Post(2, text); });

    snvo::SetRegistryDword(snvo::kRegRepairing, 0);
    Post(1);
    if (startEnd) SetEvent(startEnd.get());
    snvo::WriteLogF(L"SnvoRepair ended (%d checks repaired).", repaired);
    return repaired < 0 ? 1 : 0;
}
