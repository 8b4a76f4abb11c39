// The performance scans shared by the check module (SnvoPerformance.dll) and the repair modules
// (Fix006003.dll ... Fix006007.dll): a repair finds again, and re-verifies, what the check reported.
#pragma once
#include "ModKit.h"

#include <string>
#include <vector>

namespace snvo::perf {

using mod::Deadline;
using mod::Progress;

// ----- Registry keys named in repair keys --------------------------------------------------------
// "HKLM\path", "HKLM64\path" (the 64-bit view of a 64-bit system), "HKCU\path", optionally
// followed by "|<value name>".
struct KeyRef {
    HKEY hive = nullptr;
    REGSAM view = 0;
    std::wstring path;
    std::wstring value;
    bool hasValue = false;
};
bool ParseKeyRef(const std::wstring &text, KeyRef &ref);
std::wstring FormatKeyRef(HKEY hive, REGSAM view, const std::wstring &path, const wchar_t *value = nullptr);
// "HKEY_LOCAL_MACHINE\..." for the report.
std::wstring DisplayKey(HKEY hive, REGSAM view, const std::wstring &path);
// The registry views worth reading under HKLM: the default one and, on a 64-bit system, the other.
std::vector<REGSAM> MachineViews();
// Backs the key (or its one value) up into a .reg file under "backup\"; false when it cannot.
bool BackupKeyRef(const KeyRef &ref, const std::wstring &stem);

// ----- 006003 registry junk ----------------------------------------------------------------------
enum RegJunkKind { kUninstallJunk = 1, kAppPathJunk = 2, kSharedDllJunk = 3 };
struct RegJunk {
    int kind = 0;
    std::wstring type;     // what it is, for the user
    std::wstring display;  // the key as the user knows it
    std::wstring missing;  // what it points at that is gone
    std::wstring key;      // the repair key (KeyRef text)
};
void ScanRegistryJunk(Progress &progress, const Deadline &deadline, std::vector<RegJunk> &found);
// Whether the key (as a repair key) still names registry junk: the same rules as the scan.
bool IsRegistryJunk(const KeyRef &ref);

// ----- 006004 junk files -------------------------------------------------------------------------
struct JunkFile {
    int kind = 0;
    std::wstring type;
    std::wstring path;
    int64_t size = 0;
};
void ScanJunkFiles(Progress &progress, const Deadline &deadline, std::vector<JunkFile> &found);
// Whether a file is one the junk scan would report (under a junk root, matching its pattern).
bool IsJunkFile(const std::wstring &path);

// ----- 006005 start-up entries -------------------------------------------------------------------
enum StartupKind {
    kUserRun = 1,
    kUserRunOnce = 2,
    kMachineRun = 3,
    kMachineRunOnce = 4,
    kUserStartupFolder = 5,
    kCommonStartupFolder = 6,
    kAutoService = 7
};
struct StartupEntry {
    int kind = 0;
    std::wstring name;      // value name, file name or service name: the repair key
    std::wstring command;   // command line, shortcut target or service image
    std::wstring program;   // the program file of the command
    std::wstring location;  // key (KeyRef text without value) or file path
    std::wstring display;   // the service's display name
};
void ScanStartup(Progress &progress, std::vector<StartupEntry> &found);
// Moves the entry out of the start-up path into the backup places; false on failure.
bool DisableStartup(const StartupEntry &entry);
std::wstring StartupBackupKey();  // under HKCU, through the registry sandbox

struct RunLibEntry {
    std::wstring level;  // "safe", "optional", "danger"
    std::wstring desc;
    std::wstring company;
};
// "common\config\check\RunLib.xml", indexed by lower-case program file name and "service:<name>".
bool LoadRunLib(std::map<std::wstring, RunLibEntry> &lib);

// ----- 006006 / 006007 traces --------------------------------------------------------------------
struct Trace {
    int kind = 0;
    std::wstring type;
    std::wstring data;
    std::wstring key;  // repair key: KeyRef text with value, or a file path
};
enum BrowserTraceKind { kTypedUrl = 1, kCookie = 2, kHistory = 3 };
enum AppTraceKind { kRecentDoc = 1, kRunMru = 2, kDialogMru = 3, kAppRecentFile = 4, kRecentShortcut = 5 };
void ScanBrowserTraces(Progress &progress, const Deadline &deadline, std::vector<Trace> &found);
void ScanAppTraces(Progress &progress, const Deadline &deadline, std::vector<Trace> &found);
// Whether a repair key names a trace source this scan reads (browser or application).
bool IsTraceKey(const std::wstring &key, bool browser);
// Removes the registry value (backed up first), keeping MRU order lists consistent; or deletes
// the file. 0 done, 1 nothing to do, 2 failed.
int RemoveTrace(const std::wstring &key, bool browser);

// Deletes one file; false when it cannot (in use, no rights).
bool DeleteOneFile(const std::wstring &path);

}  // namespace snvo::perf
