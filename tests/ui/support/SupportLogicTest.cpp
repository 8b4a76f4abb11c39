// The support page's decisions without a window: settings with their defaults, where the sections
// go, which addresses reach the shell, and what each update phase shows.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "ui/resource.h"
#include "ui/SupportLogic.h"
#include "update/LibraryUpdate.h"

using namespace snvo;
using namespace snvo::ui;

namespace {

// The template's sections in screen coordinates: update at the top, then feedback, forum, support.
std::map<int, RECT> TemplateRects() {
    // The tops used by the arrange tests come from these rects. For example, the publish label
    // ends at 211. Each link row is 15 high (232 to 247), each description 30 high (253 to 283),
    // and the home and e-mail lines sit 24 and 48 below the version label.
    return {
        {IDC_SUPPORT_PUBLISH_LABEL, {100, 196, 430, 211}},
        {IDC_SUPPORT_FEEDBACK, {80, 232, 260, 247}},
        {IDC_SUPPORT_DESC2, {95, 253, 755, 283}},
        {IDC_SUPPORT_FORUM, {80, 295, 260, 310}},
        {IDC_SUPPORT_DESC3, {95, 316, 755, 346}},
        {IDC_SUPPORT_SUPPORT, {80, 358, 260, 373}},
        {IDC_SUPPORT_PLUGIN_VER_LABEL, {95, 382, 200, 397}},
        {IDC_SUPPORT_PLUGIN_VERSION, {203, 382, 653, 397}},
        {IDC_SUPPORT_HOME, {95, 406, 545, 421}},
        {IDC_SUPPORT_EMAIL, {95, 430, 545, 445}},
    };
}

struct Placed {
    bool visible;
    int top;
};

// The update show value defaults to 3, the value the defaults test reads for every section. Each
// placed control is keyed by id, and a second placement of the same id is reported as a failure.
std::map<int, Placed> Arrange(int submit, int bbs, int support, int update = 3) {
    SupportSettings s;
    s.showUpdate = update;
    s.showSubmit = submit;
    s.showBBS = bbs;
    s.showSupport = support;
    std::map<int, Placed> out;
    for (const auto &p : ArrangeSupportSections(TemplateRects(), s)) {
        EXPECT_EQ(out.count(p.id), 0u) << "control " << p.id << " placed twice";
        out[p.id] = {p.visible, p.top};
    }
    return out;
}

}  // namespace

TEST(SupportSettings, DefaultsWhenMissingAndValuesWhenPresent) {
    test::TempDir dir;
    // A settings file that does not exist yields the built-in values: every section shown with 3,
    // usable web and mail addresses, and empty descriptions.
    SupportSettings d = ReadSupportSettings(dir / L"none.ini");
    EXPECT_EQ((std::vector<int>{d.showUpdate, d.showSubmit, d.showBBS, d.showSupport}), (std::vector<int>{3, 3, 3, 3}));
    for (const std::wstring *url : {&d.home, &d.feedback, &d.forum, &d.support})
        EXPECT_TRUE(IsWebAddress(*url)) << *url;
    EXPECT_TRUE(IsMailAddress(d.email));
    EXPECT_EQ(d.desc1 + d.desc2 + d.desc3, L"");

    test::WriteUtf16File(dir / L"config.ini",
                         L"[Urls]\r\nhome=https://h.example/\r\nemail=name@host\r\nforum=ftp://f.example/\r\n"
                         L"[SupportView]\r\nDesc1=更新说明\r\nDesc3=论坛\r\nShowBBS=1\r\nShowSupport=0\r\n");
    SupportSettings s = ReadSupportSettings(dir / L"config.ini");
    EXPECT_EQ(s.home, L"https://h.example/");
    EXPECT_EQ(s.email, L"name@host");
    // Reading does not check the scheme; ftp is kept as written, and the check happens only when a
    // link is acted on.
    EXPECT_EQ(s.forum, L"ftp://f.example/");
    EXPECT_EQ(s.feedback, d.feedback);  // a missing key keeps its built-in value
    EXPECT_EQ(s.desc1, L"更新说明");
    EXPECT_EQ(s.desc2, L"");
    EXPECT_EQ(s.desc3, L"论坛");
    EXPECT_EQ((std::vector<int>{s.showUpdate, s.showSubmit, s.showBBS, s.showSupport}), (std::vector<int>{3, 3, 1, 0}));

    // Values are cut at 259 characters.
    test::WriteUtf16File(dir / L"long.ini", L"[SupportView]\r\nDesc2=" + std::wstring(400, L'x') + L"\r\n");
    // A 400-character value comes back as exactly 259 characters.
    EXPECT_EQ(ReadSupportSettings(dir / L"long.ini").desc2.size(), 259u);
}

