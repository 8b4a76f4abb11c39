// SecKit.h - what the security checks and their repair modules share: the knowledge lists, file
// hashing, folders and quarantine, the browser settings and add-on locations, processes.
//
// Everything here reads the machine through the module kit's sandboxed registry and folders, so
// a test (or a support engineer) can point a check at a prepared copy of the machine through
// "common\config\check\config.ini" [Scan].
#pragma once
#include "ModKit.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace snvo::sec {

// ---------------------------------------------------------------------------------------------
// Texts and matching.

// Case-insensitive match with '*' (any run) and '?' (any one character).
bool WildcardMatch(const std::wstring &pattern, const std::wstring &text);
bool MatchesAny(const std::vector<std::wstring> &patterns, const std::wstring &text);
// Splits on sep, trims the pieces and drops empty ones.
std::vector<std::wstring> SplitList(const std::wstring &text, wchar_t sep);
// Path comparison that ignores case and a trailing backslash.
bool SamePath(const std::wstring &a, const std::wstring &b);
// True when path lies directly or deeper inside folder.
bool IsInsideFolder(const std::wstring &path, const std::wstring &folder);

// [Scan] settings of config.ini beyond the kit's RegistryRoot and FileRoot.
int ScanSetting(const wchar_t *key, int fallback);
// True when the run is sandboxed (RegistryRoot or FileRoot set): live system sources that have
// no sandbox (security centre, update agent) are then left out.
bool Sandboxed();

// ---------------------------------------------------------------------------------------------
// Folders ("" when unknown). Under [Scan] FileRoot each is "<FileRoot>\<Name>", Name as in the
// comment; the process check's trust rule uses RealSystemFolders, processes having no sandbox.

std::wstring SystemFolder();                      // System
std::vector<std::wstring> ProgramFilesFolders();  // ProgramFiles, ProgramFilesX86
std::wstring CommonAppDataFolder();               // CommonAppData
std::wstring DesktopFolder();                     // Desktop
std::wstring DownloadsFolder();                   // Downloads
std::vector<std::wstring> FixedDriveRoots();      // Drive (one root under the sandbox)
std::wstring HostsFile();                         // <System>\drivers\etc\hosts
std::vector<std::wstring> RealSystemFolders();    // system32, SysWOW64 and the Windows folder
// A program of the system itself: anywhere below system32 or SysWOW64, or directly in the
// Windows folder.
bool IsSystemProgram(const std::wstring &path);
// The plug-in's quarantine folder; scans never descend into it.
std::wstring QuarantineFolder();

// ---------------------------------------------------------------------------------------------
// MD5 (RFC 1321), lower-case hex.

class Md5 {
public:
    Md5();
    void Update(const void *data, size_t size);
    std::wstring HexDigest();  // finishes the hash

private:
    void Block(const unsigned char *block);
    uint32_t state_[4];
    uint64_t length_ = 0;
    unsigned char buffer_[64];
    size_t buffered_ = 0;
};
std::wstring Md5OfBytes(const void *data, size_t size);
// "" when the file cannot be read (in use, missing, no access).
std::wstring Md5OfFile(const std::wstring &path);

// ---------------------------------------------------------------------------------------------
// Knowledge files in "common\config\check\". Line files: "[Section]" headers, ';'/'#' comments.

std::wstring KnowledgePath(const wchar_t *file);

struct KnowledgeSection {
    std::wstring name;
    std::vector<std::wstring> lines;
};
// False (with a log line) when the file is missing or holds no "[VERSION]" section.
bool ReadSections(const std::wstring &path, std::vector<KnowledgeSection> &sections);
const KnowledgeSection *FindSection(const std::vector<KnowledgeSection> &sections, const wchar_t *name);

// A firewall, antivirus or tool product of fw.dat, kv.dat or scsoft.dat ([Products]):
// "<shown name>=<display-name patterns>|<service names>|<process names>", lists split by ';'.
struct Product {
    std::wstring name;
    std::vector<std::wstring> patterns;
    std::vector<std::wstring> services;
    std::vector<std::wstring> processes;
};
bool ReadProducts(const std::wstring &path, std::vector<Product> &products);

// scsoft.dat trust lists for the process check.
struct TrustList {
    std::vector<std::wstring> companies;     // [TrustedCompanies] patterns
    std::vector<std::wstring> processes;     // [TrustedProcesses] patterns of file names
    std::vector<std::wstring> impersonated;  // [SystemProcessNames]: suspicious outside the system folders
};
bool ReadTrustList(const std::wstring &path, TrustList &list);

// Viruslib.dat [Signatures]: "<md5>|<size or *>|<name>".
struct FileSignature {
    std::wstring md5;
    int64_t size = -1;  // -1: any size
    std::wstring name;
};
bool ParseSignatureLine(const std::wstring &line, FileSignature &sig);

class SignatureSet {
public:
    // False (with a log line) when the file cannot be read; malformed lines are logged and skipped.
    bool Load(const std::wstring &path);
    void Add(const FileSignature &sig);
    size_t Size() const { return count_; }
    // Worth hashing a file of this size at all?
    bool WantsSize(int64_t size) const;
    // The signature name when the file matches, "" otherwise.
    std::wstring Match(const std::wstring &path, int64_t size) const;

private:
    std::set<int64_t> sizes_;
    bool anySize_ = false;
    std::multimap<std::wstring, FileSignature> byMd5_;
    size_t count_ = 0;
};

