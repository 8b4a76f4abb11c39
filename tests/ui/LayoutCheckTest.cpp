// Every window the plug-in opens, walked control by control as a person would look at it, with
// the shipped Chinese string table and the English one copied over it: a visible control that
// lies outside its parent, two interactive controls on top of each other, a text still holding a
// format or a bare string-table key, or a text its control cannot show (measured in the control's
// own font with the platform's text functions) is a fault. The screen's DPI is the prefix's: the
// ctests ui_layout_96 and ui_layout_144 run this in prefixes set to each.
#include "UiFixture.h"
#include "base/UiStrings.h"
#include "ui/MainDlg.h"
#include "ui/ReportHtmlDlg.h"
#include "ui/SolutionDlgs.h"
#include "ui/StatusDlg.h"
#include "ui/resource.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>

#include <cstdlib>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace snvo;
using namespace snvo::ui;
using namespace snvo::uitest;

namespace {

std::wstring ClassOf(HWND h) {
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    return cls;
}

std::wstring TextOf(HWND h) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::string Narrow(const std::wstring &w) {
    std::string out;
    for (wchar_t c : w) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The keys of a string table whose text differs from the key (a text equal to such a key was
// never looked up).
std::set<std::wstring> TableKeys(const std::wstring &path) {
    std::vector<wchar_t> buffer(1 << 17);
    DWORD n = GetPrivateProfileSectionW(L"SnvoMain", buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
    std::set<std::wstring> keys;
    for (const wchar_t *p = buffer.data(); p < buffer.data() + n && *p; p += wcslen(p) + 1) {
        std::wstring line(p);
        size_t eq = line.find(L'=');
        if (eq == std::wstring::npos || eq == 0) continue;
        std::wstring key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key != value) keys.insert(key);
    }
    return keys;
}

struct Measured {
    SIZE line{};      // one line, as drawn without breaks
    int wrapped = 0;  // the height when broken into lines of the client's width
};

Measured Measure(HWND control, const std::wstring &text, int width, UINT extraFormat) {
    Measured m;
    HDC dc = GetDC(control);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &m.line);
    RECT r{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | extraFormat);
    m.wrapped = r.bottom - r.top;
    if (old) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return m;
}

bool Interactive(HWND h) {
    const std::wstring cls = ClassOf(h);
    if (cls == L"Button" || cls == L"Edit" || cls == WC_TREEVIEWW || cls == WC_LISTVIEWW || cls == L"ComboBox" ||
        cls == L"RichEdit20W")
        return true;
    return cls == L"Static" && (GetWindowLongW(h, GWL_STYLE) & SS_NOTIFY);
}

class Walker {
public:
    Walker(std::set<std::wstring> keys, int dpi) : keys_(std::move(keys)), dpi_(dpi) {}

    void Walk(HWND window, const std::string &where) {
        std::vector<HWND> children;
        for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if (IsWindowVisible(c)) children.push_back(c);
        RECT client{};
        GetClientRect(window, &client);
        for (HWND c : children) {
            const std::string name = where + "/" + Narrow(ClassOf(c)) + "#" + std::to_string(GetDlgCtrlID(c));
            const RECT r = RectIn(window, c);
            if (r.left < 0 || r.top < 0 || r.right > client.right || r.bottom > client.bottom)
                Fault(name, "lies at " + Box(r) + " outside its parent's " + Box(client));
            CheckText(c, name);
            if (ClassOf(c) == L"#32770") Walk(c, name);
        }
        for (size_t i = 0; i < children.size(); ++i)
            for (size_t j = i + 1; j < children.size(); ++j) {
                if (!Interactive(children[i]) || !Interactive(children[j])) continue;
                RECT a = RectIn(window, children[i]), b = RectIn(window, children[j]), both{};
                if (IntersectRect(&both, &a, &b))
                    Fault(where, "controls " + std::to_string(GetDlgCtrlID(children[i])) + " and " +
                                     std::to_string(GetDlgCtrlID(children[j])) + " overlap");
            }
    }

    const std::vector<std::string> &Faults() const { return faults_; }

private:
    static RECT RectIn(HWND parent, HWND child) {
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&r), 2);
        return r;
    }
    static std::string Box(const RECT &r) {
        std::ostringstream s;
        s << r.left << "," << r.top << "-" << r.right << "," << r.bottom;
        return s.str();
    }
    void Fault(const std::string &where, const std::string &what) { faults_.push_back(where + ": " + what); }

