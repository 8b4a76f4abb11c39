/*
 * Table-driven tests of the report writers. Each case builds linked records in an Arena, runs
 * WriteCheck or one of the two junk-file writers against a CReportHelper with a fresh Report root,
 * and then compares two things with the case: the category element as Describe renders it, and the
 * single statistics row. Later tests check that categories are shared across checks, that writers
 * refuse to run without a root or with an unknown id, that a looping list stops, and that a format
 * string that does not fit its arguments is copied as it stands. The last tests check that saved
 * files read back the same as the document in memory. Element names and summary texts come from
 * the plug-in folder's string table, so the folder must exist before any writer runs.
 */
#include "ReportTestUtil.h"
#include "SnvoCheckModule.h"
#include "report/ReportHelper.h"
#include "base/Files.h"
#include "report/Writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

using namespace snvo;
using namespace snvo::test;

namespace {

// Chooses the entry point RunWriter calls. 006004 needs the two junk writers because WriteCheck
// returns -1 for it, as UnknownIdentifiersHaveNoWriter shows.
enum class Writer { ByCheckId, JunkItems, JunkSummary };

// One row of the table. itemsChecked is passed as the count and must reappear as totalchecked and
// in the statistics row. success false shows up as result=1 and true as result=0. problems is the
// count the statistics row must hold.
struct WriterCase {
    const char *label;
    Writer writer;
    const wchar_t *checkId;
    std::function<void *(Arena &)> build;  // null: no record at all
    int itemsChecked;
    bool success;
    std::string expected;  // the category element as Describe shows it
    int problems;
};

// Builds expected text for fields filled to their width without a terminator; Repeat("A", 3) gives
// "AAA".
std::string Repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A security-configuration record. In the expectations, type 1 reads as 防火墙, 0 as 杀毒软件, 2 as 工具,
// and an unlisted type such as 7 as 其他. state 3 reads as installed and on, 1 as installed and off,
// and 0 as not installed.
SNVO_SECCONFIG_RECORD *Sec(Arena &a, const wchar_t *name, const wchar_t *status, const wchar_t *proposal, int type,
                           int state) {
    auto *r = a.New<SNVO_SECCONFIG_RECORD>();
    Set(r->name, name), Set(r->status, status), Set(r->proposal, proposal);
    r->type = type, r->state = state;
    return r;
}

// A hardware record. A nonzero flag marks the abnormal devices that 002002 writes and counts.
SNVO_HARDWARE_RECORD *Hw(Arena &a, const wchar_t *name, const wchar_t *value, const wchar_t *innerid, int flag) {
    auto *r = a.New<SNVO_HARDWARE_RECORD>();
    Set(r->name, name), Set(r->value, value), Set(r->innerid, innerid);
    r->flag = flag;
    return r;
}

// Four devices, two of them flagged (b with 1, d with 2). Two 002002 cases share them: with 4
// checked there are 2 problems, and with 0 checked the same two Items are still written, but value
// and problems drop to 0.
void *FourHardware(Arena &a) {
    return a.Link(
        {Hw(a, L"a", L"", L"", 0), Hw(a, L"b", L"", L"", 1), Hw(a, L"c", L"", L"", 0), Hw(a, L"d", L"", L"", 2)});
}

// A disk record with its status fixed to "ok" and its sizes in bytes, which the writer turns into
// whole GiB.
SNVO_DISK_RECORD *Disk(Arena &a, const wchar_t *name, const wchar_t *vol, long long total, long long free) {
    auto *r = a.New<SNVO_DISK_RECORD>();
    Set(r->name, name), Set(r->vol, vol), Set(r->status, L"ok");
    r->totalBytes = total, r->freeBytes = free;
    return r;
}

// A process record. cpu is a whole percentage and ram is text copied as given.
SNVO_PROCUSAGE_RECORD *Proc(Arena &a, const wchar_t *name, const wchar_t *user, int cpu, const wchar_t *ram) {
    auto *r = a.New<SNVO_PROCUSAGE_RECORD>();
    Set(r->name, name), Set(r->user, user), Set(r->ram, ram);
    r->cpu = cpu;
    return r;
}

// A junk-file record whose type and innertype are fixed, so records differ only in path and size.
SNVO_JUNKFILE_RECORD *Junk(Arena &a, const wchar_t *data, long long size) {
    auto *r = a.New<SNVO_JUNKFILE_RECORD>();
    Set(r->type, L"临时"), Set(r->data, data);
    r->sizeBytes = size, r->innertype = 1;
    return r;
}

// A trace record for 006006 and 006007. Those two cases pass the same values and differ only in
// where innertype and innerhide fall in the Item.
SNVO_TRACE_RECORD *Trace(Arena &a, const wchar_t *type, const wchar_t *data, const wchar_t *hide, int innertype) {
    auto *r = a.New<SNVO_TRACE_RECORD>();
    Set(r->type, type), Set(r->data, data), Set(r->innerhide, hide);
    r->innertype = innertype;
    return r;
}

// Each expected string begins with the category element (name and three-digit id), then the check
// element and its children, indented two spaces per level.
std::vector<WriterCase> Cases() {
    return {
        {"005001 description, flags and problems by type", Writer::ByCheckId, L"005001",
         [](Arena &a) -> void * {
             // Only the firewall and antivirus records feed desc. The firewall has state 3, giving
             // 已装防火墙;防火墙已开;. The antivirus has state 1, giving 已装杀毒;杀毒已关;. The final semicolon is
             // then dropped, so desc ends with 杀毒已关.
             return a.Link({Sec(a, L"天网", L"运行", L"无", 1, 3), Sec(a, L"杀毒A", L"停止", L"开启", 0, 1),
                            Sec(a, L"工具X", L"", L"", 2, 0), Sec(a, L"别的", L"", L"", 7, 0),
                            Sec(a, L"ToolOK", L"", L"", 2, 1)});
         },
         5, true,
         "Security name=安全检查 id=005\n"
         "  Config name=安全配置 id=005001 totalchecked=5 result=0\n"
         "    summary desc=已装防火墙;防火墙已开;已装杀毒;杀毒已关 antivirus=true antivirusrun=false firewall=true "
         "firewallrun=true\n"
         "    Item id=0 name=天网 status=运行 proposal=无 type=防火墙 innertype=1 innerstatus=3 fixed=0\n"
         "    Item id=1 name=杀毒A status=停止 proposal=开启 type=杀毒软件 innertype=0 innerstatus=1 fixed=0\n"
         "    Item id=2 name=工具X status= proposal= type=工具 innertype=2 innerstatus=0 fixed=0\n"
         "    Item id=3 name=别的 status= proposal= type=其他 innertype=7 innerstatus=0 fixed=0\n"
         "    Item id=4 name=ToolOK status= proposal= type=工具 innertype=2 innerstatus=1 fixed=0\n",
         2},
        {"005001 a description ending in two semicolons loses one", Writer::ByCheckId, L"005001",
         [](Arena &a) -> void * { return Sec(a, L"无", L"", L"", 0, 0); }, 1, false,
         "Security name=安全检查 id=005\n"
         "  Config name=安全配置 id=005001 totalchecked=1 result=1\n"
         "    summary desc=未装杀毒; antivirus=false antivirusrun=false firewall=false firewallrun=false\n"
         "    Item id=0 name=无 status= proposal= type=杀毒软件 innertype=0 innerstatus=0 fixed=0\n",
         1},
        {"002001 writes every record, counts the flagged ones", Writer::ByCheckId, L"002001",
         [](Arena &a) -> void * {
             // Both records are written and summary value is the record count, 2. Only the flagged
             // 声卡 counts as a problem.
             return a.Link({Hw(a, L"CPU", L"Intel", L"a", 0), Hw(a, L"声卡", L"坏", L"b", 1)});
         },
         2, true,
         "Hardware name=硬件检查 id=002\n"
         "  HardwareDriver name=硬件驱动 id=002001 totalchecked=2 result=0\n"
         "    summary desc=2个硬件 value=2\n"
         "    Item id=0 name=CPU value=Intel flag=0 innerid=a fixed=0\n"
         "    Item id=1 name=声卡 value=坏 flag=1 innerid=b fixed=0\n",
         1},
        {"002002 writes and numbers only flagged records", Writer::ByCheckId, L"002002", FourHardware, 4, true,
         "Hardware name=硬件检查 id=002\n"
         "  HardwareDriverError name=异常设备 id=002002 totalchecked=4 result=0\n"
         "    summary desc=2个异常 value=2\n"
         "    Item id=0 name=b value= flag=1 innerid= fixed=0\n"
         "    Item id=1 name=d value= flag=2 innerid= fixed=0\n",
         2},
        {"002002 counts nothing when nothing was checked", Writer::ByCheckId, L"002002", FourHardware, 0, true,
         "Hardware name=硬件检查 id=002\n"
         "  HardwareDriverError name=异常设备 id=002002 totalchecked=0 result=0\n"
         "    summary desc=0个异常 value=0\n"
         "    Item id=0 name=b value= flag=1 innerid= fixed=0\n"
         "    Item id=1 name=d value= flag=2 innerid= fixed=0\n",
         0},
        {"002002 with only unflagged records has no Item", Writer::ByCheckId, L"002002",
         [](Arena &a) -> void * {
             // With no flagged record, the check element holds only its summary, with 0 in both
             // desc and value.
             return a.Link({Hw(a, L"a", L"", L"", 0), Hw(a, L"b", L"", L"", 0)});
         },
         2, true,
         "Hardware name=硬件检查 id=002\n"
         "  HardwareDriverError name=异常设备 id=002002 totalchecked=2 result=0\n"
         "    summary desc=0个异常 value=0\n",
         0},
        {"003001 has no fixed and no problems", Writer::ByCheckId, L"003001",
         [](Arena &a) -> void * {
             // Software Items carry no fixed attribute, and the check reports no problems for any
             // record.
             auto *x = a.New<SNVO_SOFTWARE_RECORD>(), *y = a.New<SNVO_SOFTWARE_RECORD>();
             Set(x->name, L"Office"), Set(x->company, L"MS"), Set(y->name, L"QQ"), Set(y->company, L"腾讯");
             return a.Link({x, y});
         },
         2, true,
         "Software name=软件检查 id=003\n"
         "  Install name=已装软件 id=003001 totalchecked=2 result=0\n"
         "    summary desc=2个软件 value=2\n"
         "    Item id=0 name=Office company=MS\n"
         "    Item id=1 name=QQ company=腾讯\n",
         0},
        {"004002 has no summary; a missing key shows the key", Writer::ByCheckId, L"004002",
         [](Arena &a) -> void * {
             // NetCfg is absent from the string table, so the key itself becomes the name. This
             // check writes no summary element.
             auto *r = a.New<SNVO_NETCONFIG_RECORD>();
             Set(r->name, L"a"), Set(r->type, L"b"), Set(r->value, L"c"), Set(r->value2, L"d");
             return r;
         },
         1, true,
         "Network name=网络检查 id=004\n"
         "  Config name=NetCfg id=004002 totalchecked=1 result=0\n"
         "    Item id=0 name=a type=b value=c value2=d\n",
         0},
        {"005002 names the patch twice and sizes it in KiB", Writer::ByCheckId, L"005002",
         [](Arena &a) -> void * {
             // Size is shown in whole KiB, truncated: 5000 / 1024 = 4.88 gives "4 K". The patch
             // name also fills microsoftname, and the missing key CountOfNoInstall stands as desc.
             auto *r = a.New<SNVO_PATCH_RECORD>();
             Set(r->name, L"KB1"), Set(r->no, L"MS-01"), Set(r->time, L"2020"), Set(r->level, L"高");
             r->sizeBytes = 5000;
             return r;
         },
         1, true,
         "Security name=安全检查 id=005\n"
         "  Patch name=SystemPatch id=005002 totalchecked=1 result=0\n"
         "    summary desc=CountOfNoInstall value=1\n"
         "    Item id=0 name=KB1 level=高 time=2020 microsoftname=KB1 no=MS-01 size=4 K fixed=0\n",
         1},
        {"005003 with no record still writes its summary", Writer::ByCheckId, L"005003", nullptr, 0, false,
         "Security name=安全检查 id=005\n"
         "  Share name=ShareDir id=005003 totalchecked=0 result=1\n"
         "    summary desc=CountOfShareDir value=0\n",
         0},
        {"005004 counts processes whose status is not the safe text; a full field is cut at its width",
         Writer::ByCheckId, L"005004",
         [](Arena &a) -> void * {
             // Problems are the processes whose status is not 安全: b with 危险 and c with its run of
             // 'A's, so 2.
             auto *x = a.New<SNVO_PROCESS_RECORD>(), *y = a.New<SNVO_PROCESS_RECORD>(),
                  *z = a.New<SNVO_PROCESS_RECORD>();
             Set(x->name, L"a"), Set(x->status, L"安全"), Set(y->name, L"b"), Set(y->status, L"危险");
             Set(z->name, L"c");
             // innerid is set to 0x41, the code of 'A'. A read past status would therefore
             // lengthen the run, and the expected count of 55 would no longer match.
             for (auto &c : z->status) c = L'A';  // no terminator: innerid follows at once
             z->innerid = 0x41;
             return a.Link({x, y, z});
         },
         3, true,
         "Security name=安全检查 id=005\n"
         "  Process name=可疑进程 id=005004 totalchecked=3 result=0\n"
         "    summary desc=2个可疑 value=2\n"
         "    Item id=0 name=a path= status=安全 innerid=0 fixed=0\n"
         "    Item id=1 name=b path= status=危险 innerid=0 fixed=0\n"
         "    Item id=2 name=c path= status=" +
             Repeat("A", 55) + " innerid=65 fixed=0\n",
         2},
        {"005005 attribute order", Writer::ByCheckId, L"005005",
         [](Arena &a) -> void * {
             // The fields are set in one order, but the Item must list them as name, type, data,
             // innerindex, status, function, character, company, description.
             auto *r = a.New<SNVO_MALICIOUS_RECORD>();
             Set(r->innerindex, L"1"), Set(r->type, L"t"), Set(r->status, L"s"), Set(r->name, L"n");
             Set(r->function, L"f"), Set(r->character, L"c"), Set(r->company, L"co"), Set(r->description, L"d");
             Set(r->data, L"da");
             return r;
         },
         1, true,
         "Security name=安全检查 id=005\n"
         "  Malicious name=MaliceSoft id=005005 totalchecked=1 result=0\n"
         "    summary desc=CountOfMalice value=1\n"
         "    Item id=0 name=n type=t data=da innerindex=1 status=s function=f character=c company=co description=d "
         "fixed=0\n",
         1},
        {"005006 counts every plug-in, problems are the unsafe ones; a field is cut at 1023 bytes", Writer::ByCheckId,
         L"005006",
         [](Arena &a) -> void * {
             // totalchecked and value count both plug-ins. Only p2, whose level is not 安全, is a
             // problem.
             auto *x = a.New<SNVO_IEPLUGIN_RECORD>(), *y = a.New<SNVO_IEPLUGIN_RECORD>();
             Set(x->name, L"p1"), Set(x->level, L"安全"), Set(y->name, L"p2"), Set(y->level, L"危险");
             // Each 中 takes two bytes in code page 936. Cutting at 1023 bytes keeps 511 whole
             // characters (1022 bytes), because a 512th would need bytes 1023 and 1024.
             for (auto &c : y->desc) c = L'中';  // 2050 bytes in code page 936, no terminator
             y->innertype = 3;
             return a.Link({x, y});
         },
         2, true,
         "Security name=安全检查 id=005\n"
         "  IEPlugin name=IEPlugin id=005006 totalchecked=2 result=0\n"
         "    summary desc=2个插件 value=2\n"
         "    Item id=0 name=p1 type= desc= company= regpath= filepath= level=安全 innertype=0 fixed=0\n"
         "    Item id=1 name=p2 type= desc=" +
             Repeat("中", 511) + " company= regpath= filepath= level=危险 innertype=3 fixed=0\n",
         1},
        {"005007 value is always 0", Writer::ByCheckId, L"005007",
         [](Arena &a) -> void * {
             // desc counts the proposals equal to 需要修复, here 2, and problems matches it. summary
             // value stays 0 whatever the records hold.
             SNVO_IEFIX_RECORD *r[3];
             const wchar_t *proposals[3] = {L"需要修复", L"正常", L"需要修复"};
             for (int i = 0; i < 3; ++i) {
                 r[i] = a.New<SNVO_IEFIX_RECORD>();
                 Set(r[i]->type, L"t"), Set(r[i]->status, L"s"), Set(r[i]->proposal, proposals[i]);
             }
             return a.Link({r[0], r[1], r[2]});
         },
         3, true,
         "Security name=安全检查 id=005\n"
         "  IEFix name=IERepair id=005007 totalchecked=3 result=0\n"
         "    summary desc=2项需修复 value=0\n"
         "    Item id=0 type=t status=s proposal=需要修复 innertype=0 fixed=0\n"
         "    Item id=1 type=t status=s proposal=正常 innertype=0 fixed=0\n"
         "    Item id=2 type=t status=s proposal=需要修复 innertype=0 fixed=0\n",
         2},
        {"005008 counts records and cleared ones, results by state", Writer::ByCheckId, L"005008",
         [](Arena &a) -> void * {
             // State 0 yields 已清除 and state 2 yields 需重启; state 5 has no text, so result is empty.
             // desc counts 3 records and 1 cleared, and value and problems both hold the cleared
             // count, 1.
             SNVO_TROJAN_RECORD *r[3];
             const int states[3] = {0, 2, 5};
             for (int i = 0; i < 3; ++i) {
                 r[i] = a.New<SNVO_TROJAN_RECORD>();
                 Set(r[i]->name, i == 0 ? L"t0" : i == 1 ? L"t1" : L"t2"), Set(r[i]->path, L"p");
                 r[i]->state = states[i];
             }
             return a.Link({r[0], r[1], r[2]});
         },
         3, true,
         "Security name=安全检查 id=005\n"
         "  Trojan name=Trojan id=005008 totalchecked=3 result=0\n"
         "    summary desc=3个木马，清除1个 value=1\n"
         "    Item id=0 name=t0 path=p result=已清除\n"
         "    Item id=1 name=t1 path=p result=需重启\n"
         "    Item id=2 name=t2 path=p result=\n",
         1},
        {"005009 is the quick scan", Writer::ByCheckId, L"005009",
         [](Arena &a) -> void * {
             // The quick scan uses the 快速查毒 text as its element name. Every virus Item carries
             // fixed=1, and totalchecked (10) is independent of the single record.
             auto *r = a.New<SNVO_VIRUS_RECORD>();
             Set(r->name, L"v"), Set(r->path, L"c:\\v.exe"), Set(r->quarpath, L"q");
             return r;
         },
         10, true,
         "Security name=安全检查 id=005\n"
         "  Virus name=快速查毒 id=005009 totalchecked=10 result=0\n"
         "    summary desc=1个病毒 value=1\n"
         "    Item id=0 name=v path=c:\\v.exe quarpath=q fixed=1\n",
         1},
        {"005010 is the full scan", Writer::ByCheckId, L"005010",
         [](Arena &a) -> void * {
             // The full scan writes the same shape as the quick scan; only the name 全盘查毒 differs.
             auto *r = a.New<SNVO_VIRUS_RECORD>();
             Set(r->name, L"v");
             return r;
         },
         10, true,
         "Security name=安全检查 id=005\n"
         "  Virus name=全盘查毒 id=005010 totalchecked=10 result=0\n"
         "    summary desc=1个病毒 value=1\n"
         "    Item id=0 name=v path= quarpath= fixed=1\n",
         1},
        {"006001 sums before dividing", Writer::ByCheckId, L"006001",
         [](Arena &a) -> void * {
             // GiB are whole and truncated. Per disk, C: gives 1610612736 / 2^30 = 1G and D: gives
             // 2G, but the summary divides the sum, 4402341478, giving 4G, not 1 + 2 = 3G. Free
             // works the same way: the per-disk figures are 0G and 0G, but the sum, 1181116005,
             // gives 1G.
             return a.Link({Disk(a, L"C:", L"系统", 1610612736LL, 751619276LL),
                            Disk(a, L"D:", L"数据", 2791728742LL, 429496729LL)});
         },
         2, true,
         "Performance name=性能检查 id=006\n"
         "  HDD name=SurveyHardDisk id=006001 totalchecked=2 result=0\n"
         "    summary desc=共4G，可用1G space=4G free=1G value=2\n"
         "    Item id=0 name=C: vol=系统 status=ok proposal= space=1G innerspace=1610612736 free=0G "
         "innerfree=751619276\n"
         "    Item id=1 name=D: vol=数据 status=ok proposal= space=2G innerspace=2791728742 free=0G "
         "innerfree=429496729\n",
         0},
        {"006002 leaves out the idle process and counts one process more", Writer::ByCheckId, L"006002",
         [](Arena &a) -> void * {
             // cpu sums only 5 + 3 = 8, leaving out the idle process's 90, but all three Items are
             // still written. desc shows 3 processes while the process attribute shows 4, one more
             // than the records.
             return a.Link({Proc(a, L"System Idle Process", L"SYSTEM", 90, L"16 K"), Proc(a, L"a.exe", L"u", 5, L"1 K"),
                            Proc(a, L"b.exe", L"u", 3, L"2 K")});
         },
         3, true,
         "Performance name=性能检查 id=006\n"
         "  RAMCPU name=MemoryOrCpu id=006002 totalchecked=3 result=0\n"
         "    summary desc=3个进程占用8% process=4 cpu=8\n"
         "    Item id=0 name=System Idle Process user=SYSTEM cpu=90 ram=16 K\n"
         "    Item id=1 name=a.exe user=u cpu=5 ram=1 K\n"
         "    Item id=2 name=b.exe user=u cpu=3 ram=2 K\n",
         0},
        {"006003 attribute order", Writer::ByCheckId, L"006003",
         [](Arena &a) -> void * {
             // Registry Items list path, data, type, innertype, innerhide, whatever order the
             // fields are set in.
             auto *r = a.New<SNVO_REGJUNK_RECORD>();
             Set(r->type, L"t"), Set(r->path, L"HKCU\\x"), Set(r->data, L"d"), Set(r->innerhide, L"h");
             r->innertype = 2;
             return r;
         },
         1, true,
         "Performance name=性能检查 id=006\n"
         "  Register name=RegTrash id=006003 totalchecked=1 result=0\n"
         "    summary desc=CountOfRegTrash value=1\n"
         "    Item id=0 path=HKCU\\x data=d type=t innertype=2 innerhide=h fixed=0\n",
         1},
        {"006004 junk-file report: one Item per file", Writer::JunkItems, L"006004",
         [](Arena &a) -> void * {
             // The junk-file report writes raw byte sizes, one Item per file. Every file counts as
             // a problem, so problems is 2.
             return a.Link({Junk(a, L"C:\\a.tmp", 1536), Junk(a, L"C:\\b.tmp", 3000)});
         },
         2, true,
         "Performance name=性能检查 id=006\n"
         "  Refuse name=SysTrash id=006004 totalchecked=2 result=0\n"
         "    summary desc=2个垃圾文件 value=2\n"
         "    Item id=0 type=临时 data=C:\\a.tmp size=1536 innertype=1 fixed=0\n"
         "    Item id=1 type=临时 data=C:\\b.tmp size=3000 innertype=1 fixed=0\n",
         2},
        {"006004 main report: totals and the junk-file report's name", Writer::JunkSummary, L"006004",
         [](Arena &a) -> void * {
             // The main report gets no Items, only totals. The xml attribute keeps only the file
             // name of the path RunWriter passes. space is (1536 + 3000) / 1024 = 4.43, truncated
             // to 4 KB, and desc uses CountOfSysTrash with that figure.
             return a.Link({Junk(a, L"C:\\a.tmp", 1536), Junk(a, L"C:\\b.tmp", 3000)});
         },
         2, true,
         "Performance name=性能检查 id=006\n"
         "  Refuse name=SysTrash id=006004 xml=2024-01-02-03-04-05-systrash.xml totalchecked=2 result=0\n"
         "    summary desc=2个垃圾文件4KB files=2 proposal=建议清理 space=4 per=KB\n",
         2},
        {"006005 counts every entry, problems are the unsafe ones", Writer::ByCheckId, L"006005",
         [](Arena &a) -> void * {
             // Both entries are counted in value. Only s2, whose level 低 is not 安全, is a problem.
             auto *x = a.New<SNVO_STARTUP_RECORD>(), *y = a.New<SNVO_STARTUP_RECORD>();
             Set(x->name, L"s1"), Set(x->level, L"安全"), Set(y->name, L"s2"), Set(y->level, L"低");
             Set(y->cmdline, L"x.exe /q");
             return a.Link({x, y});
         },
         2, true,
         "Performance name=性能检查 id=006\n"
         "  StartUp name=StartOptionOfSys id=006005 totalchecked=2 result=0\n"
         "    summary desc=CountOfStartOption value=2\n"
         "    Item id=0 name=s1 level=安全 desc= cmdline= company= innertype=0 fixed=0\n"
         "    Item id=1 name=s2 level=低 desc= cmdline=x.exe /q company= innertype=0 fixed=0\n",
         1},
        {"006006 and 006007 differ in attribute order", Writer::ByCheckId, L"006006",
         [](Arena &a) -> void * { return Trace(a, L"t", L"d", L"h", 4); }, 1, true,
         "Performance name=性能检查 id=006\n"
         "  IEHistory name=IENote id=006006 totalchecked=1 result=0\n"
         "    summary desc=CountOfIENote value=1\n"
         "    Item id=0 type=t data=d innertype=4 innerhide=h fixed=0\n",
         1},
        {"006007 attribute order", Writer::ByCheckId, L"006007",
         [](Arena &a) -> void * { return Trace(a, L"t", L"d", L"h", 4); }, 1, true,
         "Performance name=性能检查 id=006\n"
         "  AppHistory name=NoteOfApp id=006007 totalchecked=1 result=0\n"
         "    summary desc=CountOfNote value=1\n"
         "    Item id=0 type=t data=d innerhide=h innertype=4 fixed=0\n",
         1},
        {"001001 lists the network card before the sound card", Writer::ByCheckId, L"001001",
         [](Arena &a) -> void * {
             // Elements come in a fixed order, with nic before soundcard. Their names (CPU,
             // Memory, and so on) are keys absent from the table, so they stand as written.
             auto *r = a.New<SNVO_PC_RECORD>();
             Set(r->cpu, L"Core"), Set(r->memory, L"4G"), Set(r->hardDisk, L"500G"), Set(r->display, L"LCD");
             Set(r->videoCard, L"GPU"), Set(r->soundCard, L"Snd"), Set(r->networkCard, L"Nic");
             Set(r->cdrom, L"DVD"), Set(r->mouse, L"USB mouse");
             return r;
         },
         1, true,
         "Conventional name=常规检查 id=001\n"
         "  PC name=PcCfg id=001001 totalchecked=1 result=0\n"
         "    cpu name=CPU value=Core\n"
         "    ram name=Memory value=4G\n"
         "    hdd name=HardDisk value=500G\n"
         "    diaplay name=Display value=LCD\n"
         "    displaycard name=Video value=GPU\n"
         "    nic name=NetCark value=Nic\n"
         "    soundcard name=SoundCard value=Snd\n"
         "    cdrom name=CDRom value=DVD\n"
         "    mouse name=Mouse value=USB mouse\n",
         0},
        {"001002 page files and environment variables", Writer::ByCheckId, L"001002",
         [](Arena &a) -> void * {
             // Drive "?:" gives 自动;. C: with its sizes gives "C: 512-1024M;" through SurveyPage.
             // D: has initialSize 0 and is written as system managed even though its maximum is
             // 100. The pieces are concatenated into one value.
             auto *s = a.New<SNVO_SYSTEM_RECORD>();
             Set(s->os, L"Windows XP"), Set(s->ieVersion, L"6.0");
             auto *p1 = a.New<SNVO_PAGEFILE_RECORD>(), *p2 = a.New<SNVO_PAGEFILE_RECORD>(),
                  *p3 = a.New<SNVO_PAGEFILE_RECORD>();
             Set(p1->drive, L"?:"), Set(p2->drive, L"C:"), Set(p3->drive, L"D:");
             p2->initialSize = 512, p2->maximumSize = 1024, p3->maximumSize = 100;
             s->pageFiles = a.Link({p1, p2, p3});
             auto *v1 = a.New<SNVO_ENVVAR_RECORD>(), *v2 = a.New<SNVO_ENVVAR_RECORD>();
             // Static, so the array the record points to outlives the lambda and stays valid while
             // the writer runs. The envVars with no value (EMPTY) is written with an empty value.
             static wchar_t value[] = L"C:\\Windows";
             Set(v1->name, L"PATH"), v1->value = value, Set(v2->name, L"EMPTY");
             s->envVars = a.Link({v1, v2});
             return s;
         },
         1, true,
         "Conventional name=常规检查 id=001\n"
         "  System name=EntSys id=001002 totalchecked=1 result=0\n"
         "    os name=Os value=Windows XP\n"
         "    ie name=IEVer value=6.0\n"
         "    virtualram name=VirtualRam value=自动;C: 512-1024M;D: 系统管理;\n"
         "    envivar name=变量PATH value=C:\\Windows\n"
         "    envivar name=变量EMPTY value=\n",
         0},
        {"001003 network identity", Writer::ByCheckId, L"001003",
         [](Arena &a) -> void * {
             // PcName and IpAddr come from the table; PcDesc and WorkGpoup are missing keys and
             // stand as written.
             auto *r = a.New<SNVO_NETINFO_RECORD>();
             Set(r->computerName, L"PC1"), Set(r->description, L"desc"), Set(r->workgroup, L"WORKGROUP");
             Set(r->ipAddress, L"10.0.0.1");
             return r;
         },
         1, true,
         "Conventional name=常规检查 id=001\n"
         "  NetworkInfo name=NetInfo id=001003 totalchecked=1 result=0\n"
         "    pcname name=计算机名 value=PC1\n"
         "    pcdescname name=PcDesc value=desc\n"
         "    workgroup name=WorkGpoup value=WORKGROUP\n"
         "    ip name=IP地址 value=10.0.0.1\n",
         0},
        {"001003 without a record keeps its shape with empty values", Writer::ByCheckId, L"001003", nullptr, 0, false,
         "Conventional name=常规检查 id=001\n"
         "  NetworkInfo name=NetInfo id=001003 totalchecked=0 result=1\n"
         "    pcname name=计算机名 value=\n"
         "    pcdescname name=PcDesc value=\n"
         "    workgroup name=WorkGpoup value=\n"
         "    ip name=IP地址 value=\n",
         0},
        {"004001 one Item with a capital Desc", Writer::ByCheckId, L"004001",
         [](Arena &a) -> void * {
             // The line Item uses a capital Desc. Passing success false makes result=1, and this
             // check reports no problems.
             auto *r = a.New<SNVO_LINE_RECORD>();
             Set(r->name, L"ADSL"), Set(r->desc, L"宽带");
             return r;
         },
         1, false,
         "Network name=网络检查 id=004\n"
         "  Line name=NetRoad id=004001 totalchecked=1 result=1\n"
         "    Item id=0 name=ADSL Desc=宽带\n",
         0},
    };
}

// Dispatches on the case's writer. For the junk summary, a fixed report path is passed, whose file
// name the expectation must show in the xml attribute.
int RunWriter(CReportHelper &report, const WriterCase &c, void *records) {
    switch (c.writer) {
        case Writer::JunkItems:
            return WriteJunkFileItems(report, records, c.itemsChecked, c.success);
        case Writer::JunkSummary:
            return WriteJunkFileSummary(report, L"C:\\r\\2024-01-02-03-04-05-systrash.xml", records, c.itemsChecked,
                                        c.success);
        default:
            return WriteCheck(report, c.checkId, records, c.itemsChecked, c.success);
    }
}

}  // namespace

