#include "base/Win.h"
#include "ReportTestUtil.h"
#include "base/Log.h"
#include "base/Files.h"
#include "report/KeepList.h"
#include "report/RepairReport.h"
#include "report/ReportText.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

using namespace snvo;
using namespace snvo::test;

namespace {

// The repair report as Describe shows it, the varying DateTime checked and left out.
std::string DescribeSaved(const std::wstring &path) {
    TiXmlDocument doc;
    // Returns a marker string instead of failing, so the EXPECT_EQ message shows what went wrong.
    if (!LoadXml(doc, path)) return "(unreadable)";
    TiXmlElement *root = doc.FirstChildElement("RepairReport");
    if (!root) return "(no root)";
    if (TiXmlElement *result = root->FirstChildElement("Result")) {
        const char *when = result->Attribute("DateTime");
        // The timestamp must look like "YYYY-MM-DD hh:mm:ss"; it is then removed so the expected
        // text can be fixed.
        if (!when || !std::regex_match(when, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) return "(bad time)";
        result->RemoveAttribute("DateTime");
    }
    return Describe(root);
}

// Fills a name and result per record and links each record to the next; returning the vector moves
// its buffer, so the links stay valid, but a copy would still point into the original.
std::vector<SNVO_REPAIR_RECORD> Records(std::initializer_list<std::pair<const wchar_t *, int>> items) {
    std::vector<SNVO_REPAIR_RECORD> v(items.size());
    size_t i = 0;
    for (const auto &it : items) {
        CopyField(v[i].name, it.first);
        v[i].result = it.second;
        ++i;
    }
    for (i = 0; i + 1 < v.size(); ++i) v[i].next = &v[i + 1];
    return v;
}

// A catalogue of one category and the given items, built by hand.
struct Catalog {
    CheckCategory category = {};
    std::vector<CheckItem> items;
    // Links the items in list order; an empty list leaves firstItem null.
    Catalog(std::initializer_list<CheckItem> list) : items(list) {
        for (size_t i = 0; i + 1 < items.size(); ++i) items[i].next = &items[i + 1];
        category.firstItem = items.empty() ? nullptr : items.data();
    }
};

// Sets the item's ID, its repair DLL path relative to the plug-in folder and an optional check
// DLL; the check entry point names are used only where a check DLL is given, as in the junk-file
// test.
CheckItem Item(const wchar_t *id, const wchar_t *repairDll, const wchar_t *checkDll = L"") {
    CheckItem item = {};
    CopyField(item.id, id);
    CopyField(item.resolutiondll, repairDll);
    CopyField(item.dllname, checkDll);
    CopyField(item.funcname, L"CheckJunk");
    CopyField(item.releasefunc, L"ReleaseJunk");
    return item;
}

// A repair command's PID with its CIDs.
struct Pid {
    PidEntry pid = {};
    std::vector<CidEntry> cids;
    // Links the CIDs in given order; no names leaves firstCid null, which the empty-PID case
    // relies on.
    Pid(const wchar_t *id, std::initializer_list<const wchar_t *> names) : cids(names.size()) {
        CopyField(pid.id, id);
        size_t i = 0;
        for (const wchar_t *n : names) CopyField(cids[i++].text, n);
        for (i = 0; i + 1 < cids.size(); ++i) cids[i].next = &cids[i + 1];
        pid.firstCid = cids.empty() ? nullptr : cids.data();
    }
};

// The log is read as ANSI and widened for substring searches.
std::wstring ReadLog() { return AnsiToWide(ReadTextFile(LogFilePath())); }

// The copy results are not checked here; tests that need a module fail later if it is missing.
class RepairFolder : public ReportPluginFolder {
public:
    RepairFolder() {
        CopyTestBinary(L"fake_repair_module.dll", L"modules\\fake_repair_module.dll");
        CopyTestBinary(L"fake_report_junk.dll", L"modules\\fake_report_junk.dll");
    }
    std::wstring ReportPath() const { return Path() + L"repair.xml"; }
};

}  // namespace

TEST(RepairReport, PathAndRootRules) {
    ReportPluginFolder folder;
    CReportHelperEx report;
    // With no path set, SetPath(nullptr) returns 0 and CreateRoot, AddCheck and WriteResult all
    // fail; a real path returns 1.
    EXPECT_EQ(report.SetPath(nullptr), 0);
    EXPECT_FALSE(report.CreateRoot());
    EXPECT_FALSE(report.AddCheck(L"005004", nullptr));
    EXPECT_FALSE(report.WriteResult());
    EXPECT_EQ(report.SetPath((folder.Path() + L"r.xml").c_str()), 1);
    EXPECT_TRUE(report.CreateRoot());
    EXPECT_TRUE(report.WriteResult());
    // A root with no checks still gets a Result element reporting success.
    EXPECT_EQ(DescribeSaved(folder.Path() + L"r.xml"),
              "RepairReport version=1.1\n"
              "  Result id=99999 cmdName=SanovoRepair nResult=0 ErrMsg=修复成功 status=0\n");
}

TEST(RepairReport, TheLastRecordDecidesTheStatus) {
    ReportPluginFolder folder;
    struct Case {
        const char *label;
        std::vector<int> results;
        std::string status;
    } cases[] = {
        {"0, 2, 1 ends in nothing to do", {0, 2, 1}, "nResult=3 ErrMsg=无需处理"},
        {"1, 0 ends repaired", {1, 0}, "nResult=0 ErrMsg=修复成功"},
        {"a failure code", {0, 2}, "nResult=1 ErrMsg=修复失败"},
        {"any other code fails", {7}, "nResult=1 ErrMsg=修复失败"},
        {"no record keeps success", {}, "nResult=0 ErrMsg=修复成功"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::wstring path = folder.Path() + L"r.xml";
        CReportHelperEx report(path.c_str());
        ASSERT_TRUE(report.CreateRoot());
        // Records are linked by hand here, with the last next set to null.
        std::vector<SNVO_REPAIR_RECORD> records(c.results.size());
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].result = c.results[i];
            records[i].next = i + 1 < records.size() ? &records[i + 1] : nullptr;
        }
        ASSERT_TRUE(report.AddCheck(L"005004", records.empty() ? nullptr : records.data()));
        ASSERT_TRUE(report.WriteResult());
        std::string saved = DescribeSaved(path);
        EXPECT_NE(saved.find("Result id=99999 cmdName=SanovoRepair " + c.status + " status=0"), std::string::npos)
            << saved;
    }
}