    void CheckText(HWND c, const std::string &name) {
        const std::wstring cls = ClassOf(c);
        if (cls != L"Static" && cls != L"Button") return;
        const std::wstring text = TextOf(c);
        if (text.empty()) return;
        static const std::wregex format(L"%[-+#0]*[0-9]*(\\.[0-9]+)?(l|ll|h|I64)?[sSdiuxXc]");
        if (std::regex_search(text, format)) Fault(name, "shows a format: " + Narrow(text));
        if (keys_.count(text)) Fault(name, "shows a bare key: " + Narrow(text));
        RECT client{};
        GetClientRect(c, &client);
        const LONG style = GetWindowLongW(c, GWL_STYLE);
        const int px = MulDiv(1, dpi_, 96);
        if (cls == L"Button") {
            const LONG kind = style & BS_TYPEMASK;
            const bool box = kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
                             kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE;
            // A check box gives its box, as the platform draws it, and a gap to the text; a push button
            // its border.
            const int room = client.right - (box ? BoxPart(c) + 4 * px : 4 * px);
            const Measured m = Measure(c, text, client.right, 0);
            if (m.line.cx > room || m.line.cy > client.bottom)
                Fault(name, "text needs " + std::to_string(m.line.cx) + "x" + std::to_string(m.line.cy) + ", has " +
                                std::to_string(room) + "x" + std::to_string(client.bottom) + ": " + Narrow(text));
            if (box) CheckDrawnLetters(c, text, name);
            return;
        }
        const LONG kind = style & SS_TYPEMASK;
        if (kind == SS_ICON || kind == SS_BITMAP || kind == SS_OWNERDRAW) return;
        const UINT prefix = (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
        const Measured m = Measure(c, text, client.right, prefix);
        if (kind == SS_LEFTNOWORDWRAP || kind == SS_SIMPLE) {
            if (m.line.cx > client.right || m.line.cy > client.bottom)
                Fault(name, "one line needs " + std::to_string(m.line.cx) + " px, has " + std::to_string(client.right) +
                                ": " + Narrow(text));
        } else if (m.wrapped > client.bottom) {
            Fault(name, "wrapped text needs " + std::to_string(m.wrapped) + " px high, has " +
                            std::to_string(client.bottom) + ": " + Narrow(text));
        }
    }

    // The box part of a check box: the theme's part when the control is themed, else the
    // system's check mark size.
    static int BoxPart(HWND c) {
        int width = GetSystemMetrics(SM_CXMENUCHECK);
        if (HTHEME theme = OpenThemeData(c, L"Button")) {
            SIZE part{};
            HDC dc = GetDC(c);
            if (SUCCEEDED(GetThemePartSize(theme, dc, BP_CHECKBOX, CBS_UNCHECKEDNORMAL, nullptr, TS_DRAW, &part)))
                width = std::max<int>(width, part.cx);
            ReleaseDC(c, dc);
            CloseThemeData(theme);
        }
        return width;
    }

    // A text can measure as fitting and still come out cut: the control draws it through a copy
    // of its own. The control is asked to paint itself, and the groups of letters (runs of inked
    // columns) right of its box are counted against the same text drawn here in the same font.
    void CheckDrawnLetters(HWND c, const std::wstring &text, const std::string &name) {
        RECT client{};
        GetClientRect(c, &client);
        const int w = client.right, h = client.bottom;
        if (w <= 0 || h <= 0) return;
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0));
        const COLORREF ink = GetSysColor(IsWindowEnabled(c) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        auto runs = [&](bool own) {
            HDC screen = GetDC(nullptr);
            HDC mem = CreateCompatibleDC(screen);
            HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
            ReleaseDC(nullptr, screen);
            HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
            RECT all{0, 0, w, h};
            FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            int from = 0;
            if (own) {
                SendMessageW(c, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT | PRF_ERASEBKGND);
                from = BoxPart(c);
            } else {
                HGDIOBJ oldFont = font ? SelectObject(mem, font) : nullptr;
                SetBkMode(mem, TRANSPARENT);
                SetTextColor(mem, ink);
                DrawTextW(mem, text.c_str(), static_cast<int>(text.size()), &all, DT_SINGLELINE | DT_VCENTER);
                if (oldFont) SelectObject(mem, oldFont);
            }
            const COLORREF ground = GetPixel(mem, w - 1, 0);
            int count = 0;
            bool inRun = false;
            for (int x = from; x < w; ++x) {
                bool inked = false;
                for (int y = 0; y < h && !inked; ++y) {
                    const COLORREF p = GetPixel(mem, x, y);
                    inked = std::abs(GetRValue(p) - GetRValue(ground)) + std::abs(GetGValue(p) - GetGValue(ground)) +
                                std::abs(GetBValue(p) - GetBValue(ground)) >
                            150;
                }
                if (inked && !inRun) ++count;
                inRun = inked;
            }
            SelectObject(mem, oldBitmap);
            DeleteObject(bitmap);
            DeleteDC(mem);
            return count;
        };
        const int drawn = runs(true), expected = runs(false);
        if (drawn < expected)
            Fault(name, "draws " + std::to_string(drawn) + " of the " + std::to_string(expected) +
                            " letter groups of its text: " + Narrow(text));
    }

    std::set<std::wstring> keys_;
    int dpi_;
    std::vector<std::string> faults_;
};

int ScreenDpiNow() {
    HDC dc = GetDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi;
}

