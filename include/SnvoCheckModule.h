// SnvoCheckModule.h - the contract between SnvoMain and its check modules.
//
// A check module is a DLL named by an item of the catalogue (common\config\funs.xml). It exports
// a check function and a release function (names from the catalogue), both __cdecl:
//
//   int  Check(void **result, SnvoProgressFn progress, int *count, int param);
//   void Release(void *result);
//
// The check function stores the head of its record list (or its single record) in *result and
// the number of items it checked in *count, and returns 0 on success. The engine passes
// param = 1128 for check "006005" and 0 for every other check. The release function frees what
// the check function returned; the engine calls it exactly once after writing the report.
//
// Records are fixed-layout structures, laid out as an MSVC-built module lays them out: text
// fields are UTF-16 and terminated within their width, int64 fields are 8-aligned, "next" is a
// 32-bit pointer. Offsets are part of the contract and are checked below.
#ifndef SNVO_CHECK_MODULE_H
#define SNVO_CHECK_MODULE_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
#define SNVO_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define SNVO_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#ifndef SNVO_CDECL
#define SNVO_CDECL __cdecl
#endif

// The engine's progress callback. Modules pass a UTF-16 progress text as v1; v2..v5 pass
// through to the observer unchanged; `ignored` is not read. When `text` is not null the engine
// shows a message box with that text and `style` and stores its result in *answer (if given).
// The return value is the observer's answer: nonzero asks the module to stop.
typedef int(SNVO_CDECL *SnvoProgressFn)(uintptr_t v1, uintptr_t v2, uintptr_t v3, uintptr_t v4, uintptr_t v5,
                                        uintptr_t ignored, const wchar_t *text, unsigned int style, int *answer);
typedef int(SNVO_CDECL *SnvoCheckFn)(void **result, SnvoProgressFn progress, int *count, int param);
typedef void(SNVO_CDECL *SnvoReleaseFn)(void *result);

// The parameter the engine passes to check "006005".
#define SNVO_STARTUP_CHECK_PARAM 1128

// The identifier under which the host knows the plug-in that serves the hardware checks
// ("002001", "002002").
#define SNVO_HARDWARE_PLUGIN_ID L"7C41D09E55B24F1A9E3B2D6F80A1C4E7"

#pragma pack(push, 8)

// "001001": one record, nine descriptions.
typedef struct SNVO_PC_RECORD {
    wchar_t cpu[1025];
    wchar_t memory[1025];
    wchar_t hardDisk[1025];
    wchar_t display[1025];
    wchar_t videoCard[1025];
    wchar_t soundCard[1025];
    wchar_t networkCard[1025];
    wchar_t cdrom[1025];
    wchar_t mouse[1025];
} SNVO_PC_RECORD;
SNVO_STATIC_ASSERT(sizeof(SNVO_PC_RECORD) == 18450, "PC record size");
SNVO_STATIC_ASSERT(offsetof(SNVO_PC_RECORD, memory) == 2050, "PC.memory");
SNVO_STATIC_ASSERT(offsetof(SNVO_PC_RECORD, hardDisk) == 4100, "PC.hardDisk");
SNVO_STATIC_ASSERT(offsetof(SNVO_PC_RECORD, display) == 6150, "PC.display");
SNVO_STATIC_ASSERT(offsetof(SNVO_PC_RECORD, videoCard) == 8200, "PC.videoCard");
SNVO_STATIC_ASSERT(offsetof(SNVO_PC_RECORD, soundCard) == 10250, "PC.soundCard");
SNVO_STATIC_ASSERT(offsetof(SNVO_PC_RECORD, networkCard) == 12300, "PC.networkCard");
SNVO_STATIC_ASSERT(offsetof(SNVO_PC_RECORD, cdrom) == 14350, "PC.cdrom");
SNVO_STATIC_ASSERT(offsetof(SNVO_PC_RECORD, mouse) == 16400, "PC.mouse");

