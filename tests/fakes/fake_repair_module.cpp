// A repair module for the repair tests. Each record's result follows its name: "ok..." repaired,
// "none..." nothing to do, anything else failed. It also reverses the list it is handed, as a
// careless module might, to show the caller keeps its own order. A record named "hold..." keeps
// the repair busy, as a slow module does, until the process is ended (or two minutes pass): the
// module writes its process id to hold.pid beside itself, then signals SnvoFakeRepairHolding.
#include "SnvoRepairModule.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {
int gCalls = 0;
int gLastCount = -1;

void Hold() {
    HMODULE self = nullptr;
    wchar_t path[MAX_PATH] = {};
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Hold), &self);
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\') --n;
    if (n == 0 || n + 9 >= MAX_PATH) return;
    std::wcscpy(path + n, L"hold.pid");
    char text[16];
    int len = std::snprintf(text, sizeof text, "%lu", GetCurrentProcessId());
    HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, text, static_cast<DWORD>(len), &written, nullptr);
    CloseHandle(f);
    HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, L"SnvoFakeRepairHolding");
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"SnvoFakeRepairRelease");
    if (holding) SetEvent(holding);
    if (release) WaitForSingleObject(release, 120000);
    if (release) CloseHandle(release);
    if (holding) CloseHandle(holding);
}
}  // namespace

extern "C" __declspec(dllexport) int __cdecl FixItemByName(SNVO_REPAIR_RECORD *head) {
    ++gCalls;
    int n = 0;
    SNVO_REPAIR_RECORD *reversed = nullptr;
    for (SNVO_REPAIR_RECORD *r = head; r;) {
        ++n;
        if (std::wcsncmp(r->name, L"hold", 4) == 0) Hold();
        if (std::wcsncmp(r->name, L"ok", 2) == 0)
            r->result = SNVO_REPAIR_DONE;
        else if (std::wcsncmp(r->name, L"none", 4) == 0)
            r->result = SNVO_REPAIR_NOTHING_TO_DO;
        else
            r->result = SNVO_REPAIR_FAILED;
        SNVO_REPAIR_RECORD *next = r->next;
        r->next = reversed;
        reversed = r;
        r = next;
    }
    gLastCount = n;
    return 0;
}

extern "C" __declspec(dllexport) int __cdecl FakeRepairCalls() { return gCalls; }
extern "C" __declspec(dllexport) int __cdecl FakeRepairLastCount() { return gLastCount; }
