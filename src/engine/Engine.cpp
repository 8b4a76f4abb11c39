#include "engine/Engine.h"

#include "SnvoCheckModule.h"
#include "host/HostServices.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "host/SharedRuntime.h"
#include "base/UiStrings.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Threads.h"
#include "base/Win.h"
#include "report/ReportHelper.h"
#include "report/ReportIndex.h"
#include "report/Writers.h"

#include <atomic>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace snvo {

namespace {

int RunCheckItemInto(CheckItem *item, CReportHelper *report, std::vector<std::wstring> &companions);

struct CheckJob {
    int mode;
    CheckItem *first;
    CheckObserver observer;
    void *userData;
};

// The job of the most recent run, read by the progress callback on the worker thread.
std::atomic<CheckJob *> gCurrentJob{nullptr};
// Set from a run's start until it tells its observer that it ended. A run held up by a module that
// never returns keeps it set, and every start meanwhile is refused: two runs would share the
// progress callback's job and write the index at once.
std::atomic<bool> gRunActive{false};

constexpr wchar_t kHardwareDriver[] = L"002001";
constexpr wchar_t kHardwareDriverError[] = L"002002";
constexpr wchar_t kJunkFiles[] = L"006004";
constexpr wchar_t kStartUp[] = L"006005";

bool IsHardwareCheck(const std::wstring &id) { return id == kHardwareDriver || id == kHardwareDriverError; }

int Observe(CheckJob *job, int code, const wchar_t *name, const wchar_t *id, const wchar_t *reportPath) {
    if (!job || !job->observer) return 0;
    return job->observer(code, name, id, 0, reportPath, -1, -1, -1, -1, job->userData);
}

// Writes the records of the junk-file check twice: its own short report with every file, and a
// summary in the main report that points at it. False, with nothing pointing at it, when its own
// report cannot be saved.
bool WriteJunkFiles(CReportHelper *report, void *records, int count, bool success, std::wstring &path) {
    SYSTEMTIME t{};
    path = MakeUniqueReportPath(true, &t);
    auto junk = std::make_unique<CReportHelper>(path.c_str());
    junk->SetCheckTime(t);
    if (!path.empty()) junk->CreateRoot();
    WriteJunkFileItems(*junk, records, count, success);
    if (!junk->WriteSummary(nullptr, 0, nullptr, 0, 0)) {
        snvo::WriteLogF(L"The junk-file report %s could not be saved; the item failed.", path.c_str());
        DeleteFileW(path.c_str());
        return false;
    }
    if (report) WriteJunkFileSummary(*report, snvo::FileNameOf(path), records, count, success);
    return true;
}

// One item, behind its own barrier: an exception while checking or writing it fails the item, not
// the run.
int RunOneItem(CheckItem *item, CReportHelper *report, std::vector<std::wstring> &companions) {
    try {
        return RunCheckItemInto(item, report, companions);
    } catch (const std::bad_alloc &) {
        snvo::WriteLogF(L"Out of memory while checking %s; the item failed.", item->id);
    } catch (...) {
        snvo::WriteLogF(L"Unexpected error while checking %s; the item failed.", item->id);
    }
    return 1;
}

// One item's call on a thread of its own. A module that ends the thread it is called on
// (ExitThread, TerminateThread on itself) would otherwise end the whole run with it, leaving the
// run unfinished and every later start refused; on its own thread it only fails its item.
struct ItemCall {
    CheckItem *item;
    CReportHelper *report;
    std::vector<std::wstring> *companions;
    int result = 1;
    bool returned = false;
};

DWORD WINAPI ItemThread(void *param) {
    auto *call = static_cast<ItemCall *>(param);
    call->result = RunOneItem(call->item, call->report, *call->companions);
    call->returned = true;
    return 0;
}

int RunItemIsolated(CheckItem *item, CReportHelper *report, std::vector<std::wstring> &companions) {
    ItemCall call{item, report, &companions};
    // The worker waits for this thread to end, so it cannot outlive the module reference the
    // worker holds; it needs no reference of its own.
    snvo::UniqueHandle thread(CreateThread(nullptr, 0, ItemThread, &call, 0, nullptr));
    if (!thread) {
        snvo::WriteLogF(L"Cannot start a thread for %s (error %lu); the item is checked on the run's thread.", item->id,
                        GetLastError());
        return RunOneItem(item, report, companions);
    }
    WaitForSingleObject(thread.get(), INFINITE);
    if (!call.returned) {
        snvo::WriteLogF(L"The check module of %s ended the thread it was called on; the item failed.", item->id);
        return 1;
    }
    return call.result;
}

// One run: its report and what the items made of it so far.
struct Run {
    CheckJob *job;
    SYSTEMTIME time{};
    std::wstring reportPath;
    std::unique_ptr<CReportHelper> report;
    std::vector<std::wstring> companions;  // the run's junk-file report, removed with a cancelled run
    int succeeded = 0;
    int failed = 0;
};

// Names the report from the local time, creates its root and tells the observer. False when the
// observer stops the run at once.
bool BeginRun(Run &run) {
    run.reportPath = MakeUniqueReportPath(false, &run.time);
    run.report = std::make_unique<CReportHelper>(run.reportPath.c_str());
    run.report->SetCheckTime(run.time);
    if (!run.reportPath.empty()) run.report->CreateRoot();
    snvo::WriteLogF(L"About to start a new checking (%s)...", run.reportPath.c_str());
    return Observe(run.job, kRunBegins, nullptr, nullptr, run.reportPath.c_str()) == 0;
}

// Checks every item in turn. False when the observer stopped the run.
bool RunItems(Run &run) {
    for (CheckItem *item = run.job->first; item; item = item->next) {
        if (Observe(run.job, kBeforeItem, item->name, item->id, run.reportPath.c_str()) != 0) return false;
        snvo::WriteLogF(L"About to check (name:%s id:%s)...", item->name, item->id);
        wchar_t savedDir[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, savedDir);
        int r = RunItemIsolated(item, run.report.get(), run.companions);
        // Setting the folder is costly and most modules never change it: restore only when needed.
        wchar_t nowDir[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, nowDir);
        if (wcscmp(nowDir, savedDir) != 0) SetCurrentDirectoryW(savedDir);
        ++(r == 0 ? run.succeeded : run.failed);
        snvo::WriteLogF(L"check this item(name:%s id:%s) completed.", item->name, item->id);
        if (Observe(run.job, kAfterItem, item->name, item->id, run.reportPath.c_str()) != 0) return false;
    }
    return true;
}

// Saves the report with its summary and the run's time, indexes a finished run or removes the
// files of a cancelled one, and tells the observer that the run ended. A run whose report cannot
// be saved or listed ends without a report path, which every observer takes for a failed run.
void FinishRun(Run &run, bool completed) {
    if (!run.job->observer) return;
    wchar_t sentence[1024] = {};
    // Only a finished run is the last check: a cancelled one leaves no report to name.
    std::wstring lastCheck = snvo::PluginPath(L"common\\Reports\\lastcheck.ini");
    bool saved =
        run.report->WriteSummary(sentence, 1024, completed ? lastCheck.c_str() : nullptr, run.succeeded, run.failed);
    run.report.reset();
    bool listed = false;
    if (completed && saved && !WriteIniValues(lastCheck, L"LastCheck", {{L"time", snvo::FormatDateTime(run.time)}}))
        snvo::WriteLogF(L"Cannot write the time of the run to %s (error %lu).", lastCheck.c_str(), GetLastError());
    if (completed && saved) {
        listed = AppendToIndex(run.time, run.reportPath, sentence);
        if (!listed)
            snvo::WriteLogF(L"The run's report %s is saved but not listed; the run failed.", run.reportPath.c_str());
    } else {
        if (completed)
            snvo::WriteLogF(L"The run's report %s could not be saved; the run failed.", run.reportPath.c_str());
        // A reserved name left empty would look like a report to whoever lists the folder.
        DeleteFileW(run.reportPath.c_str());
        for (const auto &c : run.companions) DeleteFileW(c.c_str());
    }
    gRunActive = false;
    Observe(run.job, kRunEnded, nullptr, nullptr, listed || !completed ? run.reportPath.c_str() : L"");
}

DWORD Worker(void *param) {
    std::unique_ptr<CheckJob> job(static_cast<CheckJob *>(param));
    if (!job) {
        snvo::WriteLog(L"All checking completed.\r\n\r\n");
        snvo::WriteLog(L"Release the pThreadParam completed.\r\n\r\n");
        return static_cast<DWORD>(-1);
    }
    if (job->mode == kRunFromHost) snvo::NotifyHost(3);
    gCurrentJob = job.get();

    Run run{job.get()};
    bool completed = BeginRun(run) && RunItems(run);
    if (!completed) snvo::WriteLog(L"user cancel checking");
    FinishRun(run, completed);
    run.report.reset();
    gRunActive = false;

    snvo::WriteLog(L"All checking completed.\r\n\r\n");
    if (job->mode == kRunFromHost) snvo::NotifyHost(4);
    CheckJob *expected = job.get();
    gCurrentJob.compare_exchange_strong(expected, nullptr);
    job.reset();
    snvo::WriteLog(L"Release the pThreadParam completed.\r\n\r\n");
    return static_cast<DWORD>(completed ? 0 : -1);
}

}  // namespace