// "001002": page files and environment variables hang off the system record.
typedef struct SNVO_PAGEFILE_RECORD {
    wchar_t drive[12];  // "?" as first character: the system manages the page file
    int64_t initialSize;
    int64_t maximumSize;
    struct SNVO_PAGEFILE_RECORD *next;
} SNVO_PAGEFILE_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_PAGEFILE_RECORD, initialSize) == 24, "PAGEFILE.initialSize");
SNVO_STATIC_ASSERT(offsetof(SNVO_PAGEFILE_RECORD, maximumSize) == 32, "PAGEFILE.maximumSize");
SNVO_STATIC_ASSERT(offsetof(SNVO_PAGEFILE_RECORD, next) == 40, "PAGEFILE.next");
SNVO_STATIC_ASSERT(sizeof(SNVO_PAGEFILE_RECORD) == 48, "PAGEFILE size");

typedef struct SNVO_ENVVAR_RECORD {
    wchar_t name[262];
    wchar_t *value;  // any length, may be null
    struct SNVO_ENVVAR_RECORD *next;
} SNVO_ENVVAR_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_ENVVAR_RECORD, value) == 524, "ENVVAR.value");
SNVO_STATIC_ASSERT(offsetof(SNVO_ENVVAR_RECORD, next) == 528, "ENVVAR.next");

typedef struct SNVO_SYSTEM_RECORD {
    wchar_t os[261];
    wchar_t ieVersion[261];
    SNVO_PAGEFILE_RECORD *pageFiles;
    unsigned char notRead[2052];
    SNVO_ENVVAR_RECORD *envVars;
} SNVO_SYSTEM_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_SYSTEM_RECORD, ieVersion) == 522, "SYSTEM.ieVersion");
SNVO_STATIC_ASSERT(offsetof(SNVO_SYSTEM_RECORD, pageFiles) == 1044, "SYSTEM.pageFiles");
SNVO_STATIC_ASSERT(offsetof(SNVO_SYSTEM_RECORD, envVars) == 3100, "SYSTEM.envVars");

// "001003": one record.
typedef struct SNVO_NETINFO_RECORD {
    wchar_t computerName[261];
    wchar_t description[261];
    wchar_t workgroup[261];
    wchar_t ipAddress[261];
} SNVO_NETINFO_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_NETINFO_RECORD, description) == 522, "NETINFO.description");
SNVO_STATIC_ASSERT(offsetof(SNVO_NETINFO_RECORD, workgroup) == 1044, "NETINFO.workgroup");
SNVO_STATIC_ASSERT(offsetof(SNVO_NETINFO_RECORD, ipAddress) == 1566, "NETINFO.ipAddress");

// "002001", "002002": served by the hardware plug-in's module.
typedef struct SNVO_HARDWARE_RECORD {
    wchar_t name[257];
    wchar_t value[513];
    wchar_t innerid[258];
    int flag;  // "002002" writes only records whose flag is not 0
    unsigned char notRead[8];
    struct SNVO_HARDWARE_RECORD *next;
} SNVO_HARDWARE_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_HARDWARE_RECORD, value) == 514, "HARDWARE.value");
SNVO_STATIC_ASSERT(offsetof(SNVO_HARDWARE_RECORD, innerid) == 1540, "HARDWARE.innerid");
SNVO_STATIC_ASSERT(offsetof(SNVO_HARDWARE_RECORD, flag) == 2056, "HARDWARE.flag");
SNVO_STATIC_ASSERT(offsetof(SNVO_HARDWARE_RECORD, next) == 2068, "HARDWARE.next");

// "003001".
typedef struct SNVO_SOFTWARE_RECORD {
    wchar_t name[261];
    wchar_t company[261];
    struct SNVO_SOFTWARE_RECORD *next;
} SNVO_SOFTWARE_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_SOFTWARE_RECORD, company) == 522, "SOFTWARE.company");
SNVO_STATIC_ASSERT(offsetof(SNVO_SOFTWARE_RECORD, next) == 1044, "SOFTWARE.next");

