/*
 * Tests checks 006006 and 006007, which list browser and application usage traces, and their
 * repair libraries. TraceSandbox seeds typed URLs, cookie and history files, recent-document
 * values with their order list, a run-dialog list, an open/save list and files in Recent. Scan
 * runs one check and keys its records by the name repair takes. The repair test sends a mix of
 * traces and non-traces to Fix006007.dll and checks that the order lists are rewritten to match.
 * It then confirms that browser traces are left for Fix006006.dll.
 */
#include "../ModuleHarness.h"

#include <map>

using namespace snvo;
using namespace snvo::test;

namespace {

const std::wstring kTyped = L"HKCU\\Software\\Microsoft\\Internet Explorer\\TypedURLs";
const std::wstring kRecentDocs = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs";
const std::wstring kRunMru = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU";
const std::wstring kOpenSave =
    L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSavePidlMRU\\txt";

// Shapes a value like a recent-documents entry: the name as UTF-16 with its terminating zero, then
// bytes of a shell item id. The check is expected to read the name up to that zero.
std::vector<BYTE> NamedBlob(const std::wstring &name) {
    std::vector<BYTE> b(reinterpret_cast<const BYTE *>(name.c_str()),
                        reinterpret_cast<const BYTE *>(name.c_str() + name.size() + 1));
    for (BYTE x : {0x14, 0x00, 0x1F, 0x50}) b.push_back(x);  // what follows the name: a shell item id
    return b;
}

struct TraceSandbox {
    ModuleFixture m{L"SnvoPerformance.dll"};
    TraceSandbox() {
        const auto &reg = m.Registry();
        reg.SetString(kTyped, L"url1", L"http://a.example/");
        // The second URL holds non-ASCII characters, which the expected data keeps unchanged.
        reg.SetString(kTyped, L"url2", L"http://b.example/页面");
        WriteFileOfSize(m.Files(L"Cookies\\user@a.example.txt"), 5);
        WriteFileOfSize(m.Files(L"History\\History.IE5\\MSHist01\\entry.dat"), 5);
        // desktop.ini under History is not among the expected browser traces, so the scan must
        // pass over it.
        WriteFileOfSize(m.Files(L"History\\desktop.ini"), 5);

        auto doc0 = NamedBlob(L"报告.doc"), doc1 = NamedBlob(L"清单.xls");
        reg.Set(kRecentDocs, L"0", REG_BINARY, doc0.data(), static_cast<DWORD>(doc0.size()));
        reg.Set(kRecentDocs, L"1", REG_BINARY, doc1.data(), static_cast<DWORD>(doc1.size()));
        // MRUListEx lists value numbers most recent first and ends with 0xFFFFFFFF; here value 1
        // comes before value 0.
        DWORD order[] = {1, 0, 0xFFFFFFFF};
        reg.Set(kRecentDocs, L"MRUListEx", REG_BINARY, order, sizeof(order));
        // RunMRU data ends in \1, which the reported data drops, and MRUList is a string of value
        // letters, most recent first.
        reg.SetString(kRunMru, L"a", L"notepad\\1");
        reg.SetString(kRunMru, L"b", L"cmd\\1");
        reg.SetString(kRunMru, L"MRUList", L"ba");
        // This value holds only an item id with no readable name, so its data is reported from the
        // extension subkey and the item number.
        BYTE pidl[] = {0x14, 0x00, 0x1F, 0x50, 0xE0, 0x4F};
        reg.Set(kOpenSave, L"0", REG_BINARY, pidl, sizeof(pidl));
        WriteFileOfSize(m.Files(L"Recent\\报告.doc.lnk"), 5);
        WriteFileOfSize(m.Files(L"Recent\\AutomaticDestinations\\abc.automaticDestinations-ms"), 5);
    }