TEST(RepairReport, ChecksAppearInRepairOrderWithTheirItems) {
    ReportPluginFolder folder;
    std::wstring path = folder.Path() + L"r.xml";
    CReportHelperEx report(path.c_str());
    ASSERT_TRUE(report.CreateRoot());
    auto first = Records({{L"启动项", 0}, {L"b", 2}, {L"c", 1}});
    ASSERT_TRUE(report.AddCheck(L"005004", first.data()));
    // A check with no records adds an empty PID element and leaves the status set by "c", the last
    // record of the previous check.
    ASSERT_TRUE(report.AddCheck(L"006003", nullptr));
    EXPECT_EQ(report.Status(), 3);
    ASSERT_TRUE(report.WriteResult());
    EXPECT_EQ(DescribeSaved(path),
              "RepairReport version=1.1\n"
              "  PID id=005004\n"
              "    Item name=启动项 result=0\n"
              "    Item name=b result=2\n"
              "    Item name=c result=1\n"
              "  PID id=006003\n"
              "  Result id=99999 cmdName=SanovoRepair nResult=3 ErrMsg=无需处理 status=0\n");
}

TEST(RepairOneCheck, RepairsThroughTheModuleAndRecordsCommandOrder) {
    RepairFolder folder;
    Catalog catalog{Item(L"005003", L"modules\\missing.dll"), Item(L"005004", L"modules\\fake_repair_module.dll")};
    CReportHelperEx report(folder.ReportPath().c_str());
    ASSERT_TRUE(report.CreateRoot());

    Pid repaired(L"005004", {L"ok-1", L"broken", L"none-2"});
    Pid empty(L"005004", {});
    Pid unknown(L"009009", {L"ok"});
    Pid noModule(L"005003", {L"ok"});
    // A null category or null PID returns -1; an unknown ID, a missing module and an empty CID
    // list all return 0.
    EXPECT_EQ(RepairOneCheck(nullptr, &repaired.pid, report), -1);
    EXPECT_EQ(RepairOneCheck(&catalog.category, nullptr, report), -1);
    EXPECT_EQ(RepairOneCheck(&catalog.category, &repaired.pid, report), 0);
    EXPECT_EQ(RepairOneCheck(&catalog.category, &unknown.pid, report), 0);
    EXPECT_EQ(RepairOneCheck(&catalog.category, &noModule.pid, report), 0);
    EXPECT_EQ(RepairOneCheck(&catalog.category, &empty.pid, report), 0);
    ASSERT_TRUE(report.WriteResult());

    // The module reverses the list it is handed; the report keeps the command's order.
    EXPECT_EQ(DescribeSaved(folder.ReportPath()),
              "RepairReport version=1.1\n"
              "  PID id=005004\n"
              "    Item name=ok-1 result=0\n"
              "    Item name=broken result=2\n"
              "    Item name=none-2 result=1\n"
              "  PID id=005004\n"
              "  Result id=99999 cmdName=SanovoRepair nResult=3 ErrMsg=无需处理 status=0\n");
}