// Each case gets a new report and a new Arena, so statistics rows and records never leak between
// cases. SCOPED_TRACE tags failures with the case label.
TEST(Writers, EachCheckWritesItsElementAndStatisticsRow) {
    ReportPluginFolder folder;
    for (const WriterCase &c : Cases()) {
        SCOPED_TRACE(c.label);
        CReportHelper report(L"C:\\r\\report.xml");
        ASSERT_TRUE(report.CreateRoot());
        Arena arena;
        void *records = c.build ? c.build(arena) : nullptr;
        ASSERT_EQ(RunWriter(report, c, records), 1);
        EXPECT_EQ(Describe(report.Document().FirstChildElement("Report")->FirstChildElement()), c.expected);
        ASSERT_EQ(report.StatRows().size(), 1u);
        const auto &row = report.StatRows()[0];
        EXPECT_STREQ(row.checkId, c.checkId);
        EXPECT_EQ(row.itemsChecked, c.itemsChecked);
        EXPECT_EQ(row.problems, c.problems);
    }
}

// 006006 creates the Performance category, and both later 006007 calls reuse it. Each 006007 call
// adds its own AppHistory element rather than merging. Conventional comes second because it was
// first used second.
TEST(Writers, ChecksShareCategoriesAndNumberTheirItemsAfresh) {
    ReportPluginFolder folder;
    CReportHelper report(L"C:\\r\\report.xml");
    report.CreateRoot();
    Arena a;
    ASSERT_EQ(
        WriteCheck(report, L"006006", a.Link({Trace(a, L"a", L"", L"", 0), Trace(a, L"b", L"", L"", 0)}), 2, true), 1);
    ASSERT_EQ(WriteCheck(report, L"001003", a.New<SNVO_NETINFO_RECORD>(), 1, true), 1);
    ASSERT_EQ(WriteCheck(report, L"006007", Trace(a, L"c", L"", L"", 0), 1, true), 1);
    ASSERT_EQ(WriteCheck(report, L"006007", Trace(a, L"d", L"", L"", 0), 1, true), 1);

    // Categories in first-use order, each once; every check element numbers from 0.
    std::string shape;
    for (const TiXmlElement *cat = report.Document().FirstChildElement("Report")->FirstChildElement(); cat;
         cat = cat->NextSiblingElement()) {
        shape += std::string(cat->Value()) + ":";
        for (const TiXmlElement *check = cat->FirstChildElement(); check; check = check->NextSiblingElement()) {
            shape += std::string(" ") + check->Value();
            for (const TiXmlElement *i = check->FirstChildElement("Item"); i; i = i->NextSiblingElement("Item"))
                shape += std::string("#") + i->Attribute("id");
        }
        shape += "\n";
    }
    EXPECT_EQ(shape, "Performance: IEHistory#0#1 AppHistory#0 AppHistory#0\nConventional: NetworkInfo\n");
    ASSERT_EQ(report.StatRows().size(), 4u);
    EXPECT_STREQ(report.StatRows()[3].checkId, L"006007");
}

