// The check catalogue (common\config\funs.xml), remote command files and the remote-module
// table (common\config\revezez.ini).
#pragma once
#include <windows.h>

#include <string>

struct CheckItem {
    int isDefault;  // 1: starts selected
    wchar_t id[10];
    wchar_t name[50];
    wchar_t icon[260];
    wchar_t desc[512];
    wchar_t dllname[260];         // check module, relative to the plug-in folder
    wchar_t funcname[260];        // check function
    wchar_t resolutiondll[260];   // repair module
    wchar_t resolutionfunc[260];  // repair function
    wchar_t releasefunc[260];     // release function of the check module
    CheckItem *next;
};

struct CheckCategory {
    int isDefault;
    wchar_t id[10];
    wchar_t name[50];
    wchar_t icon[260];
    wchar_t bigicon[260];
    wchar_t desc[512];
    int itemCount;
    CheckItem *firstItem;
    CheckCategory *next;
};

struct CidEntry {
    wchar_t id[50];
    wchar_t text[260];  // "DisplayName", else "Name" (first command shape only)
    CidEntry *next;
};

struct PidEntry {
    wchar_t id[50];
    CidEntry *firstCid;
    PidEntry *next;
};

// Catalogue. The path is in the ANSI code page (null gives null).
CheckCategory *LoadCatalog(const char *path);
// The plug-in's own catalogue: plug-in folder + "common\config\funs.xml".
CheckCategory *LoadPluginCatalog();
void FreeCatalog(CheckCategory *first);

// Run lists: linked copies of catalogue items (every field copied, next reset).
CheckItem *CopyCheckItem(const CheckItem &item);
void FreeCheckItemList(CheckItem *first);

// Command files. See the contract of each in the command-file reader.
int GetCmdMode(const wchar_t *cmdFile, int *mode, int *caller);
PidEntry *GetCmdItemListFromFile(const wchar_t *cmdFile);
void FreeCmdItemList(PidEntry *first);
CheckItem *GetCheckItemListFromCmdFile(const wchar_t *cmdFile);
// name: L"version" (buffer of 250) or L"name" (buffer of 260).
int ReadCmdAttribute(const wchar_t *cmdFile, const wchar_t *name, wchar_t *buffer);
int GetDllNameFromCmd(const wchar_t *cmdFile, wchar_t *dllName260);
