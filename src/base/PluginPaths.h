// The plug-in folder, ending in a backslash. Every relative path of the plug-in is appended to it.
// It is found from the binary that holds this code: SnvoMain.dll, SnvoCOM.dll and SnvoRepair.exe
// lie in the plug-in folder itself, the check and repair modules one folder below it
// ("modules\"), so each binary says once how many folders above its own folder the plug-in
// folder lies.
#pragma once
#include <string>

namespace snvo {

std::wstring GetPluginFolder();
// Fills a 260-character buffer (the boundary form).
void GetPluginFolder(wchar_t *buffer260);
// Plug-in folder + relative path, e.g. PluginPath(L"common\\config\\funs.xml").
std::wstring PluginPath(const std::wstring &relative);
// 0 (the default) for binaries in the plug-in folder, 1 for the modules in "modules\".
void SetPluginFolderLevels(int levelsAboveBinary);
// Tests point the plug-in at a folder of their own; an empty text restores the default.
void SetPluginFolderOverride(const std::wstring &folder);

}  // namespace snvo
