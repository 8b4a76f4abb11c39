/*
 * Tests the comparison of two check reports. Each case in the first test builds an old and a new
 * report from the small XML helpers below, parses both, compares them, and checks a plain-text
 * rendering of the result. Records are paired by what identifies them, such as name with command
 * line or a path, and not by their running id, so reordering alone is no change. The second test
 * puts damaged or missing files on either side and expects a failure with a message and no partial
 * result. The third checks that the text and JSON outputs carry the same facts.
 */
#include "ReportTestUtil.h"
#include "report/ReportCompare.h"
#include "xml/XmlFile.h"

#include <gtest/gtest.h>

using namespace snvo;
using namespace snvo::test;

namespace {

// Reports are written here in UTF-8 and stored, as the writers store them, in the ANSI code page.
std::string Report(const std::string &body) {
    // Wraps a body in the frame a saved report has: the declaration, the Report root, and trailing
    // ReportInfo and Result elements. The literals are UTF-8 source text, converted through wide
    // text into the ANSI code page bytes the parser is given.
    std::string utf8 = "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\r\n<Report version=\"1.1\">" +
                       body + "<ReportInfo id=\"000\"/><Result id=\"99999\"/></Report>";
    return WideToAnsi(Utf8ToWide(utf8));
}

// Category wrappers. The name attribute becomes the bracketed heading of the text output, as
// "[性能检查]" shows in the last test.
std::string Perf(const std::string &checks) {
    return "<Performance name=\"性能检查\" id=\"006\">" + checks + "</Performance>";
}
std::string Sec(const std::string &checks) {
    return "<Security name=\"安全检查\" id=\"005\">" + checks + "</Security>";
}
std::string Soft(const std::string &checks) {
    return "<Software name=\"软件检查\" id=\"003\">" + checks + "</Software>";
}

// The start-up check, 006005. Its records are Entry items and are told apart by name plus command
// line.
std::string Startup(const std::string &items) {
    return "<StartUp name=\"启动项\" id=\"006005\" totalchecked=\"9\" result=\"0\"><summary value=\"1\"/>" + items +
           "</StartUp>";
}
// `extra` inserts further attributes, such as kept="1", before fixed. The folder comment in
// PairsOfReports gives 安全 as the level that is no problem, so 危险 records count as problems.
std::string Entry(int id, const char *name, const char *cmd, const char *level, const char *extra = "") {
    return "<Item id=\"" + std::to_string(id) + "\" name=\"" + name + "\" level=\"" + level +
           "\" desc=\"\" cmdline=\"" + cmd + "\" company=\"\" innertype=\"1\" " + extra + " fixed=\"0\" />";
}
// The suspicious-process check, 005004. The "process gone" case shows its records pairing by path
// without regard to case: C:\y.exe matches C:\Y.EXE.
std::string Processes(const std::string &items) {
    return "<Process name=\"可疑进程\" id=\"005004\" totalchecked=\"30\" result=\"0\"><summary/>" + items +
           "</Process>";
}
std::string Proc(int id, const char *name, const char *path, const char *status) {
    return "<Item id=\"" + std::to_string(id) + "\" name=\"" + name + "\" path=\"" + path + "\" status=\"" + status +
           "\" innerid=\"1\" fixed=\"0\" />";
}
std::string Installed(const std::string &items) {
    return "<Install name=\"已装软件\" id=\"003001\" totalchecked=\"3\" result=\"0\"><summary/>" + items + "</Install>";
}
// Installed programs. The upgrade case relies on "Viewer 1.0" and "Viewer 2.1.3 (x64)" pairing as
// one record whose name changed.
std::string Program(int id, const char *name, const char *company) {
    return "<Item id=\"" + std::to_string(id) + "\" name=\"" + name + "\" company=\"" + company + "\" />";
}
// The junk check carries only totals in its summary: a file count and a size in KB. The comparison
// reports these as figures, not as records.
std::string Junk(int files, int kb) {
    return "<Refuse name=\"系统垃圾\" id=\"006004\" xml=\"x-systrash.xml\" totalchecked=\"1\" result=\"0\"><summary "
           "files=\"" +
           std::to_string(files) + "\" space=\"" + std::to_string(kb) + "\" per=\"KB\"/></Refuse>";
}
// A usage record whose cpu figure differs between otherwise identical reports, which must not
// count as a change.
std::string Usage(const char *cpu) {
    return "<RAMCPU name=\"内存\" id=\"006002\" totalchecked=\"2\" result=\"0\"><summary/><Item id=\"0\" "
           "name=\"a.exe\" user=\"u\" cpu=\"" +
           std::string(cpu) + "\" ram=\"10 K\" /></RAMCPU>";
}

// The comparison as lines a reader can check by eye.
std::string Describe(const ReportComparison &c) {
    std::string s;
    // Turns wide strings into UTF-8 so the expected texts can be written as UTF-8 literals.
    auto u = [](const std::wstring &w) { return WideToUtf8(w); };
    for (const CheckDiff &d : c.checks) {
        for (const RecordDiff &r : d.added) s += u(d.checkId) + " + " + u(r.label) + "\n";
        for (const RecordDiff &r : d.removed) s += u(d.checkId) + " - " + u(r.label) + "\n";
        for (const RecordDiff &r : d.changed) {
            s += u(d.checkId) + " ~ " + u(r.label);
            for (const FieldChange &f : r.fields) s += " " + f.attribute + ":" + u(f.before) + "->" + u(f.after);
            s += "\n";
        }
    }
    for (const ProblemDiff &p : c.newProblems) s += "new problem " + u(p.checkId) + " " + u(p.label) + "\n";
    for (const ProblemDiff &p : c.fixedProblems) s += "fixed problem " + u(p.checkId) + " " + u(p.label) + "\n";
    // Set when both reports carry the junk check. The identical-reports case shows that the line
    // appears even with equal figures, and that equal figures still give "no change".
    if (c.junk.compared)
        s += "junk " + std::to_string(c.junk.filesBefore) + "->" + std::to_string(c.junk.filesAfter) + " files " +
             std::to_string(c.junk.kbBefore) + "->" + std::to_string(c.junk.kbAfter) + " KB\n";
    for (const std::wstring &id : c.onlyInOld) s += "only old " + u(id) + "\n";
    for (const std::wstring &id : c.onlyInNew) s += "only new " + u(id) + "\n";
    // The last case shows that checks present in only one report are listed but do not make
    // HasChanges true.
    s += c.HasChanges() ? "changed" : "no change";
    return s;
}

// One old/new pair of report bodies and the Describe text expected for it. The label names the
// case in failure messages.
struct PairCase {
    const char *label;
    std::string oldBody, newBody;
    std::string expected;
};

TEST(ReportCompare, PairsOfReports) {
    ReportPluginFolder folder;  // "Security" reads 安全: a record at that level is no problem
    // A changed command line gives a removal plus an addition, not a change. A second identical
    // entry counts as one more added record and one more problem. kept="1" turns a problem record
    // into a fixed problem without any change of level.
    const PairCase cases[] = {
        {"start-up entry added", Perf(Startup(Entry(0, "Agent", "C:\\a.exe", "安全"))),
         Perf(Startup(Entry(0, "Agent", "C:\\a.exe", "安全") + Entry(1, "Popup", "C:\\p.exe /silent", "危险"))),
         "006005 + Popup | C:\\p.exe /silent\nnew problem 006005 Popup | C:\\p.exe /silent\nchanged"},
        {"the same name with another command line is another entry",
         Perf(Startup(Entry(0, "Agent", "C:\\a.exe", "安全"))),
         Perf(Startup(Entry(0, "Agent", "C:\\evil.exe", "安全"))),
         "006005 + Agent | C:\\evil.exe\n006005 - Agent | C:\\a.exe\nchanged"},
        {"process gone, matched by path whatever its running number",
         Sec(Processes(Proc(0, "x.exe", "C:\\x.exe", "可疑") + Proc(1, "y.exe", "C:\\y.exe", "安全"))),
         Sec(Processes(Proc(0, "y.exe", "C:\\Y.EXE", "安全"))),
         "005004 - C:\\x.exe\nfixed problem 005004 C:\\x.exe\nchanged"},
        {"program upgraded", Soft(Installed(Program(0, "Viewer 1.0", "Acme") + Program(1, "Tool", "Acme"))),
         Soft(Installed(Program(0, "Tool", "Acme") + Program(1, "Viewer 2.1.3 (x64)", "Acme"))),
         "003001 ~ Viewer 2.1.3 (x64) name:Viewer 1.0->Viewer 2.1.3 (x64)\nchanged"},
        {"junk grown", Perf(Junk(10, 100)), Perf(Junk(25, 400)), "junk 10->25 files 100->400 KB\nchanged"},
        {"problem fixed in place", Perf(Startup(Entry(0, "Agent", "C:\\a.exe", "危险"))),
         Perf(Startup(Entry(0, "Agent", "C:\\a.exe", "安全"))),
         "006005 ~ Agent | C:\\a.exe level:危险->安全\nfixed problem 006005 Agent | C:\\a.exe\nchanged"},
        {"a record marked kept stops being a problem", Perf(Startup(Entry(0, "Agent", "C:\\a.exe", "危险"))),
         Perf(Startup(Entry(0, "Agent", "C:\\a.exe", "危险", "kept=\"1\""))),
         "006005 ~ Agent | C:\\a.exe kept:->1\nfixed problem 006005 Agent | C:\\a.exe\nchanged"},
        {"identical reports; running numbers and usage figures are no change",
         Perf(Startup(Entry(0, "A", "a", "安全") + Entry(1, "B", "b", "危险")) + Junk(3, 9) + Usage("5")),
         Perf(Startup(Entry(0, "B", "b", "危险") + Entry(1, "A", "a", "安全")) + Junk(3, 9) + Usage("70")),
         "junk 3->3 files 9->9 KB\nno change"},
        {"a duplicate entry appears once more", Perf(Startup(Entry(0, "A", "a", "危险"))),
         Perf(Startup(Entry(0, "A", "a", "危险") + Entry(1, "A", "a", "危险"))),
         "006005 + A | a\nnew problem 006005 A | a\nchanged"},
        {"different check sets: only the shared checks are compared",
         Perf(Startup(Entry(0, "A", "a", "安全"))) + Sec(Processes(Proc(0, "x.exe", "C:\\x.exe", "可疑"))),
         Perf(Startup(Entry(0, "A", "a", "安全")) + Junk(1, 1)), "only old 005004\nonly new 006004\nno change"},
    };
    for (const PairCase &c : cases) {
        TiXmlDocument a, b;
        ASSERT_TRUE(ParseXml(a, Report(c.oldBody), L"old")) << c.label;
        ASSERT_TRUE(ParseXml(b, Report(c.newBody), L"new")) << c.label;
        ReportComparison result;
        std::wstring error;
        // Returns false and fills `error` only on failure, so every well-formed pair must compare.
        ASSERT_TRUE(CompareReportDocuments(a, b, result, error)) << c.label;
        EXPECT_EQ(Describe(result), c.expected) << c.label;
    }
}

// Each broken input must make the comparison fail with a message and leave no checks in the
// result.
TEST(ReportCompare, DamagedOrMissingReportIsACleanError) {
    ReportPluginFolder folder;
    std::wstring good = folder.Path() + L"good.xml";
    WriteTextFile(good, Report(Perf(Startup(Entry(0, "A", "a", "安全")))));
    std::string whole = Report(Perf(Startup(Entry(0, "A", "a", "安全"))));
    const struct {
        const char *label;
        // An empty `bytes` value means the file is not written at all.
        std::string bytes;  // empty: no file at all
    } cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"not a check report", "<?xml version=\"1.0\"?><RepairReport version=\"1.1\"/>"},
        {"binary noise", std::string("\xff\xfe\x00\x01<<\x80", 7)},
        {"missing", ""},
    };
    for (const auto &c : cases) {
        std::wstring bad = folder.Path() + L"bad.xml";
        // Deleting bad.xml first keeps the previous case's file from turning "missing" into a
        // readable file.
        DeleteFileW(bad.c_str());
        if (!c.bytes.empty()) WriteTextFile(bad, c.bytes);
        // Each broken file is tried as the old report and as the new one, so the reading of both
        // sides is checked.
        for (bool badFirst : {true, false}) {
            ReportComparison result;
            std::wstring error;
            EXPECT_FALSE(CompareReportFiles(badFirst ? bad : good, badFirst ? good : bad, result, error)) << c.label;
            EXPECT_FALSE(error.empty()) << c.label;
            EXPECT_TRUE(result.checks.empty()) << c.label;
        }
    }
}

