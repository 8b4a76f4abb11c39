// Start-up entries: the Run and RunOnce keys of the user and the machine, the two start-up
// folders and the automatically started services. Disabling moves an entry aside so that it can
// be put back: values into a backup key, files into the backup folder, services to manual start.
#include "PerfScan.h"

#include <objbase.h>
#include <shlobj.h>

namespace snvo::perf {

using namespace snvo::mod;

namespace {

const wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kRunOnce[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const wchar_t kServices[] = L"SYSTEM\\CurrentControlSet\\Services";

// Initialises COM on this thread for the object's lifetime and undoes it only when initialisation
// succeeded, so a thread already set to another apartment mode is left as it was.
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

private:
    HRESULT hr_;
};

// The target and arguments of a shortcut; "" when it cannot be read.
std::wstring ShortcutCommand(const std::wstring &file) {
    IShellLinkW *link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&link))))
        return {};
    std::wstring command;
    IPersistFile *persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&persist)))) {
        if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
            wchar_t target[MAX_PATH] = {}, args[1024] = {};
            // Shortcuts without a file-system target yield "", and the caller then uses the .lnk
            // file itself as the command.
            if (SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, 0)) && target[0]) {
                // The target is wrapped in quotes so that a path containing spaces stays one token
                // ahead of the arguments.
                command = std::wstring(L"\"") + target + L"\"";
                if (SUCCEEDED(link->GetArguments(args, 1024)) && args[0]) command += std::wstring(L" ") + args;
            }
        }
        persist->Release();
    }
    link->Release();
    return command;
}

// Names the backup subkey for a Run value: user kinds always give "HKCU_Run" or "HKCU_RunOnce",
// machine kinds "HKLM64_..." for the 64-bit view and "HKLM_..." otherwise, e.g. kMachineRunOnce
// with KEY_WOW64_64KEY gives "HKLM64_RunOnce".
std::wstring BackupToken(int kind, REGSAM view) {
    std::wstring hive =
        kind == kUserRun || kind == kUserRunOnce ? L"HKCU" : (view == KEY_WOW64_64KEY ? L"HKLM64" : L"HKLM");
    return hive + (kind == kUserRunOnce || kind == kMachineRunOnce ? L"_RunOnce" : L"_Run");
}

void ScanRunKey(HKEY hive, REGSAM view, const wchar_t *path, int kind, std::vector<StartupEntry> &found) {
    auto key = OpenKey(hive, path, KEY_READ, view);
    if (!key) return;
    for (const RegValue &v : Values(key.get())) {
        // Only string values hold commands; other types and blank strings are skipped.
        if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) continue;
        std::wstring command = Trim(v.Text());
        if (command.empty()) continue;
        StartupEntry e;
        e.kind = kind;
        e.name = v.name;
        e.command = command;
        e.program = ProgramOfCommand(command);
        // The location is the key without a value name; the value name travels in name, and
        // MoveValueAside joins the two again.
        e.location = FormatKeyRef(hive, view, path);
        found.push_back(std::move(e));
    }
}

void ScanFolder(const std::wstring &folder, int kind, std::vector<StartupEntry> &found) {
    if (folder.empty()) return;
    WIN32_FIND_DATAW fd;
    UniqueFindHandle h(FindFirstFileW((folder + L"\\*").c_str(), &fd));
    if (!h) return;
    // COM is started only once the folder has shown at least one entry, and once for the whole
    // folder, because each shortcut read creates a shell-link object.
    ComScope com;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::wstring name = fd.cFileName;
        // desktop.ini holds the folder's own display settings and is never a start-up program.
        if (EqualsNoCase(name, L"desktop.ini")) continue;
        StartupEntry e;
        e.kind = kind;
        e.name = name;
        e.location = folder + L"\\" + name;
        if (EndsWithNoCase(name, L".lnk")) e.command = ShortcutCommand(e.location);
        // Plain files, and shortcuts that cannot be read, start as themselves, so the quoted file
        // path serves as the command.
        if (e.command.empty()) e.command = L"\"" + e.location + L"\"";
        e.program = ProgramOfCommand(e.command);
        found.push_back(std::move(e));
    } while (FindNextFileW(h.get(), &fd));
}

