// zelhost: a small stand-in for the Zel host. It loads SnvoMain.dll from a plug-in folder through
// the exported interface only, hands over a helper table and a notify callback, and drives it.
//
//   zelhost info   [--plugin DIR]
//   zelhost check  [--plugin DIR] [--all | --items ID,ID...]   a check run through slot 9
//   zelhost repair [--plugin DIR] <command file>                a repair run through slot 9
//   zelhost update [--plugin DIR] [--auto]                      a library update run
//   zelhost compare [--plugin DIR] [--json] OLD.xml NEW.xml     what changed between two reports
//   zelhost compare [--plugin DIR] [--json] --since-last        the newest report against the one before
//   zelhost check ... --since-last                              a check run, then what changed since the last
//   zelhost keep add|remove CHECKID TEXT | list [CHECKID]       the never-touch list (TEXT: a record's name or path)
//   zelhost ui     [--plugin DIR] [--open] [--page N] [--select ID] [--click ID] [--screenshot FILE]
//                  a host window with the embedded status panel; --open opens the main window,
//                  --page N clicks its tab N, --select ID picks a command-bar entry of the check
//                  page ("005", "888"...), --click ID then presses the page's button ID (the check
//                  page's start button is 8018: a picture during a run); --screenshot writes a PNG of the main
//                  window (or, without --open, of the host window) and exits; while it runs, the host's install folder
//                  value names zelhost's folder and its plug-in manager stand-in (Plumex.dll, answering from Plumex.ini
//                  there)
#include "base/Win.h"
#include "ZelPlugin.h"

#include <tinyxml.h>

#include "host/HostServices.h"
#include "base/PluginPaths.h"
#include "report/KeepList.h"
#include "report/ReportCompare.h"
#include "report/ReportIndex.h"
#include "update/LibraryUpdate.h"

#include <windows.h>
// GDI+ (for the screenshots' PNG encoder) expects the classic min/max.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The folder every plug-in path is built from: the executable's folder unless wmain takes one from
// --plugin. wmain adds a backslash to a non-empty folder that lacks one, so appending a file name
// such as "SnvoMain.dll" directly always gives a path inside it.
std::wstring gPluginDir;

// What the host remembers of the hand-back.
HANDLE gHandBack = nullptr;
// Copy of the last InvokeResult the plug-in handed back. CmdCheck and CmdRepair read it only after
// InvokeAndWait returns true, when the hand-back has filled it.
InvokeResult gResult{};
int gHandBackCount = 0;

// Converts in two passes, first asking for the UTF-8 byte count and then converting into a buffer
// of that size, and writes the bytes straight to stdout. The flush makes each line show at once,
// which matters while a run is being followed for minutes.
void PrintLine(const std::wstring &text) {
    // Print UTF-8 so Linux terminals show Chinese texts whatever the console code page is.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    // When the text is empty or the conversion fails, n is 0 and only the newline is printed.
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    out += '\n';
    fwrite(out.data(), 1, out.size(), stdout);
    fflush(stdout);
}

// Set by the check and ui commands so notify codes do not break up their tables. info, repair and
// update leave it false and print each code.
bool gQuietNotify = false;
void __cdecl OnNotify(int code) {
    if (!gQuietNotify) PrintLine(L"notify " + std::to_wstring(code));
}

// Passes -1 as the length so the converted count includes the terminator. The string is then cut
// back to the first NUL, so a null pointer or a failed conversion gives an empty string.
std::wstring Ansi(const char *text) {
    if (!text) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
    out.resize(wcslen(out.c_str()));
    return out;
}

// The reverse of Ansi, built the same way. TinyXML takes these narrow strings as file paths, and
// the command file's identifiers are written in this form.
std::string ToAnsi(const std::wstring &text) {
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(strlen(out.c_str()));
    return out;
}

// The hardware checks are served by "another installed plug-in": ours lives in modules\.
int __cdecl HostGetPluginInfo(const wchar_t *id, ZelInstalledPlugin *info) {
    // Only this one identifier is answered, and only when modules\SnvoHardware.dll exists under
    // the plug-in folder. Any other identifier, a null argument or a missing file returns 1.
    if (!id || !info || wcscmp(id, L"7C41D09E55B24F1A9E3B2D6F80A1C4E7") != 0) return 1;
    std::wstring path = gPluginDir + L"modules\\SnvoHardware.dll";
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return 1;
    // The field sizes used here (100 and 259 characters) match the limits Plumex's FillNext uses
    // for the same record.
    wcsncpy(info->id, id, 100);
    wcsncpy(info->mainFile, path.c_str(), 259);
    return 0;
}

// Every run sees the same fixed user identifier. The call returns 0 even when info is null.
int __cdecl HostGetUserInfo(int, ZelUserInfo *info) {
    if (info) wcsncpy(info->userId, L"zelhost-user", 255);
    return 0;
}

// The plug-in calls this when a run ends. The result is copied before the event is signalled, so
// InvokeAndWait finds gResult filled as soon as its wait ends.
int __cdecl HostSetRemoteResult(InvokeMethod *, InvokeResult *result) {
    if (result) gResult = *result;
    ++gHandBackCount;
    SetEvent(gHandBack);
    return 0;
}

// Wine maps the Linux root to Z:; show paths as a Linux user would type them.
std::wstring LinuxPath(const std::wstring &windowsPath) {
    // The Wine export is looked up at run time from kernel32. Where it is absent, or it gives no
    // name, the Windows path is shown unchanged.
    typedef char *(__cdecl * UnixNameFn)(const wchar_t *);
    auto fn = snvo::GetProc<UnixNameFn>(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (!fn) return windowsPath;
    char *unix = fn(windowsPath.c_str());
    if (!unix) return windowsPath;
    std::wstring out;
    // Each byte of the Unix name is widened to one wide character. The buffer Wine returns is then
    // released on the process heap.
    for (const char *p = unix; *p; ++p) out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// Keeps everything up to and including the last backslash: "C:\tools\zelhost.exe" gives
// "C:\tools\". With no backslash, npos + 1 wraps to 0 and the result is empty.
std::wstring ExeFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path);
    return p.substr(0, p.find_last_of(L'\\') + 1);
}

