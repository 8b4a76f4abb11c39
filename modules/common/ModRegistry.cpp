/*
 * Wraps registry access so that opening, creating, deleting and exporting keys can be redirected
 * into a mirror tree. When the Scan/RegistryRoot setting is non-empty, Locate maps (hive, path) to
 * HKEY_CURRENT_USER\<root>\<hive name>\<path> and the view flag is dropped; otherwise the real key
 * is used. ReadValue fetches raw typed data, and ReadString, ReadDword, Values and the .reg
 * exporter build on it. ExportKey writes a UTF-16 .reg file of a key tree or a single value, and
 * NewBackupFile picks a unique timestamped name for such files in the plugin's backup folder.
 */
#include "ModKit.h"

#include <cstdio>

namespace snvo::mod {

namespace {

// The key actually opened for (hive, path): the real one, or its mirror below the sandbox root.
std::pair<HKEY, std::wstring> Locate(HKEY hive, const std::wstring &path) {
    std::wstring root = RegistryRoot();
    if (root.empty()) return {hive, path};
    std::wstring mirrored = root + L"\\" + HiveName(hive);
    if (!path.empty()) mirrored += L"\\" + path;
    return {HKEY_CURRENT_USER, mirrored};
}

// Puts a backslash before every backslash and double quote, as .reg string syntax needs, so C:\a
// becomes C:\\a.
std::wstring RegEscape(const std::wstring &s) {
    std::wstring out;
    for (wchar_t c : s) {
        if (c == L'\\' || c == L'"') out += L'\\';
        out += c;
    }
    return out;
}

std::wstring HexBytes(const std::vector<BYTE> &data) {
    std::wstring out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) out += L',';
        out += FormatW(L"%02x", data[i]);
    }
    return out;
}

// Formats one value as a .reg line. An empty name becomes "@", REG_SZ is written as a quoted
// string and a REG_DWORD of at least 4 bytes as dword:xxxxxxxx. REG_BINARY becomes hex:, and every
// other type, including a short DWORD, becomes hex(type):, so a type-2 value gives "hex(2):"
// followed by its bytes.
std::wstring RegLine(const RegValue &v) {
    std::wstring name = v.name.empty() ? L"@" : L"\"" + RegEscape(v.name) + L"\"";
    switch (v.type) {
        case REG_SZ:
            return name + L"=\"" + RegEscape(v.Text()) + L"\"";
        case REG_DWORD:
            if (v.data.size() >= 4)
                return name + FormatW(L"=dword:%08x", *reinterpret_cast<const DWORD *>(v.data.data()));
            break;
        default:
            break;
    }
    if (v.type == REG_BINARY) return name + L"=hex:" + HexBytes(v.data);
    return name + FormatW(L"=hex(%x):", v.type) + HexBytes(v.data);
}

// Writes the section header for shownPath, then either only the named value (no recursion) or all
// values followed by each subkey, depth-first. Subkeys that cannot be opened are skipped silently.
// shownPath is the real hive path, not the mirrored one, so a backup of a mirrored key names the
// original location.
void ExportTree(HKEY key, const std::wstring &shownPath, const wchar_t *valueName, std::wstring &out) {
    out += L"\r\n[" + shownPath + L"]\r\n";
    if (valueName) {
        RegValue v;
        if (ReadValue(key, valueName, v)) out += RegLine(v) + L"\r\n";
        return;
    }
    for (const RegValue &v : Values(key)) out += RegLine(v) + L"\r\n";
    for (const std::wstring &sub : SubKeys(key)) {
        HKEY child = nullptr;
        if (RegOpenKeyExW(key, sub.c_str(), 0, KEY_READ, &child) != ERROR_SUCCESS) continue;
        // Closes the child handle when this iteration ends, after its whole subtree has been
        // written.
        UniqueHKey owner(child);
        ExportTree(child, shownPath + L"\\" + sub, nullptr, out);
    }
}

}  // namespace

std::wstring HiveName(HKEY hive, bool longForm) { return RegistryHiveName(hive, longForm); }

