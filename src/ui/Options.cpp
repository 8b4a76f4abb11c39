/*
 * Reads the five user options from the plug-in's options file, each falling back to its default
 * when the file or key is missing.
 */
#include "ui/Options.h"

#include "base/PluginPaths.h"

#include <windows.h>

namespace snvo::ui {

int ReadUserOptions(UserOptions *o) {
    // A null record is left untouched and reported as 0.
    if (!o) return 0;
    const std::wstring ini = PluginPath(L"common\\config\\options.ini");
    auto read = [&](const wchar_t *key, int def) {
        return static_cast<int>(GetPrivateProfileIntW(L"User", key, def, ini.c_str()));
    };
    o->checkOnStartup = read(L"CheckOnStartup", 0);
    o->checkOnDaysChecked = read(L"CheckOnDaysChecked", 1);
    o->checkRateDays = read(L"CheckRateDays", 1);
    o->updateSolution = read(L"UpdateSolution", 0);
    o->updateRateDays = read(L"UpdateRateDays", 3);
    return 1;
}

}  // namespace snvo::ui