// Owns one loaded plug-in for the length of a command. The helper table lives here so the pointer
// given to SetHelperFunctions stays valid while the plug-in runs. The destructor closes the
// plug-in's views before freeing the library, because the object's code lives in that module.
struct Plugin {
    HMODULE module = nullptr;
    CZelBase *object = nullptr;
    HelperFunctions helpers{};
    ~Plugin() {
        if (object) {
            CloseRequest close{0};
            object->CloseViews(&close);
        }
        if (module) FreeLibrary(module);
    }
};

// Loads SnvoMain.dll from gPluginDir and takes its export object. It then gives the object the
// host's helper table and the notify callback before any command calls into it. On failure the
// module may already be loaded; the Plugin destructor frees it.
bool LoadPlugin(Plugin &p) {
    std::wstring dll = gPluginDir + L"SnvoMain.dll";
    p.module = LoadLibraryW(dll.c_str());
    if (!p.module) {
        PrintLine(L"error: cannot load " + dll);
        return false;
    }
    auto get = snvo::GetProc<GetZelExportObjectFn>(p.module, "GetZelExportObject");
    if (!get || !(p.object = get())) {
        PrintLine(L"error: GetZelExportObject missing");
        return false;
    }
    p.helpers.pfnGetPluginInfo = HostGetPluginInfo;
    p.helpers.pfnGetUserInfo = HostGetUserInfo;
    p.helpers.pfnSetRemoteResult = HostSetRemoteResult;
    p.object->SetHelperFunctions(&p.helpers);
    p.object->SetNotifyCallback(OnNotify);
    return true;
}

// Follows the plug-in's log while a run goes on and shows each item as it starts.
class LogFollower {
public:
    // Starts at the log's current size, so only lines written after the follower was made are
    // shown, not those of earlier runs.
    LogFollower() : path_(gPluginDir + L"log\\snvomain.log") { offset_ = Size(); }
    // Reopens the log on every call and reads only the bytes added since the last offset. Complete
    // lines are taken from pending_; a line still being written stays there until a later poll
    // brings its newline.
    void Poll() {
        FILE *f = _wfopen(path_.c_str(), L"rb");
        if (!f) return;
        fseek(f, 0, SEEK_END);
        long end = ftell(f);
        // When the log has not grown, or has shrunk, nothing is read and the offset stays where it
        // was.
        if (end > offset_) {
            std::string chunk(static_cast<size_t>(end - offset_), '\0');
            fseek(f, offset_, SEEK_SET);
            size_t got = fread(chunk.data(), 1, chunk.size(), f);
            chunk.resize(got);
            offset_ += static_cast<long>(got);
            pending_ += chunk;
            size_t nl;
            while ((nl = pending_.find('\n')) != std::string::npos) {
                std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                // The marker is 21 characters long. Example: for "About to check (name:Disk use
                // id:001002)", rest is "Disk use id:001002)", the name is "Disk use" and the
                // identifier is the six characters after " id:", "001002". Without " id:" the
                // whole rest is the name and the identifier is empty.
                size_t at = line.find("About to check (name:");
                if (at != std::string::npos) {
                    std::string rest = line.substr(at + 21);
                    size_t idAt = rest.find(" id:");
                    std::string name = rest.substr(0, idAt);
                    std::string id = idAt == std::string::npos ? "" : rest.substr(idAt + 4, 6);
                    // Numbers the items in the order they started, from 1, across the whole run.
                    ++items_;
                    PrintLine(L"  [" + std::to_wstring(items_) + L"] " + Ansi(id.c_str()) + L" " + Ansi(name.c_str()));
                }
            }
        }
        fclose(f);
    }

private:
    // A missing log counts as size 0, so a log created during the run is followed from its start.
    long Size() {
        FILE *f = _wfopen(path_.c_str(), L"rb");
        if (!f) return 0;
        fseek(f, 0, SEEK_END);
        long n = ftell(f);
        fclose(f);
        return n;
    }
    std::wstring path_;
    long offset_ = 0;
    std::string pending_;
    int items_ = 0;
};

// Runs a command file through slot 9 and waits for the hand-back.
bool InvokeAndWait(Plugin &p, const std::wstring &cmdFile, DWORD timeoutMs) {
    // A manual-reset event, created unsignalled for this run. HostSetRemoteResult sets it on the
    // hand-back.
    gHandBack = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    InvokeMethod method{};
    wcsncpy(method.szCmdXmlInfo, cmdFile.c_str(), 259);
    InvokeResult result{};
    // Made before RemoteInvoke so the log's size is taken before the run writes anything.
    LogFollower follower;
    int r = p.object->RemoteInvoke(&p.helpers, &method, &result);
    // The plug-in can refuse in two ways: a non-zero return, or a result code other than accepted.
    // Either ends the command before any wait.
    if (r != 0 || result.resultCode != ZEL_INVOKE_ACCEPTED) {
        PrintLine(L"error: the plug-in refused the command (result " + std::to_wstring(r) + L", code " +
                  std::to_wstring(result.resultCode) + L"); see " + LinuxPath(gPluginDir + L"log\\snvomain.log"));
        return false;
    }
    DWORD start = GetTickCount();
    // Waits in 250 ms slices so the log can be polled between them. The unsigned tick difference
    // stays correct across a wrap of GetTickCount.
    while (WaitForSingleObject(gHandBack, 250) == WAIT_TIMEOUT) {
        follower.Poll();
        if (GetTickCount() - start > timeoutMs) {
            PrintLine(L"error: no result after " + std::to_wstring(timeoutMs / 1000) + L" s");
            return false;
        }
    }
    // A last poll picks up item lines written just before the hand-back.
    follower.Poll();
    // The plug-in clears its flags right after the hand-back; wait until it is idle again.
    for (int i = 0; i < 200 && p.object->GetBusyState() != 0; ++i) Sleep(25);
    return true;
}

