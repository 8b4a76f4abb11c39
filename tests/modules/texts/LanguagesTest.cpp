// Every check of the shipped catalogue, run by its real module on a small prepared machine and
// written into a report by the report writers, once with the Chinese and once with the English
// string table: what a user reads (the report's texts and the progress lines) must be in the
// table's language.
#include "../ModuleHarness.h"

#include "base/Encoding.h"
#include "engine/Catalog.h"
#include "report/ReportHelper.h"
#include "report/Writers.h"

#include <tinyxml.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace snvo;
using namespace snvo::test;

namespace {

struct CatalogItem {
    std::wstring id, dll, check, release;
};

// The checks of the shipped catalogue, grouped by their module in catalogue order.
std::map<std::wstring, std::vector<CatalogItem>> CatalogByModule() {
    TempPluginFolder plugin;
    EXPECT_TRUE(plugin.CopyFromBuiltPlugin(L"common\\config\\funs.xml"));
    std::map<std::wstring, std::vector<CatalogItem>> modules;
    UniqueCatalog catalog(LoadPluginCatalog());
    for (const CheckCategory *c = catalog.get(); c; c = c->next)
        for (const CheckItem *i = c->firstItem; i; i = i->next) {
            std::wstring id = FieldText(i->id), dll = FieldText(i->dllname);
            if (!IsKnownCheckId(id) || dll.rfind(L"modules\\", 0) != 0) continue;
            dll = dll.substr(8);
            modules[dll].push_back({id, dll, FieldText(i->funcname), FieldText(i->releasefunc)});
        }
    return modules;
}

bool HasCjk(const std::wstring &text) {
    for (wchar_t c : text)
        if ((c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF)) return true;
    return false;
}

std::vector<std::wstring> gProgress;
int __cdecl RecordProgress(uintptr_t v1, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, const wchar_t *,
                           unsigned, int *) {
    if (v1) gProgress.push_back(reinterpret_cast<const wchar_t *>(v1));
    return 0;
}

// What a user of one run reads: every attribute value of the report and the progress lines, each
// with where it came from ("005007 Item status").
struct Seen {
    std::vector<std::pair<std::string, std::wstring>> texts;
    std::set<std::wstring> values;

