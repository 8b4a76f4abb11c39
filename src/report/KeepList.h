// The never-touch list (common\config\keep.ini): records a user wants left alone, one section per
// check identifier, each entry a record's name or path. A kept record stays in the reports, marked
// kept, counts as no problem, and no repair road hands it to a repair module.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace snvo {

class KeepList {
public:
    // Plug-in folder + "common\config\keep.ini".
    static std::wstring DefaultPath();
    // The list as it stands now; empty when the file is missing or cannot be trusted.
    static KeepList LoadDefault();

    // False (with a log line) when the file exists but cannot be used; what could be read stays.
    // A missing file is an empty list.
    bool Load(const std::wstring &path);
    // UTF-16 with a byte-order mark, through a temporary file and one atomic replace.
    bool Save(const std::wstring &path) const;

    // Whether a check's records can be kept at all: the junk-file clean-up removes whatever it
    // finds, so a kept junk file could not be honoured.
    static bool CanKeep(const std::wstring &checkId);
    // Texts a list can hold: not empty, one line, at most kMaxText characters.
    static bool IsValidText(const std::wstring &text);
    static constexpr size_t kMaxText = 1023;

    // False when the text is invalid or, for Add, already kept (case-insensitive); Remove is
    // false when nothing matched.
    bool Add(const std::wstring &checkId, const std::wstring &text);
    bool Remove(const std::wstring &checkId, const std::wstring &text);

    bool Has(const std::wstring &checkId) const { return lowered_.count(checkId) != 0; }
    // Whether text equals a kept entry of the check, without regard to case.
    bool Matches(const std::wstring &checkId, std::wstring_view text) const;
    const std::map<std::wstring, std::vector<std::wstring>> &Sections() const { return entries_; }

private:
    std::map<std::wstring, std::vector<std::wstring>> entries_;
    std::map<std::wstring, std::unordered_set<std::wstring>> lowered_;
};

}  // namespace snvo
