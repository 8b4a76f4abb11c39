#include "remote/RemoteInvoke.h"

#include "SnvoShared.h"
#include "engine/Engine.h"
#include "host/Flags.h"
#include "host/HostServices.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "host/SharedRuntime.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Threads.h"
#include "base/Win.h"
#include "remote/ConvertUtf16.h"
#include "report/RepairReport.h"
#include "report/ReportIndex.h"

#include <cstring>
#include <memory>
#include <new>

namespace snvo {

namespace {

// Written by remote-command modules through its address, hence a plain int.
int gRemoteStatus = ZEL_INVOKE_ACCEPTED;

constexpr size_t kRepairCommandChars = 1024;

// Owned by the run from its start to its hand-back: the run list, the host's record and the
// remote check's hold on gIsChecking go together.
struct CALLBACK_USER_DATA {
    UniqueCheckItemList first;  // run list of a remote check; null for a delegated operation
    InvokeMethod method{};      // the host's record, handed back with the result
    int utf16 = 0;              // 1: the caller is "orv", which reads the result in UTF-16
    BusyFlag checking;          // a remote check holds gIsChecking until its hand-back
};

// Owned by the repair thread; the repair's hold on gIsRepairing ends with it.
struct REPAIR_THREAD_PARAM_STRU {
    UniqueCmdItemList pids;
    wchar_t command[kRepairCommandChars]{};
    InvokeMethod method{};
    BusyFlag repairing;
};

struct OperationContext {
    int mode;
    wchar_t moduleName[MAX_PATH];
    const wchar_t *cmdFile;  // inside the user data's InvokeMethod copy
    CheckObserver observer;
    CALLBACK_USER_DATA *userData;
};

std::wstring CmdPath(const InvokeMethod *method) { return FieldText(method->szCmdXmlInfo); }

void FillResult(InvokeResult &r, const std::wstring &xmlPath, const std::wstring &folder) {
    std::memset(&r, 0, sizeof(r));
    CopyField(r.szResultXmlPath, xmlPath);
    CopyField(r.szResultHtmlPath, folder);
}

// A result file of an earlier run must never reach the host as this run's result: it goes before
// the run writes a new one, and again when writing the new one fails.
void RemoveStaleResult(const std::wstring &xml) {
    if (FileExists(xml) && !ForceDeleteFile(xml))
        WriteLogF(L"Cannot remove the earlier result %s (error %lu).", xml.c_str(), GetLastError());
}

// Hands a finished run back. Without a result file the host gets the failure code and no path.
void HandBack(InvokeMethod *method, const std::wstring &xml, const std::wstring &folder, int code, bool produced,
              const wchar_t *logFormat) {
    InvokeResult result;
    FillResult(result, produced ? xml : std::wstring(), folder);
    WriteLogF(logFormat, result.szResultXmlPath, result.szResultHtmlPath);
    result.resultCode = produced ? code : ZEL_INVOKE_REFUSED;
    HostSetRemoteResult(method, &result);
    WriteLog(L"pfnSetRemoteResult returns.");
}

constexpr wchar_t kCheckHandBackLog[] =
    L"About to call pfnSetRemoteResult (lpInvokeResult.szResultXmlPath=%s lpInvokeResult.szResultHtmlPath=%s)";
constexpr wchar_t kRepairHandBackLog[] =
    L"About to call pfnSetRemoteResult (lpInvokeResult.szResultXmlPath=%s lpInvokeResult.szResultHtmlPath=%s)...";

// Puts a run's report in the shared result place through a file of this run's own beside it. The
// delegated operation holds no busy flag, so it may end beside a remote check: the old result is
// replaced only by a run that has its new one ready, and a run that has none leaves it alone (the
// host is then given no path).
bool PublishResult(const wchar_t *reportPath, const std::wstring &xml, bool utf16) {
    if (!reportPath || !*reportPath || !FileExists(reportPath)) {
        WriteLogF(L"The run left no report %s; nothing is handed back.", reportPath ? reportPath : L"");
        return false;
    }
    static LONG counter = 0;
    std::wstring staged = FormatW(L"%s.%lu-%ld.tmp", xml.c_str(), GetCurrentThreadId(), InterlockedIncrement(&counter));
    if (!CopyFileW(reportPath, staged.c_str(), FALSE)) {
        WriteLogF(L"Cannot copy the report %s to %s (error %lu).", reportPath, staged.c_str(), GetLastError());
        return false;
    }
    if (utf16 && !ConvertFileToUtf16(staged)) {
        WriteLogF(L"Cannot convert %s to UTF-16; it is not handed back.", reportPath);
        ForceDeleteFile(staged);
        return false;
    }
    if (FileExists(xml)) SetFileAttributesW(xml.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!ReplaceFileAtomically(staged, xml)) {
        WriteLogF(L"Cannot put the result %s in place (error %lu).", xml.c_str(), GetLastError());
        ForceDeleteFile(staged);
        return false;
    }
    return true;
}

// The check observer of remote runs: silent until the run ends, then hands the report to the host.
int RemoteCheckObserver(int code, const wchar_t *, const wchar_t *, uintptr_t, const wchar_t *reportPath, int, int, int,
                        int, void *user) {
    if (code != kRunEnded) return 0;
    // The list, the record and a remote check's flag end here, however the hand-back goes.
    std::unique_ptr<CALLBACK_USER_DATA> data(static_cast<CALLBACK_USER_DATA *>(user));
    if (HostOffersSetRemoteResult()) {
        std::wstring folder = PluginPath(kRemoteResultFolder);
        EnsureDirectory(folder);
        std::wstring xml = folder + kRemoteResultFile;
        bool produced = PublishResult(reportPath, xml, data && data->utf16);
        HandBack(data ? &data->method : nullptr, xml, folder, gRemoteStatus, produced, kCheckHandBackLog);
        gRemoteStatus = ZEL_INVOKE_ACCEPTED;
    } else {
        WriteLog(L"OMG! gHlperFunc.pfnSetRemoteResult==NULL!!!");
    }
    return 0;
}

DWORD OperationThread(void *param) {
    std::unique_ptr<OperationContext> ctx(static_cast<OperationContext *>(param));
    // Reserved the way the engine reserves its own, so a check in the same second keeps its report.
    std::wstring reportPath = MakeUniqueReportPath(false, nullptr);
    WriteLogF(L"About to start a new operation (%s)...", reportPath.c_str());
    ctx->observer(kRunBegins, nullptr, nullptr, 0, reportPath.c_str(), -1, -1, -1, -1, ctx->userData);
    WriteLog(L"All operations beginning.\r\n\r\n");
    int result = -1;
    {
        UniqueModule module = OpenPluginModule(PluginPath(FieldText(ctx->moduleName)));
        auto op = GetProc<MrnRemoteInvokeFn>(module, "MRN_RemoteInvoke");
        if (op) result = op(ctx->cmdFile, reportPath.c_str(), &gRemoteStatus);
    }
    // The reservation is an empty file; a module that wrote nothing leaves no report behind.
    if (FileSizeOf(reportPath) == 0) ForceDeleteFile(reportPath);
    ctx->observer(kRunEnded, nullptr, nullptr, 0, reportPath.c_str(), -1, -1, -1, -1, ctx->userData);
    WriteLog(L"All operations completed.\r\n\r\n");
    return static_cast<DWORD>(result);
}

int LibraryRepair(REPAIR_THREAD_PARAM_STRU &p) {
    int result = -1;
    std::wstring folder = PluginPath(kRemoteResultFolder);
    EnsureDirectory(folder);
    std::wstring xml = folder + kRemoteResultFile;
    RemoveStaleResult(xml);
    bool produced = false;
    {
        UniqueModule library = OpenPluginModule(PluginPath(L"SnvoCOM.dll"));
        if (!library) {
            WriteLog(L"FAILED to call LoadLibrary!");
        } else {
            auto execute = GetProc<ExecuteRepairFn>(library, "ExecuteRepair");
            if (!execute) {
                WriteLog(L"FAILED to call GetProcAddress!");
            } else {
                execute(p.command, xml.c_str());
                produced = FileExists(xml);
                if (!produced) WriteLogF(L"The repair library wrote no result %s.", xml.c_str());
                result = 0;
            }
        }
    }
    if (HostOffersSetRemoteResult())
        HandBack(&p.method, xml, folder, 2, produced, kRepairHandBackLog);
    else
        WriteLog(L"OMG! gHlperFunc.pfnSetRemoteResult==NULL!!!");
    return result;
}

int ItemRepair(REPAIR_THREAD_PARAM_STRU &p) {
    int result = -1;
    std::wstring folder = PluginPath(kOrvResultFolder);
    EnsureDirectory(folder);
    std::wstring xml = folder + kOrvResultFile;
    RemoveStaleResult(xml);
    bool produced = false;
    UniqueCatalog catalog(LoadPluginCatalog());
    if (!catalog) {
        WriteLog(L"FAILED to load the check catalogue for the repair.");
    } else {
        auto report = std::make_unique<CReportHelperEx>(xml.c_str());
        if (!report->CreateRoot()) {
            WriteLog(L"FAILED to create the repair report.");
        } else {
            for (PidEntry *pid = p.pids.get(); pid; pid = pid->next) RepairOneCheck(catalog.get(), pid, *report);
            produced = report->WriteResult();
            if (!produced) WriteLogF(L"FAILED to save the repair report %s.", xml.c_str());
            result = 0;
        }
    }
    if (HostOffersSetRemoteResult()) {
        if (produced && !ConvertFileToUtf16(xml)) {
            WriteLogF(L"Cannot convert %s to UTF-16; it is not handed back.", xml.c_str());
            produced = false;
        }
        if (!produced) RemoveStaleResult(xml);
        HandBack(&p.method, xml, folder, 2, produced, kRepairHandBackLog);
    } else {
        WriteLog(L"OMG! gHlperFunc.pfnSetRemoteResult==NULL!!!");
    }
    return result;
}

// A repair thread owns its parameters; the host hears of the end only once both repair flags are
// clear, so it may start the next one at once.
template <int (*Repair)(REPAIR_THREAD_PARAM_STRU &)>
DWORD RepairThread(void *param) {
    int result = -1;
    {
        std::unique_ptr<REPAIR_THREAD_PARAM_STRU> p(static_cast<REPAIR_THREAD_PARAM_STRU *>(param));
        BusyFlag remoteRepairing(gIsRemoteRepairing);
        NotifyHost(3);
        result = Repair(*p);
    }
    NotifyHost(4);
    return static_cast<DWORD>(result);
}

int Refuse(InvokeResult *result, const wchar_t *log) {
    if (log) WriteLog(log);
    if (result) result->resultCode = ZEL_INVOKE_REFUSED;
    return -1;
}

}  // namespace

int RemoteStatus() { return gRemoteStatus; }

std::wstring BuildRepairCommand(const PidEntry *first) {
    std::wstring command;
    for (const PidEntry *pid = first; pid; pid = pid->next) {
        command += FieldText(pid->id);
        for (const CidEntry *cid = pid->firstCid; cid; cid = cid->next) {
            command += L'-';
            command += FieldText(cid->id);
        }
        command += L'/';
    }
    return command;
}

int RemoteInvoke(InvokeMethod *method, InvokeResult *result) {
    if (!method || !result) return -1;
    std::wstring cmd = CmdPath(method);
    wchar_t version[250] = {};
    if (ReadCmdAttribute(cmd.c_str(), L"version", version) == 0 && version[0] == L'1')
        return RemoteInvokeEx(method, result);
    WriteLogF(L"ZEL_RemoteInvoke is being called (lpInvokeMethod->szCmdXmlInfo=%s).", cmd.c_str());
    wchar_t moduleName[MAX_PATH] = {};
    if (GetDllNameFromCmd(cmd.c_str(), moduleName) != 0) {
        result->resultCode = ZEL_INVOKE_REFUSED;
        WriteLog(L"FAILED to call GetDllNameFromCmd! the remote cmd file is invalid?");
        return 1;
    }
    std::unique_ptr<CALLBACK_USER_DATA> data(new (std::nothrow) CALLBACK_USER_DATA{});
    if (!data) return Refuse(result, L"FAILED to new CALLBACK_USER_DATA!");
    std::memcpy(&data->method, method, sizeof(InvokeMethod));
    std::unique_ptr<OperationContext> ctx(new (std::nothrow) OperationContext{});
    if (!ctx) return Refuse(result, L"FAILED to call ExecuteChecking!");
    ctx->mode = 1;
    CopyField(ctx->moduleName, moduleName);
    ctx->cmdFile = data->method.szCmdXmlInfo;
    ctx->observer = RemoteCheckObserver;
    ctx->userData = data.get();
    if (!StartModuleThread(OperationThread, ctx.get(), L"operation"))
        return Refuse(result, L"FAILED to call ExecuteChecking!");
    // The thread owns the context, and the observer the user data, from here on.
    ctx.release();
    data.release();
    result->resultCode = ZEL_INVOKE_ACCEPTED;
    return 0;
}

namespace {

// Mode 0 of a version-1 command: the listed items on the check engine, handed back when it ends.
int StartRemoteCheck(const std::wstring &cmd, int caller, InvokeMethod *method, InvokeResult *result) {
    WriteLog(L"CMD mode is Check.");
    BusyFlag checking(gIsChecking);
    UniqueCheckItemList list(GetCheckItemListFromCmdFile(cmd.c_str()));
    if (!list) return Refuse(result, L"FAILED to call GetCheckItemListFromCmdFile! the remote cmd file is invalid?");
    std::unique_ptr<CALLBACK_USER_DATA> data(new (std::nothrow) CALLBACK_USER_DATA{});
    if (!data) return Refuse(result, L"FAILED to new CALLBACK_USER_DATA!");
    CheckItem *first = list.get();
    data->first = std::move(list);
    std::memcpy(&data->method, method, sizeof(InvokeMethod));
    data->utf16 = caller == 1 ? 1 : 0;
    data->checking = std::move(checking);
    CALLBACK_USER_DATA *handedOn = data.get();
    if (ExecuteChecking(first, RemoteCheckObserver, handedOn, kRunFromHost) != 0)
        return Refuse(result, L"FAILED to call ExecuteChecking!");
    // The run's observer owns the list, the record and the flag from here on.
    data.release();
    result->resultCode = ZEL_INVOKE_ACCEPTED;
    return 0;
}

// Any other mode: a repair, by our own repair modules for "orv", else by the repair library.
int StartRemoteRepair(const std::wstring &cmd, int caller, InvokeMethod *method, InvokeResult *result) {
    WriteLog(L"CMD mode is Repair.");
    BusyFlag repairing(gIsRepairing);
    UniqueCmdItemList pids(GetCmdItemListFromFile(cmd.c_str()));
    if (!pids) return Refuse(result, L"FAILED to call GetCmdItemListFromFile!");
    std::unique_ptr<REPAIR_THREAD_PARAM_STRU> p(new (std::nothrow) REPAIR_THREAD_PARAM_STRU{});
    if (!p) return Refuse(result, L"FAILED to new REPAIR_THREAD_PARAM_STRU!");
    std::memcpy(&p->method, method, sizeof(InvokeMethod));
    ThreadEntry proc = RepairThread<ItemRepair>;
    if (caller != 1) {
        std::wstring command = BuildRepairCommand(pids.get());
        pids.reset();
        // A cut command would name other checks or items than the host asked for.
        if (command.size() >= kRepairCommandChars) return Refuse(result, L"FAILED: the repair command is too long.");
        CopyField(p->command, command);
        WriteLogF(L"repair cmd string=%s.", p->command);
        proc = RepairThread<LibraryRepair>;
    }
    p->pids = std::move(pids);
    p->repairing = std::move(repairing);
    // Without a thread nothing would ever clear the repair flag or answer the host: p clears it.
    if (!StartModuleThread(proc, p.get(), L"repair")) return Refuse(result, L"FAILED to start the repair thread!");
    p.release();
    result->resultCode = ZEL_INVOKE_ACCEPTED;
    return 0;
}

}  // namespace

int RemoteInvokeEx(InvokeMethod *method, InvokeResult *result) {
    if (!method || !result) return -1;
    std::wstring cmd = CmdPath(method);
    WriteLogF(L"ZEL_RemoteInvokeEx is being called (lpInvokeMethod->szCmdXmlInfo=%s).", cmd.c_str());
    if (gIsRepairing) return Refuse(result, L"Another repairing is in progress, so return immediately.");
    if (gIsChecking) return Refuse(result, L"Another checking is in progress, so return immediately.");
    int mode = 0, caller = 0;
    if (GetCmdMode(cmd.c_str(), &mode, &caller) != 0)
        return Refuse(result, L"FAILED to call GetCmdMode! the remote cmd file is invalid?");
    return mode == 0 ? StartRemoteCheck(cmd, caller, method, result) : StartRemoteRepair(cmd, caller, method, result);
}

}  // namespace snvo
