// What the support page decides, without a window: its settings from
// common\config\check\config.ini, which sections show and act as links, where the sections go,
// which addresses may be opened, and what each phase of the library update shows.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "host/HostServices.h"

namespace snvo::ui {

// The plug-in's own identifier in the host's plug-in list.
constexpr wchar_t kOwnPluginId[] = L"E19A4C2B7D3F4E8A96B1C05D2F7E3A48";

struct SupportSettings {
    // Section "Urls".
    std::wstring home, email, feedback, forum, support;
    // Section "SupportView".
    std::wstring desc1, desc2, desc3;
    int showUpdate = 3, showSubmit = 3, showBBS = 3, showSupport = 3;
};
SupportSettings ReadSupportSettings(const std::wstring &configIni);

// Bit 0 of a section's show value shows the section; bit 1 makes its link act as a link.
inline bool SectionShown(int show) { return (show & 1) != 0; }
inline bool SectionLinkActive(int show) { return (show & 2) != 0; }

// The text beside "PluginVer": the main-file field of the plug-in's own entry, at most 259
// characters; empty when the host's list does not hold it.
std::wstring PluginVersionText(const std::vector<InstalledPlugin> &plugins);

// One control after the sections are arranged: its new top edge (screen coordinates) when shown.
struct SectionPlacement {
    int id = 0;
    bool visible = true;
    int top = 0;
};
// Arranges the feedback, forum and support sections below the update section from the controls'
// screen rectangles (ids of the page template). Controls keep left edge, width and height; a
// control missing from `rects` is left out.
std::vector<SectionPlacement> ArrangeSupportSections(const std::map<int, RECT> &rects, const SupportSettings &s);

// When the installed library was published: the third header line of the manifest the update
// installed ("common\config\check\Update.txt"), at most 32 characters; empty without one.
std::wstring ReadLibraryPublished(const std::wstring &manifestPath);

// What a click on one of the page's links does. An empty address means nothing opens: the
// addresses come from a settings file, so only http and https pages and a plain mail address
// are handed to the shell.
struct LinkAction {
    bool startUpdate = false;
    std::wstring address;
    int show = SW_SHOWNORMAL;
};
LinkAction SupportLinkAction(int controlId, const SupportSettings &s);
bool IsWebAddress(const std::wstring &url);
bool IsMailAddress(const std::wstring &address);

// What the page shows for one posted phase of the interactive update.
struct UpdatePhaseView {
    bool known = false;                // false: an unknown phase changes nothing
    bool showStatus = false;           // phase 0: status text and bar appear, the bar starts moving
    bool hideBar = false;              // finished: the bar goes (the status text stays)
    const wchar_t *textKey = nullptr;  // UI text key for the status text; null leaves it alone
    bool recordOutcome = false;        // finished: write the check time (and, after success, the update time)
    bool refreshTime = false;          // finished with success: show the new last-update time
};
// keysTrusted false (UpdateKeys.pem names no key) turns a failed run's text into the reason.
UpdatePhaseView ViewOfUpdatePhase(WPARAM phase, LPARAM result, bool keysTrusted = true);

}  // namespace snvo::ui