// Builds the command XML with one PID element per category, in the order given, each holding its
// CID elements. Example: mode "check", order {"001"} and {"001": ["001002"]} give <PID
// id="001"><CID id="001002"/></PID>. The file goes to the temp folder under a name holding the
// process id, so two zelhost processes do not share a file. An empty path means it could not be
// created.
std::wstring WriteCommandFile(const std::wstring &mode, const std::map<std::wstring, std::vector<std::wstring>> &pids,
                              const std::vector<std::wstring> &order) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SnvoCmd version=\"1.0\" name=\"zelhost_cmd\">\n";
    xml += "  <Command value=\"" + ToAnsi(mode) + "\" caller=\"zelhost\"/>\n";
    for (const std::wstring &pid : order) {
        xml += "  <PID id=\"" + ToAnsi(pid) + "\">";
        for (const std::wstring &cid : pids.at(pid)) xml += "<CID id=\"" + ToAnsi(cid) + "\"/>";
        xml += "</PID>\n";
    }
    xml += "</SnvoCmd>\n";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + L"zelhost_cmd_" + std::to_wstring(GetCurrentProcessId()) + L".xml";
    FILE *f = _wfopen(path.c_str(), L"wb");
    if (!f) return {};
    fwrite(xml.data(), 1, xml.size(), f);
    fclose(f);
    return path;
}

// Compares first and rewrites the two paths only for display. JSON output is written as it comes,
// without PrintLine. The text form drops one trailing newline because PrintLine adds its own. A
// failed comparison returns 1.
int PrintComparison(const std::wstring &oldPath, const std::wstring &newPath, bool json) {
    snvo::ReportComparison c;
    std::wstring error;
    if (!snvo::CompareReportFiles(oldPath, newPath, c, error)) {
        PrintLine(L"error: " + error);
        return 1;
    }
    c.oldPath = LinuxPath(oldPath);
    c.newPath = LinuxPath(newPath);
    if (json) {
        std::string out = snvo::FormatComparisonJson(c) + "\n";
        fwrite(out.data(), 1, out.size(), stdout);
        fflush(stdout);
        return 0;
    }
    PrintLine(L"changes from " + c.oldPath + L" to " + c.newPath);
    std::wstring text = snvo::FormatComparisonText(c);
    if (!text.empty() && text.back() == L'\n') text.pop_back();
    PrintLine(text);
    return 0;
}

// The report just before `newest` in the index (newest first), or the two newest when none is given.
bool PreviousReport(const std::wstring &newest, std::wstring &older, std::wstring &newer) {
    // Set before reading the history so the index is read from gPluginDir's folder.
    snvo::SetPluginFolderOverride(gPluginDir);
    snvo::History history = snvo::ReadHistory();
    // The index lists the newest first. With no name given, the first pass matches and the two
    // newest are returned. With a name, its entry (matched without regard to case) and the next
    // one are returned: for [C, B, A] and B, newer is B and older is A. An index of fewer than two
    // entries, or a name found only last or not at all, gives false.
    for (size_t i = 0; i + 1 < history.size(); ++i) {
        std::wstring file(history[i].file);
        if (!newest.empty() && _wcsicmp(file.c_str(), newest.c_str()) != 0) continue;
        newer = file;
        older = std::wstring(history[i + 1].file);
        return true;
    }
    return false;
}

int CmdCompare(const std::vector<std::wstring> &args) {
    bool json = false, sinceLast = false;
    std::vector<std::wstring> files;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == L"--json")
            json = true;
        else if (args[i] == L"--since-last")
            sinceLast = true;
        else
            files.push_back(args[i]);
    }
    // Rejects --since-last with any file, and no --since-last without any file. Without
    // --since-last, exactly two files are needed. Example: --since-last alone gives true == false,
    // which is false, so the command goes on.
    if (sinceLast == !files.empty() || (!sinceLast && files.size() != 2)) {
        PrintLine(L"usage: zelhost compare [--plugin DIR] [--json] OLD.xml NEW.xml | --since-last");
        return 2;
    }
    if (sinceLast) {
        std::wstring older, newer;
        if (!PreviousReport(L"", older, newer)) {
            PrintLine(L"error: the report index holds fewer than two reports");
            return 1;
        }
        return PrintComparison(older, newer, json);
    }
    // Relative names are made full against the current folder before comparing, so the printed
    // paths are full paths.
    wchar_t a[MAX_PATH] = {}, b[MAX_PATH] = {};
    GetFullPathNameW(files[0].c_str(), MAX_PATH, a, nullptr);
    GetFullPathNameW(files[1].c_str(), MAX_PATH, b, nullptr);
    return PrintComparison(a, b, json);
}