// SpyLib.dat and SpyLib1.dat: one "[Entry]" section per unwanted program.
struct SpyFile {
    std::wstring relative;  // below a scan root; never holds ".."
    int64_t size = -1;
    std::wstring md5;
};
struct SpyRegistry {
    std::wstring key;    // "HKCU\Software\X" (either hive spelling)
    std::wstring value;  // empty: the key itself
};
struct SpyEntry {
    int index = 0;  // 1-based over both files
    std::wstring name, type, function, character, company, description;
    std::vector<SpyFile> files;
    std::vector<SpyRegistry> registry;
};
// Reads both lists; false when neither can be read. Entries of a readable file are kept even
// when the other is missing; *complete tells whether both were read.
bool ReadSpyLibrary(std::vector<SpyEntry> &entries, bool *complete = nullptr);
// The folders where the relative file names of SpyLib entries are looked up.
std::vector<std::wstring> SpyScanRoots();
// "HKCU\path" or "HKCU\path|value" -> its canonical form "HKCU\path[|value]"; false when malformed.
bool CanonicalRegistryFinding(const std::wstring &text, std::wstring &canonical);

// ---------------------------------------------------------------------------------------------
// Quarantine.

struct QuarantineOutcome {
    int state = 1;          // 0 moved, 2 copied and removal scheduled for the restart, 1 neither
    std::wstring quarPath;  // the copy in the quarantine folder, "" when none was made
};
// Moves a found file into the quarantine folder; a file in use is copied there and its removal
// scheduled for the next restart. Every quarantined file gets a line in "quarantine\quarantine.log".
QuarantineOutcome QuarantineFinding(const std::wstring &path, const std::wstring &what);

// ---------------------------------------------------------------------------------------------
// Browser knowledge (IEMLib.xml) and settings.

struct SettingRule {
    std::wstring defaultValue;
    bool hasDefault = false;
    std::vector<std::wstring> allow;
    std::vector<std::wstring> deny;
};
struct BrowserKnowledge {
    std::vector<std::wstring> safeClsids;
    std::vector<std::wstring> safeCompanies;     // patterns
    std::map<std::wstring, SettingRule> rules;   // by setting key, lower case
    std::vector<std::wstring> protectedDomains;  // host-name patterns
};
// False (with a log line) when IEMLib.xml is missing or malformed; the built-in rules stay.
bool ReadBrowserKnowledge(BrowserKnowledge &knowledge);

enum class SettingKind { Url, MustBeEmpty, Proxy, AutoConfig, Hosts };
struct BrowserSetting {
    const wchar_t *key;       // stable name: "StartPage"
    const wchar_t *titleKey;  // string-table key of what the report shows, also accepted as repair key
    HKEY hive;
    const wchar_t *path;
    const wchar_t *value;
    SettingKind kind;
};
const std::vector<BrowserSetting> &BrowserSettings();
// The setting's name as the report shows it, in the string table's language.
std::wstring SettingTitle(const BrowserSetting &s);
// By key or title, case-insensitive; null when none.
const BrowserSetting *FindBrowserSetting(const std::wstring &name);

struct SettingState {
    bool present = false;  // a value (or, for the hosts file, the file) exists
    bool needsRepair = false;
    std::wstring current;  // the value read
    int badHostsLines = 0;
};
SettingState EvaluateSetting(const BrowserSetting &s, const BrowserKnowledge &k);
// The setting's rule (null when there is none) and whether a value breaks it.
const SettingRule *RuleFor(const BrowserSetting &s, const BrowserKnowledge &k);
bool RuleWantsRepair(const SettingRule *rule, const std::wstring &value);
// A hosts-file line that sends a protected domain somewhere else.
bool IsHijackHostsLine(const std::wstring &line, const std::vector<std::wstring> &protectedDomains);

// ---------------------------------------------------------------------------------------------
// Browser add-ons.

enum class AddonKind { Bho = 0, Toolbar = 1, Extension = 2, SearchHook = 3 };
struct AddonRoot {
    HKEY hive;
    const wchar_t *path;
    AddonKind kind;
    bool asValues;  // entries are values named by CLSID rather than subkeys
};
const std::vector<AddonRoot> &AddonRoots();
// The registry views worth reading: the default one and, in a 32-bit process on 64-bit Windows,
// the 64-bit one.
std::vector<REGSAM> RegistryViews();

struct AddonLocation {
    const AddonRoot *root = nullptr;
    std::wstring entry;  // subkey or value name
};
// Parses "HKLM\<root>\{entry}" or "HKLM\<root>|{entry}"; false when it names nothing below an
// add-on root (the repair refuses anything else).
bool ParseAddonPath(const std::wstring &regpath, AddonLocation &location);
std::wstring AddonPath(const AddonRoot &root, const std::wstring &entry);
// "{...}": add-on entries are named by class identifiers.
bool IsClsidText(const std::wstring &text);

// ---------------------------------------------------------------------------------------------
// Processes.

struct ProcessEntry {
    DWORD pid = 0;
    std::wstring exe;   // file name as the process list has it
    std::wstring path;  // full image path, "" when the process cannot be opened
};
std::vector<ProcessEntry> ListProcesses();
std::wstring ImagePathOf(DWORD pid);

// ---------------------------------------------------------------------------------------------
// COM on the calling thread for as long as the object lives (whatever apartment it already has);
// the checks ask for the multithreaded one. Interfaces are held by the base's ComPtr.

class ComScope : public snvo::ComScope {
public:
    ComScope() : snvo::ComScope(COINIT_MULTITHREADED) {}
};

}  // namespace snvo::sec