// A helper built without a path and without CreateRoot has no Report element. Every writer then
// returns 0, adds no statistics row and leaves the document empty. This holds even though every id
// listed is known.
TEST(Writers, WithoutAReportElementNothingIsWritten) {
    ReportPluginFolder folder;
    const wchar_t *ids[] = {L"001001", L"001002", L"001003", L"002001", L"002002", L"003001", L"004001", L"004002",
                            L"005001", L"005002", L"005003", L"005004", L"005005", L"005006", L"005007", L"005008",
                            L"005009", L"005010", L"006001", L"006002", L"006003", L"006005", L"006006", L"006007"};
    CReportHelper report;  // no path, no root
    for (const wchar_t *id : ids) {
        SCOPED_TRACE(WideToUtf8(id));
        EXPECT_TRUE(IsKnownCheckId(id));
        EXPECT_EQ(WriteCheck(report, id, nullptr, 1, true), 0);
    }
    EXPECT_EQ(WriteJunkFileItems(report, nullptr, 1, true), 0);
    EXPECT_EQ(WriteJunkFileSummary(report, L"x.xml", nullptr, 1, true), 0);
    EXPECT_TRUE(report.StatRows().empty());
    EXPECT_EQ(report.Document().FirstChild(), nullptr);
}

// The ids returning -1 include 006004, which IsKnownCheckId accepts but only the junk writers
// handle. A short id, an empty one and ids outside the known set also get -1. Neither kind adds an
// element or a statistics row.
TEST(Writers, UnknownIdentifiersHaveNoWriter) {
    ReportPluginFolder folder;
    CReportHelper report(L"C:\\r.xml");
    report.CreateRoot();
    for (const wchar_t *id : {L"006004", L"007001", L"00500", L"", L"005011"}) {
        SCOPED_TRACE(WideToUtf8(id));
        EXPECT_EQ(WriteCheck(report, id, nullptr, 0, true), -1);
    }
    EXPECT_TRUE(IsKnownCheckId(L"006004"));
    EXPECT_FALSE(IsKnownCheckId(L"007001"));
    EXPECT_EQ(report.ReportElement()->FirstChildElement(), nullptr);
    EXPECT_TRUE(report.StatRows().empty());
}

