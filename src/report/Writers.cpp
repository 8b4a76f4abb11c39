/*
 * Turns the linked record lists that check modules return into elements of the check report.
 * WriteCheck dispatches on the check id: the PC, system, network-info and line checks have their
 * own single-record writers, and every other check goes through the table-driven WriteList.
 * WriteList adds the check element under its category and walks the records once. Each record is
 * tallied for the summary and, where the check writes Items, appended as finished markup to the
 * check's MarkupBlock. At the end a finish rule fills in the summary, the problem count has the
 * kept records taken out, and a statistics row is added. A Context caches the UI texts one writer
 * call looks up.
 */
#include "report/Writers.h"

#include "SnvoCheckModule.h"
#include "base/Log.h"
#include "base/UiStrings.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "report/KeepList.h"
#include "report/ReportCompare.h"
#include "report/ReportText.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>

namespace snvo {

namespace {

// ---------------------------------------------------------------------------------------------
// Reading records. Offsets come from the record layouts; fields are read by copy so an odd
// address never matters.

using Bytes = const uint8_t *;

// Copying through memcpy reads a field of any type from any byte offset of a record without
// depending on alignment.
template <typename T>
T ReadAt(Bytes r, size_t offset) {
    T v;
    std::memcpy(&v, r + offset, sizeof(v));
    return v;
}

// The next pointer is itself a field of the record, read at the layout's offset; a null pointer
// ends the list.
Bytes NextAt(Bytes r, size_t nextOffset) { return ReadAt<Bytes>(r, nextOffset); }

// Walks a module's list in order. A list that loops back on itself (a broken module) would hang
// the run: a second cursor at half speed meets the first inside any loop, and the walk ends there.
template <typename F>
void ForEachRecord(const void *head, size_t nextOffset, F &&f) {
    // slow moves one record for every two that r moves. Inside a loop the two cursors must meet,
    // and that meeting is caught when slow equals r's successor.
    Bytes slow = static_cast<Bytes>(head);
    size_t walked = 0;
    for (Bytes r = slow; r; r = NextAt(r, nextOffset)) {
        f(r);
        if (++walked % 2 == 0) {
            slow = NextAt(slow, nextOffset);
            // The check runs after f(r), so every record up to the one that closes the loop has
            // already been handed to f.
            if (slow == NextAt(r, nextOffset)) {
                WriteLog(L"A check module returned a record list that loops; the rest is not read.");
                return;
            }
        }
    }
}

// A record field converted for the document holds at most this many bytes (a 1024-byte buffer).
constexpr size_t kFieldBytes = 1023;

// Converts a fixed-width UTF-16 field of a record into ANSI text of at most kFieldBytes bytes.
std::string Text(Bytes r, size_t offset, size_t width) {
    return AnsiField(reinterpret_cast<const wchar_t *>(r + offset), width, kFieldBytes);
}

std::wstring_view WideText(Bytes r, size_t offset, size_t width) {
    return FieldView(reinterpret_cast<const wchar_t *>(r + offset), width);
}

// ---------------------------------------------------------------------------------------------
// The context of one writer call: its item count and the UI texts it needs, each looked up once.

struct Context {
    int itemsChecked = 0;
    // Keyed by the key pointer, not its text; callers pass string literals, so each key is looked
    // up once per Context.
    std::map<const char *, std::string> narrow;
    std::map<const wchar_t *, std::wstring> wide;
    // Reused for every Text field, so its buffer grows once and is not allocated again for each
    // attribute.
    std::string scratch;  // a field being converted

