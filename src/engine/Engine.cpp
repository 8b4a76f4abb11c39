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
// summary in the main report that points at it. Returns the junk-file report's path.
std::wstring WriteJunkFiles(CReportHelper *report, void *records, int count, bool success) {
    SYSTEMTIME t{};
    std::wstring path = MakeUniqueReportPath(true, &t);
    auto junk = std::make_unique<CReportHelper>(path.c_str());
    junk->SetCheckTime(t);
    if (!path.empty()) junk->CreateRoot();
    WriteJunkFileItems(*junk, records, count, success);
    junk->WriteSummary(nullptr, 0, nullptr, 0, 0);
    if (report) WriteJunkFileSummary(*report, snvo::FileNameOf(path), records, count, success);
    return path;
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
        int r = RunOneItem(item, run.report.get(), run.companions);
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
// files of a cancelled one, and tells the observer that the run ended.
void FinishRun(Run &run, bool completed) {
    if (!run.job->observer) return;
    wchar_t sentence[1024] = {};
    std::wstring lastCheck = snvo::PluginPath(L"common\\Reports\\lastcheck.ini");
    run.report->WriteSummary(sentence, 1024, lastCheck.c_str(), run.succeeded, run.failed);
    run.report.reset();
    WritePrivateProfileStringW(L"LastCheck", L"time", snvo::FormatDateTime(run.time).c_str(), lastCheck.c_str());
    if (completed) {
        AppendToIndex(run.time, run.reportPath, sentence);
    } else {
        DeleteFileW(run.reportPath.c_str());
        for (const auto &c : run.companions) DeleteFileW(c.c_str());
    }
    Observe(run.job, kRunEnded, nullptr, nullptr, run.reportPath.c_str());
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
    auto *job = new (std::nothrow) CheckJob{mode, first, observer, userData};
    if (!job) return -1;
    if (!snvo::StartModuleThread(Worker, job, L"check", threadOut)) {
        delete job;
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
        if (id == kJunkFiles)
            companions.push_back(WriteJunkFiles(report, result, count, rc == 0));
        else
            WriteCheck(*report, id, result, count, rc == 0);
    }
    release(result);
    return failure;
}

}  // namespace

}  // namespace snvo
