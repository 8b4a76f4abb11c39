// Registry entries that point at programs and files no longer on the disk.
#include "PerfScan.h"

namespace snvo::perf {

using namespace snvo::mod;

namespace {

const wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const wchar_t kSharedDlls[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// The cap counts findings from all three scans together, because they share one found vector and
// every loop checks its size before reading more.
constexpr size_t kMaxFindings = 3000;

// Trims, then keeps only the text between a leading quote and the next quote, so "\"C:\a b\x.exe\"
// /S" gives C:\a b\x.exe; an opening quote without a closing one keeps the rest of the string.
std::wstring Unquote(std::wstring s) {
    s = Trim(s);
    if (s.size() >= 2 && s.front() == L'"') {
        size_t end = s.find(L'"', 1);
        s = s.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
    }
    return Trim(s);
}

// Only local paths on fixed disks count: a program on an absent USB stick or an offline share
// is not junk.
bool LocalPathMissing(const std::wstring &raw) {
    std::wstring path = Unquote(ExpandEnv(raw));
    // Only absolute drive paths like "C:\..." are judged; relative, UNC and empty paths count as
    // present.
    if (path.size() < 3 || path[1] != L':' || path[2] != L'\\') return false;
    std::wstring root = path.substr(0, 3);
    // Paths on drives that are not fixed disks count as present, as does any path whose attributes
    // can be read.
    if (GetDriveTypeW(root.c_str()) != DRIVE_FIXED) return false;
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

// "C:\x\app.exe,0" -> "C:\x\app.exe"
std::wstring IconFile(const std::wstring &value) {
    std::wstring s = Unquote(value);
    size_t comma = s.find_last_of(L',');
    if (comma != std::wstring::npos) {
        std::wstring tail = Trim(s.substr(comma + 1));
        // The part after the last comma is dropped only when it is an integer with an optional
        // leading minus: "app.exe,-3" gives app.exe, while "C:\a,b\app.exe" stays whole.
        bool number = !tail.empty();
        for (size_t i = 0; i < tail.size(); ++i)
            if (!(iswdigit(tail[i]) || (i == 0 && tail[i] == L'-'))) number = false;
        if (number) s = Trim(s.substr(0, comma));
    }
    return Unquote(s);
}

// What an uninstall entry points at that is gone, or "".
std::wstring UninstallMissing(HKEY key) {
    // Checked in this order, returning the first missing thing: the install folder, the program of
    // the uninstall command, then the icon file; blank values are skipped.
    std::wstring location = ReadString(key, L"InstallLocation");
    if (!Trim(location).empty() && LocalPathMissing(location)) return Unquote(ExpandEnv(location));
    std::wstring uninstall = ReadString(key, L"UninstallString");
    if (!Trim(uninstall).empty()) {
        std::wstring program = ProgramOfCommand(uninstall);
        if (!program.empty() && LocalPathMissing(program)) return program;
    }
    std::wstring icon = ReadString(key, L"DisplayIcon");
    if (!Trim(icon).empty()) {
        std::wstring file = IconFile(ExpandEnv(icon));
        if (LocalPathMissing(file)) return file;
    }
    return {};
}

std::wstring AppPathMissing(HKEY key) {
    // A null name reads the key's default value, which holds the program path.
    std::wstring target = ReadString(key, nullptr);
    if (Trim(target).empty()) return {};
    std::wstring file = Unquote(ExpandEnv(target));
    return LocalPathMissing(file) ? file : std::wstring();
}

struct Source {
    HKEY hive;
    REGSAM view;
};

// HKLM in each machine view, then HKCU with view 0; the shared-DLL scan passes false and reads
// HKLM only.
std::vector<Source> Sources(bool withUser) {
    std::vector<Source> s;
    for (REGSAM v : MachineViews()) s.push_back({HKEY_LOCAL_MACHINE, v});
    if (withUser) s.push_back({HKEY_CURRENT_USER, 0});
    return s;
}

// Repair keys of 265 characters or more are dropped: logged in the subkey scan, silently for
// shared DLLs.
bool Fits(const std::wstring &key) { return key.size() < 265; }

void ScanSubkeys(const Source &s, const wchar_t *base, int kind, const wchar_t *type, std::wstring (*missing)(HKEY),
                 Progress &progress, const Deadline &deadline, std::vector<RegJunk> &found) {
    auto root = OpenKey(s.hive, base, KEY_READ, s.view);
    if (!root) return;
    for (const std::wstring &sub : SubKeys(root.get())) {
        // Returning here ends only this source; the next ScanSubkeys call tests the same
        // conditions before it reads any subkey.
        if (found.size() >= kMaxFindings || deadline.Expired() || progress.Tick(mod::UiText(L"ProgressRegTrash")))
            return;
        HKEY raw = nullptr;
        // The subkey is opened relative to the already opened root; the view flag is added only
        // when RegistryRoot() is empty.
        if (RegOpenKeyExW(root.get(), sub.c_str(), 0, KEY_READ | (RegistryRoot().empty() ? s.view : 0), &raw) !=
            ERROR_SUCCESS)
            continue;
        UniqueHKey key(raw);
        std::wstring gone = missing(key.get());
        if (gone.empty()) continue;
        std::wstring path = std::wstring(base) + L"\\" + sub;
        RegJunk j;
        j.kind = kind;
        j.type = type;
        j.display = DisplayKey(s.hive, s.view, path);
        j.missing = gone;
        j.key = FormatKeyRef(s.hive, s.view, path);
        if (!Fits(j.key)) {
            Log(L"registry junk key too long to report: %s", j.key.c_str());
            continue;
        }
        found.push_back(std::move(j));
    }
}

}  // namespace

void ScanRegistryJunk(Progress &progress, const Deadline &deadline, std::vector<RegJunk> &found) {
    const std::wstring uninstall = UiText(L"RegJunkUninstall"), appPath = UiText(L"RegJunkAppPath"),
                       sharedDll = UiText(L"RegJunkSharedDll");
    // All uninstall entries are scanned before any App Paths entry, so when the cap or deadline is
    // reached, the later kinds are the ones left short.
    for (const Source &s : Sources(true))
        ScanSubkeys(s, kUninstall, kUninstallJunk, uninstall.c_str(), UninstallMissing, progress, deadline, found);
    for (const Source &s : Sources(true))
        ScanSubkeys(s, kAppPaths, kAppPathJunk, appPath.c_str(), AppPathMissing, progress, deadline, found);
    for (const Source &s : Sources(false)) {
        auto key = OpenKey(s.hive, kSharedDlls, KEY_READ, s.view);
        if (!key) continue;
        for (const RegValue &v : Values(key.get())) {
            if (found.size() >= kMaxFindings || deadline.Expired() || progress.Tick(mod::UiText(L"ProgressRegTrash")))
                return;
            // In SharedDLLs the value names are the DLL paths themselves, so the name is what is
            // tested and reported.
            if (v.name.empty() || !LocalPathMissing(v.name)) continue;
            RegJunk j;
            j.kind = kSharedDllJunk;
            j.type = sharedDll;
            j.display = DisplayKey(s.hive, s.view, kSharedDlls);
            j.missing = v.name;
            j.key = FormatKeyRef(s.hive, s.view, kSharedDlls, v.name.c_str());
            if (Fits(j.key)) found.push_back(std::move(j));
        }
    }
}

bool IsRegistryJunk(const KeyRef &ref) {
    // True only for a key directly under base with no value part: "...\Uninstall\App" matches,
    // while "...\Uninstall\App\Sub" and "...\Uninstall\" do not.
    auto child = [&](const wchar_t *base) {
        std::wstring prefix = std::wstring(base) + L"\\";
        return !ref.hasValue && StartsWithNoCase(ref.path, prefix) && ref.path.size() > prefix.size() &&
               ref.path.find(L'\\', prefix.size()) == std::wstring::npos;
    };
    // A key that no longer opens, or whose target has come back, is no longer junk; the same
    // missing-target functions as the scan decide.
    if (ref.hive != HKEY_LOCAL_MACHINE && ref.hive != HKEY_CURRENT_USER) return false;
    if (child(kUninstall) || child(kAppPaths)) {
        auto key = OpenKey(ref.hive, ref.path, KEY_READ, ref.view);
        if (!key) return false;
        return child(kUninstall) ? !UninstallMissing(key.get()).empty() : !AppPathMissing(key.get()).empty();
    }
    // Shared-DLL entries count only under HKLM, with the value still present and its path still
    // missing.
    if (ref.hasValue && ref.hive == HKEY_LOCAL_MACHINE && EqualsNoCase(ref.path, kSharedDlls)) {
        auto key = OpenKey(ref.hive, ref.path, KEY_READ, ref.view);
        RegValue v;
        return key && ReadValue(key.get(), ref.value.c_str(), v) && LocalPathMissing(ref.value);
    }
    return false;
}

}  // namespace snvo::perf
