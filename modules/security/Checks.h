// The security checks. Each fills *result with its record list and *count with the number of
// things it examined, and returns 0 when it could do its whole job, 1 when a source or a knowledge
// file was missing (what it found anyway is still returned).
#pragma once
#include "SecKit.h"

namespace snvo::sec {

int CheckSecurityConfig(void **result, mod::Progress &progress, int *count);   // 005001
int CheckPatches(void **result, mod::Progress &progress, int *count);          // 005002
int CheckShares(void **result, mod::Progress &progress, int *count);           // 005003
int CheckProcesses(void **result, mod::Progress &progress, int *count);        // 005004
int CheckMalware(void **result, mod::Progress &progress, int *count);          // 005005
int CheckAddons(void **result, mod::Progress &progress, int *count);           // 005006
int CheckBrowserSettings(void **result, mod::Progress &progress, int *count);  // 005007
int CheckTrojans(void **result, mod::Progress &progress, int *count);          // 005008
int CheckQuickScan(void **result, mod::Progress &progress, int *count);        // 005009
int CheckFullScan(void **result, mod::Progress &progress, int *count);         // 005010

}  // namespace snvo::sec