// z links back to y, so the list never reaches null. The test asks only that writing ends with at
// least the three records and fewer than ten Items, leaving room for where the walk stops.
TEST(Writers, ARecordListThatLoopsEndsTheWalk) {
    ReportPluginFolder folder;
    CReportHelper report(L"C:\\r.xml");
    report.CreateRoot();
    Arena a;
    auto *x = a.New<SNVO_SOFTWARE_RECORD>(), *y = a.New<SNVO_SOFTWARE_RECORD>(), *z = a.New<SNVO_SOFTWARE_RECORD>();
    a.Link({x, y, z});
    z->next = y;
    ASSERT_EQ(WriteCheck(report, L"003001", x, 3, true), 1);
    int items = 0;
    for (const TiXmlElement *i =
             report.Document().FirstChildElement("Report")->FirstChildElement()->FirstChildElement()->FirstChildElement(
                 "Item");
         i; i = i->NextSiblingElement("Item"))
        ++items;
    EXPECT_GE(items, 3);
    EXPECT_LT(items, 10);
}

// A bare TempPluginFolder is used so the table holds only these three malformed formats. Each
// format is written unformatted rather than fed its arguments.
TEST(Writers, AUiFormatThatDoesNotFitItsArgumentsIsWrittenAsItStands) {
    TempPluginFolder folder;
    WriteUtf16File(folder.Path() + L"common\\config\\Resource.ini",
                   L"[SnvoMain]\r\nCountOfSoft=%s软件%n\r\nCountOfAV=%d病毒%d\r\nTotalofDisk=%dG %dG\r\n");
    CReportHelper report(L"C:\\r.xml");
    report.CreateRoot();
    Arena a;
    ASSERT_EQ(WriteCheck(report, L"003001", a.New<SNVO_SOFTWARE_RECORD>(), 1, true), 1);
    ASSERT_EQ(WriteCheck(report, L"005009", a.New<SNVO_VIRUS_RECORD>(), 1, true), 1);
    ASSERT_EQ(WriteCheck(report, L"006001", a.New<SNVO_DISK_RECORD>(), 1, true), 1);
    const TiXmlElement *root = report.Document().FirstChildElement("Report");
    auto summaryOf = [&](const char *cat) {
        return root->FirstChildElement(cat)->FirstChildElement()->FirstChildElement("summary");
    };
    EXPECT_EQ(AttrUtf8(summaryOf("Software"), "desc"), "%s软件%n");
    EXPECT_EQ(AttrUtf8(summaryOf("Security"), "desc"), "%d病毒%d");
    EXPECT_EQ(AttrUtf8(summaryOf("Performance"), "desc"), "%dG %dG");  // 32-bit placeholders, 64-bit values
}