// The repair module is handed only what the keep list leaves; the report names the kept records
// without letting them decide the outcome.
TEST(RepairOneCheck, KeptRecordsNeverReachTheModule) {
    RepairFolder folder;
    KeepList keep;
    // Stored in upper case; it must still keep "ok-kept" and "Ok-Kept" below.
    ASSERT_TRUE(keep.Add(L"005004", L"OK-KEPT"));
    ASSERT_TRUE(keep.Save(folder.Path() + L"common\\config\\keep.ini"));
    // Held loaded here so the module's counters survive its unloading by the repair.
    HMODULE module = LoadLibraryW((folder.Path() + L"modules\\fake_repair_module.dll").c_str());
    ASSERT_NE(module, nullptr);
    // Exported counters of the test module: how often its repair was called and how many records
    // it last received; casting through void* turns the FARPROC into a typed function pointer.
    auto calls =
        reinterpret_cast<int(__cdecl *)()>(reinterpret_cast<void *>(GetProcAddress(module, "FakeRepairCalls")));
    auto lastCount =
        reinterpret_cast<int(__cdecl *)()>(reinterpret_cast<void *>(GetProcAddress(module, "FakeRepairLastCount")));

    Catalog catalog{Item(L"005004", L"modules\\fake_repair_module.dll")};
    CReportHelperEx report(folder.ReportPath().c_str());
    ASSERT_TRUE(report.CreateRoot());
    Pid mixed(L"005004", {L"ok-kept", L"ok-1"});
    Pid allKept(L"005004", {L"Ok-Kept"});
    Pid keptByCaller(L"005004", {L"ok-2"});
    // Calls are counted from this starting value, not from zero.
    int before = calls();
    ASSERT_EQ(RepairOneCheck(&catalog.category, &mixed.pid, report), 0);
    EXPECT_EQ(calls(), before + 1);
    // Only "ok-1" reached the module; "ok-kept" was removed first.
    EXPECT_EQ(lastCount(), 1);
    ASSERT_EQ(RepairOneCheck(&catalog.category, &allKept.pid, report), 0);
    EXPECT_EQ(calls(), before + 1);  // nothing left to repair: the module is not called at all
    // The extra argument names a text kept by the caller; it is reported as a kept item even
    // though the command does not hold it, and the module receives only "ok-2".
    ASSERT_EQ(RepairOneCheck(&catalog.category, &keptByCaller.pid, report, {L"C:\\spy.exe"}), 0);
    EXPECT_EQ(lastCount(), 1);
    ASSERT_TRUE(report.WriteResult());
    FreeLibrary(module);

    // Kept items follow the repaired ones with result=1 and kept=1; nResult stays 0 because kept
    // records do not count, so "ok-2" with result 0 is the last that does.
    EXPECT_EQ(DescribeSaved(folder.ReportPath()),
              "RepairReport version=1.1\n"
              "  PID id=005004\n"
              "    Item name=ok-1 result=0\n"
              "    Item name=ok-kept result=1 kept=1\n"
              "  PID id=005004\n"
              "    Item name=Ok-Kept result=1 kept=1\n"
              "  PID id=005004\n"
              "    Item name=ok-2 result=0\n"
              "    Item name=C:\\spy.exe result=1 kept=1\n"
              "  Result id=99999 cmdName=SanovoRepair nResult=0 ErrMsg=修复成功 status=0\n");
    EXPECT_NE(ReadLog().find(L"ok-kept of check 005004 is on the keep list"), std::wstring::npos);
}