// "004001": one record.
typedef struct SNVO_LINE_RECORD {
    wchar_t name[261];
    wchar_t desc[1025];
} SNVO_LINE_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_LINE_RECORD, desc) == 522, "LINE.desc");

// "004002".
typedef struct SNVO_NETCONFIG_RECORD {
    wchar_t name[261];
    wchar_t type[261];
    wchar_t value[261];
    wchar_t value2[261];
    struct SNVO_NETCONFIG_RECORD *next;
} SNVO_NETCONFIG_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_NETCONFIG_RECORD, type) == 522, "NETCONFIG.type");
SNVO_STATIC_ASSERT(offsetof(SNVO_NETCONFIG_RECORD, value) == 1044, "NETCONFIG.value");
SNVO_STATIC_ASSERT(offsetof(SNVO_NETCONFIG_RECORD, value2) == 1566, "NETCONFIG.value2");
SNVO_STATIC_ASSERT(offsetof(SNVO_NETCONFIG_RECORD, next) == 2088, "NETCONFIG.next");

// "005001". type: 0 antivirus, 1 firewall, 2 tool, other. state: bit 0 installed, bit 1 running.
typedef struct SNVO_SECCONFIG_RECORD {
    wchar_t name[261];
    wchar_t status[261];
    wchar_t proposal[784];
    int type;
    int state;
    unsigned char notRead[8];
    struct SNVO_SECCONFIG_RECORD *next;
} SNVO_SECCONFIG_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_SECCONFIG_RECORD, status) == 522, "SECCONFIG.status");
SNVO_STATIC_ASSERT(offsetof(SNVO_SECCONFIG_RECORD, proposal) == 1044, "SECCONFIG.proposal");
SNVO_STATIC_ASSERT(offsetof(SNVO_SECCONFIG_RECORD, type) == 2612, "SECCONFIG.type");
SNVO_STATIC_ASSERT(offsetof(SNVO_SECCONFIG_RECORD, state) == 2616, "SECCONFIG.state");
SNVO_STATIC_ASSERT(offsetof(SNVO_SECCONFIG_RECORD, next) == 2628, "SECCONFIG.next");

// "005002": a missing patch.
typedef struct SNVO_PATCH_RECORD {
    wchar_t name[257];
    wchar_t no[51];
    wchar_t time[1076];
    wchar_t level[12];
    int64_t sizeBytes;
    unsigned char notRead[8];
    struct SNVO_PATCH_RECORD *next;
} SNVO_PATCH_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_PATCH_RECORD, no) == 514, "PATCH.no");
SNVO_STATIC_ASSERT(offsetof(SNVO_PATCH_RECORD, time) == 616, "PATCH.time");
SNVO_STATIC_ASSERT(offsetof(SNVO_PATCH_RECORD, level) == 2768, "PATCH.level");
SNVO_STATIC_ASSERT(offsetof(SNVO_PATCH_RECORD, sizeBytes) == 2792, "PATCH.sizeBytes");
SNVO_STATIC_ASSERT(offsetof(SNVO_PATCH_RECORD, next) == 2808, "PATCH.next");

// "005003".
typedef struct SNVO_SHARE_RECORD {
    wchar_t name[261];
    wchar_t path[261];
    wchar_t type[261];
    wchar_t connected[261];
    wchar_t desc[266];
    struct SNVO_SHARE_RECORD *next;
} SNVO_SHARE_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_SHARE_RECORD, path) == 522, "SHARE.path");
SNVO_STATIC_ASSERT(offsetof(SNVO_SHARE_RECORD, type) == 1044, "SHARE.type");
SNVO_STATIC_ASSERT(offsetof(SNVO_SHARE_RECORD, connected) == 1566, "SHARE.connected");
SNVO_STATIC_ASSERT(offsetof(SNVO_SHARE_RECORD, desc) == 2088, "SHARE.desc");
SNVO_STATIC_ASSERT(offsetof(SNVO_SHARE_RECORD, next) == 2620, "SHARE.next");