// The file is loaded only after the block ends, once WriteSummary has run and the helper is gone.
// The texts hold quotes, markup, control characters and entity-like text that must survive the
// round trip unchanged.
TEST(Writers, SavedItemsReadBackAsWritten) {
    ReportPluginFolder folder;
    std::wstring path = folder.Path() + L"r.xml";
    Arena a;
    auto *x = a.New<SNVO_SHARE_RECORD>(), *y = a.New<SNVO_SHARE_RECORD>();
    Set(x->name, L"a\"b'c<d>&e"), Set(x->path, L"C:\\共享\\目录"), Set(x->desc, L"line1\r\nline2\t\x01");
    Set(y->name, L"&amp;&#x41;"), Set(y->type, L"\u0e01\u4e2d");  // a Thai letter: code page 936 lacks it
    a.Link({x, y});

    std::string inMemory, saved;
    {
        CReportHelper report(path.c_str());
        report.CreateRoot();
        ASSERT_EQ(WriteCheck(report, L"005003", x, 2, true), 1);
        ASSERT_TRUE(report.WriteSummary(nullptr, 0, nullptr, 1, 0));
        inMemory = Describe(report.Document().FirstChildElement("Report")->FirstChildElement("Security"));
    }
    TiXmlDocument doc;
    ASSERT_TRUE(LoadXml(doc, path));
    saved = Describe(doc.FirstChildElement("Report")->FirstChildElement("Security"));
    EXPECT_EQ(saved, inMemory);
    EXPECT_NE(saved.find("Item id=0 name=a\"b'c<d>&e path=C:\\共享\\目录"), std::string::npos) << saved;
    EXPECT_NE(saved.find("desc=line1\r\nline2\t\x01 fixed=0"), std::string::npos) << saved;
    // The Thai letter cannot be represented in code page 936, so it is expected back as '?'. The
    // Chinese letter after it is kept.
    EXPECT_NE(saved.find("Item id=1 name=&amp;&#x41; path= type=?\xe4\xb8\xad"), std::string::npos) << saved;
}

