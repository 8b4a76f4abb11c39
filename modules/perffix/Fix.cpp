// Fix006003 ... Fix006007: the repair modules of the performance checks. Each record names one
// finding by the repair key its check reported; the module finds it again with the same scan
// rules, backs it up where that makes sense and removes or disables it. A name that does not
// (or no longer) match what the check would report is left alone.
#include "PerfScan.h"

using namespace snvo;
using namespace snvo::mod;
using namespace snvo::perf;

#ifndef SNVO_FIX_ID
#error "SNVO_FIX_ID names the check this module repairs"
#endif

namespace {

constexpr DWORD kScanBudgetMs = 60000;

int FixRegistryJunk(const std::wstring &name) {
    KeyRef ref;
    if (!ParseKeyRef(name, ref)) {
        Log(L"registry junk key not understood: %s", name.c_str());
        return SNVO_REPAIR_FAILED;
    }
    auto key = OpenKey(ref.hive, ref.path, KEY_READ, ref.view);
    if (!key) return SNVO_REPAIR_NOTHING_TO_DO;
    if (ref.hasValue) {
        RegValue v;
        if (!ReadValue(key.get(), ref.value.c_str(), v)) return SNVO_REPAIR_NOTHING_TO_DO;
    }
    key.reset();
    if (!IsRegistryJunk(ref)) {
        Log(L"not removing %s: it is not (or no longer) registry junk", name.c_str());
        return SNVO_REPAIR_NOTHING_TO_DO;
    }
    if (!BackupKeyRef(ref, L"regjunk")) return SNVO_REPAIR_FAILED;
    if (ref.hasValue) {
        auto k = OpenKey(ref.hive, ref.path, KEY_SET_VALUE, ref.view);
        return k && RegDeleteValueW(k.get(), ref.value.c_str()) == ERROR_SUCCESS ? SNVO_REPAIR_DONE
                                                                                 : SNVO_REPAIR_FAILED;
    }
    return DeleteKeyTree(ref.hive, ref.path, ref.view) ? SNVO_REPAIR_DONE : SNVO_REPAIR_FAILED;
}

int FixJunkFile(const std::wstring &name) {
    if (name.empty()) {
        // Clean everything the check finds. Files in use stay; that is normal for temporary files.
        Progress none(nullptr);
        Deadline deadline(kScanBudgetMs);
        std::vector<JunkFile> found;
        ScanJunkFiles(none, deadline, found);
        if (found.empty()) return SNVO_REPAIR_NOTHING_TO_DO;
        size_t removed = 0;
        for (const auto &j : found)
            if (DeleteOneFile(j.path)) ++removed;
        Log(L"junk files removed: %u of %u", static_cast<unsigned>(removed), static_cast<unsigned>(found.size()));
        return removed > 0 ? SNVO_REPAIR_DONE : SNVO_REPAIR_FAILED;
    }
    if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) return SNVO_REPAIR_NOTHING_TO_DO;
    if (!IsJunkFile(name)) {
        Log(L"refusing to delete %s: not a junk file", name.c_str());
        return SNVO_REPAIR_FAILED;
    }
    return DeleteOneFile(name) ? SNVO_REPAIR_DONE : SNVO_REPAIR_FAILED;
}

int FixStartup(const std::wstring &name) {
    if (name.empty()) return SNVO_REPAIR_NOTHING_TO_DO;
    Progress none(nullptr);
    std::vector<StartupEntry> entries;
    ScanStartup(none, entries);
    int matched = 0, failed = 0;
    for (const auto &e : entries) {
        // The report holds at most 260 characters of a name.
        if (e.name.substr(0, 260) != name) continue;
        ++matched;
        if (!DisableStartup(e)) {
            ++failed;
            Log(L"cannot disable start-up entry %s at %s", e.name.c_str(), e.location.c_str());
        }
    }
    if (matched == 0) return SNVO_REPAIR_NOTHING_TO_DO;
    return failed ? SNVO_REPAIR_FAILED : SNVO_REPAIR_DONE;
}

int FixOne(const std::wstring &name) {
    switch (SNVO_FIX_ID) {
        case 6003:
            return name.empty() ? SNVO_REPAIR_NOTHING_TO_DO : FixRegistryJunk(name);
        case 6004:
            return FixJunkFile(name);
        case 6005:
            return FixStartup(name);
        case 6006:
            return name.empty() ? SNVO_REPAIR_NOTHING_TO_DO : RemoveTrace(name, true);
        case 6007:
            return name.empty() ? SNVO_REPAIR_NOTHING_TO_DO : RemoveTrace(name, false);
        default:
            return SNVO_REPAIR_FAILED;
    }
}

}  // namespace

SNVO_MODULE_EXPORT int __cdecl FixItemByName(SNVO_REPAIR_RECORD *head) {
    return RepairExport(SNVO_FIX_ID_TEXT, head, [](SNVO_REPAIR_RECORD &r) {
        std::wstring name = FieldText(r.name);
        int result = FixOne(name);
        Log(L"repair %s of \"%s\": %d", SNVO_FIX_ID_TEXT, name.c_str(), result);
        return result;
    });
}