    std::map<std::wstring, std::pair<int, std::wstring>> Scan(const char *id) {
        auto r = m.Check<SNVO_TRACE_RECORD>(id);
        EXPECT_EQ(0, r.Rc());
        std::map<std::wstring, std::pair<int, std::wstring>> found;
        for (auto *t : r.Records()) {
            EXPECT_FALSE(Text(t->type).empty());
            // innerhide is the name repair takes: the key path and value name joined by | for
            // registry traces, or the full path for files.
            found[Text(t->innerhide)] = {t->innertype, Text(t->data)};
        }
        EXPECT_EQ(static_cast<int>(found.size()), r.Count());
        return found;
    }
};

TEST(Traces, BrowserAndApplicationTracesCarryTheirRepairKeys) {
    TraceSandbox s;
    ASSERT_TRUE(s.m.Loaded());
    // Browser innertypes: 1 typed URL, 2 cookie, 3 history file. File traces report only the file
    // name as data.
    std::map<std::wstring, std::pair<int, std::wstring>> browser = {
        {kTyped + L"|url1", {1, L"http://a.example/"}},
        {kTyped + L"|url2", {1, L"http://b.example/页面"}},
        {s.m.Files(L"Cookies\\user@a.example.txt"), {2, L"user@a.example.txt"}},
        {s.m.Files(L"History\\History.IE5\\MSHist01\\entry.dat"), {3, L"entry.dat"}},
    };
    EXPECT_EQ(browser, s.Scan("006006"));
    // Application innertypes: 1 recent document, 2 run command, 3 open/save entry, 5 a file under
    // Recent; nothing here uses 4.
    std::map<std::wstring, std::pair<int, std::wstring>> apps = {
        {kRecentDocs + L"|0", {1, L"报告.doc"}},
        {kRecentDocs + L"|1", {1, L"清单.xls"}},
        {kRunMru + L"|a", {2, L"notepad"}},
        {kRunMru + L"|b", {2, L"cmd"}},
        {kOpenSave + L"|0", {3, L"txt 第 0 项"}},
        {s.m.Files(L"Recent\\报告.doc.lnk"), {5, L"报告.doc.lnk"}},
        {s.m.Files(L"Recent\\AutomaticDestinations\\abc.automaticDestinations-ms"),
         {5, L"abc.automaticDestinations-ms"}},
    };
    EXPECT_EQ(apps, s.Scan("006007"));
}

TEST(Traces, RepairRemovesNamedTracesAndKeepsOrderListsConsistent) {
    TraceSandbox s;
    ASSERT_TRUE(s.m.Loaded());
    const auto &reg = s.m.Registry();
    reg.SetString(L"HKCU\\Software\\Other", L"keep", L"x");
    WriteFileOfSize(s.m.Files(L"Documents\\keep.doc"), 1);
    std::vector<int> results =
        s.m.Fix(L"Fix006007.dll", {
                                      kRunMru + L"|a", kRecentDocs + L"|1", s.m.Files(L"Recent\\报告.doc.lnk"),
                                      kRunMru + L"|MRUList",              // the order list itself
                                      L"HKCU\\Software\\Other|keep",      // not a trace key
                                      s.m.Files(L"Documents\\keep.doc"),  // not in Recent
                                      s.m.Files(L"Recent\\..\\Documents\\keep.doc"),
                                      kTyped + L"|url1",  // a browser trace
                                      kRunMru + L"|a",    // already gone
                                  });
    // 0 means removed. 2 means refused as a name this library does not handle: the order list
    // itself, an unrelated key, a path outside Recent, one that reaches Documents through .., and
    // a browser trace. The repeated RunMRU name gets 1 because nothing is left.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 2, 2, 2, 2, 2, 1}), results);

    EXPECT_FALSE(reg.ValueExists(kRunMru, L"a"));
    std::wstring order;
    ASSERT_TRUE(reg.GetString(kRunMru, L"MRUList", &order));
    // Removing value a also drops its letter from MRUList, so ba becomes b.
    EXPECT_EQ(L"b", order);
    EXPECT_FALSE(reg.ValueExists(kRecentDocs, L"1"));
    HKEY k = nullptr;
    // The binary MRUListEx is read directly from the mirror key, which Mirror maps to a path under
    // HKEY_CURRENT_USER.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, reg.Mirror(kRecentDocs).c_str(), 0, KEY_READ, &k));
    DWORD listEx[8] = {}, size = sizeof(listEx);
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExW(k, L"MRUListEx", nullptr, nullptr, reinterpret_cast<BYTE *>(listEx), &size));
    RegCloseKey(k);
    // Removing value 1 from {1, 0, end} leaves {0, end}, two DWORDs, so the list shrinks instead
    // of keeping a hole.
    EXPECT_EQ(2 * sizeof(DWORD), size);
    EXPECT_EQ(0u, listEx[0]);
    EXPECT_EQ(0xFFFFFFFFu, listEx[1]);
    EXPECT_FALSE(FileExists(s.m.Files(L"Recent\\报告.doc.lnk")));

    EXPECT_TRUE(reg.ValueExists(L"HKCU\\Software\\Other", L"keep"));
    EXPECT_TRUE(FileExists(s.m.Files(L"Documents\\keep.doc")));
    EXPECT_TRUE(reg.ValueExists(kTyped, L"url1"));

    // The browser library then removes url1 and the cookie file, leaving url2 in place.
    EXPECT_EQ((std::vector<int>{0, 0}),
              s.m.Fix(L"Fix006006.dll", {kTyped + L"|url1", s.m.Files(L"Cookies\\user@a.example.txt")}));
    EXPECT_FALSE(reg.ValueExists(kTyped, L"url1"));
    EXPECT_TRUE(reg.ValueExists(kTyped, L"url2"));
    EXPECT_FALSE(FileExists(s.m.Files(L"Cookies\\user@a.example.txt")));
}

}  // namespace
