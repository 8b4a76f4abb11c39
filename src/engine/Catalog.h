// The check catalogue (common\config\funs.xml), remote command files and the remote-module
// table (common\config\revezez.ini).
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "model/CheckModel.h"

namespace snvo {

// Catalogue. The path is in the ANSI code page (null gives null).
CheckCategory *LoadCatalog(const char *path);
// The plug-in's own catalogue: plug-in folder + "common\config\funs.xml".
CheckCategory *LoadPluginCatalog();
void FreeCatalog(CheckCategory *first);
// Frees a whole catalogue when it goes out of scope.
struct CatalogFreer {
    void operator()(CheckCategory *first) const { FreeCatalog(first); }
};
using UniqueCatalog = std::unique_ptr<CheckCategory, CatalogFreer>;

// Run lists: linked copies of catalogue items (every field copied, next reset).
CheckItem *CopyCheckItem(const CheckItem &item);
void FreeCheckItemList(CheckItem *first);
struct CheckItemListFreer {
    void operator()(CheckItem *first) const { FreeCheckItemList(first); }
};
using UniqueCheckItemList = std::unique_ptr<CheckItem, CheckItemListFreer>;

// Command files. See the contract of each in the command-file reader.
int GetCmdMode(const wchar_t *cmdFile, int *mode, int *caller);
PidEntry *GetCmdItemListFromFile(const wchar_t *cmdFile);
void FreeCmdItemList(PidEntry *first);
struct CmdItemListFreer {
    void operator()(PidEntry *first) const { FreeCmdItemList(first); }
};
using UniqueCmdItemList = std::unique_ptr<PidEntry, CmdItemListFreer>;
CheckItem *GetCheckItemListFromCmdFile(const wchar_t *cmdFile);
// name: L"version" (buffer of 250) or L"name" (buffer of 260).
int ReadCmdAttribute(const wchar_t *cmdFile, const wchar_t *name, wchar_t *buffer);
int GetDllNameFromCmd(const wchar_t *cmdFile, wchar_t *dllName260);

}  // namespace snvo