void ScanServices(std::vector<StartupEntry> &found, Progress &progress) {
    auto root = OpenKey(HKEY_LOCAL_MACHINE, kServices);
    if (!root) return;
    for (const std::wstring &name : SubKeys(root.get())) {
        // Cancellation is checked once per service subkey, and returning keeps the services found
        // so far.
        if (progress.Tick(mod::UiText(L"ProgressAutoServices"))) return;
        auto key = OpenKey(HKEY_LOCAL_MACHINE, std::wstring(kServices) + L"\\" + name);
        if (!key) continue;
        DWORD start = 0, type = 0;
        // Automatic start, and a program of its own (not a driver).
        if (!ReadDword(key.get(), L"Start", start) || start != SERVICE_AUTO_START) continue;
        // Services without a Start or Type value are skipped, as are types with neither the
        // own-process nor the shared-process bit.
        if (!ReadDword(key.get(), L"Type", type) || !(type & (SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS)))
            continue;
        StartupEntry e;
        e.kind = kAutoService;
        e.name = name;
        e.command = Trim(ReadString(key.get(), L"ImagePath"));
        e.program = ProgramOfCommand(e.command);
        std::wstring display = Trim(ReadString(key.get(), L"DisplayName"));
        // Display names beginning with '@' are resource references rather than readable text, so
        // the service name is shown instead.
        e.display = display.empty() || display[0] == L'@' ? name : display;
        e.location = FormatKeyRef(HKEY_LOCAL_MACHINE, 0, std::wstring(kServices) + L"\\" + name);
        found.push_back(std::move(e));
    }
}

// Order matters: the value is read, exported to a .reg file, copied into the HKCU backup key, and
// only then deleted; a failure at any earlier step returns false with the Run value still in
// place.
bool MoveValueAside(const StartupEntry &e) {
    KeyRef ref;
    if (!ParseKeyRef(e.location, ref)) return false;
    auto key = OpenKey(ref.hive, ref.path, KEY_READ | KEY_WRITE, ref.view);
    RegValue v;
    if (!key || !ReadValue(key.get(), e.name.c_str(), v)) return false;
    ref.value = e.name;
    ref.hasValue = true;
    if (!BackupKeyRef(ref, L"startup-" + e.name)) return false;
    // Values from HKCU, HKLM and HKLM64 Run keys go to separate subkeys, so entries with the same
    // name from different keys do not overwrite each other in the backup.
    auto backup = CreateKey(HKEY_CURRENT_USER, StartupBackupKey() + L"\\" + BackupToken(e.kind, ref.view));
    if (!backup || !WriteValue(backup.get(), v)) {
        Log(L"cannot keep start-up entry %s in the backup key", e.name.c_str());
        return false;
    }
    return RegDeleteValueW(key.get(), e.name.c_str()) == ERROR_SUCCESS;
}

bool MoveFileAside(const StartupEntry &e) {
    std::wstring folder =
        PluginPath(e.kind == kUserStartupFolder ? L"backup\\startup\\Startup" : L"backup\\startup\\CommonStartup");
    if (!EnsureDirectory(folder)) return false;
    std::wstring target = folder + L"\\" + e.name;
    // Keeps earlier backups: "app.lnk" becomes "1-app.lnk", then "2-app.lnk", until an unused name
    // is found.
    for (int n = 1; GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES; ++n)
        target = folder + L"\\" + FormatW(L"%d-", n) + e.name;
    // COPY_ALLOWED lets the move cross volumes as a copy and delete, and WRITE_THROUGH makes the
    // call return only after the move is finished on disk.
    if (!MoveFileExW(e.location.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
        Log(L"cannot move start-up file %s aside (error %lu)", e.location.c_str(), GetLastError());
        return false;
    }
    return true;
}

// Stores the service's original Start value in the backup key under the service name before
// lowering it, so the exact previous start type can be restored.
bool ServiceToManual(const StartupEntry &e) {
    KeyRef ref;
    if (!ParseKeyRef(e.location, ref)) return false;
    auto key = OpenKey(ref.hive, ref.path, KEY_READ | KEY_WRITE, ref.view);
    DWORD start = 0;
    if (!key || !ReadDword(key.get(), L"Start", start)) return false;
    ref.value = L"Start";
    ref.hasValue = true;
    if (!BackupKeyRef(ref, L"service-" + e.name)) return false;
    auto backup = CreateKey(HKEY_CURRENT_USER, StartupBackupKey() + L"\\Services");
    if (!backup || RegSetValueExW(backup.get(), e.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&start),
                                  sizeof(start)) != ERROR_SUCCESS)
        return false;
    // Manual rather than disabled: services that depend on it can still start it.
    DWORD manual = SERVICE_DEMAND_START;
    return RegSetValueExW(key.get(), L"Start", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&manual), sizeof(manual)) ==
           ERROR_SUCCESS;
}

}  // namespace

