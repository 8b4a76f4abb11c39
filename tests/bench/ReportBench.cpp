// The report's two heavy paths: a junk-file report of 100,000 files, and a long report history.
#include "Bench.h"
#include "SnvoCheckModule.h"
#include "TestSupport.h"
#include "platform/Encoding.h"
#include "platform/Files.h"
#include "report/ReportHelper.h"
#include "report/ReportIndex.h"
#include "report/Writers.h"

#include <cstdio>
#include <memory>
#include <vector>

using namespace snvo;
using namespace snvo::bench;

namespace {

void WriteBytesBuffered(const std::wstring &path, const std::string &bytes) {
    FILE *f = _wfopen(path.c_str(), L"wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

}  // namespace

// 100,000 junk files written into their report and saved, against writing the saved bytes at once.
SNVO_BENCH(JunkFileReport) {
    test::TempPluginFolder folder;
    test::WriteUtf16File(folder.Path() + L"common\\config\\Resource.ini",
                         L"[SnvoMain]\r\nCapabilityChk=性能检查\r\nSysTrash=系统垃圾\r\nCountOfSysTrash1=共%d个垃圾文件\r\n");
    const int kFiles = 100000;
    std::vector<SNVO_JUNKFILE_RECORD> records(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        SNVO_JUNKFILE_RECORD &r = records[i];
        CopyField(r.type, i % 3 ? L"临时文件" : L"Internet 临时文件");
        CopyField(r.data, FormatW(L"C:\\Documents and Settings\\user\\Local Settings\\Temp\\~DF%05d.tmp", i));
        r.sizeBytes = 4096 + i;
        r.innertype = i % 5;
        r.next = i + 1 < kFiles ? &records[i + 1] : nullptr;
    }
    std::wstring path = folder.Path() + L"junk.xml";
    SYSTEMTIME t;
    GetLocalTime(&t);
    auto ours = [&] {
        CReportHelper report(path.c_str());
        report.SetCheckTime(t);
        report.CreateRoot();
        WriteJunkFileItems(report, records.data(), kFiles, true);
        report.WriteSummary(nullptr, 0, nullptr, 0, 0);
    };
    ours();
    std::string bytes;
    ReadWholeFile(path, bytes);
    std::wstring copy = folder.Path() + L"copy.xml";
    Pair p = Compare(9, [] {}, ours, [&] { WriteBytesBuffered(copy, bytes); });
    std::printf("  (%d files, %.1f MB of XML)\n", kFiles, bytes.size() / 1048576.0);
    ReportRatio("junk-file report, 100,000 items, saved", p.ours, p.baseline, 3.0);
}

// A history of 10,000 runs read, sorted and grouped, against reading the index file raw. The index
// is rewritten before every run, as after a new run.
SNVO_BENCH(ReportHistory) {
    test::TempPluginFolder folder;
    const int kEntries = 10000;
    std::wstring text = L"[Reports]\r\n";
    for (int n = 0; n < kEntries; ++n) {
        // A few runs a day over the years, not in index order.
        int day = (n * 7919) % 3650;
        std::wstring num = std::to_wstring(n);
        text += L"file" + num + L"=" + FormatW(L"C:\\Program Files\\Zel\\SnvoMain\\common\\Reports\\r%05d.xml", n) + L"\r\n";
        text += L"date" + num + L"=" + FormatW(L"%d-%02d-%02d", 2010 + day / 365, 1 + (day % 365) / 31, 1 + day % 28) + L"\r\n";
        text += L"time" + num + L"=" + FormatW(L"%02d:%02d:%02d", n % 24, n % 60, (n * 7) % 60) + L"\r\n";
        text += L"flag" + num + L"=0\r\n";
        text += L"desc" + num + L"=" + FormatW(L"共检查6类%d项，发现%d个问题", 100 + n % 50, n % 9) + L"\r\n";
    }
    text += L"count=" + std::to_wstring(kEntries) + L"\r\n";
    std::string bytes = WideToAnsi(text);
    std::wstring ini = ReportIndexPath();
    EnsureDirectory(FolderOf(ini));
    auto rewrite = [&] {
        WriteBytesBuffered(ini, bytes);
        Sleep(20);  // a new modification time
    };

    size_t groups = 0;
    std::string raw;
    Pair p = Compare(9, rewrite, [&] { groups = GroupHistory(ReadHistory()).size(); }, [&] { ReadWholeFile(ini, raw); });
    std::printf("  (%d entries in %zu dates, %.1f MB index)\n", kEntries, groups, bytes.size() / 1048576.0);
    ReportRatio("history of 10,000 runs read, sorted, grouped", p.ours, p.baseline, 5.0);
}
