#include "ModKit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cwctype>

namespace snvo::mod {

namespace {

std::wstring OwnFilePath() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&OwnFilePath), &self);
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) return std::wstring(path.data(), n);
        path.resize(path.size() * 2);
    }
}

std::wstring ParentOf(const std::wstring &path) {
    std::wstring p = path;
    while (!p.empty() && p.back() == L'\\') p.pop_back();
    size_t cut = p.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring() : p.substr(0, cut);
}

}  // namespace

std::wstring PluginFolder() {
    // <plug-in>\modules\X.dll -> <plug-in>\ ; computed each time, it is cheap and never stale.
    std::wstring folder = ParentOf(ParentOf(OwnFilePath()));
    if (folder.empty()) return {};
    return folder + L"\\";
}

std::wstring PluginPath(const std::wstring &relative) { return PluginFolder() + relative; }

std::wstring ModuleName() {
    std::wstring name = FileNameOf(OwnFilePath());
    size_t dot = name.find_last_of(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

std::wstring UiText(const wchar_t *key, const wchar_t *fallback) {
    wchar_t buf[1024] = {};
    std::wstring file = PluginPath(L"common\\config\\Resource.ini");
    GetPrivateProfileStringW(L"SnvoMain", key, fallback ? fallback : key, buf, 1024, file.c_str());
    return buf;
}

std::wstring SecurityText() { return UiText(L"Security", L"Security"); }

std::wstring ConfigText(const wchar_t *section, const wchar_t *key, const wchar_t *fallback) {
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
    if (!format) return;
    va_list args;
    va_start(args, format);
    std::wstring text = VFormatW(format, args);
    va_end(args);

    std::wstring folder = PluginPath(L"log");
    CreateDirectoryW(folder.c_str(), nullptr);
    // Opened and closed per line, like the plug-in's own log, so lines from both interleave whole.
    FILE *f = _wfopen((folder + L"\\snvomain.log").c_str(), L"ab");
    if (!f) return;
    SYSTEMTIME t;
    GetLocalTime(&t);
    std::string line = FormatA("[%d-%02d-%02d %02d:%02d:%02d] ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                               t.wSecond);
    line += WideToAnsi(ModuleName() + L": " + text);
    line += "\r\n";
    fwrite(line.data(), 1, line.size(), f);
    fclose(f);
}

bool Progress::Report(const wchar_t *text) {
    if (stopped_) return true;
    called_ = true;
    last_ = GetTickCount();
    if (!fn_) return false;
    if (fn_(reinterpret_cast<uintptr_t>(text ? text : L""), 0, 0, 0, 0, 0, nullptr, 0, nullptr) != 0) stopped_ = true;
    return stopped_;
}

bool Progress::Tick(const wchar_t *text) {
    if (stopped_) return true;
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
    if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

bool StartsWithNoCase(const std::wstring &text, const std::wstring &prefix) {
    return text.size() >= prefix.size() && _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool EndsWithNoCase(const std::wstring &text, const std::wstring &suffix) {
    return text.size() >= suffix.size() && _wcsicmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0;
}

}  // namespace snvo::mod
