// The data files that the build assembles into the plug-in folder, read the way the plug-in reads them.
#include "engine/Catalog.h"
#include "base/UiStrings.h"
#include "base/Encoding.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace snvo;

namespace {

// Deleter that hands the head of a category list to FreeCatalog. A CatalogPtr therefore releases
// the whole catalogue when it leaves scope, including when an ASSERT returns from the test early.
struct CatalogFree {
    void operator()(CheckCategory *c) const { FreeCatalog(c); }
};
using CatalogPtr = std::unique_ptr<CheckCategory, CatalogFree>;

// Every key the program looks up in the string table.
const wchar_t *const kUiKeys[] = {
    L"PluginName",
    L"IEVerLow",
    L"Hit",
    L"DrPluginVerLow",
    L"HitInstall",
    L"ReportInfo",
    L"ChkTime",
    L"PcName",
    L"IpAddr",
    L"ReprotDesc",
    L"SurveyChk",
    L"GeneralChk",
    L"HardChk",
    L"SoftChk",
    L"NetChk",
    L"SecurityChk",
    L"CapabilityChk",
    L"RepairSuccess",
    L"RepairFailed",
    L"NoInstallPlugin",
    L"NoDealOption",
    L"SelectAll",
    L"LoadReprotList",
    L"DeleteReportBtn",
    L"ShowLastReportBtn",
    L"LookDetailBtn",
    L"DeleteingReport",
    L"CheckingNoLookReport",
    L"ExecuteRepair",
    L"Repairing",
    L"DetailReport",
    L"CloseBtn",
    L"Close",
    L"Canceling",
    L"DeleteReportAffirm",
    L"DeleteReportAffirmText",
    L"YesBtn",
    L"NoBtn",
    L"RequestClose1",
    L"RequestClose2",
    L"RequestClose3",
    L"RequestClose4",
    L"StartChk",
    L"CancelChk",
    L"SaveOptionBtn",
    L"LoadOptionBtn",
    L"ShowOption",
    L"HideOption",
    L"Checking",
    L"SelectOption",
    L"OrvChking",
    L"SaveHit",
    L"CheckHealthState",
    L"ImmediatelyStart",
    L"CancelBtn",
    L"PreviousChk",
    L"ChkOption",
    L"RightOption",
    L"QuestionOption",
    L"QuestionRate",
    L"RepairOpt",
    L"RepairRate",
    L"LeaveQuestion",
    L"NoChkdPc",
    L"Install",
    L"Installed",
    L"DownloadFailed",
    L"InstallFailed",
    L"UpgradeLib",
    L"SubmitReprot",
    L"EntryBBS",
    L"LastUpdate",
    L"PublishTime",
    L"SoftAndVer",
    L"PluginVer",
    L"ChkingUpdate",
    L"DownloadingUpdate",
    L"CurNoUpdate",
    L"AutoUpdateSuccess",
    L"ChkUpdateFailed",
    L"SaveDefineOption",
    L"PleaseInputName",
    L"DefineOptionDesc",
    L"ExistentOption",
    L"SaveBtn",
    L"InputOptionName",
    L"InvalidName",
    L"OverWrite",
    L"OptionSaveSuccess",
    L"OptionSaveFailed",
    L"OptionName",
    L"OptionDesc",
    L"SaveTime",
    L"MyChkOption",
    L"MyChkOption%d",
    L"LoadDefineOption",
    L"SelectLoadOpention",
    L"DeleteBtn",
    L"LoadBtn",
    L"SelectAddOption",
    L"SelectDelOption",
    L"PcCfg",
    L"Memory",
    L"HardDisk",
    L"Display",
    L"Video",
    L"NetCark",
    L"SoundCard",
    L"CDRom",
    L"Mouse",
    L"EntSys",
    L"Os",
    L"IEVer",
    L"AutoPage",
    L"SurveyPage",
    L"SizeOfAutoPage",
    L"VirtualRam",
    L"EntVar",
    L"NetInfo",
    L"PcDesc",
    L"WorkGpoup",
    L"HardAndDriver",
    L"CountOfHard",
    L"AbnormalityFixture",
    L"CountOfAbnormality",
    L"InstalledSoft",
    L"CountOfSoft",
    L"NetRoad",
    L"NetCfg",
    L"SecurityCfg",
    L"Firewall",
    L"InstalledFirewall",
    L"StartedFirewall",
    L"ClosedFirewall",
    L"NoInstallFirewall",
    L"AVSoft",
    L"InstalledAV",
    L"StartedAV",
    L"ClosedAV",
    L"NoInstalledAV",
    L"ToolSoft",
    L"OtherSoft",
    L"SystemPatch",
    L"CountOfNoInstall",
    L"ShareDir",
    L"CountOfShareDir",
    L"DistrustfulProc",
    L"CountOfDistrustful",
    L"Security",
    L"MaliceSoft",
    L"CountOfMalice",
    L"IEPlugin",
    L"CountOfIEPlugin",
    L"IERepair",
    L"NeedRepair",
    L"CountOfIeRepair",
    L"Trojan",
    L"ClearedTrojan",
    L"NeedReboot",
    L"CountOfTrojan",
    L"QuickKill",
    L"FullKill",
    L"CountOfAV",
    L"SurveyHardDisk",
    L"TotalofDisk",
    L"MemoryOrCpu",
    L"UsedCpu",
    L"RegTrash",
    L"CountOfRegTrash",
    L"SysTrash",
    L"CountOfSysTrash",
    L"CountOfSysTrash1",
    L"AdviceClr",
    L"StartOptionOfSys",
    L"CountOfStartOption",
    L"IENote",
    L"CountOfIENote",
    L"NoteOfApp",
    L"CountOfNote",
};

// Keys whose texts are used as formats, with the conversions their callers pass, in order.
const std::map<std::wstring, std::vector<std::wstring>> kFormats = {
    {L"SurveyChk", {L"%d", L"%d", L"%d"}},
    {L"Checking", {L"%s"}},
    {L"MyChkOption%d", {L"%d"}},
    {L"EntVar", {L"%s"}},
    {L"SurveyPage", {L"%s", L"%I64d", L"%I64d"}},
    {L"SizeOfAutoPage", {L"%s"}},
    {L"CountOfHard", {L"%d"}},
    {L"CountOfAbnormality", {L"%d"}},
    {L"CountOfSoft", {L"%d"}},
    {L"CountOfNoInstall", {L"%d"}},
    {L"CountOfShareDir", {L"%d"}},
    {L"CountOfDistrustful", {L"%d"}},
    {L"CountOfMalice", {L"%d"}},
    {L"CountOfIEPlugin", {L"%d"}},
    {L"CountOfIeRepair", {L"%d"}},
    {L"CountOfAV", {L"%d"}},
    {L"CountOfRegTrash", {L"%d"}},
    {L"CountOfSysTrash1", {L"%d"}},
    {L"CountOfStartOption", {L"%d"}},
    {L"CountOfIENote", {L"%d"}},
    {L"CountOfNote", {L"%d"}},
    {L"CountOfTrojan", {L"%d", L"%d"}},
    {L"TotalofDisk", {L"%I64d", L"%I64d"}},
    {L"UsedCpu", {L"%d", L"%d"}},
    {L"CountOfSysTrash", {L"%d", L"%I64d"}},
};

// The printf conversions of a text ("%%" is none), each written without flags or width.
std::vector<std::wstring> Conversions(const std::wstring &text) {
    // Collects one entry per conversion in the order the conversions appear in the text. Flags and
    // width are dropped, so "%-5.2I64d" and "%I64d" compare equal.
    std::vector<std::wstring> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%') continue;
        size_t j = i + 1;
        // A doubled "%%" is a literal percent sign. Moving i past the second '%' stops it from
        // being read as the start of a new conversion.
        if (j < text.size() && text[j] == L'%') {
            i = j;
            continue;
        }
        while (j < text.size() && wcschr(L"-+ #0123456789.*", text[j])) ++j;
        // Stays empty when the text has no length modifier, for example "%d".
        std::wstring length;
        // The order matters. "ll" must be tried before "l", or "%lld" would record "%l" and then
        // take 'l' as the conversion letter. "I64" is tried first for the same reason.
        for (const wchar_t *l : {L"I64", L"ll", L"l", L"h"}) {
            // j can equal text.size() here. compare then works on an empty range and simply fails
            // to match, so it does not throw.
            if (text.compare(j, wcslen(l), l) == 0) {
                length = l;
                j += wcslen(l);
                break;
            }
        }
        // Worked example: for "%08I64d", j skips "08", then length becomes "I64", then 'd' is
        // appended, giving "%I64d". A lone '%' at the end of the text yields "%" plus any length
        // and no letter.
        out.push_back(L"%" + length + (j < text.size() ? std::wstring(1, text[j]) : L""));
        // The loop's ++i then steps past the conversion letter, so that letter is never scanned as
        // text.
        i = j;
    }
    return out;
}