// add and remove need exactly a check identifier and a text after the verb; list takes an optional
// check identifier. The list is loaded from the default path under gPluginDir and saved only when
// an entry really changed.
int CmdKeep(const std::vector<std::wstring> &args) {
    const std::wstring verb = args.size() > 1 ? args[1] : L"";
    bool change = verb == L"add" || verb == L"remove";
    if (!(change && args.size() == 4) && !(verb == L"list" && args.size() <= 3)) {
        PrintLine(L"usage: zelhost keep [--plugin DIR] add|remove CHECKID TEXT | list [CHECKID]");
        return 2;
    }
    snvo::SetPluginFolderOverride(gPluginDir);
    std::wstring path = snvo::KeepList::DefaultPath();
    snvo::KeepList list;
    // A list that cannot be read stops the command before any change is made.
    if (!list.Load(path)) {
        PrintLine(L"error: cannot read the keep list " + LinuxPath(path));
        return 1;
    }
    if (verb == L"list") {
        for (const auto &[checkId, entries] : list.Sections()) {
            // With a check identifier, only that exact section is printed; without one, every
            // section is.
            if (args.size() == 3 && checkId != args[2]) continue;
            for (const std::wstring &e : entries) PrintLine(checkId + L"  " + e);
        }
        return 0;
    }
    const std::wstring &checkId = args[2], &text = args[3];
    // CanKeep decides which checks may have kept records. The message names the six-digit form and
    // the junk-file clean-up as the checks turned away.
    if (!snvo::KeepList::CanKeep(checkId)) {
        PrintLine(L"error: records of check " + checkId +
                  L" cannot be kept (six digits; the junk-file clean-up takes whatever it finds)");
        return 2;
    }
    if (!snvo::KeepList::IsValidText(text)) {
        PrintLine(L"error: a kept text is one line of 1 to 1023 characters without leading or trailing spaces");
        return 2;
    }
    // Add reports false for an entry already present, and Remove for one not present.
    bool changed = verb == L"add" ? list.Add(checkId, text) : list.Remove(checkId, text);
    if (!changed) {
        PrintLine(verb == L"add" ? L"already kept: " + checkId + L"  " + text : L"not kept: " + checkId + L"  " + text);
        // Adding an entry that is already kept counts as success and removing one that is not
        // counts as failure. Neither case writes the file.
        return verb == L"add" ? 0 : 1;
    }
    if (!list.Save(path)) {
        PrintLine(L"error: cannot write the keep list " + LinuxPath(path));
        return 1;
    }
    PrintLine((verb == L"add" ? L"kept: " : L"no longer kept: ") + checkId + L"  " + text);
    return 0;
}

// Builds the selection from --items or from the catalogue, writes a command file, and runs it
// through the plug-in with a 30-minute limit. It then prints a table from the result's report and,
// with --since-last, the changes against the report before it. Arguments it does not know are
// ignored.
int CmdCheck(const std::vector<std::wstring> &args) {
    bool all = false, sinceLast = false;
    std::vector<std::wstring> items;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == L"--all") {
            all = true;
        } else if (args[i] == L"--since-last") {
            sinceLast = true;
        } else if (args[i] == L"--items" && i + 1 < args.size()) {
            std::wstring list = args[++i];
            size_t pos = 0;
            // Splits on commas and skips empty pieces: "001002,,002001" gives "001002" and
            // "002001". The <= bound lets the piece after the last comma be looked at; when it is
            // empty it is skipped.
            while (pos <= list.size()) {
                size_t comma = list.find(L',', pos);
                std::wstring id = list.substr(pos, comma == std::wstring::npos ? std::wstring::npos : comma - pos);
                if (!id.empty()) items.push_back(id);
                if (comma == std::wstring::npos) break;
                pos = comma + 1;
            }
        }
    }
    // Without a list: the catalogue's default selection, read from the public catalogue file.
    std::map<std::wstring, std::vector<std::wstring>> pids;
    std::vector<std::wstring> order;
    // Records a category's position the first time it is seen, so the command file keeps the order
    // of first appearance while pids stays sorted. An empty item would create the category with no
    // items.
    auto add = [&](const std::wstring &cat, const std::wstring &item) {
        if (!pids.count(cat)) order.push_back(cat);
        if (!item.empty())
            pids[cat].push_back(item);
        else
            pids[cat];
    };
    if (!items.empty()) {
        for (const std::wstring &id : items) {
            // The category is the first three characters of the identifier: "001002" goes into
            // "001". An identifier of any other length stops the command before anything runs.
            if (id.size() != 6) {
                PrintLine(L"error: a check identifier has six digits: " + id);
                return 2;
            }
            add(id.substr(0, 3), id);
        }
    } else {
        TiXmlDocument catalog;
        std::string catalogPath = ToAnsi(gPluginDir + L"common\\config\\funs.xml");
        if (!catalog.LoadFile(catalogPath.c_str())) {
            PrintLine(L"error: cannot read the catalogue " + gPluginDir + L"common\\config\\funs.xml");
            return 1;
        }
        TiXmlElement *root = catalog.FirstChildElement("Functions");
        for (TiXmlElement *cat = root ? root->FirstChildElement() : nullptr; cat; cat = cat->NextSiblingElement()) {
            const char *catId = cat->Attribute("id");
            if (!catId || strlen(catId) != 3) continue;
            for (TiXmlElement *it = cat->FirstChildElement(); it; it = it->NextSiblingElement()) {
                const char *id = it->Attribute("id");
                const char *def = it->Attribute("default");
                if (!id || strlen(id) != 6) continue;
                if (all || (def && strcmp(def, "0") != 0)) add(Ansi(catId), Ansi(id));
            }
        }
    }
    if (order.empty()) {
        PrintLine(L"error: nothing to check");
        return 1;
    }
    // The command file is written before the plug-in is loaded, and the item count is summed over
    // all categories for the first line.
    std::wstring cmd = WriteCommandFile(L"check", pids, order);
    Plugin p;
    gQuietNotify = true;
    if (!LoadPlugin(p)) return 1;
    size_t count = 0;
    for (auto &kv : pids) count += kv.second.size();
    PrintLine(L"checking " + std::to_wstring(count) + L" items...");
    DWORD t0 = GetTickCount();
    bool ok = InvokeAndWait(p, cmd, 30 * 60 * 1000);
    // The command file is deleted whether or not the run succeeded.
    DeleteFileW(cmd.c_str());
    if (!ok) return 1;
    // Rounded to the nearest second: 1 499 ms gives 1 s and 1 500 ms gives 2 s.
    DWORD seconds = (GetTickCount() - t0 + 500) / 1000;

    TiXmlDocument report;
    std::string resultPath = ToAnsi(gResult.szResultXmlPath);
    if (!report.LoadFile(resultPath.c_str())) {
        PrintLine(L"error: cannot read the result " + std::wstring(gResult.szResultXmlPath));
        return 1;
    }
    TiXmlElement *root = report.FirstChildElement("Report");
    if (!root) {
        PrintLine(L"error: the result has no report");
        return 1;
    }
    PrintLine(L"");
    PrintLine(L"category                checked  problems");
    TiXmlElement *info = root->FirstChildElement("ReportInfo");
    for (TiXmlElement *e = info ? info->FirstChildElement() : nullptr; e; e = e->NextSiblingElement()) {
        std::string tag = e->Value();
        // These children are header fields of the report; every other child of ReportInfo is
        // printed as one category row.
        if (tag == "time" || tag == "pcname" || tag == "ip" || tag == "desc") continue;
        std::wstring name = Ansi(e->Attribute("name"));
        std::wstring line = name;
        size_t width = 0;
        // Characters above U+2E80 take two columns in a terminal, so they count twice. The name is
        // padded to 22 columns, with at least one space. Example: four such characters give width
        // 8 and 14 spaces.
        for (wchar_t c : name) width += c > 0x2E80 ? 2 : 1;
        line.append(width < 22 ? 22 - width : 1, L' ');
        wchar_t nums[64];
        swprintf(nums, 64, L"%9ls %9ls", Ansi(e->Attribute("items")).c_str(), Ansi(e->Attribute("err")).c_str());
        PrintLine(line + nums);
    }
    TiXmlElement *result = root->FirstChildElement("Result");
    PrintLine(L"");
    // Ansi turns a missing element or attribute into an empty string, so a report without a Result
    // prints an empty line instead of failing.
    PrintLine(Ansi(result ? result->Attribute("ErrMsg") : ""));
    PrintLine(L"checks succeeded: " + Ansi(root->Attribute("succeed")) + L", failed: " +
              Ansi(root->Attribute("failed")) + L", time: " + std::to_wstring(seconds) + L" s");
    // The stored report's own path. --since-last uses it to find the report listed just before it
    // in the index.
    std::wstring reportPath = Ansi(root->Attribute("orifile"));
    PrintLine(L"report: " + LinuxPath(reportPath));
    if (!sinceLast) return 0;
    PrintLine(L"");
    std::wstring older, newer;
    if (!PreviousReport(reportPath, older, newer)) {
        PrintLine(L"since the last check: no earlier report in the index");
        return 0;
    }
    return PrintComparison(older, newer, false);
}