TEST(SupportSections, AllShownStackBelowTheUpdateSection) {
    auto p = Arrange(3, 3, 3);
    // Ten rects go in and nine come out: the publish label is not among the placed controls.
    ASSERT_EQ(p.size(), 9u);  // the update section is never moved
    for (const auto &[id, placed] : p) EXPECT_TRUE(placed.visible) << id;
    // Each top is the previous control's bottom plus a gap: 15 before a link and 10 before a
    // description. Feedback is 211+15=226, desc2 is 226+15+10=251, forum is 251+30+15=296, desc3
    // is 296+15+10=321, support is 321+30+15=366, and the version label is 366+15+10=391.
    EXPECT_EQ(p[IDC_SUPPORT_FEEDBACK].top, 211 + 15);
    EXPECT_EQ(p[IDC_SUPPORT_DESC2].top, 226 + 15 + 10);
    EXPECT_EQ(p[IDC_SUPPORT_FORUM].top, 251 + 30 + 15);
    EXPECT_EQ(p[IDC_SUPPORT_DESC3].top, 296 + 15 + 10);
    EXPECT_EQ(p[IDC_SUPPORT_SUPPORT].top, 321 + 30 + 15);
    const int label = 366 + 15 + 10;
    EXPECT_EQ(p[IDC_SUPPORT_PLUGIN_VER_LABEL].top, label);
    // The version, home and e-mail lines keep their places relative to the version label.
    EXPECT_EQ(p[IDC_SUPPORT_PLUGIN_VERSION].top, label);
    EXPECT_EQ(p[IDC_SUPPORT_HOME].top, label + 24);
    EXPECT_EQ(p[IDC_SUPPORT_EMAIL].top, label + 48);
}

// Show values act as bits. Forum values 1 and 3 keep the forum, while 0 and 2 hide it together
// with its description, and the support link moves up to 296, where the forum stood. With feedback
// and forum both hidden, support takes feedback's 226. Hiding support also hides the version, home
// and e-mail lines. A supportLinkTop of -1 skips the position check.
TEST(SupportSections, ShowValuesHideAndCloseUp) {
    struct Case {
        const char *what;
        int submit, bbs, support, update;
        std::vector<int> hidden;
        int supportLinkTop;  // -1: hidden
    };
    const Case cases[] = {
        {"forum as plain text keeps its place", 3, 1, 3, 3, {}, 366},
        {"forum hidden: support moves up", 3, 0, 3, 3, {IDC_SUPPORT_FORUM, IDC_SUPPORT_DESC3}, 251 + 30 + 15},
        {"forum value 2 has no show bit", 3, 2, 3, 3, {IDC_SUPPORT_FORUM, IDC_SUPPORT_DESC3}, 296},
        {"feedback and forum hidden",
         0,
         0,
         3,
         3,
         {IDC_SUPPORT_FEEDBACK, IDC_SUPPORT_DESC2, IDC_SUPPORT_FORUM, IDC_SUPPORT_DESC3},
         226},
        {"support hidden",
         3,
         3,
         0,
         3,
         {IDC_SUPPORT_SUPPORT, IDC_SUPPORT_PLUGIN_VER_LABEL, IDC_SUPPORT_PLUGIN_VERSION, IDC_SUPPORT_HOME,
          IDC_SUPPORT_EMAIL},
         -1},
        {"update without show bit: the rest still starts below it", 3, 3, 3, 0, {}, 366},
    };
    for (const Case &c : cases) {
        auto p = Arrange(c.submit, c.bbs, c.support, c.update);
        std::vector<int> hidden;
        // The map yields ids in ascending order, so the expected list is sorted before the two are
        // compared.
        for (const auto &[id, placed] : p)
            if (!placed.visible) hidden.push_back(id);
        std::vector<int> expected = c.hidden;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(hidden, expected) << c.what;
        if (c.supportLinkTop >= 0) {
            EXPECT_EQ(p[IDC_SUPPORT_SUPPORT].top, c.supportLinkTop) << c.what;
        }
    }
}