// Reads one value from an INI file. The default is a sentinel that callers compare against to tell
// a missing key from a key whose value is empty. n excludes the terminator, so the string holds
// exactly the copied characters. A value longer than the 1024-character buffer comes back cut.
std::wstring Profile(const std::wstring &file, const wchar_t *section, const wchar_t *key) {
    wchar_t buffer[1024] = {};
    DWORD n = GetPrivateProfileStringW(section, key, L"\x01missing", buffer, 1024, file.c_str());
    return std::wstring(buffer, n);
}

// True as soon as any character lies above 0x7f. The catalogue test uses it to show that a name is
// not plain ASCII text.
bool HasNonAscii(const std::wstring &s) {
    for (wchar_t c : s)
        if (c > 0x7f) return true;
    return false;
}

}  // namespace

// Copies the built funs.xml into a temporary plug-in folder, so that LoadPluginCatalog reads the
// file the build produced.
TEST(ShippedCatalogue, HoldsEveryCheckWithItsModuleAndFunctions) {
    test::TempPluginFolder plugin;
    ASSERT_TRUE(plugin.CopyFromBuiltPlugin(L"common\\config\\funs.xml"));
    CatalogPtr catalog(LoadPluginCatalog());
    ASSERT_TRUE(catalog);

    // Maps a category id to the module its items must name. Categories 777, 888 and 999 have no
    // entry, and expectedIds lists no items for them.
    const std::map<std::wstring, std::wstring> moduleOf = {
        {L"001", L"modules\\SnvoGeneral.dll"},  {L"002", L"modules\\SnvoHardware.dll"},
        {L"003", L"modules\\SnvoSoftware.dll"}, {L"004", L"modules\\SnvoNetwork.dll"},
        {L"005", L"modules\\SnvoSecurity.dll"}, {L"006", L"modules\\SnvoPerformance.dll"},
    };
    // Only these items carry a fix DLL and entry point. For example, 005004 must name
    // "modules\Fix005004.dll" with "FixItemByName". Every other item must leave both fields empty.
    const std::set<std::wstring> repairable = {L"005004", L"005005", L"005006", L"005007", L"006003",
                                               L"006004", L"006005", L"006006", L"006007"};
    const std::vector<std::wstring> expectedIds = {
        L"001001", L"001002", L"001003", L"002001", L"002002", L"003001", L"004001", L"004002", L"005001",
        L"005002", L"005003", L"005004", L"005005", L"005006", L"005007", L"005008", L"005009", L"005010",
        L"006001", L"006002", L"006003", L"006004", L"006005", L"006006", L"006007",
    };

    std::vector<std::wstring> categories, ids;
    // Categories form a singly linked list through next. Each category starts its own item list at
    // firstItem.
    for (const CheckCategory *c = catalog.get(); c; c = c->next) {
        std::wstring cat = FieldText(c->id);
        SCOPED_TRACE(WideToUtf8(cat));
        categories.push_back(cat);
        EXPECT_TRUE(HasNonAscii(FieldText(c->name))) << "category names are Chinese";
        EXPECT_FALSE(FieldText(c->desc).empty());
        EXPECT_FALSE(FieldText(c->icon).empty());
        EXPECT_FALSE(FieldText(c->bigicon).empty());
        int count = 0;
        for (const CheckItem *i = c->firstItem; i; i = i->next, ++count) {
            std::wstring id = FieldText(i->id);
            SCOPED_TRACE(WideToUtf8(id));
            ids.push_back(id);
            // An item id begins with its category's id. For example, "006003" belongs under "006".
            EXPECT_EQ(id.substr(0, 3), cat);
            EXPECT_TRUE(HasNonAscii(FieldText(i->name)));
            EXPECT_FALSE(FieldText(i->desc).empty());
            // count is checked first because at() would throw for a category with no module. An
            // item there instead fails against the "?" placeholder.
            EXPECT_EQ(FieldText(i->dllname), moduleOf.count(cat) ? moduleOf.at(cat) : L"?");
            EXPECT_EQ(FieldText(i->funcname), L"Check" + id);
            EXPECT_EQ(FieldText(i->releasefunc), L"Release" + id);
            if (repairable.count(id)) {
                EXPECT_EQ(FieldText(i->resolutiondll), L"modules\\Fix" + id + L".dll");
                EXPECT_EQ(FieldText(i->resolutionfunc), L"FixItemByName");
            } else {
                EXPECT_EQ(FieldText(i->resolutiondll), L"");
                EXPECT_EQ(FieldText(i->resolutionfunc), L"");
            }
        }
        // The stored itemCount must equal the number of items actually linked.
        EXPECT_EQ(c->itemCount, count);
    }
    // The categories must appear in exactly this order, with the three numbered categories that
    // have no items at the end.
    EXPECT_EQ(categories,
              (std::vector<std::wstring>{L"001", L"002", L"003", L"004", L"005", L"006", L"777", L"888", L"999"}));
    EXPECT_EQ(ids, expectedIds);
    EXPECT_EQ(FieldText(catalog->name), L"基本信息");  // the code-page round trip keeps the text
}

