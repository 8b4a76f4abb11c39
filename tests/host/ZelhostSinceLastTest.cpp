// The host stand-in against a copy of the built plug-in folder and this prefix's own start-up
// entries: what a second check finds new, and a kept entry that a repair command names.
#include "TestSupport.h"
#include "base/Encoding.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace snvo;
using namespace snvo::test;

namespace {

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A Run value of the test's own, gone again when the test ends however it ends.
class RunValue {
public:
    RunValue(std::wstring name, const std::wstring &command) : name_(std::move(name)) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0)
            return;
        RegSetValueExW(key, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    ~RunValue() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str()); }
    bool Exists() const {
        return RegGetValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, nullptr) == 0;
    }

private:
    std::wstring name_;
};

class PluginCopy : public TempDir {
public:
    PluginCopy() { copied_ = CopyTree(BuiltPluginFolder(), Path()); }
    bool Copied() const { return copied_; }

    // Runs zelhost from the copy and returns what it printed (UTF-8 turned into UTF-16); the run
    // is bounded so a hang fails the test instead of holding it.
    std::wstring Zelhost(const std::wstring &arguments, DWORD *exitCode = nullptr) const {
        // Without its trailing backslash, which would escape the closing quote.
        std::wstring cl = L"\"" + Path() + L"zelhost.exe\" " + arguments + L" --plugin \"" +
                          Path().substr(0, Path().size() - 1) + L"\"";
        std::string out;
        int code = RunCaptured(cl, Path(), out);
        if (exitCode) *exitCode = static_cast<DWORD>(code);
        return Utf8ToWide(out);
    }

private:
    bool copied_ = false;
};

// The path after "report: " (a Linux path, as zelhost shows it) turned back into one this
// process can open.
std::wstring ReportOf(const std::wstring &output) {
    size_t at = output.rfind(L"report: ");
    if (at == std::wstring::npos) return {};
    size_t end = output.find_first_of(L"\r\n", at);
    std::wstring linux = output.substr(at + 8, end == std::wstring::npos ? std::wstring::npos : end - at - 8);
    for (wchar_t &c : linux)
        if (c == L'/') c = L'\\';
    return L"Z:" + linux;
}

std::wstring Unique(const wchar_t *stem) { return stem + std::to_wstring(GetCurrentProcessId()); }

TEST(ZelhostSinceLast, ANewRunValueShowsInTheComparisonOfTwoChecks) {
    PluginCopy plugin;
    ASSERT_TRUE(plugin.Copied());
    std::wstring first = plugin.Zelhost(L"check --items 006005");
    std::wstring older = ReportOf(first);
    ASSERT_FALSE(older.empty()) << WideToUtf8(first);

    std::wstring name = Unique(L"SnvoNewEntry"), command = L"C:\\windows\\notepad.exe /since-last";
    RunValue value(name, command);
    std::wstring second = plugin.Zelhost(L"check --items 006005 --since-last");
    std::wstring newer = ReportOf(second);
    ASSERT_FALSE(newer.empty()) << WideToUtf8(second);
    const std::wstring added = L"+ " + name + L" | " + command;
    EXPECT_NE(second.find(L"1 new, 0 gone, 0 changed"), std::wstring::npos) << WideToUtf8(second);
    EXPECT_NE(second.find(added), std::wstring::npos) << WideToUtf8(second);

    std::wstring table = plugin.Zelhost(L"compare \"" + older + L"\" \"" + newer + L"\"");
    EXPECT_NE(table.find(added), std::wstring::npos) << WideToUtf8(table);
    std::wstring json = plugin.Zelhost(L"compare --json --since-last");
    EXPECT_NE(json.find(L"\"new\":[\"" + name + L" | C:\\\\windows\\\\notepad.exe /since-last\"]"), std::wstring::npos)
        << WideToUtf8(json);

    DWORD code = 0;
    std::wstring damaged = plugin.Path() + L"damaged.xml";
    WriteTextFile(damaged, "<?xml version=\"1.0\"?><Report><Perf");
    std::wstring refused = plugin.Zelhost(L"compare \"" + older + L"\" \"" + damaged + L"\"", &code);
    EXPECT_EQ(code, 1u);
    EXPECT_NE(refused.find(L"error: cannot read the report"), std::wstring::npos) << WideToUtf8(refused);
}

