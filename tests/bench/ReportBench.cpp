// The report's two heavy paths, each against the plainest program that does the same work: a
// junk-file report of 100,000 files, and a long report history.
#include "Bench.h"
#include "SnvoCheckModule.h"
#include "TestSupport.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "report/ReportHelper.h"
#include "report/ReportIndex.h"
#include "report/Writers.h"

#include <charconv>
#include <cstdio>
#include <cwchar>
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

void AppendAnsi(std::string &out, const wchar_t *field, size_t width) {
    char converted[4096];
    int n = WideCharToMultiByte(CP_ACP, 0, field, static_cast<int>(wcsnlen(field, width)), converted, sizeof(converted),
                                nullptr, nullptr);
    out.append(converted, n > 0 ? static_cast<size_t>(n) : 0);
}

void AppendNumber(std::string &out, long long v) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof(digits), v).ptr);
}

// The floor of the junk-file report: the same Item lines from the same records, fields converted
// one call each, between the head and the tail the report has anyway, written with one fwrite.
// It knows its data holds no markup character, so it escapes nothing.
void WriteJunkLinesByHand(const std::wstring &path, const std::vector<SNVO_JUNKFILE_RECORD> &records,
                          const std::string &head, const std::string &tail) {
    std::string out = head;
    int id = 0;
    for (const SNVO_JUNKFILE_RECORD *r = records.data(); r; r = r->next) {
        out += "\r\n            <Item id=\"";
        AppendNumber(out, id++);
        out += "\" type=\"";
        AppendAnsi(out, r->type, std::size(r->type));
        out += "\" data=\"";
        AppendAnsi(out, r->data, std::size(r->data));
        out += "\" size=\"";
        AppendNumber(out, r->sizeBytes);
        out += "\" innertype=\"";
        AppendNumber(out, r->innertype);
        out += "\" fixed=\"0\" />";
    }
    out += tail;
    WriteBytesBuffered(path, out);
}

}  // namespace

// 100,000 junk files written into their report and saved, against writing the same lines by hand.
SNVO_BENCH(JunkFileReport) {
    test::TempPluginFolder folder;
    test::WriteUtf16File(
        folder.Path() + L"common\\config\\Resource.ini",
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
    size_t first = bytes.find("\r\n            <Item ");
    size_t last = bytes.find("\r\n        </Refuse>");
    if (first == std::string::npos || last == std::string::npos) {
        std::printf("  the junk-file report has no Item lines where expected\n");
        return;
    }
    std::string head = bytes.substr(0, first), tail = bytes.substr(last);
    std::wstring copy = folder.Path() + L"copy.xml";
    auto byHand = [&] { WriteJunkLinesByHand(copy, records, head, tail); };
    byHand();
    std::string copied;
    ReadWholeFile(copy, copied);
    if (copied != bytes) {
        std::printf("  the hand-written lines differ from the report; no figure\n");
        return;
    }
    Pair p = Compare(
        9, [] {}, ours, byHand);
    std::printf("  (%d files, %.1f MB of XML)\n", kFiles, bytes.size() / 1048576.0);
    ReportRatio("junk-file report, 100,000 items, saved", p.ours, p.baseline, 2.0);
}

// A history of 10,000 runs read, sorted and grouped, against reading the index file and turning
// it into UTF-16 in one call. The index is rewritten before every run, as after a new run.
SNVO_BENCH(ReportHistory) {
    test::TempPluginFolder folder;
    const int kEntries = 10000;
    std::wstring text = L"[Reports]\r\n";
    for (int n = 0; n < kEntries; ++n) {
        // A few runs a day over the years, not in index order.
        int day = (n * 7919) % 3650;
        std::wstring num = std::to_wstring(n);
        text += L"file" + num + L"=" + FormatW(L"C:\\Program Files\\Zel\\SnvoMain\\common\\Reports\\r%05d.xml", n) +
                L"\r\n";
        text += L"date" + num + L"=" + FormatW(L"%d-%02d-%02d", 2010 + day / 365, 1 + (day % 365) / 31, 1 + day % 28) +
                L"\r\n";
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
    std::wstring wide;
    auto readAndConvert = [&] {
        ReadWholeFile(ini, raw);
        wide.resize(raw.size());
        int n = MultiByteToWideChar(CP_ACP, 0, raw.data(), static_cast<int>(raw.size()), wide.data(),
                                    static_cast<int>(wide.size()));
        wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    };
    Pair p = Compare(
        9, rewrite, [&] { groups = GroupHistory(ReadHistory()).size(); }, readAndConvert);
    std::printf("  (%d entries in %zu dates, %.1f MB index)\n", kEntries, groups, bytes.size() / 1048576.0);
    ReportRatio("history of 10,000 runs read, sorted, grouped", p.ours, p.baseline, 3.0);
}