TEST(ShippedCatalogue, DefaultSelectionIsAQuickCheck) {
    test::TempPluginFolder plugin;
    ASSERT_TRUE(plugin.CopyFromBuiltPlugin(L"common\\config\\funs.xml"));
    CatalogPtr catalog(LoadPluginCatalog());
    ASSERT_TRUE(catalog);
    std::map<std::wstring, int> isDefault;
    for (const CheckCategory *c = catalog.get(); c; c = c->next) {
        // Every category is selected by default, so selection is decided item by item.
        EXPECT_EQ(c->isDefault, 1) << WideToUtf8(FieldText(c->id));
        for (const CheckItem *i = c->firstItem; i; i = i->next) isDefault[FieldText(i->id)] = i->isDefault;
    }
    // The long scans stay out of the default run; the quick virus scan is in, and the trojan scan,
    // which the check tree never selects together with it, is out.
    EXPECT_EQ(isDefault[L"005009"], 1);
    // operator[] yields 0 for an id that never appeared. A missing item would therefore also
    // satisfy the checks that expect 0.
    EXPECT_EQ(isDefault[L"005010"], 0);
    EXPECT_EQ(isDefault[L"005008"], 0);
    EXPECT_EQ(isDefault[L"005001"], 1);
}

TEST(ShippedStringTable, EveryKeyInBothLanguagesWithItsPlaceholders) {
    // The Chinese and the English table are each checked against the same key list.
    for (const wchar_t *file : {L"common\\config\\Resource.ini", L"common\\config\\Resource.en.ini"}) {
        SCOPED_TRACE(WideToUtf8(file));
        std::wstring path = test::BuiltPluginFolder() + file;
        for (const wchar_t *key : kUiKeys) {
            SCOPED_TRACE(WideToUtf8(key));
            std::wstring text = Profile(path, L"SnvoMain", key);
            // ASSERT_NE returns from the whole test function, so the first missing key ends the
            // check of both files.
            ASSERT_NE(text, L"\x01missing");
            EXPECT_FALSE(text.empty());
            auto format = kFormats.find(key);
            // A key absent from kFormats must contain no conversions at all. A key present in it
            // must contain exactly the listed conversions, in that order.
            EXPECT_EQ(Conversions(text), format == kFormats.end() ? std::vector<std::wstring>{} : format->second)
                << WideToUtf8(text);
        }
    }
}

