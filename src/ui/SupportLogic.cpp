/*
 * Turns the support page's settings file and control rectangles into decisions without a window.
 * ReadSupportSettings reads the file once into a SupportSettings. That struct then drives
 * ArrangeSupportSections for layout and SupportLinkAction for clicks. Addresses from the file must
 * pass IsWebAddress or IsMailAddress before a click action carries them. ViewOfUpdatePhase maps
 * each posted update phase and result to what the page shows, and ReadLibraryPublished and
 * PluginVersionText supply two display strings.
 */
#include "ui/SupportLogic.h"

#include <algorithm>
#include <cwctype>

#include "ui/resource.h"
#include "update/LibraryUpdate.h"
#include "update/UpdateManifest.h"

namespace snvo::ui {

namespace {

// Caps both a setting value read from the file and the plug-in version text.
constexpr DWORD kMaxSettingChars = 259;

std::wstring ReadString(const wchar_t *section, const wchar_t *key, const wchar_t *def, const std::wstring &ini) {
    // One extra slot holds the terminator; the API truncates longer values, so a result never
    // exceeds 259 characters.
    wchar_t buffer[kMaxSettingChars + 1] = {};
    GetPrivateProfileStringW(section, key, def, buffer, kMaxSettingChars + 1, ini.c_str());
    return buffer;
}

int ReadInt(const wchar_t *key, int def, const std::wstring &ini) {
    // Every integer setting lives in section SupportView; the unsigned result is cast back so
    // callers see an int.
    return static_cast<int>(GetPrivateProfileIntW(L"SupportView", key, def, ini.c_str()));
}

struct Section {
    int link;
    std::vector<int> lines;  // the first line sits 10 pixels below the link; the rest move along with it
};

int Height(const RECT &r) { return r.bottom - r.top; }

bool AsciiAlnum(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'); }

}  // namespace

SupportSettings ReadSupportSettings(const std::wstring &ini) {
    SupportSettings s;
    s.home = ReadString(L"Urls", L"home", L"http://www.snvo.example/", ini);
    s.email = ReadString(L"Urls", L"email", L"support@snvo.example", ini);
    s.feedback = ReadString(L"Urls", L"feedback", L"http://www.snvo.example/feedback", ini);
    s.forum = ReadString(L"Urls", L"forum", L"http://bbs.snvo.example/", ini);
    s.support = ReadString(L"Urls", L"support", L"http://www.snvo.example/support", ini);
    s.desc1 = ReadString(L"SupportView", L"Desc1", L"", ini);
    s.desc2 = ReadString(L"SupportView", L"Desc2", L"", ini);
    s.desc3 = ReadString(L"SupportView", L"Desc3", L"", ini);
    // The default show value 3 sets both bits: the section is shown and its link is active.
    s.showUpdate = ReadInt(L"ShowUpdate", 3, ini);
    s.showSubmit = ReadInt(L"ShowSubmit", 3, ini);
    s.showBBS = ReadInt(L"ShowBBS", 3, ini);
    s.showSupport = ReadInt(L"ShowSupport", 3, ini);
    return s;
}

std::wstring PluginVersionText(const std::vector<InstalledPlugin> &plugins) {
    // The first matching entry wins; its main-file field is cut to 259 characters.
    for (const auto &p : plugins)
        if (p.id == kOwnPluginId) return p.mainFile.substr(0, kMaxSettingChars);
    return L"";
}

std::wstring ReadLibraryPublished(const std::wstring &manifestPath) {
    Manifest manifest;
    if (!ReadManifest(manifestPath, manifest)) return L"";
    // The 32-character cut comes before trimming, so leading blanks count against it; a line of
    // only blanks gives an empty result.
    std::wstring text = manifest.header[2].substr(0, 32);
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return L"";
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

std::vector<SectionPlacement> ArrangeSupportSections(const std::map<int, RECT> &rects, const SupportSettings &s) {
    std::vector<SectionPlacement> out;
    auto find = [&](int id) -> const RECT * {
        auto it = rects.find(id);
        return it == rects.end() ? nullptr : &it->second;
    };
    // The update section stays where the template puts it whatever its show value (it is never
    // hidden), so the other sections always start below it and never cover it.
    int top = 0;
    // Without the publish label, the sections start at the top edge, 0.
    if (const RECT *publish = find(IDC_SUPPORT_PUBLISH_LABEL)) top = publish->bottom + 15;

    // Each section is a link plus the lines below it, paired with its show value; the order here
    // is the top-to-bottom order on the page.
    const std::pair<Section, int> sections[] = {
        {{IDC_SUPPORT_FEEDBACK, {IDC_SUPPORT_DESC2}}, s.showSubmit},
        {{IDC_SUPPORT_FORUM, {IDC_SUPPORT_DESC3}}, s.showBBS},
        {{IDC_SUPPORT_SUPPORT,
          {IDC_SUPPORT_PLUGIN_VER_LABEL, IDC_SUPPORT_PLUGIN_VERSION, IDC_SUPPORT_HOME, IDC_SUPPORT_EMAIL}},
         s.showSupport},
    };
    for (const auto &[section, show] : sections) {
        std::vector<int> ids{section.link};
        ids.insert(ids.end(), section.lines.begin(), section.lines.end());
        // Bit 0 clear, for example a show value of 2, hides the link and every line; only controls
        // present in rects get an entry.
        if (!SectionShown(show)) {
            for (int id : ids)
                if (find(id)) out.push_back({id, false, 0});
            continue;
        }
        int bottom = top;
        // A missing link takes no space: bottom stays at top, so the first line lands 10 pixels
        // below top.
        if (const RECT *link = find(section.link)) {
            out.push_back({section.link, true, top});
            bottom = top + Height(*link);
        }
        const RECT *first = find(section.lines.front());
        // All lines move by one delta, which keeps the template's spacing between them. Example:
        // top 215 and a 20-pixel link give bottom 235, so a first line at template top 300 gets
        // delta 245 − 300 = −55 and lands at 245. With the first line missing, delta is 0 and the
        // lines keep their template positions.
        const int delta = first ? bottom + 10 - first->top : 0;
        for (int id : section.lines) {
            const RECT *r = find(id);
            if (!r) continue;
            out.push_back({id, true, r->top + delta});
            // The lowest shifted bottom decides where the next section starts, 15 pixels further
            // down.
            bottom = std::max(bottom, static_cast<int>(r->bottom) + delta);
        }
        top = bottom + 15;
    }
    return out;
}

bool IsWebAddress(const std::wstring &url) {
    std::wstring lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
    size_t hostStart = 0;
    // rfind from position 0 is a prefix test.
    if (lower.rfind(L"http://", 0) == 0)
        hostStart = 7;
    else if (lower.rfind(L"https://", 0) == 0)
        hostStart = 8;
    else
        return false;
    if (url.size() <= hostStart || url[hostStart] == L'/') return false;
    // Nothing that could end the address early or change how the shell reads it.
    for (wchar_t c : url)
        if (c <= 0x20 || c == 0x7F || c == L'"' || c == L'<' || c == L'>' || c == L'`' || c == L'\\') return false;
    return true;
}

bool IsMailAddress(const std::wstring &address) {
    const size_t at = address.find(L'@');
    // Needs exactly one @ with at least one character on each side.
    if (at == std::wstring::npos || at == 0 || at + 1 >= address.size()) return false;
    if (address.find(L'@', at + 1) != std::wstring::npos) return false;
    // Only the characters of a plain address: no "?" or "&" that would add headers or attachments.
    for (size_t i = 0; i < address.size(); ++i) {
        const wchar_t c = address[i];
        if (i == at || AsciiAlnum(c) || c == L'.' || c == L'-' || (i < at && (c == L'_' || c == L'+'))) continue;
        return false;
    }
    // The domain may neither start nor end with a dot, so a@.org and a@x. both fail.
    return address[at + 1] != L'.' && address.back() != L'.';
}

LinkAction SupportLinkAction(int controlId, const SupportSettings &s) {
    LinkAction a;
    // show is set even when the address fails the check; only the empty address makes the click
    // open nothing.
    auto web = [&](const std::wstring &url, int show) {
        if (IsWebAddress(url)) a.address = url;
        a.show = show;
    };
    switch (controlId) {
        case IDC_SUPPORT_HOME:
            web(s.home, SW_SHOWMINIMIZED);
            break;
        case IDC_SUPPORT_EMAIL:
            // The mailto prefix is added only after the address passes the plain-address check.
            if (IsMailAddress(s.email)) a.address = L"mailto:" + s.email;
            break;
        case IDC_SUPPORT_UPGRADE:
            // The upgrade link carries no address; the caller starts the update instead.
            a.startUpdate = true;
            break;
        case IDC_SUPPORT_FEEDBACK:
            web(s.feedback, SW_SHOWNORMAL);
            break;
        case IDC_SUPPORT_FORUM:
            web(s.forum, SW_SHOWNORMAL);
            break;
        case IDC_SUPPORT_SUPPORT:
            web(s.support, SW_SHOWNORMAL);
            break;
        // Any other control yields the default action: no update and no address.
        default:
            break;
    }
    return a;
}

UpdatePhaseView ViewOfUpdatePhase(WPARAM phase, LPARAM result, bool keysTrusted) {
    UpdatePhaseView v;
    // The started phase sets no text key, so the current status text stays.
    if (phase == kUpdatePhaseStarted) {
        v.known = v.showStatus = true;
    } else if (phase == kUpdatePhaseChecking) {
        v.known = true;
        v.textKey = L"ChkingUpdate";
    } else if (phase == kUpdatePhaseInstalling) {
        v.known = true;
        v.textKey = L"DownloadingUpdate";
    } else if (phase == kUpdatePhaseFinished) {
        // Every finished run hides the bar and records the outcome, whatever the result.
        v.known = v.hideBar = v.recordOutcome = true;
        switch (result) {
            case kUpdateInstalled:
                v.textKey = L"AutoUpdateSuccess";
                v.refreshTime = true;
                break;
            case kUpdateNothingOffered:
                v.textKey = L"CurNoUpdate";
                break;
            case kUpdateFailed:
                // Without a trusted key no file can ever install: retrying would not help, so say why.
                v.textKey = keysTrusted ? L"DownloadFailed" : L"UpdateNoTrustedKey";
                break;
            // Any result not listed reads as a failed check.
            default:
                v.textKey = L"ChkUpdateFailed";
                break;
        }
    }
    return v;
}

}  // namespace snvo::ui
