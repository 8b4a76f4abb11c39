/*
 * Shared runtime for modules: folder lookup, UI text, config.ini values, logging, the exception
 * barrier's log line, progress throttling and string helpers. A module sits one folder below the
 * plug-in folder, so every entry point that reaches the base library's paths first calls
 * UseModuleLayout. The log prefix comes from the module's own file name, found through its own
 * code address. Progress forwards texts to the host's callback and keeps a stop request once
 * given.
 */
#include "ModKit.h"

#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/UiStrings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cwctype>
#include <new>

namespace snvo::mod {

namespace {

// A module sits in "<plug-in folder>\modules\": the base finds the plug-in folder one folder up.
// Set when the module loads, and again before each use in case a module's own initialiser ran
// first.
void UseModuleLayout() { SetPluginFolderLevels(1); }
// Runs during the module's static initialisation, so the layout is set before any export is
// called.
const bool gModuleLayout = (UseModuleLayout(), true);

std::wstring OwnFilePath() {
    HMODULE self = nullptr;
    // The address of a function in this module yields this DLL's handle rather than the host
    // executable's, without changing its reference count.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&OwnFilePath), &self);
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    return n && n < MAX_PATH ? std::wstring(path, n) : std::wstring();
}

}  // namespace

std::wstring PluginFolder() {
    UseModuleLayout();
    return GetPluginFolder();
}

std::wstring PluginPath(const std::wstring &relative) { return PluginFolder() + relative; }

std::wstring ModuleName() {
    std::wstring name = FileNameOf(OwnFilePath());
    size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring UiText(const wchar_t *key) {
    UseModuleLayout();
    return snvo::UiText(key);
}

std::wstring SecurityText() { return UiText(L"Security"); }

std::wstring WithNote(const std::wstring &text, const std::wstring &note) {
    return UiFormat(L"TextWithNote", text.c_str(), note.c_str());
}

std::wstring ConfigText(const wchar_t *section, const wchar_t *key, const wchar_t *fallback) {
    // Values longer than 2047 characters are cut by the 2048-character buffer. A missing key
    // yields the fallback, or "" when the fallback is null.
    wchar_t buf[2048] = {};
    std::wstring file = PluginPath(L"common\\config\\check\\config.ini");
    GetPrivateProfileStringW(section, key, fallback ? fallback : L"", buf, 2048, file.c_str());
    return buf;
}

int ConfigInt(const wchar_t *section, const wchar_t *key, int fallback) {
    std::wstring file = PluginPath(L"common\\config\\check\\config.ini");
    return static_cast<int>(GetPrivateProfileIntW(section, key, fallback, file.c_str()));
}

void Log(const wchar_t *format, ...) {
    UseModuleLayout();
    std::wstring prefix = ModuleName() + L": ";
    va_list args;
    va_start(args, format);
    WriteLogV(prefix.c_str(), format, args);
    va_end(args);
}

// Rethrows the exception currently being handled, so this must be called from inside a catch
// block. Only std::bad_alloc gets its own wording.
void LogStopped(const wchar_t *what) noexcept {
    const wchar_t *why = L"an unexpected error";
    try {
        throw;
    } catch (const std::bad_alloc &) {
        why = L"running out of memory";
    } catch (...) {
    }
    // The log line itself needs memory, which may be what ran out.
    try {
        Log(L"%s stopped by %s", what, why);
    } catch (...) {
    }
}

bool Progress::Report(const wchar_t *text) {
    // A stop is sticky: once the callback has returned nonzero, every later call returns true
    // without calling it again.
    if (stopped_) return true;
    called_ = true;
    last_ = GetTickCount();
    if (!fn_) return false;
    // The text pointer goes to the callback as its first integer argument, and the remaining
    // arguments are zero or null. A null text is sent as "".
    if (fn_(reinterpret_cast<uintptr_t>(text ? text : L""), 0, 0, 0, 0, 0, nullptr, 0, nullptr) != 0) stopped_ = true;
    return stopped_;
}

bool Progress::Tick(const wchar_t *text) {
    if (stopped_) return true;
    // The first call always reports. Unsigned subtraction keeps the interval right across a
    // GetTickCount wrap: for last_ 0xFFFFFF00 and a tick of 0x50, the difference is 0x150, which
    // is 336 ms.
    if (called_ && GetTickCount() - last_ < intervalMs_) return false;
    return Report(text);
}

std::wstring Trim(const std::wstring &text) {
    size_t b = 0, e = text.size();
    while (b < e && iswspace(text[b])) ++b;
    while (e > b && iswspace(text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::wstring Lower(std::wstring text) {
    // Lowers in place by the system's locale-independent rules; an empty string is skipped because
    // its data need not be writable.
    if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

bool StartsWithNoCase(const std::wstring &text, const std::wstring &prefix) {
    return text.size() >= prefix.size() && _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool EndsWithNoCase(const std::wstring &text, const std::wstring &suffix) {
    // Compares only the last suffix.size() characters, so "Setup.EXE" ends with ".exe".
    return text.size() >= suffix.size() && _wcsicmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0;
}

}  // namespace snvo::mod