class LayoutCheck : public UiTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // A run set up for a DPI must really see it, or it would pass at 96 without saying so.
        if (const char *want = std::getenv("SNVO_EXPECT_DPI")) ASSERT_EQ(ScreenDpiNow(), std::atoi(want));
        const std::string lang = GetParam();
        ASSERT_TRUE(plugin_.CopyFromBuiltPlugin(L"common"));
        const std::wstring config = plugin_ / L"common\\config\\";
        if (lang == "en") {
            ASSERT_TRUE(CopyFileW((config + L"Resource.en.ini").c_str(), (config + L"Resource.ini").c_str(), FALSE));
            ASSERT_TRUE(CopyFileW((config + L"check\\MainInterface.en.ini").c_str(),
                                  (config + L"check\\MainInterface.ini").c_str(), FALSE));
        }
        UiStringsLoad();
        walker_ = std::make_unique<Walker>(TableKeys(config + L"Resource.ini"), ScreenDpiNow());
    }
    void TearDown() override {
        for (const std::string &f : walker_->Faults()) ADD_FAILURE() << GetParam() << " " << f;
        UiTest::TearDown();
        UiStringsRelease();
    }
    std::unique_ptr<Walker> walker_;
};

TEST_P(LayoutCheck, StatusPanel) {
    HWND host = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 400, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    CStatusDlg panel;
    ASSERT_TRUE(panel.CreateModeless(IDD_STATUS_PANEL, host));
    ShowWindow(panel.Hwnd(), SW_SHOW);
    Pump(100);
    walker_->Walk(panel.Hwnd(), "status");
    panel.Destroy();
    DestroyWindow(host);
}

TEST_P(LayoutCheck, MainWindowAndEveryPage) {
    OpenOrRaiseMainWindow();
    Pump(100);
    ASSERT_NE(gMainDlg, nullptr);
    // The main window's own size at 96 DPI, grown with the screen.
    RECT wnd{};
    GetWindowRect(gMainDlg->Hwnd(), &wnd);
    EXPECT_EQ(wnd.right - wnd.left, MulDiv(747, ScreenDpiNow(), 96));
    const char *pages[] = {"overview", "check", "reports", "support"};
    for (size_t i = 0; i < gMainDlg->Layout().tabs.size() && i < 4; ++i) {
        const int command = gMainDlg->Layout().tabs[i].cmdId;
        Click(gMainDlg->Hwnd(), Centre(gMainDlg->Layout().tabs[i].rect));
        // The report list loads on a thread and the overview's quick check ends on one: wait until
        // the page is shown and its busy flags are down.
        for (int wait = 0; wait < 100 && (gIsLoadingReport || gIsQuickChecking); ++wait) Pump(20);
        Pump(50);
        ASSERT_TRUE(gMainDlg->Page(command) && IsWindowVisible(gMainDlg->Page(command)->Hwnd())) << pages[command];
        walker_->Walk(gMainDlg->Hwnd(), std::string("main/") + pages[command]);
    }
}

TEST_P(LayoutCheck, DialogsOfTheReportAndCheckPages) {
    OpenOrRaiseMainWindow();
    Pump(50);
    ASSERT_NE(gMainDlg, nullptr);
    HWND main = gMainDlg->Hwnd();

    CDelReportConfirmDlg confirm;
    ASSERT_TRUE(confirm.CreateModeless(IDD_DELETE_CONFIRM, main));
    ShowWindow(confirm.Hwnd(), SW_SHOW);
    Pump(50);
    walker_->Walk(confirm.Hwnd(), "delete question");
    confirm.Destroy();

    CSaveCustomCheckSolution save(nullptr);
    ASSERT_TRUE(save.CreateModeless(IDD_SAVE_SOLUTION, main));
    ShowWindow(save.Hwnd(), SW_SHOW);
    Pump(50);
    walker_->Walk(save.Hwnd(), "save dialog");
    // The time column holds a full date and time in the list's own font.
    HWND list = GetDlgItem(save.Hwnd(), IDC_SOLUTION_LIST);
    const std::wstring time = L"2026-12-13 07:29:58";
    EXPECT_GE(ListView_GetColumnWidth(list, 2), ListView_GetStringWidth(list, time.c_str()) + 12);
    save.Destroy();

    CLoadCustomCheckSolution load;
    ASSERT_TRUE(load.CreateModeless(IDD_LOAD_SOLUTION, main));
    ShowWindow(load.Hwnd(), SW_SHOW);
    Pump(50);
    walker_->Walk(load.Hwnd(), "load dialog");
    load.Destroy();

    CFullReportHtmlDlg full(nullptr, nullptr);
    ASSERT_TRUE(full.Open());
    Pump(100);
    walker_->Walk(full.Hwnd(), "full report");
    full.Destroy();
    Pump(20);
}

INSTANTIATE_TEST_SUITE_P(Languages, LayoutCheck, ::testing::Values("zh", "en"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

}  // namespace