bool SplitKeyPath(const std::wstring &full, HKEY &hive, std::wstring &subPath) {
    RegistryRef ref;
    // Only references without an explicit view (view 0) are accepted.
    if (!ParseRegistryKey(full, ref) || ref.view != 0) return false;
    hive = ref.hive;
    subPath = ref.path;
    return true;
}

// Leading and trailing backslashes are stripped, so "\Sandbox\" and "Sandbox" give the same root.
// An empty result means no redirection.
std::wstring RegistryRoot() {
    std::wstring root = Trim(ConfigText(L"Scan", L"RegistryRoot"));
    while (!root.empty() && root.back() == L'\\') root.pop_back();
    while (!root.empty() && root.front() == L'\\') root.erase(0, 1);
    return root;
}

UniqueHKey OpenKey(HKEY hive, const std::wstring &path, REGSAM access, REGSAM view) {
    auto [h, p] = Locate(hive, path);
    // The mirror lives under HKEY_CURRENT_USER, so the 32/64-bit view flag meant for the real hive
    // is dropped.
    if (h != hive) view = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(h, p.c_str(), 0, access | view, &key) != ERROR_SUCCESS) return UniqueHKey();
    return UniqueHKey(key);
}

// Creates any missing keys along the path. No view flag is passed, so the default view applies.
UniqueHKey CreateKey(HKEY hive, const std::wstring &path, REGSAM access) {
    auto [h, p] = Locate(hive, path);
    HKEY key = nullptr;
    if (RegCreateKeyExW(h, p.c_str(), 0, nullptr, 0, access, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return UniqueHKey();
    return UniqueHKey(key);
}

bool DeleteKeyTree(HKEY hive, const std::wstring &path, REGSAM view) {
    if (path.empty()) return false;  // never a whole hive
    auto [h, p] = Locate(hive, path);
    if (h != hive) view = 0;
    // Splits the located path at its last backslash into parent and leaf. A single-segment path
    // has an empty parent, which opens the hive itself.
    size_t cut = p.find_last_of(L'\\');
    std::wstring parentPath = cut == std::wstring::npos ? std::wstring() : p.substr(0, cut);
    std::wstring leaf = cut == std::wstring::npos ? p : p.substr(cut + 1);
    HKEY parent = nullptr;
    if (RegOpenKeyExW(h, parentPath.c_str(), 0, KEY_READ | KEY_WRITE | view, &parent) != ERROR_SUCCESS) return false;
    UniqueHKey owner(parent);
    return RegDeleteTreeW(parent, leaf.c_str()) == ERROR_SUCCESS;
}

// Queries the size first, then reads the data in up to three attempts. ERROR_MORE_DATA means the
// value grew in between and size now holds the new length, so the buffer is resized and the read
// retried. On success the vector is cut to the bytes actually returned, and a zero-size value
// passes a null buffer.
bool ReadValue(HKEY key, const wchar_t *name, RegValue &out) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    std::vector<BYTE> data(size);
    for (int attempt = 0; attempt < 3; ++attempt) {
        LONG r = RegQueryValueExW(key, name, nullptr, &type, data.empty() ? nullptr : data.data(), &size);
        if (r == ERROR_SUCCESS) {
            data.resize(size);
            // A null name is the key's default value and is stored as an empty name, which RegLine
            // writes as "@".
            out.name = name ? name : L"";
            out.type = type;
            out.data = std::move(data);
            return true;
        }
        if (r != ERROR_MORE_DATA) return false;
        data.resize(size);
    }
    return false;
}

// Only the two string types give text. The character count is bytes / 2, so an odd trailing byte
// is ignored.
std::wstring RegValue::Text() const {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    // Stored strings need not be terminated; never read past the data.
    const wchar_t *p = reinterpret_cast<const wchar_t *>(data.data());
    return FieldText(p, data.size() / sizeof(wchar_t));
}

// Fails on a null key, a missing value or a non-string type, and leaves out unchanged in each
// case.
bool ReadString(HKEY key, const wchar_t *value, std::wstring &out) {
    RegValue v;
    if (!key || !ReadValue(key, value, v) || (v.type != REG_SZ && v.type != REG_EXPAND_SZ)) return false;
    out = v.Text();
    return true;
}

// Any failure yields an empty string.
std::wstring ReadString(HKEY key, const wchar_t *value) {
    std::wstring s;
    ReadString(key, value, s);
    return s;
}

bool ReadDword(HKEY key, const wchar_t *value, DWORD &out) {
    RegValue v;
    // A REG_DWORD shorter than 4 bytes is rejected rather than read partially.
    if (!key || !ReadValue(key, value, v) || v.type != REG_DWORD || v.data.size() < 4) return false;
    out = *reinterpret_cast<const DWORD *>(v.data.data());
    return true;
}

// Enumerates subkey names by index until ERROR_NO_MORE_ITEMS. A name too long for the
// 256-character buffer (ERROR_MORE_DATA) is skipped, and any other error ends the listing.
std::vector<std::wstring> SubKeys(HKEY key) {
    std::vector<std::wstring> names;
    if (!key) return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD len = 256;
        LONG r = RegEnumKeyExW(key, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r == ERROR_SUCCESS)
            names.emplace_back(name, len);
        else if (r != ERROR_MORE_DATA)
            break;
    }
    return names;
}