// Only http or https (the scheme in either case) with a host and no space or quote counts as a web
// address. A mail address needs exactly one @ with text on both sides, and no space, ? or &.
TEST(SupportLinks, OnlyWebPagesAndPlainMailAddressesReachTheShell) {
    struct Case {
        std::wstring address;
        bool web, mail;
    };
    const Case cases[] = {
        {L"http://www.snvo.example/", true, false},
        {L"HTTPS://bbs.example/t?id=3&p=2", true, false},
        {L"http://", false, false},
        {L"http:///etc/passwd", false, false},
        {L"file:///C:/Windows/notepad.exe", false, false},
        {L"C:\\Windows\\system32\\calc.exe", false, false},
        {L"javascript:alert(1)", false, false},
        {L"http://a.example/ x.exe", false, false},
        {L"http://a.example/\"-new", false, false},
        {L"", false, false},
        {L"name@host", false, true},
        {L"first.last+tag@mail.example.com", false, true},
        {L"a@b@c", false, false},
        {L"@host", false, false},
        {L"name@", false, false},
        {L"x@host?attach=C:\\secret.txt", false, false},
        {L"x@host&body=hi", false, false},
        {L"x y@host", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
        EXPECT_EQ(IsMailAddress(c.address), c.mail) << c.address;
    }
}

// Home opens minimized, and e-mail gets a mailto: prefix. The upgrade link starts the update with
// no address. A refused scheme and the non-link description both give an empty address.
TEST(SupportLinks, EachLinkItsAction) {
    SupportSettings s;
    s.home = L"http://home.example/";
    s.email = L"name@host";
    s.feedback = L"https://fb.example/";
    s.forum = L"file:///C:/evil.exe";
    s.support = L"http://support.example/";
    struct Case {
        int id;
        bool update;
        std::wstring address;
        int show;
    };
    const Case cases[] = {
        {IDC_SUPPORT_HOME, false, L"http://home.example/", SW_SHOWMINIMIZED},
        {IDC_SUPPORT_EMAIL, false, L"mailto:name@host", SW_SHOWNORMAL},
        {IDC_SUPPORT_UPGRADE, true, L"", SW_SHOWNORMAL},
        {IDC_SUPPORT_FEEDBACK, false, L"https://fb.example/", SW_SHOWNORMAL},
        {IDC_SUPPORT_FORUM, false, L"", SW_SHOWNORMAL},  // refused scheme: nothing opens
        {IDC_SUPPORT_SUPPORT, false, L"http://support.example/", SW_SHOWNORMAL},
        {IDC_SUPPORT_DESC1, false, L"", SW_SHOWNORMAL},
    };
    for (const Case &c : cases) {
        LinkAction a = SupportLinkAction(c.id, s);
        EXPECT_EQ(a.startUpdate, c.update) << c.id;
        EXPECT_EQ(a.address, c.address) << c.id;
        EXPECT_EQ(a.show, c.show) << c.id;
    }
}

// Phase 3 is not a known phase. Finished results other than installed, nothing offered and failed
// (here 7 and -1) all read ChkUpdateFailed. Only an install refreshes the time, and every finished
// result hides the bar and records its outcome.
TEST(SupportUpdatePhases, EachPhaseItsView) {
    struct Case {
        WPARAM phase;
        LPARAM result;
        bool known, show, hide, record, refresh;
        const wchar_t *key;
    };
    const Case cases[] = {
        {kUpdatePhaseStarted, 0, true, true, false, false, false, nullptr},
        {kUpdatePhaseChecking, 0, true, false, false, false, false, L"ChkingUpdate"},
        {kUpdatePhaseInstalling, 0, true, false, false, false, false, L"DownloadingUpdate"},
        {kUpdatePhaseFinished, kUpdateInstalled, true, false, true, true, true, L"AutoUpdateSuccess"},
        {kUpdatePhaseFinished, kUpdateNothingOffered, true, false, true, true, false, L"CurNoUpdate"},
        {kUpdatePhaseFinished, kUpdateFailed, true, false, true, true, false, L"DownloadFailed"},
        {kUpdatePhaseFinished, 7, true, false, true, true, false, L"ChkUpdateFailed"},
        {kUpdatePhaseFinished, -1, true, false, true, true, false, L"ChkUpdateFailed"},
        {3, 0, false, false, false, false, false, nullptr},
    };
    for (const Case &c : cases) {
        UpdatePhaseView v = ViewOfUpdatePhase(c.phase, c.result);
        // Without a trusted key only a failed run reads differently.
        UpdatePhaseView untrusted = ViewOfUpdatePhase(c.phase, c.result, false);
        const bool failed = c.phase == kUpdatePhaseFinished && c.result == kUpdateFailed;
        EXPECT_EQ(std::wstring(untrusted.textKey ? untrusted.textKey : L"-"),
                  failed ? std::wstring(L"UpdateNoTrustedKey") : std::wstring(v.textKey ? v.textKey : L"-"));
        const std::string what = std::to_string(static_cast<int>(c.phase)) + "/" + std::to_string(c.result);
        EXPECT_EQ(v.known, c.known) << what;
        EXPECT_EQ(v.showStatus, c.show) << what;
        EXPECT_EQ(v.hideBar, c.hide) << what;
        EXPECT_EQ(v.recordOutcome, c.record) << what;
        EXPECT_EQ(v.refreshTime, c.refresh) << what;
        EXPECT_EQ(std::wstring(v.textKey ? v.textKey : L"-"), std::wstring(c.key ? c.key : L"-")) << what;
    }
}

TEST(SupportVersion, TheOwnEntryOfTheHostsList) {
    std::vector<InstalledPlugin> list{{L"AAAA0000AAAA0000AAAA0000AAAA0000", L"C:\\a.dll"},
                                      {kOwnPluginId, L"3.2.1 build 7"}};
    // The text is the own id's entry, found even when it is not first. Without that entry the text
    // is empty, and a 300-character value is cut to 259.
    EXPECT_EQ(PluginVersionText(list), L"3.2.1 build 7");
    EXPECT_EQ(PluginVersionText({list[0]}), L"");
    EXPECT_EQ(PluginVersionText({}), L"");
    EXPECT_EQ(PluginVersionText({{kOwnPluginId, std::wstring(300, L'v')}}).size(), 259u);
}

TEST(SupportPublished, TheThirdHeaderLineOfTheInstalledManifest) {
    test::TempDir dir;
    struct Case {
        const char *what;
        const char *manifest;  // null: no file
        const wchar_t *shown;
    };
    const Case cases[] = {
        {"no manifest installed", nullptr, L""},
        {"the date line", "Library manifest\r\n1.0.0.7\r\n2026-11-30\r\na;0123;b.dat;0\r\n[cfg]", L"2026-11-30"},
        {"spaces around it", "name\n1.0\n  2026-11-30 \n", L"2026-11-30"},
        {"only two header lines", "name\r\n1.0\r\n", L""},
        {"a blank third line", "name\r\n1.0\r\n \r\n", L""},
        {"cut to the header's width", "name\r\n1.0\r\n0123456789012345678901234567890123456789\r\n",
         L"01234567890123456789012345678901"},
    };
    for (const Case &c : cases) {
        const std::wstring path = dir / L"Update.txt";
        // The file is removed before each case, so a case with no manifest never reads the
        // previous case's file.
        DeleteFileW(path.c_str());
        if (c.manifest) test::WriteTextFile(path, c.manifest);
        // The third header line is returned trimmed of spaces and cut to 32 characters. A missing
        // file, a missing third line or a blank one gives an empty string.
        EXPECT_EQ(ReadLibraryPublished(path), c.shown) << c.what;
    }
}