// "005004": status equal to the UI text "Security" means trusted.
typedef struct SNVO_PROCESS_RECORD {
    wchar_t name[362];
    wchar_t path[261];
    wchar_t status[55];
    int innerid;
    struct SNVO_PROCESS_RECORD *next;
} SNVO_PROCESS_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_PROCESS_RECORD, path) == 724, "PROCESS.path");
SNVO_STATIC_ASSERT(offsetof(SNVO_PROCESS_RECORD, status) == 1246, "PROCESS.status");
SNVO_STATIC_ASSERT(offsetof(SNVO_PROCESS_RECORD, innerid) == 1356, "PROCESS.innerid");
SNVO_STATIC_ASSERT(offsetof(SNVO_PROCESS_RECORD, next) == 1360, "PROCESS.next");

// "005005".
typedef struct SNVO_MALICIOUS_RECORD {
    wchar_t innerindex[8];
    wchar_t type[64];
    wchar_t status[64];
    wchar_t name[64];
    wchar_t function[64];
    wchar_t character[64];
    wchar_t company[64];
    wchar_t description[128];
    wchar_t data[264];
    struct SNVO_MALICIOUS_RECORD *next;
} SNVO_MALICIOUS_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_MALICIOUS_RECORD, type) == 16, "MALICIOUS.type");
SNVO_STATIC_ASSERT(offsetof(SNVO_MALICIOUS_RECORD, status) == 144, "MALICIOUS.status");
SNVO_STATIC_ASSERT(offsetof(SNVO_MALICIOUS_RECORD, name) == 272, "MALICIOUS.name");
SNVO_STATIC_ASSERT(offsetof(SNVO_MALICIOUS_RECORD, function) == 400, "MALICIOUS.function");
SNVO_STATIC_ASSERT(offsetof(SNVO_MALICIOUS_RECORD, character) == 528, "MALICIOUS.character");
SNVO_STATIC_ASSERT(offsetof(SNVO_MALICIOUS_RECORD, company) == 656, "MALICIOUS.company");
SNVO_STATIC_ASSERT(offsetof(SNVO_MALICIOUS_RECORD, description) == 784, "MALICIOUS.description");
SNVO_STATIC_ASSERT(offsetof(SNVO_MALICIOUS_RECORD, data) == 1040, "MALICIOUS.data");
SNVO_STATIC_ASSERT(offsetof(SNVO_MALICIOUS_RECORD, next) == 1568, "MALICIOUS.next");

// "005006": level equal to the UI text "Security" means trusted.
typedef struct SNVO_IEPLUGIN_RECORD {
    wchar_t name[261];
    wchar_t type[257];
    wchar_t level[11];
    wchar_t desc[1025];
    wchar_t company[257];
    wchar_t filepath[261];
    wchar_t regpath[266];
    int innertype;
    struct SNVO_IEPLUGIN_RECORD *next;
} SNVO_IEPLUGIN_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_IEPLUGIN_RECORD, type) == 522, "IEPLUGIN.type");
SNVO_STATIC_ASSERT(offsetof(SNVO_IEPLUGIN_RECORD, level) == 1036, "IEPLUGIN.level");
SNVO_STATIC_ASSERT(offsetof(SNVO_IEPLUGIN_RECORD, desc) == 1058, "IEPLUGIN.desc");
SNVO_STATIC_ASSERT(offsetof(SNVO_IEPLUGIN_RECORD, company) == 3108, "IEPLUGIN.company");
SNVO_STATIC_ASSERT(offsetof(SNVO_IEPLUGIN_RECORD, filepath) == 3622, "IEPLUGIN.filepath");
SNVO_STATIC_ASSERT(offsetof(SNVO_IEPLUGIN_RECORD, regpath) == 4144, "IEPLUGIN.regpath");
SNVO_STATIC_ASSERT(offsetof(SNVO_IEPLUGIN_RECORD, innertype) == 4676, "IEPLUGIN.innertype");
SNVO_STATIC_ASSERT(offsetof(SNVO_IEPLUGIN_RECORD, next) == 4680, "IEPLUGIN.next");