    const std::string &Ui(const char *key) {
        auto it = narrow.find(key);
        if (it == narrow.end()) it = narrow.emplace(key, UiTextA(key)).first;
        return it->second;
    }
    // A count key's text for n: its "One" form when n is 1 and the table has one.
    std::string Count(const char *key, int64_t n) {
        if (n == 1) {
            std::string one = std::string(key) + "One";
            std::string text = UiTextA(one.c_str());
            // UiTextA giving back the key itself is taken to mean the table has no "One" entry, so
            // the plain key's text is used.
            if (text != one) return text;
        }
        return Ui(key);
    }
    const std::wstring &UiW(const wchar_t *key) {
        auto it = wide.find(key);
        if (it == wide.end()) it = wide.emplace(key, UiText(key)).first;
        return it->second;
    }
};

struct Tally {
    // Counts every record, including those the keep filter leaves out of the Items.
    int records = 0;  // every record of the list
    int written = 0;  // the Items written
    int hits = 0;     // the records the writer's rule picks out (flagged, not safe, cleared, ...)
    // sum1 and sum2 are the byte or percentage totals that the disk, CPU and junk-file rules add
    // up.
    int64_t sum1 = 0;
    int64_t sum2 = 0;
    // security configuration
    std::string description;
    bool antivirus = false, antivirusRunning = false, firewall = false, firewallRunning = false;
    int problems = 0;
};

// ---------------------------------------------------------------------------------------------
// Item attribute tables.

enum class Col : uint8_t {
    Text,          // UTF-16 field of the given width
    Int,           // int32, decimal
    Int64,         // int64, decimal
    // Integer division truncates: 1536 bytes prints as "1 K".
    KiB,           // int64 bytes as "%I64d K" of KiB
    GiB,           // int64 bytes as "%I64dG" of GiB
    Const,         // the text as given
    SecurityType,  // int32 type number as its UI text
    TrojanResult,  // int32 state as its UI text
};

struct Attr {
    const char *name;
    Col col;
    uint16_t offset;
    uint16_t width;
    const char *text;
};

// sizeof inside the unevaluated operand never dereferences the null pointer. It gives the array
// field's size, divided into UTF-16 units.
#define FIELD_WIDTH(S, f) static_cast<uint16_t>(sizeof(static_cast<S *>(nullptr)->f) / sizeof(wchar_t))
#define TXT(attr, S, f) \
    Attr { attr, Col::Text, offsetof(S, f), FIELD_WIDTH(S, f), nullptr }
#define NUM(attr, kind, S, f) \
    Attr { attr, Col::kind, offsetof(S, f), 0, nullptr }
// Every FIXED entry writes an attribute named "fixed" with the given text.
#define FIXED(value) \
    Attr { "fixed", Col::Const, 0, 0, value }

// Appends ` name="value"` to an Item's markup line.
void AppendAttr(std::string &out, const Attr &a, Bytes r, Context &ctx) {
    out += ' ';
    out += a.name;
    out += "=\"";
    switch (a.col) {
        case Col::Text:
            AssignAnsiLimited(ctx.scratch, WideText(r, a.offset, a.width), kFieldBytes);
            AppendXmlEscaped(out, ctx.scratch);
            break;
        case Col::Int:
            AppendDecimal(out, ReadAt<int32_t>(r, a.offset));
            break;
        case Col::Int64:
            AppendDecimal(out, ReadAt<int64_t>(r, a.offset));
            break;
        case Col::KiB:
            AppendDecimal(out, ReadAt<int64_t>(r, a.offset) / 1024);
            out += " K";
            break;
        case Col::GiB:
            AppendDecimal(out, ReadAt<int64_t>(r, a.offset) / (int64_t{1} << 30));
            out += 'G';
            break;
        case Col::Const:
            out += a.text;
            break;
        // Types 0, 1 and 2 map to their own UI texts; any other value prints the "OtherSoft" text.
        case Col::SecurityType: {
            const char *key = "OtherSoft";
            switch (ReadAt<int32_t>(r, a.offset)) {
                case 0:
                    key = "AVSoft";
                    break;
                case 1:
                    key = "Firewall";
                    break;
                case 2:
                    key = "ToolSoft";
                    break;
            }
            AppendXmlEscaped(out, ctx.Ui(key));
            break;
        }
        case Col::TrojanResult: {
            int state = ReadAt<int32_t>(r, a.offset);
            // Only the two named states have a text; every other state writes an empty result. The
            // text is cut to 30 bytes before it is escaped.
            std::string text = state == SNVO_TROJAN_CLEARED       ? ctx.Ui("ClearedTrojan")
                               : state == SNVO_TROJAN_NEED_REBOOT ? ctx.Ui("NeedReboot")
                                                                  : std::string();
            CutAnsi(text, 30);
            AppendXmlEscaped(out, text);
            break;
        }
    }
    out += '"';
}

using R002 = SNVO_HARDWARE_RECORD;
const Attr kHardwareAttrs[] = {TXT("name", R002, name), TXT("value", R002, value), NUM("flag", Int, R002, flag),
                               TXT("innerid", R002, innerid), FIXED("0")};
using R003 = SNVO_SOFTWARE_RECORD;
const Attr kSoftwareAttrs[] = {TXT("name", R003, name), TXT("company", R003, company)};
using R402 = SNVO_NETCONFIG_RECORD;
const Attr kNetConfigAttrs[] = {TXT("name", R402, name), TXT("type", R402, type), TXT("value", R402, value),
                                TXT("value2", R402, value2)};
using R501 = SNVO_SECCONFIG_RECORD;
// type is written twice, once as display text and once raw as innertype; IsProblemRecord for
// 005001 reads innertype and innerstatus back to judge the record.
const Attr kSecConfigAttrs[] = {TXT("name", R501, name),
                                TXT("status", R501, status),
                                TXT("proposal", R501, proposal),
                                NUM("type", SecurityType, R501, type),
                                NUM("innertype", Int, R501, type),
                                NUM("innerstatus", Int, R501, state),
                                FIXED("0")};
using R502 = SNVO_PATCH_RECORD;
const Attr kPatchAttrs[] = {TXT("name", R502, name),
                            TXT("level", R502, level),
                            TXT("time", R502, time),
                            TXT("microsoftname", R502, name),
                            TXT("no", R502, no),
                            NUM("size", KiB, R502, sizeBytes),
                            FIXED("0")};
using R503 = SNVO_SHARE_RECORD;
const Attr kShareAttrs[] = {TXT("name", R503, name),           TXT("path", R503, path), TXT("type", R503, type),
                            TXT("connected", R503, connected), TXT("desc", R503, desc), FIXED("0")};
using R504 = SNVO_PROCESS_RECORD;
const Attr kProcessAttrs[] = {TXT("name", R504, name), TXT("path", R504, path), TXT("status", R504, status),
                              NUM("innerid", Int, R504, innerid), FIXED("0")};
using R505 = SNVO_MALICIOUS_RECORD;
const Attr kMaliciousAttrs[] = {TXT("name", R505, name),
                                TXT("type", R505, type),
                                TXT("data", R505, data),
                                TXT("innerindex", R505, innerindex),
                                TXT("status", R505, status),
                                TXT("function", R505, function),
                                TXT("character", R505, character),
                                TXT("company", R505, company),
                                TXT("description", R505, description),
                                FIXED("0")};
using R506 = SNVO_IEPLUGIN_RECORD;
const Attr kIePluginAttrs[] = {TXT("name", R506, name),
                               TXT("type", R506, type),
                               TXT("desc", R506, desc),
                               TXT("company", R506, company),
                               TXT("regpath", R506, regpath),
                               TXT("filepath", R506, filepath),
                               TXT("level", R506, level),
                               NUM("innertype", Int, R506, innertype),
                               FIXED("0")};
using R507 = SNVO_IEFIX_RECORD;
const Attr kIeFixAttrs[] = {TXT("type", R507, type), TXT("status", R507, status), TXT("proposal", R507, proposal),
                            NUM("innertype", Int, R507, innertype), FIXED("0")};
using R508 = SNVO_TROJAN_RECORD;
const Attr kTrojanAttrs[] = {TXT("name", R508, name), TXT("path", R508, path),
                             NUM("result", TrojanResult, R508, state)};
using R509 = SNVO_VIRUS_RECORD;
const Attr kVirusAttrs[] = {TXT("name", R509, name), TXT("path", R509, path), TXT("quarpath", R509, quarpath),
                            FIXED("1")};
using R601 = SNVO_DISK_RECORD;
// Each size appears rounded down to GiB for display and as raw bytes in the inner attribute.
const Attr kDiskAttrs[] = {TXT("name", R601, name),
                           TXT("vol", R601, vol),
                           TXT("status", R601, status),
                           TXT("proposal", R601, proposal),
                           NUM("space", GiB, R601, totalBytes),
                           NUM("innerspace", Int64, R601, totalBytes),
                           NUM("free", GiB, R601, freeBytes),
                           NUM("innerfree", Int64, R601, freeBytes)};
using R602 = SNVO_PROCUSAGE_RECORD;
const Attr kProcUsageAttrs[] = {TXT("name", R602, name), TXT("user", R602, user), NUM("cpu", Int, R602, cpu),
                                TXT("ram", R602, ram)};
using R603 = SNVO_REGJUNK_RECORD;
const Attr kRegJunkAttrs[] = {TXT("path", R603, path),           TXT("data", R603, data),
                              TXT("type", R603, type),           NUM("innertype", Int, R603, innertype),
                              TXT("innerhide", R603, innerhide), FIXED("0")};
using R604 = SNVO_JUNKFILE_RECORD;
const Attr kJunkFileAttrs[] = {TXT("type", R604, type), TXT("data", R604, data), NUM("size", Int64, R604, sizeBytes),
                               NUM("innertype", Int, R604, innertype), FIXED("0")};
using R605 = SNVO_STARTUP_RECORD;
const Attr kStartupAttrs[] = {TXT("name", R605, name),
                              TXT("level", R605, level),
                              TXT("desc", R605, desc),
                              TXT("cmdline", R605, cmdline),
                              TXT("company", R605, company),
                              NUM("innertype", Int, R605, innertype),
                              FIXED("0")};
using R606 = SNVO_TRACE_RECORD;
const Attr kIeTraceAttrs[] = {TXT("type", R606, type), TXT("data", R606, data), NUM("innertype", Int, R606, innertype),
                              TXT("innerhide", R606, innerhide), FIXED("0")};
const Attr kAppTraceAttrs[] = {TXT("type", R606, type), TXT("data", R606, data), TXT("innerhide", R606, innerhide),
                               NUM("innertype", Int, R606, innertype), FIXED("0")};

// ---------------------------------------------------------------------------------------------
// Counting rules (run for every record, written or not) and summaries (run after the last Item;
// they set the summary's attributes and give the statistics row's problem count).

using TallyFn = void (*)(Bytes r, Tally &t, Context &ctx);
using FinishFn = int (*)(TiXmlElement *summary, const Tally &t, Context &ctx);
using KeepFn = bool (*)(Bytes r);

void SetDesc(TiXmlElement *s, const std::string &desc) { s->SetAttribute("desc", desc.c_str()); }
void SetNum(TiXmlElement *s, const char *name, int64_t v) { s->SetAttribute(name, DecimalA(v).c_str()); }

// desc = count key (records), value = records, problems = records.
template <const char *Key>
int FinishRecords(TiXmlElement *s, const Tally &t, Context &ctx) {
    // The count form is chosen from the same number that fills the format, so a single record
    // reads with the "One" text where the table has one.
    SetDesc(s, FormatUiA(ctx.Count(Key, t.records), t.records));
    SetNum(s, "value", t.records);
    return t.records;
}

// desc = count key (records), value = records, but the problems are the records picked out.
template <const char *Key>
int FinishRecordsCountHits(TiXmlElement *s, const Tally &t, Context &ctx) {
    SetDesc(s, FormatUiA(ctx.Count(Key, t.records), t.records));
    SetNum(s, "value", t.records);
    return t.hits;
}

// desc and value are the records picked out, and so are the problems.
template <const char *Key>
int FinishHits(TiXmlElement *s, const Tally &t, Context &ctx) {
    SetDesc(s, FormatUiA(ctx.Count(Key, t.hits), t.hits));
    SetNum(s, "value", t.hits);
    return t.hits;
}

// Hardware: nothing counts when the module checked nothing.
template <const char *Key>
int FinishHardware(TiXmlElement *s, const Tally &t, Context &ctx) {
    // With itemsChecked 0 the summary reads zero and no problem is reported, even when records
    // were returned.
    int written = ctx.itemsChecked > 0 ? t.written : 0;
    int flagged = ctx.itemsChecked > 0 ? t.hits : 0;
    SetDesc(s, FormatUiA(ctx.Count(Key, written), written));
    SetNum(s, "value", written);
    return flagged;
}

int FinishNoSummary(TiXmlElement *, const Tally &, Context &) { return 0; }

constexpr char kCountOfHard[] = "CountOfHard";
constexpr char kCountOfAbnormality[] = "CountOfAbnormality";
constexpr char kCountOfSoft[] = "CountOfSoft";
constexpr char kCountOfNoInstall[] = "CountOfNoInstall";
constexpr char kCountOfShareDir[] = "CountOfShareDir";
constexpr char kCountOfDistrustful[] = "CountOfDistrustful";
constexpr char kCountOfMalice[] = "CountOfMalice";
constexpr char kCountOfIEPlugin[] = "CountOfIEPlugin";
constexpr char kCountOfAV[] = "CountOfAV";
constexpr char kCountOfRegTrash[] = "CountOfRegTrash";
constexpr char kCountOfSysTrash1[] = "CountOfSysTrash1";
constexpr char kCountOfStartOption[] = "CountOfStartOption";
constexpr char kCountOfIENote[] = "CountOfIENote";
constexpr char kCountOfNote[] = "CountOfNote";

void TallyHardwareFlag(Bytes r, Tally &t, Context &) { t.hits += ReadAt<int32_t>(r, offsetof(R002, flag)) != 0; }
bool KeepFlagged(Bytes r) { return ReadAt<int32_t>(r, offsetof(R002, flag)) != 0; }

// A record is safe when its field reads exactly the UI text "Security".
template <size_t Offset, size_t Width>
void TallyNotSafe(Bytes r, Tally &t, Context &ctx) {
    // A field that reads exactly the UI text for "Security" counts as safe; any other text, empty
    // included, counts as a hit. Offset and width are template arguments so that each check gets a
    // plain function matching TallyFn.
    t.hits += WideText(r, Offset, Width) != ctx.UiW(L"Security");
}

// Chinese pieces of a sentence run on; a piece that starts with a Latin character (no lead byte
// of a double-byte character is below 0x80) is set off from a word before it, unless the table's
// own text already ends in a mark.
void AppendPiece(std::string &out, const std::string &piece) {
    // Example: the description ends in "AV" and the next piece is "Started" in ASCII, so "; " goes
    // between them. A piece whose first byte is 0x80 or above runs on without a separator.
    if (!out.empty() && !piece.empty() && static_cast<unsigned char>(piece.front()) < 0x80 &&
        isalnum(static_cast<unsigned char>(out.back())))
        out += "; ";
    out += piece;
}

void TallySecurityConfig(Bytes r, Tally &t, Context &ctx) {
    int type = ReadAt<int32_t>(r, offsetof(R501, type));
    int state = ReadAt<int32_t>(r, offsetof(R501, state));
    // Bit 1 of state means installed and bit 2 means running.
    bool installed = (state & 1) != 0, running = (state & 2) != 0;
    auto product = [&](const char *installedKey, const char *startedKey, const char *closedKey, const char *missingKey,
                       bool &flag, bool &runFlag) {
        // A missing product adds its missing text and one problem; an installed product sets its
        // flag and adds one problem more only when it is not running. Example: an antivirus with
        // state 1 gives the InstalledAV and ClosedAV texts, antivirus true, antivirusRunning false
        // and one problem.
        if (!installed) {
            AppendPiece(t.description, ctx.Ui(missingKey));
            ++t.problems;
            return;
        }
        AppendPiece(t.description, ctx.Ui(installedKey));
        flag = true;
        if (running) {
            AppendPiece(t.description, ctx.Ui(startedKey));
            runFlag = true;
        } else {
            AppendPiece(t.description, ctx.Ui(closedKey));
            ++t.problems;
        }
    };
    switch (type) {
        case 1:
            product("InstalledFirewall", "StartedFirewall", "ClosedFirewall", "NoInstallFirewall", t.firewall,
                    t.firewallRunning);
            break;
        case 0:
            product("InstalledAV", "StartedAV", "ClosedAV", "NoInstalledAV", t.antivirus, t.antivirusRunning);
            break;
        case 2:
            // Tool software adds no text; it counts only as a problem when it is not installed.
            if (!installed) ++t.problems;
            break;
        default:
            break;
    }
}

int FinishSecurityConfig(TiXmlElement *s, const Tally &t, Context &) {
    std::string desc = t.description;
    CutAnsi(desc, 511);
    // Only a single trailing ';' is dropped, after the cut to 511 bytes.
    if (!desc.empty() && desc.back() == ';') desc.pop_back();
    SetDesc(s, desc);
    s->SetAttribute("antivirus", t.antivirus ? "true" : "false");
    s->SetAttribute("antivirusrun", t.antivirusRunning ? "true" : "false");
    s->SetAttribute("firewall", t.firewall ? "true" : "false");
    s->SetAttribute("firewallrun", t.firewallRunning ? "true" : "false");
    return t.problems;
}

void TallyNeedRepair(Bytes r, Tally &t, Context &ctx) {
    // Only a proposal that reads exactly the NeedRepair UI text counts.
    t.hits += WideText(r, offsetof(R507, proposal), FIELD_WIDTH(R507, proposal)) == ctx.UiW(L"NeedRepair");
}

int FinishIeFix(TiXmlElement *s, const Tally &t, Context &ctx) {
    SetDesc(s, FormatUiA(ctx.Count("CountOfIeRepair", t.hits), t.hits));
    s->SetAttribute("value", "0");
    return t.hits;
}

// Counts records whose state field is 0.
void TallyCleared(Bytes r, Tally &t, Context &) { t.hits += ReadAt<int32_t>(r, offsetof(R508, state)) == 0; }

int FinishTrojan(TiXmlElement *s, const Tally &t, Context &ctx) {
    // The format takes two numbers, all records and then the hits, while value carries the hits
    // alone.
    SetDesc(s, FormatUiA(ctx.Count("CountOfTrojan", t.records), t.records, t.hits));
    SetNum(s, "value", t.hits);
    return t.hits;
}

void TallyDisk(Bytes r, Tally &t, Context &) {
    t.sum1 += ReadAt<int64_t>(r, offsetof(R601, totalBytes));
    t.sum2 += ReadAt<int64_t>(r, offsetof(R601, freeBytes));
}

int FinishDisk(TiXmlElement *s, const Tally &t, Context &ctx) {
    // Sums are taken in bytes and truncated once. Example: two disks of 1.5 GiB each give "3G" in
    // the summary, although each Item shows "1G".
    int64_t totalGiB = t.sum1 / (int64_t{1} << 30), freeGiB = t.sum2 / (int64_t{1} << 30);
    SetDesc(s, FormatUiA(ctx.Ui("TotalofDisk"), totalGiB, freeGiB));
    s->SetAttribute("space", (DecimalA(totalGiB) + "G").c_str());
    s->SetAttribute("free", (DecimalA(freeGiB) + "G").c_str());
    SetNum(s, "value", t.records);
    return 0;
}

void TallyCpu(Bytes r, Tally &t, Context &) {
    // Only a process named exactly "System Idle Process" is left out of the CPU sum.
    if (WideText(r, offsetof(R602, name), FIELD_WIDTH(R602, name)) != L"System Idle Process")
        t.sum1 += ReadAt<int32_t>(r, offsetof(R602, cpu));
}

int FinishCpu(TiXmlElement *s, const Tally &t, Context &ctx) {
    int cpu = static_cast<int>(t.sum1);
    SetDesc(s, FormatUiA(ctx.Count("UsedCpu", t.records), t.records, cpu));
    // process is written as one more than the number of records.
    SetNum(s, "process", t.records + 1);
    SetNum(s, "cpu", cpu);
    return 0;
}

void TallyJunkSize(Bytes r, Tally &t, Context &) { t.sum1 += ReadAt<int64_t>(r, offsetof(R604, sizeBytes)); }

int FinishJunkSummary(TiXmlElement *s, const Tally &t, Context &ctx) {
    // The KiB figure comes from the summed bytes, truncated once at the end.
    int64_t kib = t.sum1 / 1024;
    SetDesc(s, FormatUiA(ctx.Count("CountOfSysTrash", t.records), t.records, kib));
    SetNum(s, "files", t.records);
    s->SetAttribute("proposal", ctx.Ui("AdviceClr").c_str());
    SetNum(s, "space", kib);
    s->SetAttribute("per", "KB");
    return t.records;
}

// ---------------------------------------------------------------------------------------------
// The list writers.

struct ListWriter {
    // checkId, category and element are narrow strings; the category and check ids are looked up
    // or written as given.
    const char *checkId;
    const char *category;
    const char *element;
    const char *nameKey;
    size_t nextOffset;
    const Attr *attrs;
    size_t attrCount;
    // hasSummary false leaves the summary pointer null, so that check's finish rule must not touch
    // it.
    bool hasSummary;
    bool writesItems;
    // keep, when set, limits which records become Items; tally and finish still see every record.
    KeepFn keep;
    TallyFn tally;
    FinishFn finish;
};

#define ATTRS(table) table, sizeof(table) / sizeof(table[0])

const ListWriter kListWriters[] = {
    {"002001", "002", "HardwareDriver", "HardAndDriver", offsetof(R002, next), ATTRS(kHardwareAttrs), true, true,
     nullptr, TallyHardwareFlag, FinishHardware<kCountOfHard>},
    {"002002", "002", "HardwareDriverError", "AbnormalityFixture", offsetof(R002, next), ATTRS(kHardwareAttrs), true,
     true, KeepFlagged, TallyHardwareFlag, FinishHardware<kCountOfAbnormality>},
    {"003001", "003", "Install", "InstalledSoft", offsetof(R003, next), ATTRS(kSoftwareAttrs), true, true, nullptr,
     nullptr,
     [](TiXmlElement *s, const Tally &t, Context &c) {
         FinishRecords<kCountOfSoft>(s, t, c);
         return 0;
     }},
    {"004002", "004", "Config", "NetCfg", offsetof(R402, next), ATTRS(kNetConfigAttrs), false, true, nullptr, nullptr,
     FinishNoSummary},
    {"005001", "005", "Config", "SecurityCfg", offsetof(R501, next), ATTRS(kSecConfigAttrs), true, true, nullptr,
     TallySecurityConfig, FinishSecurityConfig},
    {"005002", "005", "Patch", "SystemPatch", offsetof(R502, next), ATTRS(kPatchAttrs), true, true, nullptr, nullptr,
     FinishRecords<kCountOfNoInstall>},
    {"005003", "005", "Share", "ShareDir", offsetof(R503, next), ATTRS(kShareAttrs), true, true, nullptr, nullptr,
     FinishRecords<kCountOfShareDir>},
    {"005004", "005", "Process", "DistrustfulProc", offsetof(R504, next), ATTRS(kProcessAttrs), true, true, nullptr,
     TallyNotSafe<offsetof(R504, status), FIELD_WIDTH(R504, status)>, FinishHits<kCountOfDistrustful>},
    {"005005", "005", "Malicious", "MaliceSoft", offsetof(R505, next), ATTRS(kMaliciousAttrs), true, true, nullptr,
     nullptr, FinishRecords<kCountOfMalice>},
    {"005006", "005", "IEPlugin", "IEPlugin", offsetof(R506, next), ATTRS(kIePluginAttrs), true, true, nullptr,
     TallyNotSafe<offsetof(R506, level), FIELD_WIDTH(R506, level)>, FinishRecordsCountHits<kCountOfIEPlugin>},
    {"005007", "005", "IEFix", "IERepair", offsetof(R507, next), ATTRS(kIeFixAttrs), true, true, nullptr,
     TallyNeedRepair, FinishIeFix},
    {"005008", "005", "Trojan", "Trojan", offsetof(R508, next), ATTRS(kTrojanAttrs), true, true, nullptr, TallyCleared,
     FinishTrojan},
    {"005009", "005", "Virus", "QuickKill", offsetof(R509, next), ATTRS(kVirusAttrs), true, true, nullptr, nullptr,
     FinishRecords<kCountOfAV>},
    {"005010", "005", "Virus", "FullKill", offsetof(R509, next), ATTRS(kVirusAttrs), true, true, nullptr, nullptr,
     FinishRecords<kCountOfAV>},
    {"006001", "006", "HDD", "SurveyHardDisk", offsetof(R601, next), ATTRS(kDiskAttrs), true, true, nullptr, TallyDisk,
     FinishDisk},
    {"006002", "006", "RAMCPU", "MemoryOrCpu", offsetof(R602, next), ATTRS(kProcUsageAttrs), true, true, nullptr,
     TallyCpu, FinishCpu},
    {"006003", "006", "Register", "RegTrash", offsetof(R603, next), ATTRS(kRegJunkAttrs), true, true, nullptr, nullptr,
     FinishRecords<kCountOfRegTrash>},
    {"006005", "006", "StartUp", "StartOptionOfSys", offsetof(R605, next), ATTRS(kStartupAttrs), true, true, nullptr,
     TallyNotSafe<offsetof(R605, level), FIELD_WIDTH(R605, level)>, FinishRecordsCountHits<kCountOfStartOption>},
    {"006006", "006", "IEHistory", "IENote", offsetof(R606, next), ATTRS(kIeTraceAttrs), true, true, nullptr, nullptr,
     FinishRecords<kCountOfIENote>},
    {"006007", "006", "AppHistory", "NoteOfApp", offsetof(R606, next), ATTRS(kAppTraceAttrs), true, true, nullptr,
     nullptr, FinishRecords<kCountOfNote>},
};

// The junk-file check writes into two reports: the Items into its own, the totals into the main one.
const ListWriter kJunkFileItems = {"006004",
                                   "006",
                                   "Refuse",
                                   "SysTrash",
                                   offsetof(R604, next),
                                   ATTRS(kJunkFileAttrs),
                                   true,
                                   true,
                                   nullptr,
                                   nullptr,
                                   FinishRecords<kCountOfSysTrash1>};
// No attribute table and writesItems false: this pass only sums the junk sizes for the main
// report, while the Items go to the junk report through kJunkFileItems.
const ListWriter kJunkFileSummary = {"006004", "006", "Refuse", "SysTrash", offsetof(R604, next), nullptr,
                                     0,        true,  false,    nullptr,    TallyJunkSize,        FinishJunkSummary};

// Finds Report and the category, appends the check element with its leading attributes.
TiXmlElement *BeginCheck(CReportHelper &report, const char *categoryId, const char *element, const std::string &name,
                         const char *checkId, int itemsChecked, bool success, const char *xml = nullptr) {
    // Returns null when the category id is unknown or the report has no element for it; the
    // writers then skip the check and return 0.
    const ReportCategory *category = FindReportCategoryById(categoryId);
    TiXmlElement *parent = category ? report.CategoryElement(*category) : nullptr;
    if (!parent) return nullptr;
    TiXmlElement *check = parent->LinkEndChild(new TiXmlElement(element))->ToElement();
    check->SetAttribute("name", name.c_str());
    check->SetAttribute("id", checkId);
    if (xml) check->SetAttribute("xml", xml);
    check->SetAttribute("totalchecked", DecimalA(itemsChecked).c_str());
    // result is "0" on success and "1" on failure.
    check->SetAttribute("result", success ? "0" : "1");
    return check;
}

int WriteList(CReportHelper &report, const ListWriter &w, const void *records, int itemsChecked, bool success,
              const char *xml = nullptr) {
    Context ctx;
    ctx.itemsChecked = itemsChecked;
    // The check's display name is the UI text of the writer's nameKey.
    TiXmlElement *check =
        BeginCheck(report, w.category, w.element, ctx.Ui(w.nameKey), w.checkId, itemsChecked, success, xml);
    if (!check) return 0;
    TiXmlElement *summary = w.hasSummary ? check->LinkEndChild(new TiXmlElement("summary"))->ToElement() : nullptr;

    // The never-touch list is read only when it names something of this check.
    std::wstring checkIdW = AnsiToWide(w.checkId);
    KeepList keepList;
    std::vector<const Attr *> keepFields;
    // The list is loaded only when the check writes Items and is one the never-touch list can
    // cover; the matching fields are gathered only if the list names this check.
    if (w.writesItems && KeepList::CanKeep(checkIdW)) {
        keepList = KeepList::LoadDefault();
        if (keepList.Has(checkIdW)) {
            std::vector<std::string> names = RecordNameAttributes(checkIdW);
            // Keeps the attribute table's order, and only Text columns whose names appear among
            // the check's record-name attributes.
            for (size_t i = 0; i < w.attrCount; ++i)
                for (const std::string &n : names)
                    if (w.attrs[i].col == Col::Text && n == w.attrs[i].name) keepFields.push_back(&w.attrs[i]);
        }
    }
    // A record is kept when any one of its matching fields is on the list.
    auto isKept = [&](Bytes r) {
        for (const Attr *a : keepFields)
            if (keepList.Matches(checkIdW, WideText(r, a->offset, a->width))) return true;
        return false;
    };

    Tally t, kept;  // kept: the kept records alone, to take their problems back out
    MarkupBlock &items = report.ItemMarkup(check);
    // Item markup goes into the check's block, not into DOM nodes; it prints after the summary
    // element when the report is saved.
    ForEachRecord(records, w.nextOffset, [&](Bytes r) {
        ++t.records;
        // Tallying comes before the keep filter, so hits and sums cover records that get no Item.
        if (w.tally) w.tally(r, t, ctx);
        if (!w.writesItems || (w.keep && !w.keep(r))) return;
        bool isKeptRecord = !keepFields.empty() && isKept(r);
        std::string &out = items.text;
        out += items.lineStart;
        out += "<Item id=\"";
        // Item ids count written Items from 0, so where the keep filter skips records (002002) the
        // ids follow the written order, not the list order.
        AppendDecimal(out, t.written);
        out += '"';
        for (size_t i = 0; i < w.attrCount; ++i) AppendAttr(out, w.attrs[i], r, ctx);
        if (isKeptRecord) out += " kept=\"1\"";
        out += " />";
        ++t.written;
        // A kept record is tallied a second time into kept, so the same finish rule can measure
        // its share of the problems.
        if (isKeptRecord) {
            ++kept.records;
            ++kept.written;
            if (w.tally) w.tally(r, kept, ctx);
        }
    });

    int problems = w.finish(summary, t, ctx);
    if (kept.written > 0) {
        TiXmlElement scratch("summary");
        // Problems minus the kept share, floored at 0. Example for 005004: 3 processes are not
        // safe and 1 of them is kept, so t.hits is 3, kept.hits is 1 and the row gets 2. The
        // scratch element takes the summary writes from that second finish call.
        problems -= w.finish(&scratch, kept, ctx);
        if (problems < 0) problems = 0;
        if (summary) SetNum(summary, "kept", kept.written);
    }
    report.AppendStatRow(AnsiToWide(w.checkId).c_str(), itemsChecked, problems);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The single-record writers: named sub-elements with a display name and a value.

struct SubElement {
    const char *element;
    const char *nameKey;  // null: the fixed name below
    // Used as the display name as it stands, not as a UI key.
    const char *fixedName;
    uint16_t offset;
    uint16_t width;
};

TiXmlElement *AppendNameValue(TiXmlElement *parent, const char *element, const std::string &name,
                              const std::string &value) {
    TiXmlElement *e = parent->LinkEndChild(new TiXmlElement(element))->ToElement();
    e->SetAttribute("name", name.c_str());
    e->SetAttribute("value", value.c_str());
    return e;
}

// A check function that hands back no record still gets its element and sub-elements, with
// empty values, so the report pages find the shape they expect.
int WriteSubElements(CReportHelper &report, const char *checkId, const char *element, const char *nameKey,
                     const SubElement *subs, size_t count, const void *record, int itemsChecked, bool success) {
    Context ctx;
    TiXmlElement *check = BeginCheck(report, "001", element, ctx.Ui(nameKey), checkId, itemsChecked, success);
    if (!check) return 0;
    Bytes r = static_cast<Bytes>(record);
    // A null record still produces every sub-element, each with an empty value.
    for (size_t i = 0; i < count; ++i) {
        const SubElement &s = subs[i];
        AppendNameValue(check, s.element, s.nameKey ? ctx.Ui(s.nameKey) : std::string(s.fixedName),
                        r ? Text(r, s.offset, s.width) : std::string());
    }
    // These checks always report 0 problems.
    report.AppendStatRow(AnsiToWide(checkId).c_str(), itemsChecked, 0);
    return 1;
}

#define SUB(element, key, S, f) \
    SubElement { element, key, nullptr, offsetof(S, f), FIELD_WIDTH(S, f) }

// The document lists the network card before the sound card, unlike the record.
const SubElement kPcSubs[] = {
    SubElement{"cpu", nullptr, "CPU", offsetof(SNVO_PC_RECORD, cpu), FIELD_WIDTH(SNVO_PC_RECORD, cpu)},
    SUB("ram", "Memory", SNVO_PC_RECORD, memory),
    SUB("hdd", "HardDisk", SNVO_PC_RECORD, hardDisk),
    SUB("diaplay", "Display", SNVO_PC_RECORD, display),
    SUB("displaycard", "Video", SNVO_PC_RECORD, videoCard),
    SUB("nic", "NetCark", SNVO_PC_RECORD, networkCard),
    SUB("soundcard", "SoundCard", SNVO_PC_RECORD, soundCard),
    SUB("cdrom", "CDRom", SNVO_PC_RECORD, cdrom),
    SUB("mouse", "Mouse", SNVO_PC_RECORD, mouse),
};

const SubElement kNetInfoSubs[] = {
    SUB("pcname", "PcName", SNVO_NETINFO_RECORD, computerName),
    SUB("pcdescname", "PcDesc", SNVO_NETINFO_RECORD, description),
    SUB("workgroup", "WorkGpoup", SNVO_NETINFO_RECORD, workgroup),
    SUB("ip", "IpAddr", SNVO_NETINFO_RECORD, ipAddress),
};

std::string PageFileText(const SNVO_PAGEFILE_RECORD *head, Context &ctx) {
    std::string text;
    ForEachRecord(head, offsetof(SNVO_PAGEFILE_RECORD, next), [&](Bytes r) {
        const auto *p = reinterpret_cast<const SNVO_PAGEFILE_RECORD *>(r);
        // The drive field is read with a fixed width of 12 units.
        std::string drive = AnsiField(p->drive, 12);
        int64_t initial = ReadAt<int64_t>(r, offsetof(SNVO_PAGEFILE_RECORD, initialSize));
        int64_t maximum = ReadAt<int64_t>(r, offsetof(SNVO_PAGEFILE_RECORD, maximumSize));
        std::string piece;
        // A drive starting with '?' reads as the automatic page file. With both sizes set, the
        // drive and sizes are shown. Otherwise only the drive is shown in the system-managed text.
        if (p->drive[0] == L'?')
            piece = ctx.Ui("AutoPage");
        else if (initial != 0 && maximum != 0)
            piece = FormatUiA(ctx.Ui("SurveyPage"), drive.c_str(), initial, maximum);
        else
            piece = FormatUiA(ctx.Ui("SizeOfAutoPage"), drive.c_str());
        CutAnsi(piece, 511);
        // Pieces are joined with no separator; each is capped at 511 bytes and the whole text at
        // 1023.
        text += piece;
    });
    CutAnsi(text, 1023);
    return text;
}

int WriteSystem(CReportHelper &report, const void *record, int itemsChecked, bool success) {
    Context ctx;
    TiXmlElement *check = BeginCheck(report, "001", "System", ctx.Ui("EntSys"), "001002", itemsChecked, success);
    if (!check) return 0;
    const auto *s = static_cast<const SNVO_SYSTEM_RECORD *>(record);
    AppendNameValue(check, "os", ctx.Ui("Os"), s ? AnsiField(s->os, 261) : std::string());
    AppendNameValue(check, "ie", ctx.Ui("IEVer"), s ? AnsiField(s->ieVersion, 261) : std::string());
    AppendNameValue(check, "virtualram", ctx.Ui("VirtualRam"), s ? PageFileText(s->pageFiles, ctx) : std::string());
    if (s) {
        // Each environment variable becomes its own envivar element. The name goes into the EntVar
        // format, and a null value pointer gives an empty value.
        ForEachRecord(s->envVars, offsetof(SNVO_ENVVAR_RECORD, next), [&](Bytes r) {
            const auto *v = reinterpret_cast<const SNVO_ENVVAR_RECORD *>(r);
            std::string name = FormatUiA(ctx.Ui("EntVar"), AnsiField(v->name, 262).c_str());
            CutAnsi(name, 1023);
            AppendNameValue(check, "envivar", name, v->value ? AnsiLimited(v->value, 1023) : std::string());
        });
    }
    report.AppendStatRow(L"001002", itemsChecked, 0);
    return 1;
}

int WriteLine(CReportHelper &report, const void *record, int itemsChecked, bool success) {
    Context ctx;
    TiXmlElement *check = BeginCheck(report, "004", "Line", ctx.Ui("NetRoad"), "004001", itemsChecked, success);
    if (!check) return 0;
    const auto *line = static_cast<const SNVO_LINE_RECORD *>(record);
    // The line check always writes exactly one Item with id 0; its attributes are empty when no
    // record was returned.
    TiXmlElement *item = check->LinkEndChild(new TiXmlElement("Item"))->ToElement();
    item->SetAttribute("id", "0");
    item->SetAttribute("name", line ? AnsiField(line->name, 261).c_str() : "");
    // The description is read with a width of 1025 units and written under the attribute name
    // "Desc".
    item->SetAttribute("Desc", line ? AnsiField(line->desc, 1025).c_str() : "");
    report.AppendStatRow(L"004001", itemsChecked, 0);
    return 1;
}

const ListWriter *FindListWriter(const std::wstring &checkId) {
    // Linear search that converts each table id before comparing; 006004 is not in the table.
    for (const auto &w : kListWriters)
        if (AnsiToWide(w.checkId) == checkId) return &w;
    return nullptr;
}

}  // namespace

// Returns 1 when the check was written, 0 when its category element could not be found, and -1 for
// an id no writer here handles. 006004 is one of those: it goes through the two junk-file
// functions below.
int WriteCheck(CReportHelper &report, const std::wstring &checkId, void *records, int itemsChecked, bool success) {
    if (checkId == L"001001")
        return WriteSubElements(report, "001001", "PC", "PcCfg", kPcSubs, std::size(kPcSubs), records, itemsChecked,
                                success);
    if (checkId == L"001002") return WriteSystem(report, records, itemsChecked, success);
    if (checkId == L"001003")
        return WriteSubElements(report, "001003", "NetworkInfo", "NetInfo", kNetInfoSubs, std::size(kNetInfoSubs),
                                records, itemsChecked, success);
    if (checkId == L"004001") return WriteLine(report, records, itemsChecked, success);
    if (const ListWriter *w = FindListWriter(checkId)) return WriteList(report, *w, records, itemsChecked, success);
    return -1;
}

int WriteJunkFileItems(CReportHelper &report, void *records, int itemsChecked, bool success) {
    return WriteList(report, kJunkFileItems, records, itemsChecked, success);
}

int WriteJunkFileSummary(CReportHelper &report, const std::wstring &junkReportFileName, void *records, int itemsChecked,
                         bool success) {
    // Only the file-name part of the junk report path is stored, capped at 259 ANSI bytes, in the
    // check's xml attribute.
    std::string xml = AnsiLimited(FileNameOf(junkReportFileName), 259);
    // xml stays alive until WriteList returns, and SetAttribute stores the text in the element
    // before then.
    return WriteList(report, kJunkFileSummary, records, itemsChecked, success, xml.c_str());
}

bool IsKnownCheckId(const std::wstring &checkId) {
    // Lists every id the writers handle, including 006004, which WriteCheck itself rejects with
    // -1.
    static const wchar_t *const kIds[] = {L"001001", L"001002", L"001003", L"002001", L"002002", L"003001", L"004001",
                                          L"004002", L"005001", L"005002", L"005003", L"005004", L"005005", L"005006",
                                          L"005007", L"005008", L"005009", L"005010", L"006001", L"006002", L"006003",
                                          L"006004", L"006005", L"006006", L"006007"};
    for (const wchar_t *id : kIds)
        if (checkId == id) return true;
    return false;
}

}  // namespace snvo