// The keys and texts of the table's section, read by the profile functions.
std::map<std::wstring, std::wstring> TableSection(const std::wstring &path) {
    // A buffer of 1 << 20 wide characters leaves room for the whole section.
    std::vector<wchar_t> buffer(1 << 20);
    // The section arrives as "key=value" strings, each ending in a null character, with an empty
    // string after the last one. n excludes that final terminator.
    DWORD n = GetPrivateProfileSectionW(L"SnvoMain", buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
    std::map<std::wstring, std::wstring> entries;
    // The loop stops at n or at the empty string, whichever comes first, and steps over each
    // string and its terminator.
    for (const wchar_t *p = buffer.data(); p < buffer.data() + n && *p; p += wcslen(p) + 1) {
        std::wstring line = p;
        size_t eq = line.find(L'=');
        // Lines without '=' are dropped. If a key repeats, the last line wins.
        if (eq != std::wstring::npos) entries[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return entries;
}

TEST(ShippedStringTable, BothLanguagesHoldTheSameKeysWithTheSamePlaceholders) {
    auto chinese = TableSection(test::BuiltPluginFolder() + L"common\\config\\Resource.ini");
    auto english = TableSection(test::BuiltPluginFolder() + L"common\\config\\Resource.en.ini");
    // The lower bound stops an empty or wrong file from passing the comparisons below trivially,
    // since an empty map has no keys to compare.
    ASSERT_GT(chinese.size(), 300u);
    for (const auto &[key, text] : chinese) {
        auto other = english.find(key);
        if (other == english.end()) {
            ADD_FAILURE() << "only in Chinese: " << WideToUtf8(key);
            continue;
        }
        // The conversions must match in order. "%d of %s" and "%s of %d" therefore differ.
        EXPECT_EQ(Conversions(text), Conversions(other->second)) << WideToUtf8(key);
    }
    for (const auto &entry : english)
        EXPECT_TRUE(chinese.count(entry.first)) << "only in English: " << WideToUtf8(entry.first);
}

// Every bare-name string literal in the arguments of a call that looks a text up by its key:
// key -> the first source file that names it.
std::map<std::string, std::string> KeysNamedInSources() {
    // Names of the calls whose argument lists are searched for key literals.
    static const std::set<std::string> kLookups = {"UiText", "UiTextA", "UiFormat", "UiCount",   "Ui",
                                                   "UiW",    "Count",   "CountOf",  "CountText", "Text",
                                                   "text",   "Box",     "Refuse",   "SetCaption"};
    // Identifier characters. The cast keeps a negative char away from isalnum.
    auto isName = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::map<std::string, std::string> keys;
    // Used as a stack, so subfolders are walked depth-first without recursion.
    std::vector<std::wstring> folders = {test::SourceFolder() + L"src", test::SourceFolder() + L"modules"};
    while (!folders.empty()) {
        std::wstring folder = folders.back();
        folders.pop_back();
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
        // A folder that cannot be listed is skipped rather than failing the scan.
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            std::wstring name = fd.cFileName, path = folder + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // "." and ".." are skipped; pushing them would walk the same folders again
                // forever.
                if (name != L"." && name != L"..") folders.push_back(path);
                continue;
            }
            // Only C++ sources and headers are read. The size check rules out a bare ".h" or
            // ".cpp" name.
            if (!(name.size() > 4 && (name.ends_with(L".cpp") || name.ends_with(L".h")))) continue;
            const std::string s = test::ReadTextFile(path);
            for (size_t i = 0; i < s.size(); ++i) {
                // Only a '(' directly after an identifier character counts as a call. "UiText ("
                // with a space is not matched.
                if (s[i] != '(' || i == 0 || !isName(s[i - 1])) continue;
                size_t b = i;
                while (b > 0 && isName(s[b - 1])) --b;
                if (!kLookups.count(s.substr(b, i - b))) continue;
                // The argument list up to its closing parenthesis, string literals skipped whole.
                int depth = 1;
                // Parentheses inside string literals never reach the depth count, because j jumps
                // to each literal's closing quote.
                for (size_t j = i + 1; j < s.size() && depth > 0; ++j) {
                    if (s[j] == '(') ++depth;
                    if (s[j] == ')') --depth;
                    if (s[j] != '"') continue;
                    size_t end = j + 1;
                    while (end < s.size() && s[end] != '"') end += s[end] == '\\' ? 2 : 1;
                    std::string literal = s.substr(j + 1, end - j - 1);
                    // Only literals that start with a letter and consist of identifier characters
                    // count as keys. "%d", "a b" and "" are ignored.
                    if (!literal.empty() && isalpha(static_cast<unsigned char>(literal[0])) &&
                        std::all_of(literal.begin(), literal.end(), isName))
                        keys.emplace(literal, WideToUtf8(path.substr(test::SourceFolder().size())));
                    // The loop's ++j then moves past the closing quote.
                    j = end;
                }
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    return keys;
}

TEST(ShippedStringTable, EveryKeyTheCodeNamesIsInBothTables) {
    auto keys = KeysNamedInSources();
    // The scan sees the lookups of every layer: a module, the report writers, a page.
    for (const char *known : {"NetDescConnected", "CountOfSysTrash", "StartChk", "ReportProblemsOf"})
        EXPECT_TRUE(keys.count(known)) << known;
    for (const wchar_t *file : {L"common\\config\\Resource.ini", L"common\\config\\Resource.en.ini"}) {
        auto table = TableSection(test::BuiltPluginFolder() + file);
        for (const auto &[key, source] : keys)
            EXPECT_TRUE(table.count(AnsiToWide(key))) << key << " (" << source << ") not in " << WideToUtf8(file);
    }
}

TEST(ShippedStringTable, ChineseTextsReachBothLookups) {
    // The narrow lookup converts through the ANSI code page, so the Chinese comparisons only hold
    // when that code page is 936.
    if (GetACP() != 936) GTEST_SKIP() << "the narrow lookup gives Chinese only in code page 936";
    test::TempPluginFolder plugin;
    ASSERT_TRUE(plugin.CopyFromBuiltPlugin(L"common\\config\\Resource.ini"));
    EXPECT_EQ(UiText(L"PluginName"), L"电脑体检");
    EXPECT_EQ(UiTextA("Security"), WideToAnsi(L"安全"));
    // A key missing from the table comes back as the key itself.
    EXPECT_EQ(UiText(L"NoSuchKey"), L"NoSuchKey");
}

TEST(ShippedSettings, EveryIniReadsThroughTheProfileFunctions) {
    struct Entry {
        const wchar_t *file;
        const wchar_t *section;
        const wchar_t *key;
    };
    // What the pages, the panel and the update read. Empty values (the archive password, the
    // bottom link text) are looked up for presence only.
    const Entry entries[] = {
        {L"common\\config\\options.ini", L"User", L"CheckOnStartup"},
        {L"common\\config\\options.ini", L"User", L"CheckOnDaysChecked"},
        {L"common\\config\\options.ini", L"User", L"CheckRateDays"},
        {L"common\\config\\options.ini", L"User", L"UpdateSolution"},
        {L"common\\config\\options.ini", L"User", L"UpdateRateDays"},
        {L"common\\config\\revezez.ini", L"_chk", L"name"},
        {L"common\\config\\check\\config.ini", L"CheckDlg", L"IsShowCmdBar"},
        {L"common\\config\\check\\config.ini", L"GradientFill", L"gdcolor1"},
        {L"common\\config\\check\\config.ini", L"GradientFill", L"gdcolor2"},
        {L"common\\config\\check\\config.ini", L"GradientFill", L"from"},
        {L"common\\config\\check\\config.ini", L"GradientFill", L"to"},
        {L"common\\config\\check\\config.ini", L"GradientFill", L"rect"},
        {L"common\\config\\check\\config.ini", L"Update", L"checkurl"},
        {L"common\\config\\check\\config.ini", L"Update", L"downloadserver"},
        {L"common\\config\\check\\config.ini", L"Update", L"UnrarPwd"},
        {L"common\\config\\check\\config.ini", L"Urls", L"home"},
        {L"common\\config\\check\\config.ini", L"Urls", L"email"},
        {L"common\\config\\check\\config.ini", L"Urls", L"feedback"},
        {L"common\\config\\check\\config.ini", L"Urls", L"forum"},
        {L"common\\config\\check\\config.ini", L"Urls", L"support"},
        {L"common\\config\\check\\config.ini", L"SupportView", L"Desc1"},
        {L"common\\config\\check\\config.ini", L"SupportView", L"ShowUpdate"},
        {L"common\\config\\check\\config.ini", L"SupportView", L"ShowSupport"},
        {L"common\\config\\check\\MainInterface.ini", L"Table", L"Count"},
        {L"common\\config\\check\\MainInterface.ini", L"Table", L"Button_Selected"},
        {L"common\\config\\check\\MainInterface.ini", L"Main", L"Help_Text"},
        {L"common\\config\\check\\MainInterface.ini", L"Main", L"Assist_Text"},
        {L"common\\config\\check\\MainInterface.ini", L"Main", L"Main_Link_Text"},
    };
    for (const Entry &e : entries) {
        SCOPED_TRACE(WideToUtf8(std::wstring(e.file) + L" [" + e.section + L"] " + e.key));
        // Comparing against the sentinel lets an empty value pass, while an absent key fails.
        EXPECT_NE(Profile(test::BuiltPluginFolder() + e.file, e.section, e.key), L"\x01missing");
    }
    std::wstring layout = test::BuiltPluginFolder() + L"common\\config\\check\\MainInterface.ini";
    EXPECT_EQ(Profile(layout, L"Main", L"Help_Text"), L"帮助");
    // One tab section per counted tab, each opening its own page.
    UINT count = GetPrivateProfileIntW(L"Table", L"Count", 0, layout.c_str());
    std::set<UINT> pages;
    for (UINT i = 0; i < count; ++i)
        pages.insert(GetPrivateProfileIntW(FormatW(L"Table%02d", i).c_str(), L"CmdId", 24, layout.c_str()));
    // Duplicates collapse in a set. The check shows that these four pages are opened and no
    // others, not that each page has exactly one tab.
    EXPECT_EQ(pages, (std::set<UINT>{0, 1, 2, 3}));
    std::wstring options = test::BuiltPluginFolder() + L"common\\config\\options.ini";
    // The default of -1 becomes a large unsigned value, so an absent key cannot pass as 3.
    EXPECT_EQ(GetPrivateProfileIntW(L"User", L"UpdateRateDays", -1, options.c_str()), 3u);
}
