// The plug-in folder: the folder of the binary that holds this code (SnvoMain.dll, or SnvoCOM.dll
// and SnvoRepair.exe, which live in the same folder), ending in a backslash. Every relative
// path of the plug-in is appended to it.
#pragma once
#include <string>

namespace snvo {

std::wstring GetPluginFolder();
// Fills a 260-character buffer (the boundary form).
void GetPluginFolder(wchar_t *buffer260);
// Plug-in folder + relative path, e.g. PluginPath(L"common\\config\\funs.xml").
std::wstring PluginPath(const std::wstring &relative);
// Tests point the plug-in at a folder of their own; an empty text restores the default.
void SetPluginFolderOverride(const std::wstring &folder);

}  // namespace snvo