// Takes the first argument after "repair" as the command file, made full against the current
// folder; later arguments are ignored. The run has a 10-minute limit.
int CmdRepair(const std::vector<std::wstring> &args) {
    if (args.size() < 2) {
        PrintLine(L"usage: zelhost repair [--plugin DIR] <command file>");
        return 2;
    }
    wchar_t full[MAX_PATH];
    GetFullPathNameW(args[1].c_str(), MAX_PATH, full, nullptr);
    Plugin p;
    if (!LoadPlugin(p)) return 1;
    if (!InvokeAndWait(p, full, 10 * 60 * 1000)) return 1;
    PrintLine(L"result code: " + std::to_wstring(gResult.resultCode));
    PrintLine(L"repair report: " + LinuxPath(gResult.szResultXmlPath));
    // The result is UTF-16 for an "orv" caller and ANSI otherwise; TinyXML reads the ANSI form.
    TiXmlDocument doc;
    // When the result cannot be parsed, the per-category summary is skipped and the command still
    // returns 0.
    if (doc.LoadFile(ToAnsi(gResult.szResultXmlPath).c_str())) {
        TiXmlElement *root = doc.FirstChildElement("RepairReport");
        for (TiXmlElement *pid = root ? root->FirstChildElement("PID") : nullptr; pid;
             pid = pid->NextSiblingElement("PID")) {
            int n = 0, ok = 0;
            for (TiXmlElement *it = pid->FirstChildElement("Item"); it; it = it->NextSiblingElement("Item")) {
                ++n;
                const char *r = it->Attribute("result");
                // Only an item whose result attribute is exactly "0" counts as repaired.
                if (r && strcmp(r, "0") == 0) ++ok;
            }
            PrintLine(L"  " + Ansi(pid->Attribute("id")) + L": " + std::to_wstring(ok) + L" of " + std::to_wstring(n) +
                      L" repaired");
        }
        TiXmlElement *res = root ? root->FirstChildElement("Result") : nullptr;
        if (res) PrintLine(L"outcome: " + Ansi(res->Attribute("nResult")) + L" " + Ansi(res->Attribute("ErrMsg")));
    }
    return 0;
}

int CmdInfo() {
    Plugin p;
    if (!LoadPlugin(p)) return 1;
    PluginNameRecord name{};
    // Initialize is called before GetPluginInfo, the order the ui command also keeps before asking
    // for views.
    p.object->Initialize(&name);
    PluginInfo info{};
    p.object->GetPluginInfo(&info);
    PrintLine(L"plugin name: " + std::wstring(name.pluginName));
    PrintLine(L"info: " + std::wstring(info.name) + L" " + info.version + L" " + info.desc + L" " + info.vendor + L" " +
              info.url + L" " + info.str + L" " + std::to_wstring(info.value));
    RemotePagePath page{};
    p.object->GetRemotePagePath(&page);
    PrintLine(L"remote page: " + std::wstring(page.folder) + L"\\" + page.fileName);
    PrintLine(L"busy: " + std::to_wstring(p.object->GetBusyState()));
    return 0;
}