TEST(ZelhostSinceLast, AKeptStartupEntrySurvivesRepairCommandsThatNameIt) {
    PluginCopy plugin;
    ASSERT_TRUE(plugin.Copied());
    std::wstring kept = Unique(L"SnvoKeptEntry"), fixed = Unique(L"SnvoFixedEntry");
    RunValue keptValue(kept, L"C:\\kept.exe"), fixedValue(fixed, L"C:\\fixed.exe");
    std::wstring added = plugin.Zelhost(L"keep add 006005 " + kept);  // any case matches
    EXPECT_NE(added.find(L"kept: 006005  " + kept), std::wstring::npos) << WideToUtf8(added);
    std::wstring check = plugin.Zelhost(L"check --items 006005");
    ASSERT_FALSE(ReportOf(check).empty()) << WideToUtf8(check);

    // The item-by-item road, as a remote host that names the entries sends it.
    std::wstring cmd = plugin.Path() + L"fix.xml";
    WriteTextFile(cmd,
                  WideToUtf8(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<orv version=\"1.0\" name=\"t\">\n"
                             L" <Command value=\"repair\" caller=\"orv\">\n  <PID id=\"006005\"><CID id=\"1\" Name=\"" +
                             kept + L"\"/><CID id=\"2\" Name=\"" + fixed + L"\"/></PID>\n </Command>\n</orv>\n"));
    std::wstring repair = plugin.Zelhost(L"repair \"" + cmd + L"\"");
    EXPECT_TRUE(keptValue.Exists()) << WideToUtf8(repair);
    EXPECT_FALSE(fixedValue.Exists()) << WideToUtf8(repair);
    std::wstring repairReport = DecodeText(ReadTextFile(plugin.Path() + L"orvresult\\repairreport.xml"));
    EXPECT_NE(repairReport.find(L"name=\"" + kept + L"\" result=\"1\" kept=\"1\""), std::wstring::npos)
        << WideToUtf8(repairReport);

    // The next report still lists the entry, marked kept.
    std::wstring next = ReportOf(plugin.Zelhost(L"check --items 006005"));
    std::wstring report = DecodeText(ReadTextFile(next));
    size_t at = report.find(L"name=\"" + kept + L"\"");
    ASSERT_NE(at, std::wstring::npos) << WideToUtf8(next);
    EXPECT_NE(report.substr(at, report.find(L"/>", at) - at).find(L"kept=\"1\""), std::wstring::npos);

    // The repair library's road: the item by its number in the last report.
    size_t idAt = report.rfind(L"<Item id=\"", at);
    ASSERT_NE(idAt, std::wstring::npos);
    std::wstring itemId = report.substr(idAt + 10, report.find(L'"', idAt + 10) - idAt - 10);
    WriteTextFile(cmd, WideToUtf8(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SnvoCmd version=\"1.0\" name=\"t\">\n"
                                  L" <Command value=\"repair\" caller=\"zelhost\"/>\n <PID id=\"006005\"><CID id=\"" +
                                  itemId + L"\"/></PID>\n</SnvoCmd>\n"));
    std::wstring library = plugin.Zelhost(L"repair \"" + cmd + L"\"");
    EXPECT_TRUE(keptValue.Exists()) << WideToUtf8(library);
    std::wstring libraryReport = DecodeText(ReadTextFile(plugin.Path() + L"rmresult\\Sanovo.xml"));
    EXPECT_NE(libraryReport.find(L"kept=\"1\""), std::wstring::npos) << WideToUtf8(libraryReport);
}

}  // namespace