// "005007": proposal equal to the UI text "NeedRepair" counts as a problem.
typedef struct SNVO_IEFIX_RECORD {
    wchar_t type[261];
    wchar_t status[32];
    wchar_t proposal[37];
    int innertype;
    struct SNVO_IEFIX_RECORD *next;
} SNVO_IEFIX_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_IEFIX_RECORD, status) == 522, "IEFIX.status");
SNVO_STATIC_ASSERT(offsetof(SNVO_IEFIX_RECORD, proposal) == 586, "IEFIX.proposal");
SNVO_STATIC_ASSERT(offsetof(SNVO_IEFIX_RECORD, innertype) == 660, "IEFIX.innertype");
SNVO_STATIC_ASSERT(offsetof(SNVO_IEFIX_RECORD, next) == 664, "IEFIX.next");

// "005008". state: 0 cleared, 2 restart needed.
#define SNVO_TROJAN_CLEARED 0
#define SNVO_TROJAN_NEED_REBOOT 2
typedef struct SNVO_TROJAN_RECORD {
    wchar_t name[260];
    wchar_t path[262];
    int state;
    struct SNVO_TROJAN_RECORD *next;
} SNVO_TROJAN_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_TROJAN_RECORD, path) == 520, "TROJAN.path");
SNVO_STATIC_ASSERT(offsetof(SNVO_TROJAN_RECORD, state) == 1044, "TROJAN.state");
SNVO_STATIC_ASSERT(offsetof(SNVO_TROJAN_RECORD, next) == 1048, "TROJAN.next");

// "005009" quick and "005010" full virus scan: what was found and where it was quarantined.
typedef struct SNVO_VIRUS_RECORD {
    wchar_t name[260];
    wchar_t path[260];
    wchar_t quarpath[262];
    struct SNVO_VIRUS_RECORD *next;
} SNVO_VIRUS_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_VIRUS_RECORD, path) == 520, "VIRUS.path");
SNVO_STATIC_ASSERT(offsetof(SNVO_VIRUS_RECORD, quarpath) == 1040, "VIRUS.quarpath");
SNVO_STATIC_ASSERT(offsetof(SNVO_VIRUS_RECORD, next) == 1564, "VIRUS.next");

// "006001": one record per volume.
typedef struct SNVO_DISK_RECORD {
    wchar_t name[5];
    wchar_t vol[263];
    int64_t totalBytes;
    int64_t freeBytes;
    wchar_t status[261];
    wchar_t proposal[263];
    struct SNVO_DISK_RECORD *next;
} SNVO_DISK_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_DISK_RECORD, vol) == 10, "DISK.vol");
SNVO_STATIC_ASSERT(offsetof(SNVO_DISK_RECORD, totalBytes) == 536, "DISK.totalBytes");
SNVO_STATIC_ASSERT(offsetof(SNVO_DISK_RECORD, freeBytes) == 544, "DISK.freeBytes");
SNVO_STATIC_ASSERT(offsetof(SNVO_DISK_RECORD, status) == 552, "DISK.status");
SNVO_STATIC_ASSERT(offsetof(SNVO_DISK_RECORD, proposal) == 1074, "DISK.proposal");
SNVO_STATIC_ASSERT(offsetof(SNVO_DISK_RECORD, next) == 1600, "DISK.next");

// "006002": one record per process.
typedef struct SNVO_PROCUSAGE_RECORD {
    wchar_t name[261];
    wchar_t user[261];
    int cpu;
    wchar_t ram[262];
    struct SNVO_PROCUSAGE_RECORD *next;
} SNVO_PROCUSAGE_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_PROCUSAGE_RECORD, user) == 522, "PROCUSAGE.user");
SNVO_STATIC_ASSERT(offsetof(SNVO_PROCUSAGE_RECORD, cpu) == 1044, "PROCUSAGE.cpu");
SNVO_STATIC_ASSERT(offsetof(SNVO_PROCUSAGE_RECORD, ram) == 1048, "PROCUSAGE.ram");
SNVO_STATIC_ASSERT(offsetof(SNVO_PROCUSAGE_RECORD, next) == 1572, "PROCUSAGE.next");