// The library update runs the plug-in's own worker on its own thread and reports to a hidden
// window of ours, as it reports to the support page or the status panel.
int CmdUpdate(const std::vector<std::wstring> &args) {
    bool automatic = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == L"--auto") {
            automatic = true;
        } else {
            PrintLine(L"usage: zelhost update [--plugin DIR] [--auto]");
            return 2;
        }
    }
    snvo::SetPluginFolderOverride(gPluginDir);
    HelperFunctions helpers{};
    helpers.pfnGetUserInfo = HostGetUserInfo;
    snvo::StoreHelperFunctions(&helpers);
    // HWND_MESSAGE makes the window message-only, and the predefined STATIC class needs no
    // registration.
    HWND window = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!window) {
        PrintLine(L"cannot create the message window");
        return 1;
    }
    const UINT message = automatic ? snvo::kMsgAutomaticUpdate : snvo::kMsgInteractiveUpdate;
    PrintLine(std::wstring(L"library update (") + (automatic ? L"automatic" : L"interactive") + L") from " +
              snvo::PluginPath(L"common\\config\\check\\config.ini"));
    if (!snvo::StartLibraryUpdate(window, automatic)) {
        PrintLine(L"an update is already running");
        DestroyWindow(window);
        return 1;
    }
    int result = -1;
    MSG msg;
    // Messages for other windows or with other identifiers are dispatched normally. A wParam of -1
    // carries the outcome in lParam and ends the loop; if GetMessageW ends it first, the result
    // stays -1.
    while (result < 0 && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.hwnd != window || msg.message != message) {
            DispatchMessageW(&msg);
            continue;
        }
        switch (static_cast<int>(msg.wParam)) {
            case 0:
                PrintLine(L"phase 0: started");
                break;
            case 1:
                PrintLine(L"phase 1: checking for updates");
                break;
            case 2:
                PrintLine(L"phase 2: downloading and installing");
                break;
            case -1:
                result = static_cast<int>(msg.lParam);
                break;
            default:
                break;
        }
    }
    DestroyWindow(window);
    // The outcome is recorded before the last update time is read back.
    snvo::RecordUpdateOutcome(result);
    const wchar_t *meaning = result == snvo::kUpdateInstalled ? L"all offered items installed"
                             : result == snvo::kUpdateNothingOffered
                                 ? L"no update offered"
                                 : L"the check or an item failed (see log\\snvomain.log)";
    PrintLine(L"result: " + std::to_wstring(result) + L" (" + meaning + L")");
    std::wstring last = snvo::ReadLastUpdateTime();
    PrintLine(L"last successful update: " + (last.empty() ? std::wstring(L"never") : last));
    // Only a failed update gives exit code 1; "nothing offered" counts as success.
    return result == snvo::kUpdateFailed ? 1 : 0;
}

// ---- ui: the host's window with the embedded status panel, the main window, screenshots ----

std::wstring LayoutIni() { return gPluginDir + L"common\\config\\check\\MainInterface.ini"; }