std::wstring StartupBackupKey() { return L"Software\\mrnsnvo\\DisabledStartup"; }

void ScanStartup(Progress &progress, std::vector<StartupEntry> &found) {
    progress.Report(mod::UiText(L"ProgressRunKeys"));
    ScanRunKey(HKEY_CURRENT_USER, 0, kRun, kUserRun, found);
    ScanRunKey(HKEY_CURRENT_USER, 0, kRunOnce, kUserRunOnce, found);
    for (REGSAM view : MachineViews()) {
        ScanRunKey(HKEY_LOCAL_MACHINE, view, kRun, kMachineRun, found);
        ScanRunKey(HKEY_LOCAL_MACHINE, view, kRunOnce, kMachineRunOnce, found);
    }
    // A true return from Report cancels: the Run keys are always read, but the folders and
    // services are skipped once cancelled.
    if (progress.Report(mod::UiText(L"ProgressStartupFolders"))) return;
    ScanFolder(KnownFolder(Folder::Startup), kUserStartupFolder, found);
    ScanFolder(KnownFolder(Folder::CommonStartup), kCommonStartupFolder, found);
    if (progress.Report(mod::UiText(L"ProgressAutoServices"))) return;
    ScanServices(found, progress);
}

// Dispatch by kind; an unknown kind, including 0 from a default-constructed entry, fails without
// touching anything.
bool DisableStartup(const StartupEntry &entry) {
    switch (entry.kind) {
        case kUserRun:
        case kUserRunOnce:
        case kMachineRun:
        case kMachineRunOnce:
            return MoveValueAside(entry);
        case kUserStartupFolder:
        case kCommonStartupFolder:
            return MoveFileAside(entry);
        case kAutoService:
            return ServiceToManual(entry);
        default:
            return false;
    }
}

// The first element must be the RunLib root; each later Item is stored under its lower-case file
// name, under "service:" plus its name, or both, and a later Item with the same key replaces an
// earlier one. Returns true even when no Item is found.
bool LoadRunLib(std::map<std::wstring, RunLibEntry> &lib) {
    std::vector<XmlElement> elements;
    if (!ReadKnowledgeXml(PluginPath(L"common\\config\\check\\RunLib.xml"), elements)) return false;
    if (elements.empty() || elements[0].name != L"RunLib") {
        Log(L"RunLib.xml has no RunLib root");
        return false;
    }
    for (size_t i = 1; i < elements.size(); ++i) {
        const XmlElement &e = elements[i];
        if (e.name != L"Item") continue;
        // The level is lower-cased so the "safe" and "danger" comparisons in the check ignore
        // case; the description and company keep their case.
        RunLibEntry entry{Lower(Trim(e.Attr(L"level"))), Trim(e.Attr(L"desc")), Trim(e.Attr(L"company"))};
        std::wstring file = Lower(Trim(e.Attr(L"file")));
        std::wstring service = Lower(Trim(e.Attr(L"service")));
        if (!file.empty()) lib[file] = entry;
        if (!service.empty()) lib[L"service:" + service] = entry;
    }
    return true;
}

}  // namespace snvo::perf
