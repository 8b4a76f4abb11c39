// Saved check selections ("solutions"): an index "sln\sln.ini" (section "Solutions") and one data
// file per solution (section "checked") in the folder "sln\" of the plug-in. Nothing is kept in
// memory between calls; names are compared without regard to letter case everywhere.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace snvo {

struct SolutionEntry {
    std::wstring name;  // up to 259 characters
    std::wstring file;  // data file name in "sln\", up to 259
    std::wstring time;  // save time, up to 99
    std::wstring desc;  // up to 300
};

// Appends a new solution. With replaceSameName every solution of that name goes in the same step
// as the new one comes, so the store holds either the old ones or the new one, never both. 0
// saved; -1 the data file or the index could not be written, or the name holds a control
// character, in which case the store is as it was before. The description is stored as one line.
int SaveSolution(const std::wstring &name, const std::wstring &desc, const std::vector<std::wstring> &itemIds,
                 bool replaceSameName = false);
// A description as the index holds it: line breaks and other control characters become spaces (a
// line break would start a key of its own), at most 300 characters.
std::wstring SolutionDescriptionLine(const std::wstring &desc);
// Removes every solution with that name and its data file. 0 done (also when no entry had the
// name), -1 the store holds no solution or the index could not be replaced.
int DeleteSolution(const std::wstring &name);
std::vector<SolutionEntry> ListSolutions();
// The check identifiers of the first solution with that name, in saved order; empty when none.
std::vector<std::wstring> LoadSolutionItems(const std::wstring &name);
bool SolutionExists(const std::wstring &name);

bool SolutionNamesEqual(const std::wstring &a, const std::wstring &b);
// "%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X.dat": the third group in lower case.
std::wstring SolutionFileName(const GUID &guid);
// Plug-in folder + "sln\" (created when missing) and its index.
std::wstring SolutionFolder();
std::wstring SolutionIndexPath();

}  // namespace snvo