// Closing the host window posts WM_QUIT, which makes PumpFor return false and ends the ui
// command's wait.
LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND CreateHostWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"ZelhostWindow";
    RegisterClassW(&wc);
    // The initial size is replaced by the status panel's size once the panel exists.
    return CreateWindowExW(0, L"ZelhostWindow", L"zelhost", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                           20, 20, 400, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Runs the thread's messages for about ms milliseconds; false once the host window has gone.
bool PumpFor(DWORD ms) {
    // Drains every waiting message, then waits up to 20 ms for more, until the time is up. A
    // WM_QUIT returns false at once and is taken off the queue.
    DWORD start = GetTickCount();
    do {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return false;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
    return true;
}

// The plug-in's main window: a top-level dialog of this thread with the main window's size.
struct MainWindowSearch {
    HWND exclude, found;
};

// The plug-in's windows grow with the screen's DPI; lengths here are given for 96.
int ScreenPixels(int px96) {
    // Scales by the screen's vertical DPI, taken as 96 when it cannot be read. Example: 747 at 144
    // DPI is 747 × 144 / 96 = 1120.5, which MulDiv rounds to 1121.
    HDC dc = GetDC(nullptr);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    return MulDiv(px96, dpi > 0 ? dpi : 96, 96);
}

BOOL CALLBACK MatchMainWindow(HWND h, LPARAM lp) {
    auto *s = reinterpret_cast<MainWindowSearch *>(lp);
    wchar_t cls[16] = {};
    GetClassNameW(h, cls, 16);
    RECT r{};
    GetWindowRect(h, &r);
    // A match must not be the host window, must be visible, must have the dialog class "#32770"
    // and must be exactly 747 pixels wide at 96 DPI. The first match ends the enumeration.
    if (h != s->exclude && IsWindowVisible(h) && wcscmp(cls, L"#32770") == 0 && r.right - r.left == ScreenPixels(747)) {
        s->found = h;
        return FALSE;
    }
    return TRUE;
}

HWND FindMainWindow(HWND exclude) {
    MainWindowSearch search{exclude, nullptr};
    // Only windows of this thread are searched, so a dialog of another program with the same width
    // is never taken.
    EnumThreadWindows(GetCurrentThreadId(), MatchMainWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A tab is clicked as the user would: posted mouse messages at its centre.
void ClickTab(HWND main, int index) {
    const std::wstring ini = LayoutIni();
    // The tab geometry is read from the plug-in's layout file by the key names it uses there, with
    // these defaults when a key is missing.
    const int left = static_cast<int>(GetPrivateProfileIntW(L"Table", L"Button_Left_Clearance", 5, ini.c_str()));
    const int top = static_cast<int>(GetPrivateProfileIntW(L"Table", L"Buttom_Top_Clearance", 40, ini.c_str()));
    const int width = static_cast<int>(GetPrivateProfileIntW(L"Table", L"Button_Width", 103, ini.c_str()));
    const int height = static_cast<int>(GetPrivateProfileIntW(L"Table", L"Button_Height", 36, ini.c_str()));
    // Tabs are numbered from 0. With the defaults, tab 2 is clicked at x = 2 × 103 + 5 + 51 = 262
    // and y = 40 + 18 = 58, then scaled for the DPI.
    const int x = ScreenPixels(index * width + left + width / 2), y = ScreenPixels(top + height / 2);
    // The messages are posted, not sent, so the plug-in handles them during the next PumpFor.
    PostMessageW(main, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    PostMessageW(main, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(main, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    // Move away so no tab is drawn hovered.
    PostMessageW(main, WM_MOUSEMOVE, 0, MAKELPARAM(700, 490));
}

// The first call gives the number of encoders and the size in bytes of their records and strings
// together, so the buffer is sized in bytes. It returns false when no encoder has the PNG MIME
// type.
bool PngEncoder(CLSID &clsid) {
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    if (size == 0) return false;
    std::vector<unsigned char> buffer(size);
    auto *codecs = reinterpret_cast<Gdiplus::ImageCodecInfo *>(buffer.data());
    Gdiplus::GetImageEncoders(count, size, codecs);
    for (UINT i = 0; i < count; ++i) {
        if (wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

// Copies what the window's client area shows into a PNG file.
bool SaveWindowPng(HWND hwnd, const std::wstring &path) {
    RECT r{};
    GetClientRect(hwnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC window = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bitmap);
    // BitBlt copies the pixels the screen shows, so the window has to be in front and drawn; CmdUi
    // brings it forward and redraws it first.
    BitBlt(mem, 0, 0, w, h, window, 0, 0, SRCCOPY);
    // The bitmap is deselected from the memory DC before GDI+ reads it.
    SelectObject(mem, old);
    bool ok = false;
    {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) {
            CLSID png;
            if (PngEncoder(png)) {
                // The GDI+ bitmap lives in this inner block so it is destroyed before
                // GdiplusShutdown runs.
                Gdiplus::Bitmap image(bitmap, nullptr);
                ok = image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
            }
            Gdiplus::GdiplusShutdown(token);
        }
    }
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(hwnd, window);
    ReleaseDC(nullptr, screen);
    return ok;
}

// Points the host's install folder value at zelhost's folder, where the plug-in manager stand-in
// "Plumex.dll" lives, so the overview's install links reach it; the old value comes back on exit.
// The machine value is read first by the plug-in, so it is the one set (the user value when the
// machine key cannot be written).
class HostFolderValue {
public:
    // Tries the machine key first and the user key only when the machine key cannot be opened or
    // created. key_ is cleared after each failure so a failed attempt leaves no handle.
    explicit HostFolderValue(const std::wstring &folder) {
        const wchar_t *sub = L"SOFTWARE\\CALVENOR\\KESTRUM\\SMB";
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            if (RegCreateKeyExW(root, sub, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr) ==
                ERROR_SUCCESS)
                break;
            key_ = nullptr;
        }
        if (!key_) {
            PrintLine(L"warning: cannot set the host's install folder; install links will not find Plumex.dll");
            return;
        }
        wchar_t old[MAX_PATH] = {};
        // The byte limit leaves one zeroed character at the end of the buffer, so the text read
        // stays terminated.
        DWORD bytes = sizeof(old) - sizeof(wchar_t), type = 0;
        had_ = RegQueryValueExW(key_, L"path", nullptr, &type, reinterpret_cast<BYTE *>(old), &bytes) == ERROR_SUCCESS;
        oldType_ = type;
        // Keeps the value's data exactly as stored, counted from the returned byte size, so the
        // destructor can write it back unchanged.
        old_.assign(old, bytes / sizeof(wchar_t));
        // The terminator is appended so the stored REG_SZ data includes it.
        Set(REG_SZ, folder + L'\0');
    }
    // Writes back the old type and data, or deletes the value when there was none before. Copying
    // is deleted so the key is closed only once.
    ~HostFolderValue() {
        if (!key_) return;
        if (had_)
            Set(oldType_, old_);
        else
            RegDeleteValueW(key_, L"path");
        RegCloseKey(key_);
    }
    HostFolderValue(const HostFolderValue &) = delete;
    HostFolderValue &operator=(const HostFolderValue &) = delete;

private:
    void Set(DWORD type, const std::wstring &data) {
        RegSetValueExW(key_, L"path", 0, type, reinterpret_cast<const BYTE *>(data.data()),
                       static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    }
    HKEY key_ = nullptr;
    bool had_ = false;
    DWORD oldType_ = REG_SZ;
    std::wstring old_;  // the stored bytes as they were, terminator included
};

// Presses a button of the open page as a user's click does: BN_CLICKED to the button's dialog.
void PressButton(HWND main, int id, const std::wstring &select) {
    // Gives the opened page 1.5 s to create its controls, then takes the first visible descendant
    // of the main window with the requested control id.
    PumpFor(1500);
    struct Find {
        int id;
        HWND found;
    } find{id, nullptr};
    EnumChildWindows(
        main,
        [](HWND w, LPARAM l) -> BOOL CALLBACK {
            auto *f = reinterpret_cast<Find *>(l);
            if (GetDlgCtrlID(w) != f->id || !IsWindowVisible(w)) return TRUE;
            f->found = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    if (!find.found) {
        PrintLine(L"error: no button " + std::to_wstring(id) + L" on the page");
        return;
    }
    // A command-bar choice first (its identifier text, as the bar sends it), then the button.
    if (!select.empty()) SendMessageW(GetParent(find.found), 2023, 0, reinterpret_cast<LPARAM>(select.c_str()));
    // Both messages are sent, not posted, so the select text is still alive while the dialog reads
    // it and the choice is handled before the click.
    SendMessageW(GetParent(find.found), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(find.found));
}

// --page and --click imply --open; --select alone does not. An unknown argument prints usage
// before the registry value is changed or the plug-in is loaded.
int CmdUi(const std::vector<std::wstring> &args) {
    bool open = false;
    int page = -1;
    std::vector<int> clicks;
    std::wstring select;
    std::wstring shot;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == L"--open") {
            open = true;
        } else if (args[i] == L"--page" && i + 1 < args.size()) {
            // _wtoi gives 0 for text that is not a number, so "--page x" clicks the first tab.
            page = _wtoi(args[++i].c_str());
            open = true;
        } else if (args[i] == L"--select" && i + 1 < args.size()) {
            select = args[++i];
        } else if (args[i] == L"--click" && i + 1 < args.size()) {
            clicks.push_back(_wtoi(args[++i].c_str()));
            open = true;
        } else if (args[i] == L"--screenshot" && i + 1 < args.size()) {
            wchar_t full[MAX_PATH];
            GetFullPathNameW(args[++i].c_str(), MAX_PATH, full, nullptr);
            shot = full;
        } else {
            PrintLine(
                L"usage: zelhost ui [--plugin DIR] [--open] [--page N] [--select ID] [--click ID] [--screenshot FILE]");
            return 2;
        }
    }
    // Declared before the Plugin, so on return the plug-in is closed and freed first and the
    // registry value is restored after it.
    HostFolderValue hostFolder(ExeFolder());
    Plugin p;
    gQuietNotify = true;
    if (!LoadPlugin(p)) return 1;
    PluginNameRecord name{};
    p.object->Initialize(&name);
    HWND host = CreateHostWindow();
    if (!host) {
        PrintLine(L"error: cannot create the host window");
        return 1;
    }
    // The status panel lives in the host's window; the window takes the panel's size.
    ViewRequest view{};
    view.kind = 0;
    view.parent = host;
    p.object->ShowView(&view);
    if (view.view) {
        RECT panel{};
        GetWindowRect(view.view, &panel);
        // The host's client area is made the panel's size; AdjustWindowRect adds the frame of the
        // same style the host window was created with.
        RECT frame{0, 0, panel.right - panel.left, panel.bottom - panel.top};
        AdjustWindowRect(&frame, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE);
        SetWindowPos(host, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER);
        SetWindowPos(view.view, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        PrintLine(L"status panel: height " + std::to_wstring(view.height));
    } else {
        PrintLine(L"error: the plug-in gave no status panel");
    }
    ShowWindow(host, SW_SHOW);
    UpdateWindow(host);
    HWND main = nullptr;
    if (open) {
        ViewRequest mainView{};
        mainView.kind = 4;
        mainView.parent = host;
        p.object->ShowView(&mainView);
        // The plug-in creates its main window asynchronously; 300 ms of pumping lets it appear
        // before the search.
        PumpFor(300);
        main = FindMainWindow(host);
        if (!main) PrintLine(L"error: the main window did not open");
        if (main && page >= 0) ClickTab(main, page);
        // Each click waits inside PressButton, so several --click IDs are pressed about 1.5 s
        // apart.
        for (int click : clicks)
            if (main) PressButton(main, click, select);
    }
    // Without --screenshot the windows stay up until the user closes the host window.
    if (shot.empty()) {
        while (PumpFor(1000)) {
        }
        return 0;
    }
    // Pages fill themselves on threads of their own; give them a moment before the picture.
    PumpFor(!clicks.empty() ? 300 : open ? 2500 : 800);  // a run is caught early, before it ends
    // IsWindow covers a main window that closed during the waits; the host window is pictured
    // then.
    HWND target = main && IsWindow(main) ? main : host;
    // A button that opened a window of its own (the full report) stands the main window aside.
    if (main && !IsWindowVisible(main)) {
        PumpFor(1500);
        if (HWND active = GetForegroundWindow(); active && IsWindowVisible(active)) target = active;
    }
    if (target == main) SetForegroundWindow(main);
    RedrawWindow(target, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    PumpFor(300);
    bool ok = SaveWindowPng(target, shot);
    PrintLine(ok ? L"screenshot: " + LinuxPath(shot) : L"error: cannot write " + shot);
    // Destroying the host window ends the ui session; the Plugin destructor then closes the
    // plug-in's views.
    DestroyWindow(host);
    return ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    gPluginDir = ExeFolder();
    std::vector<std::wstring> rest;
    // --plugin is taken from anywhere on the line and removed before dispatch; when it is given
    // more than once, the last one wins.
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (a == L"--plugin" && i + 1 < argc) {
            gPluginDir = argv[++i];
            if (!gPluginDir.empty() && gPluginDir.back() != L'\\') gPluginDir += L'\\';
        } else {
            rest.push_back(a);
        }
    }
    if (rest.empty()) {
        PrintLine(L"usage: zelhost info|check|repair|update|compare|keep|ui [--plugin DIR] ...");
        return 2;
    }
    // Each command gets the remaining words with its own name at index 0, which is why their
    // argument loops start at 1.
    if (rest[0] == L"info") return CmdInfo();
    if (rest[0] == L"check") return CmdCheck(rest);
    if (rest[0] == L"repair") return CmdRepair(rest);
    if (rest[0] == L"update") return CmdUpdate(rest);
    if (rest[0] == L"compare") return CmdCompare(rest);
    if (rest[0] == L"keep") return CmdKeep(rest);
    if (rest[0] == L"ui") return CmdUi(rest);
    PrintLine(L"unknown command: " + rest[0]);
    return 2;
}