// "006003".
typedef struct SNVO_REGJUNK_RECORD {
    wchar_t type[261];
    wchar_t path[261];
    wchar_t data[1025];
    wchar_t innerhide[265];
    int innertype;
    struct SNVO_REGJUNK_RECORD *next;
} SNVO_REGJUNK_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_REGJUNK_RECORD, path) == 522, "REGJUNK.path");
SNVO_STATIC_ASSERT(offsetof(SNVO_REGJUNK_RECORD, data) == 1044, "REGJUNK.data");
SNVO_STATIC_ASSERT(offsetof(SNVO_REGJUNK_RECORD, innerhide) == 3094, "REGJUNK.innerhide");
SNVO_STATIC_ASSERT(offsetof(SNVO_REGJUNK_RECORD, innertype) == 3624, "REGJUNK.innertype");
SNVO_STATIC_ASSERT(offsetof(SNVO_REGJUNK_RECORD, next) == 3628, "REGJUNK.next");

// "006004": one record per junk file.
typedef struct SNVO_JUNKFILE_RECORD {
    wchar_t type[261];
    wchar_t data[1027];
    int64_t sizeBytes;
    unsigned char notRead[8];
    int innertype;
    unsigned char notRead2[4];
    struct SNVO_JUNKFILE_RECORD *next;
} SNVO_JUNKFILE_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_JUNKFILE_RECORD, data) == 522, "JUNKFILE.data");
SNVO_STATIC_ASSERT(offsetof(SNVO_JUNKFILE_RECORD, sizeBytes) == 2576, "JUNKFILE.sizeBytes");
SNVO_STATIC_ASSERT(offsetof(SNVO_JUNKFILE_RECORD, innertype) == 2592, "JUNKFILE.innertype");
SNVO_STATIC_ASSERT(offsetof(SNVO_JUNKFILE_RECORD, next) == 2600, "JUNKFILE.next");

// "006005": level equal to the UI text "Security" means safe.
typedef struct SNVO_STARTUP_RECORD {
    wchar_t name[261];
    wchar_t level[11];
    wchar_t desc[1025];
    wchar_t cmdline[261];
    wchar_t company[266];
    int innertype;
    struct SNVO_STARTUP_RECORD *next;
} SNVO_STARTUP_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_STARTUP_RECORD, level) == 522, "STARTUP.level");
SNVO_STATIC_ASSERT(offsetof(SNVO_STARTUP_RECORD, desc) == 544, "STARTUP.desc");
SNVO_STATIC_ASSERT(offsetof(SNVO_STARTUP_RECORD, cmdline) == 2594, "STARTUP.cmdline");
SNVO_STATIC_ASSERT(offsetof(SNVO_STARTUP_RECORD, company) == 3116, "STARTUP.company");
SNVO_STATIC_ASSERT(offsetof(SNVO_STARTUP_RECORD, innertype) == 3648, "STARTUP.innertype");
SNVO_STATIC_ASSERT(offsetof(SNVO_STARTUP_RECORD, next) == 3652, "STARTUP.next");

// "006006" browser traces and "006007" application traces.
typedef struct SNVO_TRACE_RECORD {
    wchar_t type[261];
    wchar_t data[261];
    wchar_t innerhide[266];
    int innertype;
    struct SNVO_TRACE_RECORD *next;
} SNVO_TRACE_RECORD;
SNVO_STATIC_ASSERT(offsetof(SNVO_TRACE_RECORD, data) == 522, "TRACE.data");
SNVO_STATIC_ASSERT(offsetof(SNVO_TRACE_RECORD, innerhide) == 1044, "TRACE.innerhide");
SNVO_STATIC_ASSERT(offsetof(SNVO_TRACE_RECORD, innertype) == 1576, "TRACE.innertype");
SNVO_STATIC_ASSERT(offsetof(SNVO_TRACE_RECORD, next) == 1580, "TRACE.next");

#pragma pack(pop)

#ifdef __cplusplus
}
#endif

#endif
