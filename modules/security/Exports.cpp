// SnvoSecurity.dll: Check<id> and Release<id> for the security checks 005001 to 005010.
#include "Checks.h"

namespace {

using CheckBody = int (*)(void **, snvo::mod::Progress &, int *);

// Runs one check body inside mod::CheckExport under its id, giving the body a Progress built from
// the caller's callback. The body's return code is logged and passed back unchanged.
int Run(const wchar_t *id, CheckBody body, void **result, SnvoProgressFn progress, int *count) {
    return snvo::mod::CheckExport(id, result, count, [&] {
        snvo::mod::Progress p(progress);
        int rc = body(result, p, count);
        // *count is read as the body left it, so each body must set it on every path, failing ones
        // included.
        snvo::mod::Log(L"check %s: %d items examined, result %d", id, *count, rc);
        return rc;
    });
}

}  // namespace

// Defines the exported pair for one id. L## #id makes the wide id text, such as L"005003", and the
// trailing int argument of Check<id> is ignored. Release<id> must name the record type its body
// lists, since the result is cast to it before FreeRecords.
#define SNVO_SECURITY_CHECK(id, body, Record)                                                   \
    SNVO_MODULE_EXPORT int Check##id(void **result, SnvoProgressFn progress, int *count, int) { \
        return Run(L## #id, body, result, progress, count);                                     \
    }                                                                                           \
    SNVO_MODULE_EXPORT void Release##id(void *result) { snvo::mod::FreeRecords(static_cast<Record *>(result)); }

SNVO_SECURITY_CHECK(005001, snvo::sec::CheckSecurityConfig, SNVO_SECCONFIG_RECORD)
SNVO_SECURITY_CHECK(005002, snvo::sec::CheckPatches, SNVO_PATCH_RECORD)
SNVO_SECURITY_CHECK(005003, snvo::sec::CheckShares, SNVO_SHARE_RECORD)
SNVO_SECURITY_CHECK(005004, snvo::sec::CheckProcesses, SNVO_PROCESS_RECORD)
SNVO_SECURITY_CHECK(005005, snvo::sec::CheckMalware, SNVO_MALICIOUS_RECORD)
SNVO_SECURITY_CHECK(005006, snvo::sec::CheckAddons, SNVO_IEPLUGIN_RECORD)
SNVO_SECURITY_CHECK(005007, snvo::sec::CheckBrowserSettings, SNVO_IEFIX_RECORD)
SNVO_SECURITY_CHECK(005008, snvo::sec::CheckTrojans, SNVO_TROJAN_RECORD)
SNVO_SECURITY_CHECK(005009, snvo::sec::CheckQuickScan, SNVO_VIRUS_RECORD)
SNVO_SECURITY_CHECK(005010, snvo::sec::CheckFullScan, SNVO_VIRUS_RECORD)
