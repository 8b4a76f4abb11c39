// The library update: asks the update server which library files of "common\config\check\" are
// out of date, downloads the newer ones, unpacks the one that comes as an archive, installs them
// and processes the update manifest. Every decision is a plain function; the run itself is
// RunLibraryUpdate, started on a thread of its own by StartLibraryUpdate.
#pragma once
#include "SnvoShared.h"
#include <windows.h>

#include "update/HttpClient.h"
#include "update/Signature.h"
#include "update/UpdateManifest.h"

#include <cstdint>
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

// The run itself, on the calling thread: posts the phases to notify and returns the result,
// whatever happens inside (an exception included: result 2). Every file is fetched and its
// signature checked before anything is installed; a file that fails its signature, a bound or
// the library-file rule installs nothing of the run. The interactive flavour also installs nothing
// after any other failure, and clears gIsUpdating at its end. cancel, when set, ends the run at
// its next block.
int RunLibraryUpdate(HWND notify, bool automatic, HANDLE cancel = nullptr);

// Asks every run under way to stop and waits up to waitMs for their threads to end. True when
// none is left running.
bool CancelLibraryUpdates(DWORD waitMs);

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

// The bounds of one run, from section "Update" of config.ini (MaxReplyBytes, MaxManifestBytes,
// MaxManifestEntries, MaxDownloadBytes, StallSeconds, TransferSeconds); a missing or unusable
// value keeps its default.
struct UpdateLimits {
    uint64_t replyBytes = 1 << 20;
    int64_t manifestBytes = 1 << 20;
    size_t manifestEntries = 1000;
    uint64_t downloadBytes = 64ull << 20;
    DWORD stallMs = 30000;
    DWORD totalMs = 600000;
};
UpdateLimits ReadUpdateLimits();

// A file fetched and verified, waiting to be put in place.
struct StagedFile {
    std::wstring source;
    std::wstring target;
};

// The state of one run.
struct UpdateRun {
    std::vector<LibraryItem> request;
    std::vector<LibraryItem> offered;
    std::vector<ManifestEntry> manifest;
    UpdateLimits limits;
    HANDLE cancel = nullptr;
    std::wstring folder;  // this run's own temporary folder, with a trailing backslash
    UpdateKeyring keys;
    std::vector<StagedFile> staged;
    bool refused = false;  // a file failed its signature, a bound or the target rule
};
// 0 with run.offered filled (possibly empty), -1 when the check failed.
int CheckForUpdates(UpdateRun &run);
// 1 when the offered item at index was fetched, verified and staged, 0 otherwise.
int StageItem(size_t index, UpdateRun &run);

// Results of UnpackArchive besides the UnRAR library's own errors.
constexpr int kUnpackRefused = 100;
// Unpacks a RAR archive into destFolder: 0, or the UnRAR library's error (1 when it cannot be
// opened). Only an archive holding "SpyLib.dat" alone, at most maxBytes unpacked, is unpacked;
// any other entry, or more data, gives kUnpackRefused and leaves no file.
int UnpackArchive(const std::wstring &archive, const std::wstring &destFolder, const std::string &password,
                  uint64_t maxBytes = 64ull << 20);

}  // namespace snvo
