/*
 * Holds the never-touch list in two maps kept in step. entries_ keeps each text as written, in
 * order, and lowered_ keeps its lower-cased form for case-insensitive lookup. Load fills both only
 * through Add, which refuses invalid and duplicate text. Remove takes an entry out of both maps.
 * Save writes the entries back as numbered lines.
 */
#include "report/KeepList.h"

#include <windows.h>

#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Log.h"
#include "base/PluginPaths.h"

namespace snvo {

namespace {

// A list a person keeps is a few hundred lines; anything this large is not one.
constexpr size_t kMaxFileBytes = 8u << 20;

std::wstring Lower(std::wstring_view text) {
    // The platform's own case mapping: the C runtime's knows only ASCII in the "C" locale.
    std::wstring s(text);
    // CharLowerBuffW is not called on an empty string, so a zero length never reaches it.
    if (!s.empty()) CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

// Only spaces and tabs are trimmed. A line of blanks gives an empty string.
std::wstring Trim(std::wstring_view s) {
    size_t b = s.find_first_not_of(L" \t");
    if (b == std::wstring_view::npos) return {};
    size_t e = s.find_last_not_of(L" \t");
    return std::wstring(s.substr(b, e - b + 1));
}

bool IsCheckId(const std::wstring &s) {
    if (s.size() != 6) return false;
    for (wchar_t c : s)
        if (c < L'0' || c > L'9') return false;
    return true;
}

}  // namespace

std::wstring KeepList::DefaultPath() { return PluginPath(L"common\\config\\keep.ini"); }

KeepList KeepList::LoadDefault() {
    KeepList list;
    list.Load(DefaultPath());
    return list;
}

// Any six ASCII digits are accepted except 006004.
bool KeepList::CanKeep(const std::wstring &checkId) { return IsCheckId(checkId) && checkId != L"006004"; }

bool KeepList::IsValidText(const std::wstring &text) {
    // A text with a leading or trailing space or tab fails because Trim would change it. For
    // example, " a" is refused.
    if (text.empty() || text.size() > kMaxText || Trim(text) != text) return false;
    for (wchar_t c : text)
        if (c == L'\r' || c == L'\n' || c == L'\0') return false;
    return true;
}

// Both maps are cleared first, so a failed Load leaves an empty list. A missing file is a success.
bool KeepList::Load(const std::wstring &path) {
    entries_.clear();
    lowered_.clear();
    if (!FileExists(path)) return true;
    int64_t size = FileSizeOf(path);
    if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes) {
        WriteLogF(L"The keep list %s is too large to be a keep list; nothing is kept.", path.c_str());
        return false;
    }
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        WriteLogF(L"The keep list %s cannot be read; nothing is kept.", path.c_str());
        return false;
    }
    std::wstring text = DecodeText(bytes);
    std::wstring section;
    size_t refused = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = Trim(std::wstring_view(text).substr(pos, end - pos));
        pos = end + 1;
        // A CRLF line keeps its CR after the split on "\n". The CR is removed and the line is
        // trimmed again.
        if (!line.empty() && line.back() == L'\r') line = Trim(std::wstring_view(line).substr(0, line.size() - 1));
        if (line.empty() || line[0] == L';') continue;
        if (line.front() == L'[') {
            // Lines under a section that names no check are not ours to guess at.
            section = line.back() == L']' ? line.substr(1, line.size() - 2) : std::wstring();
            if (!CanKeep(section)) section.clear();
            continue;
        }
        size_t eq = line.find(L'=');
        if (section.empty() || eq == std::wstring::npos) continue;
        // Only the text after the first "=" is used. The key is ignored, and duplicates are
        // dropped case-insensitively by Add.
        std::wstring value = Trim(std::wstring_view(line).substr(eq + 1));
        if (!IsValidText(value)) {
            ++refused;
            continue;
        }
        Add(section, value);
    }
    if (refused)
        WriteLogF(L"The keep list %s has %d entries that are not record names; they are ignored.", path.c_str(),
                  static_cast<int>(refused));
    // Refused entries are only logged; they do not make Load fail.
    return true;
}

// Entries are renumbered from 1, and sections come out in the map's sorted order. An empty list
// writes a file holding only the byte-order mark.
bool KeepList::Save(const std::wstring &path) const {
    std::wstring text;
    for (const auto &[checkId, list] : entries_) {
        if (list.empty()) continue;
        text += L"[" + checkId + L"]\r\n";
        for (size_t i = 0; i < list.size(); ++i) text += std::to_wstring(i + 1) + L"=" + list[i] + L"\r\n";
    }
    EnsureDirectory(FolderOf(path));
    if (!WriteFileAtomically(path, std::string("\xFF\xFE", 2) + Utf16LeBytes(text))) {
        WriteLogF(L"The keep list %s cannot be written.", path.c_str());
        return false;
    }
    return true;
}

bool KeepList::Add(const std::wstring &checkId, const std::wstring &text) {
    if (!CanKeep(checkId) || !IsValidText(text)) return false;
    // When the lower-cased text is already present, the first spelling stays and the new one is
    // refused.
    if (!lowered_[checkId].insert(Lower(text)).second) return false;
    entries_[checkId].push_back(text);
    return true;
}

// The first entry equal without regard to case is erased. A section left empty is removed from
// both maps.
bool KeepList::Remove(const std::wstring &checkId, const std::wstring &text) {
    auto low = lowered_.find(checkId);
    if (low == lowered_.end() || !low->second.erase(Lower(text))) return false;
    auto &list = entries_[checkId];
    std::wstring key = Lower(text);
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (Lower(*it) != key) continue;
        list.erase(it);
        break;
    }
    if (list.empty()) {
        entries_.erase(checkId);
        lowered_.erase(low);
    }
    return true;
}

bool KeepList::Matches(const std::wstring &checkId, std::wstring_view text) const {
    auto it = lowered_.find(checkId);
    // Empty text never matches.
    return it != lowered_.end() && !text.empty() && it->second.count(Lower(text)) != 0;
}

}  // namespace snvo