int __cdecl EngineProgress(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5, uintptr_t,
                           const wchar_t *text, unsigned int style, int *answer) {
    if (text) {
        int r = MessageBoxW(nullptr, text, snvo::UiText(L"Hit").c_str(), style);
        if (answer) *answer = r;
    }
    CheckJob *job = gCurrentJob.load();
    if (job && job->observer) {
        return job->observer(kModuleProgress, nullptr, nullptr, v1, nullptr, static_cast<int>(v2), static_cast<int>(v3),
                             static_cast<int>(v4), static_cast<int>(v5), job->userData);
    }
    return 0;
}

int ExecuteChecking(CheckItem *first, CheckObserver observer, void *userData, int mode, HANDLE *threadOut) {
    if (threadOut) *threadOut = nullptr;
    if (gRunActive.exchange(true)) {
        snvo::WriteLog(L"A check run is still going; a second run is refused until it ends.");
        return -1;
    }
    auto *job = new (std::nothrow) CheckJob{mode, first, observer, userData};
    if (!job || !snvo::StartModuleThread(Worker, job, L"check", threadOut)) {
        delete job;
        gRunActive = false;
        return -1;
    }
    return 0;
}

int RunCheckItem(CheckItem *item, CReportHelper *report) {
    std::vector<std::wstring> companions;
    return RunCheckItemInto(item, report, companions);
}