TEST(RepairOneCheck, JunkFilesAreCountedBeforeTheRepair) {
    RepairFolder folder;
    // Held loaded here so the counters of the module survive its unloading by the repair.
    HMODULE junk = LoadLibraryW((folder.Path() + L"modules\\fake_report_junk.dll").c_str());
    ASSERT_NE(junk, nullptr);
    auto releases = snvo::GetProc<int(__cdecl *)()>(junk, "FakeJunkReleases");

    // Both items use the same repair module; the second names a check DLL that does not exist.
    Catalog catalog{Item(L"006004", L"modules\\fake_repair_module.dll", L"modules\\fake_report_junk.dll")};
    Catalog noCheckModule{Item(L"006004", L"modules\\fake_repair_module.dll", L"modules\\missing.dll")};
    CReportHelperEx report(folder.ReportPath().c_str());
    ASSERT_TRUE(report.CreateRoot());
    Pid pid(L"006004", {L"C:\\a.tmp", L"C:\\b.tmp"});
    int before = releases();
    ASSERT_EQ(RepairOneCheck(&catalog.category, &pid.pid, report), 0);
    // The check module's release function ran exactly once, after the files were counted.
    EXPECT_EQ(releases(), before + 1);
    ASSERT_EQ(RepairOneCheck(&noCheckModule.category, &pid.pid, report), 0);
    ASSERT_TRUE(report.WriteResult());
    FreeLibrary(junk);

    // With the check module the single item's name is the sentence built from the counted files
    // and space; without it the item's name is empty, still with result 0.
    const std::string sentence = "共清理 3 个系统垃圾文件，共释放 4 M 磁盘空间。";
    EXPECT_EQ(DescribeSaved(folder.ReportPath()),
              "RepairReport version=1.1\n"
              "  PID id=006004\n"
              "    Item name=" +
                  sentence +
                  " result=0\n"
                  "  PID id=006004\n"
                  "    Item name= result=0\n"
                  "  Result id=99999 cmdName=SanovoRepair nResult=0 ErrMsg=修复成功 status=0\n");

    std::wstring log = ReadLog();
    // Each expected message ends in its own "\n" followed by the log's "\r\n".
    EXPECT_NE(log.find(L"] Orv 系统垃圾清理 LoadLibrary Success.\n\r\n"), std::wstring::npos);
    EXPECT_NE(log.find(L"] Orv 系统垃圾清理 GetProcAddress Success.\n\r\n"), std::wstring::npos);
    std::wstring wideSentence = Utf8ToWide(sentence);
    // The sentence is logged once when counted and once more as the item's name, so a second
    // search past the first hit must also succeed.
    size_t first = log.find(wideSentence);
    ASSERT_NE(first, std::wstring::npos);
    EXPECT_NE(log.find(wideSentence, first + 1), std::wstring::npos);  // logged again as the item's name
}
