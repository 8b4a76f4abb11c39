// zelhost: a small stand-in for the Zel host. It loads SnvoMain.dll from a plug-in folder through
// the exported interface only, hands over a helper table and a notify callback, and drives it.
//
//   zelhost info  [--plugin DIR]
#include "ZelPlugin.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring gPluginDir;

void PrintLine(const std::wstring &text) {
    // Print UTF-8 so Linux terminals show Chinese texts whatever the console code page is.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    out += '\n';
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);
}

void __cdecl OnNotify(int code) { PrintLine(L"notify " + std::to_wstring(code)); }

std::wstring ExeFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path);
    return p.substr(0, p.find_last_of(L'\\') + 1);
}

struct Plugin {
    HMODULE module = nullptr;
    CZelBase *object = nullptr;
    HelperFunctions helpers{};
    ~Plugin() {
        if (object) {
            CloseRequest close{0};
            object->CloseViews(&close);
        }
        if (module) FreeLibrary(module);
    }
};

bool LoadPlugin(Plugin &p) {
    std::wstring dll = gPluginDir + L"SnvoMain.dll";
    p.module = LoadLibraryW(dll.c_str());
    if (!p.module) {
        PrintLine(L"error: cannot load " + dll);
        return false;
    }
    auto get = reinterpret_cast<GetZelExportObjectFn>(reinterpret_cast<void *>(GetProcAddress(p.module, "GetZelExportObject")));
    if (!get || !(p.object = get())) {
        PrintLine(L"error: GetZelExportObject missing");
        return false;
    }
    p.object->SetHelperFunctions(&p.helpers);
    p.object->SetNotifyCallback(OnNotify);
    return true;
}

int CmdInfo() {
    Plugin p;
    if (!LoadPlugin(p)) return 1;
    PluginNameRecord name{};
    p.object->Initialize(&name);
    PluginInfo info{};
    p.object->GetPluginInfo(&info);
    PrintLine(L"plugin name: " + std::wstring(name.pluginName));
    PrintLine(L"info: " + std::wstring(info.name) + L" " + info.version + L" " + info.desc + L" " + info.vendor + L" " +
              info.url + L" " + info.str + L" " + std::to_wstring(info.value));
    RemotePagePath page{};
    p.object->GetRemotePagePath(&page);
    PrintLine(L"remote page: " + std::wstring(page.folder) + L"\\" + page.fileName);
    PrintLine(L"busy: " + std::to_wstring(p.object->GetBusyState()));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    gPluginDir = ExeFolder();
    std::vector<std::wstring> rest;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--plugin" && i + 1 < argc) {
            gPluginDir = argv[++i];
            if (!gPluginDir.empty() && gPluginDir.back() != L'\\') gPluginDir += L'\\';
        } else {
            rest.push_back(a);
        }
    }
    if (rest.empty()) {
        PrintLine(L"usage: zelhost info|check|repair [--plugin DIR] ...");
        return 2;
    }
    if (rest[0] == L"info") return CmdInfo();
    PrintLine(L"unknown command: " + rest[0]);
    return 2;
}