namespace {

// Formats a 64-bit value for the expected text; Num(INT64_MAX) gives 9223372036854775807.
std::string Num(long long v) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%lld", v);
    return buf;
}

}  // namespace

// Thousands of records as a full disk gives them: sizes past 2^32 up to the largest 64-bit value,
// more distinct Chinese texts in one column than any small cache of conversions holds, and markup
// in the texts. The saved file reads back as the document held it, and both hold what a plain
// model of the records says.
TEST(Writers, ALargeDocumentIsSavedAsItIsHeld) {
    // The kinds and paths hold Chinese text that the writer stores in the ANSI code page, so the
    // comparison holds only under 936.
    if (GetACP() != 936) GTEST_SKIP() << "the texts need code page 936";
    ReportPluginFolder folder;
    std::wstring path = folder.Path() + L"large.xml";
    const std::wstring kinds[] = {L"临时文件",      L"回收站",       L"系统日志",   L"缩略图缓存",
                                  L"错误报告",      L"安装包<旧>",   L"浏览器缓存", L"内存转储",
                                  L"更新备份&补丁", L"\"下载\"残留", L"字体缓存",   L"预读'文件'"};
    const int kFiles = 3000, kDisks = 400;
    Arena a;

    std::vector<SNVO_JUNKFILE_RECORD *> files;
    std::string expectedFiles = "  Refuse name=SysTrash id=006004 totalchecked=" + Num(kFiles) +
                                " result=0\n    summary desc=" + Num(kFiles) + "个垃圾文件 value=" + Num(kFiles) + "\n";
    for (int i = 0; i < kFiles; ++i) {
        auto *r = a.New<SNVO_JUNKFILE_RECORD>();
        // 7 and 12 share no factor, so (i * 7) % 12 visits all twelve kinds in every run of twelve
        // files.
        std::wstring type = kinds[(i * 7) % std::size(kinds)];
        std::wstring data = FormatW(L"C:\\用户\\<%d>&\"缓存\"\\文件%d.tmp", i, i * 31);
        Set(r->type, type.c_str()), Set(r->data, data.c_str());
        // The last size is INT64_MAX. Every third file gets 2^32 - 1 + i, which is just below 2^32
        // at i = 0 and past it after. The rest get i * 3000000007, for example 3000000007 at i =
        // 1.
        r->sizeBytes = i == kFiles - 1 ? INT64_MAX : (i % 3 == 0 ? (1LL << 32) - 1 + i : i * 3000000007LL);
        r->innertype = i % 5;
        files.push_back(r);
        expectedFiles += "    Item id=" + Num(i) + " type=" + WideToUtf8(type) + " data=" + WideToUtf8(data) +
                         " size=" + Num(r->sizeBytes) + " innertype=" + Num(i % 5) + " fixed=0\n";
    }
    // Files are linked only after all are made, in the order the expected Items number them.
    for (size_t i = 0; i + 1 < files.size(); ++i) files[i]->next = files[i + 1];

    std::vector<SNVO_DISK_RECORD *> disks;
    std::string diskItems;
    long long total = 0, freeSum = 0;
    for (int i = 0; i < kDisks; ++i) {
        auto *r = a.New<SNVO_DISK_RECORD>();
        std::wstring vol = kinds[i % std::size(kinds)];
        Set(r->name, L"C:"), Set(r->vol, vol.c_str()), Set(r->status, L"<满>"), Set(r->proposal, L"清理&压缩");
        // At i = 0, total is 4294967296 (4G) and free is -1, which integer division turns into 0G.
        // Summed over 400 disks, total / 2^30 gives 320800G. freeSum is 79800 * 2^30 - 400, and
        // dividing it gives 79799G.
        r->totalBytes = (1LL << 32) * (i + 1) + i;
        r->freeBytes = (1LL << 30) * i - 1;
        total += r->totalBytes, freeSum += r->freeBytes;
        disks.push_back(r);
        diskItems += "    Item id=" + Num(i) + " name=C: vol=" + WideToUtf8(vol) +
                     " status=<满> proposal=清理&压缩 space=" + Num(r->totalBytes / (1LL << 30)) +
                     "G innerspace=" + Num(r->totalBytes) + " free=" + Num(r->freeBytes / (1LL << 30)) +
                     "G innerfree=" + Num(r->freeBytes) + "\n";
    }
    for (size_t i = 0; i + 1 < disks.size(); ++i) disks[i]->next = disks[i + 1];
    std::string expectedDisks = "  HDD name=SurveyHardDisk id=006001 totalchecked=" + Num(kDisks) +
                                " result=0\n    summary desc=共" + Num(total / (1LL << 30)) + "G，可用" +
                                Num(freeSum / (1LL << 30)) + "G space=" + Num(total / (1LL << 30)) +
                                "G free=" + Num(freeSum / (1LL << 30)) + "G value=" + Num(kDisks) + "\n" + diskItems;
    // Refuse precedes HDD because the junk items are written first into the shared Performance
    // category.
    std::string expected = "Performance name=性能检查 id=006\n" + expectedFiles + expectedDisks;

    std::string held;
    {
        CReportHelper report(path.c_str());
        report.CreateRoot();
        ASSERT_EQ(WriteJunkFileItems(report, files[0], kFiles, true), 1);
        ASSERT_EQ(WriteCheck(report, L"006001", disks[0], kDisks, true), 1);
        ASSERT_TRUE(report.WriteSummary(nullptr, 0, nullptr, 1, 0));
        held = Describe(report.Document().FirstChildElement("Report")->FirstChildElement("Performance"));
    }
    // A file this large can only match if the save spans many buffers.
    EXPECT_GT(FileSizeOf(path), 256 << 10);  // well past any one buffer of 64 KiB
    TiXmlDocument doc;
    ASSERT_TRUE(LoadXml(doc, path));
    std::string saved = Describe(doc.FirstChildElement("Report")->FirstChildElement("Performance"));
    // The strings are compared inside EXPECT_TRUE so a failure does not print hundreds of KiB. The
    // loop below reports only the first line that differs.
    EXPECT_TRUE(saved == held) << "the saved file differs from the document held in memory";
    EXPECT_TRUE(saved == expected) << "the saved file differs from the records";
    // On a mismatch, the first line that differs.
    for (size_t at = 0, line = 1; at < std::min(saved.size(), expected.size()); ++at) {
        if (saved[at] != expected[at]) {
            size_t start = expected.rfind('\n', at) + 1;
            ADD_FAILURE() << "line " << line << "\nsaved:    " << saved.substr(start, saved.find('\n', at) - start)
                          << "\nexpected: " << expected.substr(start, expected.find('\n', at) - start);
            break;
        }
        if (saved[at] == '\n') ++line;
    }
}

