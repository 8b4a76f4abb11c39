// The catalogue's records as the engine, the report and the remote commands share them: a check
// item (one check, its module and functions), a category of items, and the PID and CID entries of
// a command file. Plain records with fixed-size fields; lists are linked through "next".
#pragma once
#include <windows.h>

namespace snvo {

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

}  // namespace snvo
