#include "solutions/SolutionStore.h"

#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Encoding.h"
#include "base/Files.h"

#include <objbase.h>

#include <algorithm>

namespace snvo {
namespace {

const wchar_t kIndexSection[] = L"Solutions";
const wchar_t kItemSection[] = L"checked";

std::wstring ReadString(const std::wstring &file, const wchar_t *section, const std::wstring &key, DWORD capacity) {
    std::wstring buf(capacity, L'\0');
    DWORD n = GetPrivateProfileStringW(section, key.c_str(), L"", buf.data(), capacity, file.c_str());
    buf.resize(n);
    return buf;
}

// Number of keys in a section (the profile functions list them double-null terminated).
int CountKeys(const std::wstring &file, const wchar_t *section) {
    std::vector<wchar_t> buf(4096);
    for (;;) {
        DWORD n =
            GetPrivateProfileStringW(section, nullptr, L"", buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
        if (n + 2 < buf.size() || buf.size() > (1u << 26)) {
            int keys = 0;
            for (DWORD i = 0; i < n; ++i)
                if (buf[i] == L'\0') ++keys;
            return keys;
        }
        buf.resize(buf.size() * 4);
    }
}

// A damaged "count" far beyond the keys present would have every listing walk billions of empty
// entries; no entry can exist without at least one key, so the count is held to the key count.
int ReadCount(const std::wstring &file, const wchar_t *section) {
    int n = static_cast<int>(GetPrivateProfileIntW(section, L"count", 0, file.c_str()));
    if (n <= 0) return 0;
    if (n > 64) {
        int keys = CountKeys(file, section);
        if (n > keys) {
            WriteLogF(L"Solutions: count %d in %s exceeds the %d keys present; reading %d", n, file.c_str(), keys,
                      keys);
            n = keys;
        }
    }
    return n;
}

std::wstring Key(const wchar_t *stem, int i) { return FormatW(L"%s%d", stem, i); }

// The profile functions keep a file cached; releasing it before the file is moved or replaced
// keeps a later read from seeing the old contents.
void ReleaseProfileCache(const std::wstring &file) {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());
}

// A data file name read from the index is used only when it names a file inside "sln\": an edited
// or damaged index must not make a delete reach another folder.
bool IsPlainFileName(const std::wstring &name) {
    return !name.empty() && name.find_first_of(L"\\/:") == std::wstring::npos && name != L"." && name != L"..";
}

std::wstring NewDataFileName(const std::wstring &solutionName) {
    GUID g{};
    if (SUCCEEDED(CoCreateGuid(&g))) return SolutionFileName(g);
    // Without a GUID the name itself names the file; characters a file name cannot hold are replaced.
    std::wstring safe = solutionName;
    for (auto &c : safe)
        if (c < 32 || wcschr(L"\\/:*?\"<>|", c)) c = L'_';
    if (safe.empty() || safe == L"." || safe == L"..") safe = L"_";
    return safe + L".dat";
}

std::wstring LocalTimeText() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return FormatW(L"%d-%d-%d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

// Puts the finished temporary index in place of the index in one step.
bool CommitIndex(const std::wstring &tmp, const std::wstring &index) {
    ReleaseProfileCache(tmp);
    ReleaseProfileCache(index);
    SetFileAttributesW(index.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (ReplaceFileAtomically(tmp, index)) return true;
    WriteLogF(L"Solutions: could not replace the index %s (error %lu); it is unchanged", index.c_str(), GetLastError());
    ForceDeleteFile(tmp);
    return false;
}

}  // namespace

bool SolutionNamesEqual(const std::wstring &a, const std::wstring &b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

std::wstring SolutionFileName(const GUID &g) {
    return FormatW(L"%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X.dat", static_cast<unsigned>(g.Data1), g.Data2,
                   g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                   g.Data4[7]);
}

std::wstring SolutionFolder() {
    std::wstring folder = PluginPath(L"sln\\");
    EnsureDirectory(folder);
    return folder;
}

std::wstring SolutionIndexPath() { return SolutionFolder() + L"sln.ini"; }

std::wstring SolutionDescriptionLine(const std::wstring &desc) {
    std::wstring line;
    for (size_t i = 0; i < desc.size() && line.size() < 300; ++i) {
        wchar_t c = desc[i];
        if (c == L'\r' && i + 1 < desc.size() && desc[i + 1] == L'\n') ++i;  // one break, one space
        line += c < 32 || c == 127 ? L' ' : c;
    }
    return line;
}

namespace {

using IniValues = std::vector<std::pair<std::wstring, std::wstring>>;

// Every index entry whose name is not skipName, renumbered from 0; the data files of the skipped
// ones go to doomed, the number kept to kept.
IniValues IndexWithout(const std::wstring &index, const std::wstring &skipName, int count,
                       std::vector<std::wstring> &doomed, int &kept) {
    IniValues values;
    kept = 0;
    for (int i = 0; i < count; ++i) {
        std::wstring entryName = ReadString(index, kIndexSection, Key(L"slnName", i), 260);
        std::wstring file = ReadString(index, kIndexSection, Key(L"sln", i), 260);
        if (SolutionNamesEqual(entryName, skipName)) {
            doomed.push_back(file);
            continue;
        }
        values.emplace_back(Key(L"slnName", kept), entryName);
        values.emplace_back(Key(L"sln", kept), file);
        values.emplace_back(Key(L"time", kept), ReadString(index, kIndexSection, Key(L"time", i), 100));
        values.emplace_back(Key(L"slnDesc", kept), ReadString(index, kIndexSection, Key(L"slnDesc", i), 301));
        ++kept;
    }
    return values;
}

// Writes a whole new index beside the old one and puts it in place in one step.
bool ReplaceIndex(const std::wstring &index, const IniValues &values) {
    const std::wstring tmp = index + L".tmp";
    ForceDeleteFile(tmp);
    if (!WriteIniValues(tmp, kIndexSection, values)) {
        WriteLogF(L"Solutions: could not write the temporary index %s (error %lu); the index is unchanged", tmp.c_str(),
                  GetLastError());
        ForceDeleteFile(tmp);
        return false;
    }
    return CommitIndex(tmp, index);
}

// Data files go only once the index no longer names them.
void RemoveDataFiles(const std::wstring &folder, const std::vector<std::wstring> &doomed) {
    for (const auto &file : doomed) {
        if (!IsPlainFileName(file)) {
            WriteLogF(L"Solutions: data file name \"%s\" is not a plain file name; not deleted", file.c_str());
            continue;
        }
        ForceDeleteFile(folder + file);
    }
}

}  // namespace

int SaveSolution(const std::wstring &name, const std::wstring &desc, const std::vector<std::wstring> &itemIds,
                 bool replaceSameName) {
    for (wchar_t c : name) {
        if (c < 32 || c == 127) {
            WriteLog(L"Solutions: a name with a control character is not saved");
            return -1;
        }
    }
    const std::wstring folder = SolutionFolder();
    const std::wstring index = folder + L"sln.ini";
    const int n = ReadCount(index, kIndexSection);
    const std::wstring file = NewDataFileName(name);
    const std::wstring dataPath = folder + file;

    // The data file first, the index entry last: a stop in between leaves an unused data file, never an
    // entry without its items. Each file is written whole and then put in place, so a full volume
    // leaves neither a short data file nor a short index behind.
    IniValues items;
    for (size_t i = 0; i < itemIds.size(); ++i) items.emplace_back(Key(L"item", static_cast<int>(i)), itemIds[i]);
    items.emplace_back(L"count", std::to_wstring(itemIds.size()));
    if (!WriteIniValues(dataPath, kItemSection, items)) {
        WriteLogF(L"Solutions: could not write the data file %s (error %lu)", dataPath.c_str(), GetLastError());
        ForceDeleteFile(dataPath);
        return -1;
    }

    ReleaseProfileCache(index);
    SetFileAttributesW(index.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Saving over: the old entries of the name go in the same step as the new one comes, so the
    // store never holds both, nor neither.
    std::vector<std::wstring> doomed;
    int at = n;
    IniValues values = replaceSameName ? IndexWithout(index, name, n, doomed, at) : IniValues{};
    values.emplace_back(Key(L"sln", at), file);
    values.emplace_back(Key(L"slnName", at), name);
    values.emplace_back(Key(L"slnDesc", at), SolutionDescriptionLine(desc));
    values.emplace_back(Key(L"time", at), LocalTimeText());
    values.emplace_back(L"count", std::to_wstring(at + 1));
    bool ok = replaceSameName ? ReplaceIndex(index, values) : WriteIniValues(index, kIndexSection, values);
    if (!ok) {
        WriteLogF(L"Solutions: could not write the new index entry for \"%s\" (error %lu); the index is unchanged",
                  name.c_str(), GetLastError());
        ForceDeleteFile(dataPath);
        return -1;
    }
    RemoveDataFiles(folder, doomed);
    return 0;
}

int DeleteSolution(const std::wstring &name) {
    const std::wstring folder = SolutionFolder();
    const std::wstring index = folder + L"sln.ini";
    const int count = ReadCount(index, kIndexSection);
    if (count == 0) return -1;

    std::vector<std::wstring> doomed;
    int kept = 0;
    IniValues values = IndexWithout(index, name, count, doomed, kept);
    values.emplace_back(L"count", std::to_wstring(kept));
    if (!ReplaceIndex(index, values)) return -1;
    RemoveDataFiles(folder, doomed);
    return 0;
}

std::vector<SolutionEntry> ListSolutions() {
    const std::wstring index = SolutionIndexPath();
    const int count = ReadCount(index, kIndexSection);
    std::vector<SolutionEntry> list;
    list.reserve(static_cast<size_t>(std::min(count, 4096)));
    for (int i = 0; i < count; ++i) {
        SolutionEntry e;
        e.file = ReadString(index, kIndexSection, Key(L"sln", i), 260);
        e.name = ReadString(index, kIndexSection, Key(L"slnName", i), 260);
        e.desc = ReadString(index, kIndexSection, Key(L"slnDesc", i), 301);
        e.time = ReadString(index, kIndexSection, Key(L"time", i), 100);
        list.push_back(std::move(e));
    }
    return list;
}

std::vector<std::wstring> LoadSolutionItems(const std::wstring &name) {
    std::vector<std::wstring> items;
    for (const auto &e : ListSolutions()) {
        if (!SolutionNamesEqual(e.name, name)) continue;
        if (!IsPlainFileName(e.file)) {
            WriteLogF(L"Solutions: data file name \"%s\" is not a plain file name; no items", e.file.c_str());
            return items;
        }
        const std::wstring data = SolutionFolder() + e.file;
        const int count = ReadCount(data, kItemSection);
        for (int i = 0; i < count; ++i) items.push_back(ReadString(data, kItemSection, Key(L"item", i), 100));
        return items;
    }
    return items;
}

bool SolutionExists(const std::wstring &name) {
    for (const auto &e : ListSolutions())
        if (SolutionNamesEqual(e.name, name)) return true;
    return false;
}

}  // namespace snvo