    void Add(const std::string &where, const std::wstring &text) {
        if (text.empty()) return;
        texts.emplace_back(where, text);
        values.insert(text);
    }
    void AddElement(const std::string &check, const TiXmlElement *e) {
        for (const TiXmlAttribute *a = e->FirstAttribute(); a; a = a->Next())
            Add(check + " " + e->Value() + " " + a->Name(), AnsiToWide(a->Value()));
        for (const TiXmlElement *c = e->FirstChildElement(); c; c = c->NextSiblingElement()) AddElement(check, c);
    }
};

// The prepared machine: a few findings for the checks that report only what they find, all of
// them with Latin names so that any Chinese in the English run comes from the modules.
void Prepare(ModuleFixture &m) {
    const TestRegistryRoot &reg = m.Registry();
    const std::wstring gone = m.Files(L"Programs\\Gone");
    reg.SetString(L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\GoneApp", L"InstallLocation", gone);
    reg.SetString(L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\gone.exe", nullptr,
                  gone + L"\\gone.exe");
    reg.SetString(L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Missing", gone + L"\\tool.exe");
    reg.SetString(L"HKCU\\Software\\Microsoft\\Internet Explorer\\TypedURLs", L"url1", L"http://a.example/");
    reg.SetString(L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU", L"a", L"notepad\\1");
    reg.SetString(L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU", L"MRUList", L"a");
    reg.SetDword(L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", L"ProxyEnable", 0);
    reg.SetString(
        L"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\"
        L"{11111111-2222-3333-4444-555555555555}",
        nullptr, L"Helper");
    WriteFileOfSize(m.Files(L"Temp\\a.txt"), 100);
    WriteFileOfSize(m.Files(L"Windows\\old.tmp"), 10);
    const std::wstring patches = m.Files(L"patches.txt");
    WriteTextFile(patches, "KB100|Security Update A|Critical|1024|2024-01-02\r\nKB200|Update B||2048|2024-02-03\r\n");
    const std::wstring files = m.Files();
    WriteUtf16File(m.Plugin() / L"common\\config\\check\\config.ini",
                   L"[Scan]\r\nRegistryRoot=" + reg.Path() + L"\r\nFileRoot=" + files.substr(0, files.size() - 1) +
                       L"\r\nPatchList=" + patches + L"\r\n");
}

// Runs every catalogued check with the string table given (the shipped Resource.ini or
// Resource.en.ini) and writes each into one report, as the engine does.
Seen RunAll(const wchar_t *table) {
    Seen seen;
    CReportHelper report(L"C:\\r\\report.xml");
    EXPECT_TRUE(report.CreateRoot());
    for (const auto &[dll, items] : CatalogByModule()) {
        ModuleFixture m(dll.c_str());
        EXPECT_TRUE(m.Loaded()) << WideToUtf8(dll);
        if (!m.Loaded()) continue;
        const std::wstring config = m.Plugin() / L"common\\config\\";
        if (std::wstring(table) != L"Resource.ini") {
            EXPECT_TRUE(m.Plugin().CopyFromBuiltPlugin(std::wstring(L"common\\config\\") + table));
            EXPECT_TRUE(CopyFileW((config + table).c_str(), (config + L"Resource.ini").c_str(), FALSE));
        }
        Prepare(m);
        for (const CatalogItem &item : items) {
            const std::string id = WideToUtf8(item.id);
            auto check = m.Proc<SnvoCheckFn>(WideToUtf8(item.check).c_str());
            auto release = m.Proc<SnvoReleaseFn>(WideToUtf8(item.release).c_str());
            EXPECT_TRUE(check && release) << id;
            if (!check || !release) continue;
            gProgress.clear();
            void *records = nullptr;
            int count = 0;
            int rc = check(&records, RecordProgress, &count, item.id == L"006005" ? SNVO_STARTUP_CHECK_PARAM : 0);
            for (const auto &line : gProgress) seen.Add(id + " progress", line);
            if (item.id == L"006004")
                WriteJunkFileItems(report, records, count, rc == 0);
            else
                WriteCheck(report, item.id, records, count, rc == 0);
            release(records);
        }
    }
    for (const TiXmlElement *cat = report.Document().FirstChildElement("Report")->FirstChildElement(); cat;
         cat = cat->NextSiblingElement())
        for (const TiXmlElement *check = cat->FirstChildElement(); check; check = check->NextSiblingElement()) {
            const char *id = check->Attribute("id");
            seen.AddElement(id ? id : cat->Value(), check);
        }
    return seen;
}

TEST(ModuleTexts, EnglishTableLeavesNoChineseInTheReportOrTheProgress) {
    Seen seen = RunAll(L"Resource.en.ini");
    if (getenv("DUMP"))
        for (const auto &[where, text] : seen.texts) printf("%s: %s\n", where.c_str(), WideToUtf8(text).c_str());
    std::set<std::string> checks;
    for (const auto &[where, text] : seen.texts) {
        checks.insert(where.substr(0, 6));
        EXPECT_FALSE(HasCjk(text)) << where << ": " << WideToUtf8(text);
    }
    // Every module reported something, so none was skipped unseen.
    for (const char *id : {"001001", "002001", "004001", "005007", "006004", "006006"})
        EXPECT_TRUE(checks.count(id)) << id;
}

TEST(ModuleTexts, ChineseTableKeepsTheModulesTexts) {
    Seen seen = RunAll(L"Resource.ini");
    // A few texts of each module as a user of the Chinese table reads them.
    const wchar_t *const expected[] = {
        L"未知处理器",               // 001001: no processor in the prepared registry
        L"未安装",                   // 001002: no browser version
        L"未设置",                   // 001003: no computer description
        L"浏览器首页",               // 005007: a setting's name
        L"严重",                     // 005002: a critical patch
        L"未分级",                   // 005002: a patch without severity
        L"浏览器辅助对象",           // 005006: a helper object
        L"未注册程序文件",           // 005006: ... without a registered file
        L"无效的软件卸载信息",       // 006003
        L"无效的应用程序路径",       // 006003
        L"用户临时文件",             // 006004: a junk folder's name
        L"临时文件",                 // 006004
        L"地址栏输入的网址",         // 006006
        L"运行对话框记录",           // 006007
        L"文件不存在",               // 006005: a start-up entry whose program is gone
        L"未使用代理服务器",         // 004002
        L"正在检查浏览器设置...",    // progress of 005007
        L"正在扫描系统垃圾文件...",  // progress of 006004
    };
    for (const wchar_t *text : expected) EXPECT_TRUE(seen.values.count(text)) << WideToUtf8(text);
}

}  // namespace