namespace {

int RunCheckItemInto(CheckItem *item, CReportHelper *report, std::vector<std::wstring> &companions) {
    if (!item) return -1;
    const std::wstring id = snvo::FieldText(item->id);
    const bool hardware = IsHardwareCheck(id);

    std::wstring modulePath;
    if (hardware) {
        if (!snvo::HostOffersGetPluginInfo()) return -1;
        std::wstring mainFile;
        if (snvo::HostGetPluginMainFile(SNVO_HARDWARE_PLUGIN_ID, mainFile) == 0) {
            modulePath = mainFile;
            // The other plug-in's module finds its own files relative to the current directory.
            SetCurrentDirectoryW(snvo::FolderOf(mainFile).c_str());
        }
    } else {
        modulePath = snvo::PluginPath(snvo::FieldText(item->dllname));
    }

    bool unavailable = false;
    snvo::UniqueModule module;
    SnvoCheckFn check = nullptr;
    SnvoReleaseFn release = nullptr;
    if (!modulePath.empty()) module = OpenPluginModule(modulePath);
    if (!module) {
        if (!hardware) return 1;
        unavailable = true;
    } else {
        check = ModuleFunction<SnvoCheckFn>(module, FieldText(item->funcname));
        if (!check) {
            module.reset();
            if (!hardware) return 2;
            unavailable = true;
        } else {
            release = ModuleFunction<SnvoReleaseFn>(module, FieldText(item->releasefunc));
            if (!release) {
                module.reset();
                if (!hardware) return 3;
                unavailable = true;
            }
        }
    }

    if (hardware && unavailable) {
        // The hardware plug-in is missing or too old: one record tells the user to install it.
        SNVO_HARDWARE_RECORD fallback;
        std::memset(&fallback, 0, sizeof(fallback));
        snvo::CopyBounded(fallback.name, 256, snvo::UiText(L"DrPluginVerLow").c_str());
        snvo::CopyBounded(fallback.value, 256, snvo::UiText(L"HitInstall").c_str());
        fallback.flag = -1;
        if (report) WriteCheck(*report, id, &fallback, 0, true);
        return 0;
    }
    if (!IsKnownCheckId(id)) return 0;

    void *result = nullptr;
    int count = 0;
    int param = id == kStartUp ? SNVO_STARTUP_CHECK_PARAM : 0;
    int rc = check(&result, EngineProgress, &count, param);
    int failure = rc != 0 ? 1 : 0;
    if (report) {
        if (id == kJunkFiles) {
            std::wstring junkPath;
            if (WriteJunkFiles(report, result, count, rc == 0, junkPath))
                companions.push_back(junkPath);
            else
                failure = 1;
        } else
            WriteCheck(*report, id, result, count, rc == 0);
    }
    release(result);
    return failure;
}

}  // namespace

}  // namespace snvo
