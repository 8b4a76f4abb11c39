// ModKit.h - what every check and repair module needs and nothing of the plug-in itself.
//
// A module lives in "<plug-in folder>\modules\" and is loaded by SnvoMain, SnvoCOM.dll or
// SnvoRepair.exe; it finds the plug-in folder from its own location, never from its host.
// Everything here rests on the base library the plug-in uses too: text helpers (CopyField,
// FieldText, FormatW, WideToAnsi, DecodeText...) from base/Encoding.h, files from
// base/Files.h, owners and GetProc<Fn> from base/Win.h and base/Com.h, registry
// references from base/Registry.h, the log and the UI strings.
#pragma once
#include <windows.h>

#include "SnvoCheckModule.h"
#include "SnvoRepairModule.h"
#include "SnvoShared.h"
#include "base/Registry.h"
#include "base/Com.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "base/UiFormat.h"
#include "base/Win.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Exports of check and repair modules: undecorated __cdecl names.
#define SNVO_MODULE_EXPORT extern "C" __declspec(dllexport)

namespace snvo::mod {

// ---------------------------------------------------------------------------------------------
// Records. Every record is zeroed on allocation and freed with free(), linked through next.

template <typename T>
T *NewRecord() {
    return static_cast<T *>(calloc(1, sizeof(T)));
}

template <typename T>
void FreeRecords(T *head) {
    while (head) {
        T *next = head->next;
        free(head);
        head = next;
    }
}

// Builds a list in order; frees what it still holds when it dies, so an early return leaks nothing.
template <typename T>
class RecordList {
public:
    RecordList() = default;
    ~RecordList() { FreeRecords(head_); }
    RecordList(const RecordList &) = delete;
    RecordList &operator=(const RecordList &) = delete;