TEST(ReportCompare, TextTableAndJsonCarryTheSameFacts) {
    ReportPluginFolder folder;
    TiXmlDocument a, b;
    // The new record's name holds &quot; entities, which the parser turns into quote marks. The
    // text output must show them plainly, and the JSON output must escape them as \" and the
    // backslash of b\c as \\.
    ASSERT_TRUE(ParseXml(a, Report(Perf(Startup(Entry(0, "A", "a", "安全")) + Junk(1, 10))), L"old"));
    ASSERT_TRUE(ParseXml(
        b,
        Report(
            Perf(Startup(Entry(0, "A", "a", "安全") + Entry(1, "Say &quot;hi&quot;", "b\\c", "危险")) + Junk(4, 30))),
        L"new"));
    ReportComparison c;
    std::wstring error;
    ASSERT_TRUE(CompareReportDocuments(a, b, c, error));
    // The junk line gives each difference as well: 1 -> 4 files is +3, and 10 KB -> 30 KB is +20
    // KB.
    EXPECT_EQ(WideToUtf8(FormatComparisonText(c)),
              "[性能检查]\n"
              "  006005 启动项: 1 new, 0 gone, 0 changed\n"
              "    + Say \"hi\" | b\\c\n"
              "junk files: 1 -> 4 (+3), 10 KB -> 30 KB (+20 KB)\n"
              "new problems: 1\n"
              "  006005 Say \"hi\" | b\\c\n");
    // The documents were compared without file paths, and the "old" and "new" fields come out
    // empty.
    EXPECT_EQ(FormatComparisonJson(c),
              "{\"old\":\"\",\"new\":\"\",\"changed\":true,\"checks\":[{\"id\":\"006005\",\"category\":\"性能检查\","
              "\"name\":\"启动项\",\"new\":[\"Say \\\"hi\\\" | b\\\\c\"],\"gone\":[],\"changed\":[]}],"
              "\"newProblems\":[{\"id\":\"006005\",\"record\":\"Say \\\"hi\\\" | b\\\\c\"}],\"fixedProblems\":[],"
              "\"junk\":{\"filesBefore\":1,\"filesAfter\":4,\"kbBefore\":10,\"kbAfter\":30},\"onlyInOld\":[],"
              "\"onlyInNew\":[]}");
}

}  // namespace
