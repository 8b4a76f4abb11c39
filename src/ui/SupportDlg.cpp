/*
 * The support page: the plug-in version, the library update link with its status text and moving
 * progress bar, the last update and publish times, and the home, email, feedback, forum and
 * support links. Link texts, descriptions and which sections show come from the check
 * configuration file, read into settings_ during OnInitDialog. ArrangeSections lays the page out
 * on init and on every resize, then moves or hides the section controls the settings decide. Link
 * clicks and interactive update phases arrive as app messages; the phase handler drives the status
 * text, progress bar, upgrade link and last update time.
 */
#include "ui/SupportDlg.h"

#include "ui/Banner.h"
#include "ui/PageLayout.h"

#include "host/Flags.h"
#include "host/HostServices.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/UiStrings.h"
#include "ui/resource.h"
#include "ui/Images.h"
#include "ui/Skin.h"
#include "ui/UiSeams.h"
#include "update/Signature.h"
#include "update/LibraryUpdate.h"

namespace snvo::ui {

namespace {

// The controls ArrangeSupportSections may move or hide, by section.
const int kSectionControls[] = {IDC_SUPPORT_PUBLISH_LABEL,
                                IDC_SUPPORT_FEEDBACK,
                                IDC_SUPPORT_DESC2,
                                IDC_SUPPORT_FORUM,
                                IDC_SUPPORT_DESC3,
                                IDC_SUPPORT_SUPPORT,
                                IDC_SUPPORT_PLUGIN_VER_LABEL,
                                IDC_SUPPORT_PLUGIN_VERSION,
                                IDC_SUPPORT_HOME,
                                IDC_SUPPORT_EMAIL};

}  // namespace

CSupportDlg::~CSupportDlg() { whiteBrush_.reset(); }

void CSupportDlg::OnDestroy() {
    // Kills timer 1 on the progress bar's window, if the bar was subclassed.
    if (progress_.Hwnd()) KillTimer(progress_.Hwnd(), 1);
}

const CMyHyperLink &CSupportDlg::Link(int id) const {
    switch (id) {
        case IDC_SUPPORT_HOME:
            return home_;
        case IDC_SUPPORT_EMAIL:
            return email_;
        case IDC_SUPPORT_UPGRADE:
            return upgrade_;
        case IDC_SUPPORT_FEEDBACK:
            return feedback_;
        case IDC_SUPPORT_FORUM:
            return forum_;
        default:
            // Any id that is not one of the five others returns the support link.
            return support_;
    }
}

BOOL CSupportDlg::OnInitDialog() {
    FitDialogFont(hwnd_, 2);
    home_.SubclassDlgItem(IDC_SUPPORT_HOME, hwnd_);
    email_.SubclassDlgItem(IDC_SUPPORT_EMAIL, hwnd_);
    upgrade_.SubclassDlgItem(IDC_SUPPORT_UPGRADE, hwnd_);
    feedback_.SubclassDlgItem(IDC_SUPPORT_FEEDBACK, hwnd_);
    forum_.SubclassDlgItem(IDC_SUPPORT_FORUM, hwnd_);
    support_.SubclassDlgItem(IDC_SUPPORT_SUPPORT, hwnd_);
    progress_.SubclassDlgItem(IDC_SUPPORT_UPDATE_PROGRESS, hwnd_);

    upgrade_.SetLinkText(UiText(L"UpgradeLib"));
    feedback_.SetLinkText(UiText(L"SubmitReprot"));
    forum_.SetLinkText(UiText(L"EntryBBS"));
    support_.SetLinkText(UiText(L"SoftAndVer"));
    SetDlgItemTextW(hwnd_, IDC_SUPPORT_LAST_UPDATE_LABEL, UiText(L"LastUpdate").c_str());
    SetDlgItemTextW(hwnd_, IDC_SUPPORT_PUBLISH_LABEL, UiText(L"PublishTime").c_str());
    SetDlgItemTextW(hwnd_, IDC_SUPPORT_PLUGIN_VER_LABEL, UiText(L"PluginVer").c_str());

    whiteBrush_.reset(CreateSolidBrush(RGB(255, 255, 255)));

    std::vector<InstalledPlugin> plugins;
    EnumInstalledPlugins(plugins);
    // The version text is built from the list of installed plug-ins.
    SetDlgItemTextW(hwnd_, IDC_SUPPORT_PLUGIN_VERSION, PluginVersionText(plugins).c_str());

    settings_ = ReadSupportSettings(PluginPath(L"common\\config\\check\\config.ini"));
    home_.SetLinkText(settings_.home);
    email_.SetLinkText(settings_.email);
    // A description may name a string-table entry, so it reads in the table's language; any
    // other text is shown as it stands (the table answers a missing key with the key).
    auto describe = [](const std::wstring &value) { return value.empty() ? value : UiText(value.c_str()); };
    SetDlgItemTextW(hwnd_, IDC_SUPPORT_DESC1, describe(settings_.desc1).c_str());
    SetDlgItemTextW(hwnd_, IDC_SUPPORT_DESC2, describe(settings_.desc2).c_str());
    SetDlgItemTextW(hwnd_, IDC_SUPPORT_DESC3, describe(settings_.desc3).c_str());

    // Sections are arranged before the links are enabled, and settings_ must be read by then
    // because ArrangeSections uses it.
    ArrangeSections();
    upgrade_.EnableLink(SectionLinkActive(settings_.showUpdate));
    feedback_.EnableLink(SectionLinkActive(settings_.showSubmit));
    forum_.EnableLink(SectionLinkActive(settings_.showBBS));
    support_.EnableLink(SectionLinkActive(settings_.showSupport));
    home_.EnableLink(true);
    email_.EnableLink(true);

    // The status text and progress bar stay hidden until an update phase shows them.
    ShowWindow(Item(IDC_SUPPORT_UPDATE_STATUS), SW_HIDE);
    ShowWindow(progress_.Hwnd(), SW_HIDE);
    ShowLastUpdateTime();
    return TRUE;
}

void CSupportDlg::OnSize(int, int) { ArrangeSections(); }

void CSupportDlg::ArrangeSections() {
    SupportTexts texts;
    const int links[] = {IDC_SUPPORT_UPGRADE, IDC_SUPPORT_FEEDBACK, IDC_SUPPORT_FORUM, IDC_SUPPORT_SUPPORT};
    for (int i = 0; i < 4; ++i) texts.links[i] = MeasureItem(hwnd_, links[i]);
    const int labels[] = {IDC_SUPPORT_LAST_UPDATE_LABEL, IDC_SUPPORT_PUBLISH_LABEL, IDC_SUPPORT_PLUGIN_VER_LABEL};
    for (int i = 0; i < 3; ++i) texts.labels[i] = MeasureItem(hwnd_, labels[i]);
    texts.home = MeasureItem(hwnd_, IDC_SUPPORT_HOME);
    texts.email = MeasureItem(hwnd_, IDC_SUPPORT_EMAIL);
    texts.lineHeight = texts.labels[0].cy;
    // The callback receives the page window as an opaque pointer and measures a control's wrapped
    // text height for a given width.
    WrappedHeight wrapped = [](void *page, int id, int width) {
        return MeasureWrappedHeight(GetDlgItem(static_cast<HWND>(page), id), width);
    };
    const Placements layout = SupportPageLayout(ClientSize(hwnd_), ScreenScale(), texts, wrapped, hwnd_);
    ApplyPlacements(hwnd_, layout);

    std::map<int, RECT> rects;
    // The layout's rectangle for each section control is collected before ArrangeSupportSections
    // picks visibility and vertical positions.
    for (int id : kSectionControls) rects[id] = PlacedRect(layout, id);
    for (const SectionPlacement &p : ArrangeSupportSections(rects, settings_)) {
        HWND h = Item(p.id);
        if (!p.visible) {
            ShowWindow(h, SW_HIDE);
            continue;
        }
        const RECT &r = rects[p.id];
        // A visible control keeps its laid-out left, width and height and takes only the new top
        // from the section placement.
        MoveWindow(h, r.left, p.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
}

void CSupportDlg::ShowLastUpdateTime() {
    // The page shows at most 99 characters of the stored time.
    SetDlgItemTextW(hwnd_, IDC_SUPPORT_LAST_UPDATE, ReadLastUpdateTime().substr(0, 99).c_str());
    SetDlgItemTextW(hwnd_, IDC_SUPPORT_PUBLISHED,
                    ReadLibraryPublished(PluginPath(L"common\\config\\check\\Update.txt")).c_str());
}

void CSupportDlg::OnLinkClicked(int id) {
    const LinkAction action = SupportLinkAction(id, settings_);
    // The update link is ignored while a run is under way, according to gIsUpdating.
    if (action.startUpdate) {
        if (gIsUpdating) return;
        // A link that looks idle while a run is under way invites clicks; it comes back with the result.
        EnableWindow(upgrade_.Hwnd(), FALSE);
        // If the run cannot start, the link is enabled again at once, since no phase message will
        // do it.
        if (!StartLibraryUpdate(hwnd_, false)) EnableWindow(upgrade_.Hwnd(), TRUE);
        return;
    }
    // A link without an address is logged and does nothing.
    if (action.address.empty()) {
        WriteLogF(L"Support: link %d has no address that may be opened", id);
        return;
    }
    OpenUrl(action.address, action.show);
}

void CSupportDlg::OnUpdatePhase(WPARAM phase, LPARAM result) {
    // Trusted update keys are counted only for a run that finished with a failure; every other
    // phase passes true.
    const bool keysTrusted = phase != kUpdatePhaseFinished || result != kUpdateFailed || CountTrustedUpdateKeys() > 0;
    const UpdatePhaseView view = ViewOfUpdatePhase(phase, result, keysTrusted);
    // A phase ViewOfUpdatePhase does not know changes nothing.
    if (!view.known) return;
    HWND status = Item(IDC_SUPPORT_UPDATE_STATUS);
    if (view.showStatus) {
        ShowWindow(status, SW_SHOW);
        ShowWindow(progress_.Hwnd(), SW_SHOW);
        progress_.StartMoving();
    }
    if (view.hideBar) {
        progress_.StopMoving();
        ShowWindow(progress_.Hwnd(), SW_HIDE);
        // Hiding the bar also re-enables the upgrade link that OnLinkClicked disabled.
        EnableWindow(upgrade_.Hwnd(), TRUE);
    }
    if (view.recordOutcome) RecordUpdateOutcome(static_cast<int>(result));
    if (view.textKey) SetWindowTextW(status, UiText(view.textKey).c_str());
    if (view.refreshTime) ShowLastUpdateTime();
}

bool CSupportDlg::OnAppMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &) {
    if (msg == kMsgHyperlinkClicked) {
        OnLinkClicked(static_cast<int>(wParam));
        return true;
    }
    if (msg == kMsgInteractiveUpdate) {
        OnUpdatePhase(wParam, lParam);
        return true;
    }
    return false;
}

// Enter and Escape are swallowed so they do not end the page.
bool CSupportDlg::OnCommand(WORD id, WORD, HWND) { return id == IDOK || id == IDCANCEL; }

bool CSupportDlg::OnPaint() {
    PaintDc dc(hwnd_);
    // The title strip is derived from the client size and scale, and the banner text is placed
    // within it.
    const RECT strip = SupportTitleRect(ClientSize(hwnd_), ScreenScale());
    DrawImageStretched(dc.get(), PluginPath(L"common\\pic\\support_title.png"), strip);
    DrawBannerText(dc.get(), hwnd_, L"PageTitleSupport", StripTitleRect(strip, strip.right, ScreenScale()),
                   kStripTitleFont);
    return true;
}

HBRUSH CSupportDlg::OnCtlColor(HDC dc, HWND, UINT msg) {
    if (msg == WM_CTLCOLORSTATIC) SetBkMode(dc, TRANSPARENT);
    // Every control gets the white brush as its background; static text draws transparently over
    // it.
    return whiteBrush_.get();
}

}  // namespace snvo::ui