std::vector<RegValue> Values(HKEY key) {
    std::vector<RegValue> values;
    if (!key) return values;
    // 16384 characters covers the registry's longest value name plus its terminator. Each value is
    // read again by name, and one that cannot be read is left out.
    std::vector<wchar_t> name(16384);
    for (DWORD i = 0;; ++i) {
        DWORD len = static_cast<DWORD>(name.size());
        LONG r = RegEnumValueW(key, i, name.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS && r != ERROR_MORE_DATA) break;
        RegValue v;
        std::wstring n(name.data(), len);
        if (ReadValue(key, n.c_str(), v)) values.push_back(std::move(v));
    }
    return values;
}

// Writes the raw bytes with the stored type, so data must already hold any terminators the type
// needs.
bool WriteValue(HKEY key, const RegValue &value) {
    return key && RegSetValueExW(key, value.name.c_str(), 0, value.type, value.data.data(),
                                 static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

// Opens the key through the mirror like any other read, but the section names use the real hive's
// long name and path. The text starts with a byte-order mark, is written as its raw UTF-16 bytes,
// and goes to disk atomically after the folder has been created.
bool ExportKey(HKEY hive, const std::wstring &path, const std::wstring &file, const wchar_t *valueName, REGSAM view) {
    UniqueHKey key = OpenKey(hive, path, KEY_READ, view);
    if (!key) return false;
    std::wstring text = L"\xFEFFWindows Registry Editor Version 5.00\r\n";
    ExportTree(key.get(), HiveName(hive, true) + (path.empty() ? L"" : L"\\" + path), valueName, text);
    text += L"\r\n";
    std::string bytes(reinterpret_cast<const char *>(text.data()), text.size() * sizeof(wchar_t));
    EnsureDirectory(FolderOf(file));
    bool ok = WriteFileAtomically(file, bytes);
    if (!ok) Log(L"cannot write the registry backup %s", file.c_str());
    return ok;
}

// Characters not allowed in file names, and control characters, are replaced in stem by '_', and
// the stem is cut to 80 characters. The name has the form stem-YYYYMMDDhhmmss-n.reg in local time,
// and n counts up from 0 until no file of that name exists.
std::wstring NewBackupFile(const std::wstring &stem) {
    std::wstring folder = PluginPath(L"backup");
    EnsureDirectory(folder);
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::wstring safe;
    for (wchar_t c : stem) safe += (wcschr(L"\\/:*?\"<>|", c) || c < 32) ? L'_' : c;
    if (safe.size() > 80) safe.resize(80);
    for (int n = 0;; ++n) {
        std::wstring path =
            folder + L"\\" + safe +
            FormatW(L"-%04d%02d%02d%02d%02d%02d-%d.reg", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, n);
        if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return path;
    }
}

}  // namespace snvo::mod