// A table with English texts only. CountOfHardOne exists for a count of exactly one, and the
// antivirus and firewall pieces carry no semicolons.
TEST(Writers, EnglishSentencesTakeSingularFormsAndSetTheirPiecesApart) {
    TempPluginFolder folder;
    WriteUtf16File(folder.Path() + L"common\\config\\Resource.ini",
                   L"[SnvoMain]\r\nCountOfHard=%d devices\r\nCountOfHardOne=%d device\r\n"
                   L"InstalledAV=Antivirus installed\r\nStartedAV=Antivirus on\r\nClosedAV=Antivirus off\r\n"
                   L"NoInstalledAV=No antivirus\r\nInstalledFirewall=Firewall installed\r\n"
                   L"StartedFirewall=Firewall on\r\nNoInstallFirewall=No firewall\r\n");
    // Each call makes its own report, so every summary read is the only check in its document.
    auto desc = [](const wchar_t *checkId, void *records, int count) {
        CReportHelper report(L"C:\\r\\report.xml");
        EXPECT_TRUE(report.CreateRoot());
        EXPECT_EQ(WriteCheck(report, checkId, records, count, true), 1);
        const TiXmlElement *check =
            report.Document().FirstChildElement("Report")->FirstChildElement()->FirstChildElement();
        return AttrUtf8(check->FirstChildElement("summary"), "desc");
    };
    Arena a;
    EXPECT_EQ(desc(L"002001", Hw(a, L"CPU", L"x", L"a", 0), 1), "1 device");
    EXPECT_EQ(desc(L"002001", a.Link({Hw(a, L"CPU", L"x", L"a", 0), Hw(a, L"GPU", L"y", L"b", 0)}), 2), "2 devices");
    // A count of zero takes the plural form, as does 2; only 1 selects CountOfHardOne.
    EXPECT_EQ(desc(L"002001", nullptr, 0), "0 devices");
    // The antivirus at state 3 gives installed and on, and the firewall at state 0 gives no
    // firewall. The pieces are joined with "; " and nothing follows the last one.
    EXPECT_EQ(desc(L"005001", a.Link({Sec(a, L"AV", L"", L"", 0, 3), Sec(a, L"FW", L"", L"", 1, 0)}), 2),
              "Antivirus installed; Antivirus on; No firewall");
}
