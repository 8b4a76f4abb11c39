// The library update: asks the update server which library files of "common\config\check\" are
// out of date, downloads the newer ones, unpacks the one that comes as an archive, installs them
// and processes the update manifest. Every decision is a plain function; the run itself is
// RunLibraryUpdate, started on a thread of its own by StartLibraryUpdate.
#pragma once
#include "SnvoShared.h"
#include <windows.h>

#include "update/UpdateManifest.h"

#include <string>
#include <vector>

namespace snvo {

// Posted by the run to the window it was given. wParam is the phase, lParam the result:
//   wParam 0, lParam 0   the run started
//   wParam 1, lParam 0   checking for updates
//   wParam 2, lParam 0   downloading and installing
//   wParam -1 (as WPARAM), lParam the run result (kUpdate...)
// The interactive run (support page) posts WM_USER+118, the automatic one (status panel)
// WM_USER+119. The receiver records the times with RecordUpdateOutcome.
constexpr WPARAM kUpdatePhaseStarted = 0;
constexpr WPARAM kUpdatePhaseChecking = 1;
constexpr WPARAM kUpdatePhaseInstalling = 2;
constexpr WPARAM kUpdatePhaseFinished = static_cast<WPARAM>(-1);

// Run results.
constexpr int kUpdateInstalled = 0;
constexpr int kUpdateNothingOffered = 1;
constexpr int kUpdateFailed = 2;

// Starts a run on its own thread; the run posts its phases to notify (which may be null). The
// interactive run claims gIsUpdating first and returns false, starting nothing, while another
// interactive run holds it; the run clears it when it ends. The automatic run leaves the flag alone.
bool StartLibraryUpdate(HWND notify, bool automatic);

// The run itself, on the calling thread: posts the phases to notify and returns the result. The
// interactive flavour stops at the first failing item and clears gIsUpdating at its end.
int RunLibraryUpdate(HWND notify, bool automatic);

// What the windows do with the finished phase: the check time always, the update time after
// result 0 ("common\Reports\lastupdate.ini", section "LastUpdate").
void RecordUpdateOutcome(int result);
void WriteUpdateCheckTime();
void WriteUpdateTime();
// "time" of the last successful update; empty when there was none.
std::wstring ReadLastUpdateTime();

// A setting of section "Update" of "common\config\check\config.ini"; empty when absent or longer
// than 259 characters (a value that does not fit is not used at all).
std::wstring ReadUpdateSetting(const wchar_t *key);

// ---- The decisions, for tests ----

struct LibraryItem {
    int id = 0;
    std::wstring version;     // request list
    std::wstring newVersion;  // response list
    std::wstring url;         // response list
};

// The file of a library item under "common\config\check\"; null for 7 to 10 and outside 1 to 15.
const wchar_t *LibraryItemFileName(int id);
// The installed version of an item as the request sends it; empty when it cannot be read.
std::wstring InstalledLibraryVersion(int id);
// Items 1 to 6 with their installed versions, then 11 to 15 with "1.0.0.1".
std::vector<LibraryItem> BuildRequestList();
// The form body posted to the server.
std::wstring BuildRequestBody(const std::wstring &userId, const std::wstring &oemCode,
                              const std::vector<LibraryItem> &items);
// The user identity for the request: the host's, "0" when it gives none or one that does not fit.
std::wstring RequestUserId(const std::wstring &fromHost);
// Parses the server's answer (ANSI text). False when it does not parse (items then empty); an
// empty answer is success with no items. Items with a value too long or an unusable "url" are skipped.
bool ParseUpdateResponse(const std::string &ansi, std::vector<LibraryItem> &items);

// The state of one run.
struct UpdateRun {
    std::vector<LibraryItem> request;
    std::vector<LibraryItem> offered;
    std::vector<ManifestEntry> manifest;
};
// 0 with run.offered filled (possibly empty), -1 when the check failed.
int CheckForUpdates(UpdateRun &run);
// 1 when the offered item at index was downloaded and installed, 0 otherwise.
int FetchAndInstallItem(size_t index, UpdateRun &run);

// Unpacks a RAR archive into destFolder: 0, or the UnRAR library's error (1 when it cannot be
// opened). Entries that are not plain file names are skipped, so nothing lands outside destFolder.
int UnpackArchive(const std::wstring &archive, const std::wstring &destFolder, const std::string &password);

}  // namespace snvo
