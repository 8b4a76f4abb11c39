// What the plug-in calls in the host: the helper table, the notify callback and the host's
// libraries. Each service may be missing; every caller gets a failure result then.
#pragma once
#include "ZelPlugin.h"

#include <string>
#include <vector>

// The plug-in's copy of the host's helper table (zeroed until the host hands one over).
extern HelperFunctions gHlperFunc;

namespace snvo {

void StoreHelperFunctions(const HelperFunctions *table);
// A consistent copy of the table, taken under its lock; read entries from it, never from
// gHlperFunc directly.
HelperFunctions HelperTable();
bool HostOffersSetRemoteResult();
void SetNotifyCallback(NotifyCallback cb);
void NotifyHost(int code);

// pfnGetPluginInfo: 0 and the main-file path when the plug-in is installed; -1 when the host
// does not offer the service; the host's own result otherwise.
int HostGetPluginMainFile(const wchar_t *pluginId, std::wstring &mainFile);
bool HostOffersGetPluginInfo();
// pfnGetUserInfo: the user identifier, empty when not offered.
std::wstring HostGetUserId();
// pfnSetRemoteResult: false when not offered.
bool HostSetRemoteResult(InvokeMethod *method, InvokeResult *result);

// "Plumex.dll" (by bare name): the installed plug-ins (identifier, main file). False when the
// library or one of its three functions is missing.
struct InstalledPlugin {
    std::wstring id;
    std::wstring mainFile;
};
bool EnumInstalledPlugins(std::vector<InstalledPlugin> &out);
// The host's installation folder ("path" under this key, the machine's first, then the user's),
// with a backslash; empty when neither names one.
constexpr wchar_t kHostInstallKey[] = L"SOFTWARE\\CALVENOR\\KESTRUM\\SMB";
std::wstring HostInstallFolder();
// "Plumex.dll" from the host folder: -1 when it cannot be asked, else 0 / nonzero.
int HostIsPluginInstalled(const wchar_t *pluginId);
typedef int(__cdecl *ZelInstallProgressFn)(void *record);
int HostDownloadAndInstallPlugin(const wchar_t *pluginId, ZelInstallProgressFn progress, HWND window);
// "Linvor.Dll" beside the host executable: the assistance message. False when missing.
bool HostSendAssistMsg(const std::wstring &pluginName);
// "Querel.dll" beside the host executable: the help address of a topic, empty when missing.
std::wstring HostGetHelpUrl(int topic);

}  // namespace snvo