    // A zeroed record appended at the end, or null when memory runs out.
    T *Add() {
        T *r = NewRecord<T>();
        if (!r) return nullptr;
        if (tail_)
            tail_->next = r;
        else
            head_ = r;
        tail_ = r;
        ++size_;
        return r;
    }
    T *Head() const { return head_; }
    int Size() const { return size_; }
    // Hands the list over (to the caller of a check function).
    T *Release() {
        T *h = head_;
        head_ = tail_ = nullptr;
        size_ = 0;
        return h;
    }

private:
    T *head_ = nullptr;
    T *tail_ = nullptr;
    int size_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The module boundary. A module's caller is C code or another compiler's runtime, so no exception
// may leave an export: every check and repair export runs its body through one of these.

// Logs that the body of `what` stopped on an exception (the one being handled); never throws.
void LogStopped(const wchar_t *what) noexcept;

// A check export. The result and count are cleared first; when the body throws, the check fails
// (1) with nothing handed out, whatever the body had built being freed by its owners on the way.
template <typename Body>
int CheckExport(const wchar_t *id, void **result, int *count, Body &&body) noexcept {
    if (!result || !count) return -1;
    *result = nullptr;
    *count = 0;
    try {
        return body();
    } catch (...) {
        LogStopped(id);
    }
    *result = nullptr;
    *count = 0;
    return 1;
}

// A repair export: fix(record) answers each record in turn, behind a barrier of its own, so a
// record whose repair throws is answered SNVO_REPAIR_FAILED and the next one is still repaired.
// Returns the number of records.
template <typename Fix>
int RepairExport(const wchar_t *id, SNVO_REPAIR_RECORD *head, Fix &&fix) noexcept {
    int records = 0;
    for (SNVO_REPAIR_RECORD *r = head; r; r = r->next) {
        ++records;
        try {
            r->result = fix(*r);
        } catch (...) {
            r->result = SNVO_REPAIR_FAILED;
            LogStopped(id);
        }
    }
    return records;
}

// ---------------------------------------------------------------------------------------------
// Where things are.

// "<plug-in folder>\" : two levels above this module's file (the module sits in "modules\").
std::wstring PluginFolder();
std::wstring PluginPath(const std::wstring &relative);
// The module's own file name without extension, e.g. "SnvoPerformance"; used in log lines.
std::wstring ModuleName();

// UI text of key in "common\config\Resource.ini", section "SnvoMain"; the key itself when
// missing, as everywhere in the plug-in. Statuses, proposals and progress texts that a module
// writes into a report come from here, so the window and the report speak one language.
std::wstring UiText(const wchar_t *key);
// A UI text used as a format; a text whose placeholders do not fit the arguments is logged and
// used as it stands.
template <typename... A>
std::wstring UiFormat(const wchar_t *key, A... args) {
    return FormatUiW(UiText(key), args...);
}
// The same for a count n: the key's singular form ("<key>One") when n is 1 and the table has one.
template <typename... A>
std::wstring UiCount(const wchar_t *key, int n, A... args) {
    return FormatUiW(CountText([](const wchar_t *k) { return UiText(k); }, key, n), args...);
}
// A text with a note after it, bracketed as the table's language brackets ("TextWithNote").
std::wstring WithNote(const std::wstring &text, const std::wstring &note);
// The text that marks a trusted or safe finding (UI key "Security").
std::wstring SecurityText();

// "common\config\check\config.ini" values; modules read their overrides from there.
std::wstring ConfigText(const wchar_t *section, const wchar_t *key, const wchar_t *fallback = L"");
int ConfigInt(const wchar_t *section, const wchar_t *key, int fallback);

// One line in the plug-in's log ("log\snvomain.log"), prefixed with the module name.
void Log(const wchar_t *format, ...);

// ---------------------------------------------------------------------------------------------
// Progress and time bounds.

class Progress {
public:
    explicit Progress(SnvoProgressFn fn, DWORD intervalMs = 150) : fn_(fn), intervalMs_(intervalMs) {}
    // Passes the text on at once; true when the observer asked to stop (now or earlier).
    bool Report(const wchar_t *text);
    bool Report(const std::wstring &text) { return Report(text.c_str()); }
    // Passes the text on only when the interval has passed since the last call.
    bool Tick(const wchar_t *text);
    bool Tick(const std::wstring &text) { return Tick(text.c_str()); }
    bool Stopped() const { return stopped_; }

private:
    SnvoProgressFn fn_;
    DWORD intervalMs_;
    DWORD last_ = 0;
    bool called_ = false;
    bool stopped_ = false;
};

class Deadline {
public:
    explicit Deadline(DWORD ms) : start_(GetTickCount()), ms_(ms) {}
    bool Expired() const { return GetTickCount() - start_ >= ms_; }

private:
    DWORD start_;
    DWORD ms_;
};

// ---------------------------------------------------------------------------------------------
// Registry, with a sandbox for tests: when config.ini [Scan] RegistryRoot names a key under
// HKEY_CURRENT_USER, every key a module opens through these helpers is looked up below
// "HKCU\<RegistryRoot>\<HKLM|HKCU|HKCR|HKU>\<path>" instead of the real hive.

// "HKLM", "HKCU", "HKCR", "HKU" (short) or "HKEY_LOCAL_MACHINE"... (long); "" for others.
std::wstring HiveName(HKEY hive, bool longForm = false);
// Splits "HKLM\Software\X" or "HKEY_LOCAL_MACHINE\Software\X" into hive and sub-path (the
// base's ParseRegistryKey; ParseRegistryRef reads "...|value" references too).
bool SplitKeyPath(const std::wstring &full, HKEY &hive, std::wstring &subPath);
std::wstring RegistryRoot();  // "" when not redirected
// view: 0, KEY_WOW64_32KEY or KEY_WOW64_64KEY (ignored when redirected).
UniqueHKey OpenKey(HKEY hive, const std::wstring &path, REGSAM access = KEY_READ, REGSAM view = 0);
UniqueHKey CreateKey(HKEY hive, const std::wstring &path, REGSAM access = KEY_READ | KEY_WRITE);
// Deletes a key with everything below it.
bool DeleteKeyTree(HKEY hive, const std::wstring &path, REGSAM view = 0);

bool ReadString(HKEY key, const wchar_t *value, std::wstring &out);  // REG_SZ / REG_EXPAND_SZ
std::wstring ReadString(HKEY key, const wchar_t *value);
bool ReadDword(HKEY key, const wchar_t *value, DWORD &out);
std::vector<std::wstring> SubKeys(HKEY key);

struct RegValue {
    std::wstring name;
    DWORD type = 0;
    std::vector<BYTE> data;
    std::wstring Text() const;  // REG_SZ/REG_EXPAND_SZ text, "" otherwise
};
std::vector<RegValue> Values(HKEY key);
bool ReadValue(HKEY key, const wchar_t *name, RegValue &out);
bool WriteValue(HKEY key, const RegValue &value);

// Writes a .reg file (UTF-16, "Windows Registry Editor Version 5.00") holding the key with its
// subkeys, or only one value of it when valueName is given. Names the key by its real path even
// when redirected, so the file restores what the user saw.
bool ExportKey(HKEY hive, const std::wstring &path, const std::wstring &file, const wchar_t *valueName = nullptr,
               REGSAM view = 0);
// "<plug-in folder>\backup\<stem>-<time>-<n>.reg", folder created.
std::wstring NewBackupFile(const std::wstring &stem);

// ---------------------------------------------------------------------------------------------
// Folders, with a sandbox for tests: config.ini [Scan] FileRoot replaces each known folder by
// "<FileRoot>\<Name>" (Name as in the enum, e.g. "<FileRoot>\Temp").

enum class Folder {
    Temp,
    WindowsTemp,
    Recent,
    Startup,
    CommonStartup,
    Cookies,
    History,
    InternetCache,
    LocalAppData,
    AppData,
    Windows,
    Prefetch
};
std::wstring FileRoot();  // "" when not redirected
// Without trailing backslash; "" when the folder is unknown on this machine.
std::wstring KnownFolder(Folder which);

// Expands %VAR% references; the text itself when nothing expands.
std::wstring ExpandEnv(const std::wstring &text);
// The program file of a command line: quoted or unquoted, with arguments or spaces in the path,
// environment references expanded; "" when none can be told.
std::wstring ProgramOfCommand(const std::wstring &command);
// Company and description from a file's version resource ("" when none).
std::wstring FileCompany(const std::wstring &path);
std::wstring FileDescription(const std::wstring &path);

// Copies (or moves) a file into "<plug-in folder>\quarantine\", under a name that never
// overwrites an earlier copy; the quarantine path, or "" on failure.
std::wstring QuarantineCopy(const std::wstring &path);
std::wstring QuarantineMove(const std::wstring &path);

// ---------------------------------------------------------------------------------------------
// Knowledge files.

// Reads a text file: UTF-16 with BOM, UTF-8 with BOM or an XML declaration naming UTF-8, else the
// ANSI code page. False (and a log line) when it cannot be read.
bool ReadKnowledgeText(const std::wstring &path, std::wstring &text);
// Non-empty lines, trimmed, without comment lines starting with ';' or '#'.
bool ReadKnowledgeLines(const std::wstring &path, std::vector<std::wstring> &lines);

// A small reader for flat XML knowledge files: the root and every element below it in document
// order with attributes and direct text. Entities &lt; &gt; &amp; &quot; &apos; &#N; &#xN; decoded.
struct XmlElement {
    std::wstring name;
    int depth = 0;  // root 0
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::wstring text;
    const std::wstring *Find(const wchar_t *attribute) const;  // case-insensitive, null when absent
    std::wstring Attr(const wchar_t *attribute, const wchar_t *fallback = L"") const;
};
// False with a reason in error for malformed documents (unbalanced or unterminated tags, no root).
bool ParseXml(const std::wstring &text, std::vector<XmlElement> &elements, std::wstring &error);
bool ReadKnowledgeXml(const std::wstring &path, std::vector<XmlElement> &elements);

// ---------------------------------------------------------------------------------------------
// Devices (SetupAPI) and network adapters (IP helper).

struct DeviceInfo {
    std::wstring name;         // friendly name, else device description
    std::wstring className;    // class description, else class name
    std::wstring instanceId;   // device instance id
    bool statusKnown = false;  // the configuration manager answered
    bool problem = false;      // it reports a problem (or a disabled device)
    ULONG problemCode = 0;
    std::wstring driverVersion;  // from the driver's key, "" when it has none
};
// Present devices of a setup class (null: every class). False when SetupAPI cannot enumerate.
bool ListDevices(const GUID *setupClass, std::vector<DeviceInfo> &devices);
// A short text for a configuration-manager problem code, in the string table's language.
std::wstring ProblemText(ULONG code);

struct AdapterInfo {
    std::wstring name;         // friendly name, as the system names the connection
    std::wstring description;  // adapter model
    std::wstring typeText;     // the interface type, in the string table's language
    DWORD ifType = 0;
    bool up = false;
    bool loopback = false;
    std::vector<std::wstring> addresses;  // IPv4 "a.b.c.d/prefix"
    std::vector<std::wstring> gateways;   // IPv4 default gateways
    std::vector<std::wstring> dnsServers;
    std::wstring mac;
};
// False when the IP helper cannot list adapters.
bool ListAdapters(std::vector<AdapterInfo> &adapters);
// System-wide DNS servers and host name (GetNetworkParams).
bool NetworkParams(std::vector<std::wstring> &dnsServers, std::wstring &hostName, std::wstring &domain);

std::wstring Trim(const std::wstring &text);
std::wstring Lower(std::wstring text);
bool StartsWithNoCase(const std::wstring &text, const std::wstring &prefix);
bool EndsWithNoCase(const std::wstring &text, const std::wstring &suffix);

}  // namespace snvo::mod
