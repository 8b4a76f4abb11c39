/*
 * Runs a library update on its own thread. It posts the installed versions of the library files to
 * the configured check address and reads back the items the server offers. It downloads each item
 * with a detached signature into a fresh temporary folder, checks them against the trusted keys,
 * and only then copies them over the installed files. StartLibraryUpdate registers a RunControl in
 * gRuns so that CancelLibraryUpdates can signal the thread and wait for it. RunLibraryUpdate
 * drives RunStages, which calls CheckForUpdates, then StageItem for each offered item, then
 * InstallStaged, all sharing one UpdateRun whose refused flag stops the remaining items and blocks
 * any install.
 */
#include "update/LibraryUpdate.h"

#include "xml/XmlDom.h"
#include "host/Flags.h"
#include "host/HostServices.h"
#include "base/Log.h"
#include "base/PluginPaths.h"
#include "base/Registry.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Threads.h"
#include "base/Win.h"
#include "update/HttpClient.h"

#include <dll.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

namespace snvo {

namespace {

namespace xc = xercesc;

// The longest update setting used; a longer one is refused whole rather than cut.
constexpr size_t kMaxSettingChars = 259;
constexpr size_t kMaxPasswordChars = 32;
constexpr size_t kMaxVersionChars = 49;
constexpr size_t kMaxUrlChars = 259;
constexpr size_t kMaxUserIdChars = 124;
// The version reported for items 11 to 15, whatever is installed.
const wchar_t kFixedVersion[] = L"1.0.0.1";

std::wstring ConfigIni() { return PluginPath(L"common\\config\\check\\config.ini"); }
std::wstring LastUpdateIni() { return PluginPath(L"common\\Reports\\lastupdate.ini"); }
std::wstring CheckFolder() { return PluginPath(L"common\\config\\check\\"); }

// The whole value however long, so that one too long for its field is noticed rather than cut.
std::wstring ReadSettingWhole(const wchar_t *key) {
    // GetPrivateProfileStringW writes at most 1023 characters plus the terminator and returns the
    // count. A 300-character value comes back as 300, so ReadUpdateSetting sees that it is over
    // 259.
    std::wstring value(1024, L'\0');
    DWORD n = GetPrivateProfileStringW(L"Update", key, L"", value.data(), static_cast<DWORD>(value.size()),
                                       ConfigIni().c_str());
    value.resize(n);
    return value;
}

// Text that goes into the request between quotes: anything that could end the attribute, open
// markup or start another form field would let a value rewrite the request.
bool IsPlainRequestValue(const std::wstring &value) {
    // Example: a version "2.1" passes, while 2"1 or a value holding a line break is refused.
    for (wchar_t c : value)
        if (c < 32 || c == L'"' || c == L'<' || c == L'>' || c == L'&') return false;
    return true;
}

// A download path is appended to the download server as it is: it must stay a path on that
// server, so no user part, scheme, parent step or control character.
bool IsPlainDownloadPath(const std::wstring &url) {
    if (url.empty()) return false;
    for (wchar_t c : url)
        if (c <= 32 || c == L'\\' || c == L'@' || c == 127) return false;
    return url.find(L"..") == std::wstring::npos && url.find(L"://") == std::wstring::npos;
}

// Reads an optional sign and the digits at the start, so " -42abc" gives -42. A magnitude above
// 2,147,483,647 gives 0 rather than a wrapped value, so "-2147483648" also gives 0.
int LeadingDecimal(const std::wstring &text) {
    size_t i = 0;
    while (i < text.size() && iswspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    long long v = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        v = v * 10 + (text[i] - L'0');
        if (v > 0x7fffffff) return 0;
    }
    return static_cast<int>(negative ? -v : v);
}

// Without a window to tell, the message is dropped.
void Post(HWND notify, UINT message, WPARAM phase, LPARAM result) {
    if (notify) PostMessageW(notify, message, phase, result);
}

// A folder of its own under base, so nothing of an earlier run, of a run beside this one or of
// another program is taken for what this run fetched.
std::wstring MakeFreshFolder(const std::wstring &base) {
    // base must end in a backslash, since the new name is appended to it directly.
    if (!EnsureDirectory(base)) return {};
    static LONG counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id, the tick count and a counter shared by all runs of the process keep
        // names apart: pid 4120, tick 90000 and counter 3 give base + "snvo-lib-4120-90000-3". On
        // ERROR_ALREADY_EXISTS the next counter is tried, up to 100 times; any other error gives
        // an empty string.
        std::wstring folder = FormatW(L"%ssnvo-lib-%lu-%lu-%ld", base.c_str(), GetCurrentProcessId(), GetTickCount(),
                                      InterlockedIncrement(&counter));
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder + L"\\";
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

// Deletes folder and everything under it, depth first; folder must end in a backslash. The result
// of each delete is ignored.
void RemoveFolderTree(const std::wstring &folder) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveFolderTree(folder + name + L"\\");
            else
                ForceDeleteFile(folder + name);
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// Shared with RarCallback through the userData pointer for one UnpackArchive call. It holds the
// password to hand over, the byte cap, the bytes unpacked so far and whether the cap was crossed.
struct PasswordHolder {
    std::string password;
    uint64_t maxBytes = 0;
    uint64_t unpacked = 0;
    bool overCap = false;
};

int CALLBACK RarCallback(UINT message, LPARAM userData, LPARAM p1, LPARAM p2) {
    auto *holder = reinterpret_cast<PasswordHolder *>(userData);
    if (!holder) return 0;
    // The unpacked size in the header may lie; the data itself is counted as it comes.
    if (message == UCM_PROCESSDATA) {
        // For UCM_PROCESSDATA the unrar library passes the size of the data block in p2. Returning
        // -1 tells it to stop extracting, and overCap lets UnpackArchive tell that stop apart from
        // other errors.
        holder->unpacked += static_cast<uint64_t>(static_cast<ULONG>(p2));
        if (holder->maxBytes && holder->unpacked > holder->maxBytes) {
            holder->overCap = true;
            return -1;
        }
        return 1;
    }
    // The password messages pass the buffer in p1 and its size in characters in p2, so a size of
    // zero or less leaves nothing to fill.
    if (p2 <= 0) return 0;
    // The library reads the password from the buffer it hands over; filling it is what works.
    if (message == UCM_NEEDPASSWORDW) {
        std::wstring wide = AnsiToWide(holder->password);
        CopyBounded(reinterpret_cast<wchar_t *>(p1), static_cast<size_t>(p2), wide.c_str());
        return 1;
    }
    if (message == UCM_NEEDPASSWORD) {
        CopyBounded(reinterpret_cast<char *>(p1), static_cast<size_t>(p2), holder->password.c_str());
        return 1;
    }
    return 0;
}

// Refuses empty, "." and "..", and any name holding a path separator or a drive colon.
bool IsPlainArchiveName(const std::wstring &name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    return name.find_first_of(L"\\/:") == std::wstring::npos;
}

// A run under way, for CancelLibraryUpdates. The event and the thread handle live as long as
// anyone holds the record.
struct RunControl {
    // A manual-reset event, so once set it stays set and every later Cancelled check of the run
    // sees it. If creation fails, the event stays null and StartLibraryUpdate starts no thread.
    HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = nullptr;
    ~RunControl() {
        if (cancel) CloseHandle(cancel);
        if (thread) CloseHandle(thread);
    }
};
// A slim lock: a mutex of the threads layer would stay on the heap after every unload.
SrwLock gRunsLock;
// The runs whose threads are live. Each thread removes its own entry at the end, and every read or
// change of the list holds gRunsLock.
std::vector<std::shared_ptr<RunControl>> gRuns;

// Removes every entry sharing control; a record that is not listed leaves the list unchanged.
void ForgetRun(const std::shared_ptr<RunControl> &control) {
    std::lock_guard<SrwLock> lock(gRunsLock);
    gRuns.erase(std::remove(gRuns.begin(), gRuns.end(), control), gRuns.end());
}

struct UpdateThreadParam {
    HWND notify;
    bool automatic;
    std::shared_ptr<RunControl> control;
};

// Owns the parameter block from here on. The run is dropped from gRuns only after RunLibraryUpdate
// has returned.
DWORD UpdateThread(void *raw) {
    std::unique_ptr<UpdateThreadParam> param(static_cast<UpdateThreadParam *>(raw));
    int result = RunLibraryUpdate(param->notify, param->automatic, param->control->cancel);
    ForgetRun(param->control);
    return static_cast<DWORD>(result);
}

// Accepts only 1 to 19 decimal digits, so the value always fits in 64 bits. Empty, signed, spaced
// or zero text gives the fallback, so "0" and "abc" both keep the default.
uint64_t SettingNumber(const wchar_t *key, uint64_t fallback) {
    std::wstring text = ReadSettingWhole(key);
    if (text.empty() || text.size() > 19 || text.find_first_not_of(L"0123456789") != std::wstring::npos)
        return fallback;
    uint64_t v = _wcstoui64(text.c_str(), nullptr, 10);
    return v == 0 ? fallback : v;
}

// Copies the run's stall time, total time and cancel event, with a byte cap chosen per transfer.
TransferLimits Transfer(const UpdateRun &run, uint64_t maxBytes) {
    TransferLimits t;
    t.maxBytes = maxBytes;
    t.stallMs = run.limits.stallMs;
    t.totalMs = run.limits.totalMs;
    t.cancel = run.cancel;
    return t;
}

bool Cancelled(const UpdateRun &run) { return run.cancel && WaitForSingleObject(run.cancel, 0) == WAIT_OBJECT_0; }

// Downloads url into local and its signature beside it, and checks the one against the other.
// False, with a log line naming the file and the reason, when either is missing or they disagree;
// a file refused for its signature or a bound marks the run refused.
bool FetchVerified(const std::wstring &url, const std::wstring &local, const wchar_t *what, UpdateRun &run) {
    // The file itself is capped at downloadBytes, and its signature below at kMaxSignatureBytes.
    unsigned rc = HttpDownload(url, local, Transfer(run, run.limits.downloadBytes));
    if (rc != kDownloadOk) {
        WriteLogF(L"Update: download of %s failed (%u); not installed.", what, rc);
        // A file the server would not name (404) or could not be reached for is only missing; one
        // that broke off, ran over its bounds or was stopped leaves the run incomplete.
        if (rc == kDownloadTooLarge || rc == kDownloadTimedOut || rc == kDownloadReadFailed || rc == kDownloadCancelled)
            run.refused = true;
        return false;
    }
    // The signature sits beside the file, on the server and on disk, with ".sig" appended to each
    // name.
    rc = HttpDownload(url + L".sig", local + L".sig", Transfer(run, kMaxSignatureBytes));
    std::wstring why;
    if (rc != kDownloadOk) {
        // A non-200 answer for the signature is reported as no signature on the server.
        why = rc == kDownloadBadStatus ? L"no signature on the server" : FormatW(L"signature download failed (%u)", rc);
    } else if (VerifyFileSignature(run.keys, local, local + L".sig", why)) {
        return true;
    }
    WriteLogF(L"Update: %s refused: %s; nothing of this run is installed.", what, why.c_str());
    // Any signature problem, a missing one included, refuses the whole run, unlike a missing file
    // above.
    run.refused = true;
    return false;
}

}  // namespace

// Each setting replaces its default only when SettingNumber accepts it. Times are given in seconds
// and capped at one day: StallSeconds "90" gives 90,000 ms, and "100000" is cut to 86,400, so
// 86,400,000 ms still fits a DWORD.
UpdateLimits ReadUpdateLimits() {
    UpdateLimits l;
    l.replyBytes = SettingNumber(L"MaxReplyBytes", l.replyBytes);
    // Capped so that the unsigned value fits the signed field.
    l.manifestBytes = static_cast<int64_t>(
        std::min<uint64_t>(SettingNumber(L"MaxManifestBytes", l.manifestBytes), 0x7fffffffffffffffull));
    l.manifestEntries =
        static_cast<size_t>(std::min<uint64_t>(SettingNumber(L"MaxManifestEntries", l.manifestEntries), 0x7fffffffu));
    l.downloadBytes = SettingNumber(L"MaxDownloadBytes", l.downloadBytes);
    l.stallMs = static_cast<DWORD>(std::min<uint64_t>(SettingNumber(L"StallSeconds", 30), 86400) * 1000);
    l.totalMs = static_cast<DWORD>(std::min<uint64_t>(SettingNumber(L"TransferSeconds", 600), 86400) * 1000);
    return l;
}

// Signals every registered run and waits up to waitMs for all their threads. The list is copied
// under the lock, and the lock is released before waiting, because each finishing thread takes the
// same lock in ForgetRun. Returns true when there was no thread or all of them ended in time.
bool CancelLibraryUpdates(DWORD waitMs) {
    std::vector<std::shared_ptr<RunControl>> runs;
    {
        std::lock_guard<SrwLock> lock(gRunsLock);
        runs = gRuns;
    }
    std::vector<HANDLE> threads;
    for (const auto &r : runs) {
        if (r->cancel) SetEvent(r->cancel);
        if (r->thread) threads.push_back(r->thread);
    }
    if (threads.empty()) return true;
    if (!runs.empty()) WriteLogF(L"Update: %u run(s) asked to stop.", static_cast<unsigned>(runs.size()));
    DWORD r = WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, waitMs);
    // With wait-all, a result from WAIT_OBJECT_0 up to WAIT_OBJECT_0 plus the handle count means
    // every thread ended. WAIT_TIMEOUT and WAIT_FAILED are larger values and give false.
    return r < WAIT_OBJECT_0 + threads.size();
}

std::wstring ReadUpdateSetting(const wchar_t *key) {
    std::wstring value = ReadSettingWhole(key);
    // A value over 259 characters gives an empty string, which callers treat as not configured.
    if (value.size() > kMaxSettingChars) {
        WriteLogF(L"Update setting %s is longer than %u characters; not used.", key,
                  static_cast<unsigned>(kMaxSettingChars));
        return {};
    }
    return value;
}

// Maps an item id to its file in the check folder. Ids 12 and 15 both name SpyLib.dat, and ids 7
// to 10 or above 15 have none.
const wchar_t *LibraryItemFileName(int id) {
    switch (id) {
        case 1:
            return L"RunLib.xml";
        case 2:
            return L"IEMLib.xml";
        case 3:
            return L"WUAFilter.xml";
        case 4:
            return L"scsoft.dat";
        case 5:
            return L"fw.dat";
        case 6:
            return L"kv.dat";
        case 11:
            return L"Viruslib.dat";
        case 12:
            return L"SpyLib.dat";
        case 13:
            return L"SpyLib1.dat";
        case 14:
            return L"Update.txt";
        case 15:
            return L"SpyLib.dat";
        default:
            return nullptr;
    }
}

std::wstring InstalledLibraryVersion(int id) {
    // Items 11 to 15 always report the fixed version and never read a file.
    if (id >= 11 && id <= 15) return kFixedVersion;
    const wchar_t *name = LibraryItemFileName(id);
    if (!name || id > 6) return {};
    std::wstring path = CheckFolder() + name;
    std::wstring version;
    // Ids 1 to 3 are XML files carrying VersionNum on their root element, and ids 4 to 6 are INI
    // files with it under [VERSION]. A missing file or one that cannot be parsed gives an empty
    // version.
    if (id <= 3) {
        if (!FileExists(path)) return {};
        std::unique_ptr<XmlDom> dom = XmlDom::ParseFile(path);
        if (dom) version = AttributeText(dom->Root(), L"VersionNum");
    } else {
        wchar_t buffer[kMaxVersionChars + 1] = {};
        // The buffer of 50 characters limits the INI value to 49.
        GetPrivateProfileStringW(L"VERSION", L"VersionNum", L"", buffer, kMaxVersionChars + 1, path.c_str());
        version = buffer;
    }
    // Cuts an XML version to the same 49 characters before it is checked.
    if (version.size() > kMaxVersionChars) version.resize(kMaxVersionChars);
    if (!IsPlainRequestValue(version)) {
        WriteLogF(L"Version of %s holds characters that cannot go into the request; sent empty.", name);
        version.clear();
    }
    return version;
}

std::vector<LibraryItem> BuildRequestList() {
    std::vector<LibraryItem> items;
    // Always eleven items, in this order, one per known id, each with its installed version or an
    // empty one.
    for (int id : {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15}) {
        LibraryItem item;
        item.id = id;
        item.version = InstalledLibraryVersion(id);
        items.push_back(std::move(item));
    }
    return items;
}

// An empty or over-long identity, or one that cannot go between quotes, is sent as "0", so the
// request always carries one.
std::wstring RequestUserId(const std::wstring &fromHost) {
    if (fromHost.empty()) return L"0";
    if (fromHost.size() > kMaxUserIdChars || !IsPlainRequestValue(fromHost)) {
        WriteLog(L"The host's user identity does not fit the update request; \"0\" sent instead.");
        return L"0";
    }
    return fromHost;
}

std::wstring BuildRequestBody(const std::wstring &userId, const std::wstring &oemCode,
                              const std::vector<LibraryItem> &items) {
    // Every value arrives already checked by IsPlainRequestValue, so it can go between quotes as
    // it is. Item 1 at version "2.3" adds <Item id="1" version="2.3" /> to the body.
    std::wstring body =
        FormatW(L"XMLStr=<?xml version=\"1.0\" encoding=\"gb2312\"?> <Request userid=\"%s\" oemcode=\"%s\">",
                userId.c_str(), oemCode.c_str());
    for (const LibraryItem &item : items) {
        std::wstring one = FormatW(L"<Item id=\"%d\" version=\"%s\" />", item.id, item.version.c_str());
        // Each item is cut to 511 characters.
        if (one.size() > 511) one.resize(511);
        body += one;
    }
    body += L"</Request>";
    return body;
}

// Returns true with no items for an empty answer, and false only when no document or root comes
// out. Items lacking id, newversion or url, or with an over-long value or an unusable path, are
// skipped, the last two with a log line, and the rest are kept.
bool ParseUpdateResponse(const std::string &ansi, std::vector<LibraryItem> &items) {
    items.clear();
    if (ansi.empty()) return true;
    std::unique_ptr<XmlDom> dom = XmlDom::ParseMemory(ansi.data(), ansi.size(), L"temp");
    if (!dom || !dom->Root()) return false;
    for (xc::DOMNode *n = dom->Root()->getFirstChild(); n; n = n->getNextSibling()) {
        if (n->getNodeType() != xc::DOMNode::ELEMENT_NODE || wcscmp(n->getNodeName(), L"Item") != 0) continue;
        auto *e = static_cast<xc::DOMElement *>(n);
        if (!HasAttribute(e, L"id") || !HasAttribute(e, L"newversion") || !HasAttribute(e, L"url")) continue;
        LibraryItem item;
        // An id that is not a number becomes 0, which LibraryItemFileName later turns down.
        item.id = LeadingDecimal(AttributeText(e, L"id"));
        item.newVersion = AttributeText(e, L"newversion");
        item.url = AttributeText(e, L"url");
        if (item.newVersion.size() > kMaxVersionChars || item.url.size() > kMaxUrlChars) {
            WriteLogF(L"Update response: item %d refused, a value is longer than its field.", item.id);
            continue;
        }
        if (!IsPlainDownloadPath(item.url)) {
            WriteLogF(L"Update response: item %d refused, unusable download path: %s", item.id, item.url.c_str());
            continue;
        }
        items.push_back(std::move(item));
    }
    return true;
}

// Returns -1 when no check address is set or the post does not end with status 200, and 0
// otherwise. An answer that does not parse counts as offering nothing.
int CheckForUpdates(UpdateRun &run) {
    std::wstring checkUrl = ReadUpdateSetting(L"checkurl");
    if (checkUrl.empty()) {
        WriteLog(L"Update check: no check address configured.");
        return -1;
    }
    run.request = BuildRequestList();
    std::wstring userId = RequestUserId(HostGetUserId());
    wchar_t oem[100] = {};
    ReadOemCode(oem);
    // The last character is forced to zero, so the code is at most 99 characters whatever
    // ReadOemCode wrote.
    oem[99] = 0;
    std::wstring oemCode = oem;
    if (!IsPlainRequestValue(oemCode)) {
        WriteLog(L"The OEM code holds characters that cannot go into the update request; sent empty.");
        oemCode.clear();
    }
    std::wstring body = BuildRequestBody(userId, oemCode, run.request);
    WriteLog(L"Post Update:");
    WriteLog(body);
    std::wstring response;
    // The answer is capped at replyBytes, under the run's times and cancel event.
    int rc = HttpPost(checkUrl, body, response, Transfer(run, run.limits.replyBytes));
    if (rc != kPostOk) {
        WriteLogF(L"Update check: the post gave %d.", rc);
        return -1;
    }
    // HttpPost turned the answer's bytes into wide text; it is turned back into ANSI bytes for the
    // parser.
    if (!ParseUpdateResponse(WideToAnsi(response), run.offered)) run.offered.clear();
    // The answer itself stays out of the log: it is the server's to make as long as it likes.
    WriteLogF(L"Result Update: %u characters, %u items offered.", static_cast<unsigned>(response.size()),
              static_cast<unsigned>(run.offered.size()));
    return 0;
}

// Extracts the one expected entry, SpyLib.dat, into destFolder. Returns 0 on success, 1 when the
// archive cannot be opened, kUnpackRefused for an unexpected entry or a crossed byte cap, or else
// the unrar library's error code. On any failure the extracted file is deleted.
int UnpackArchive(const std::wstring &archive, const std::wstring &destFolder, const std::string &password,
                  uint64_t maxBytes) {
    std::wstring arcName = archive;
    RAROpenArchiveDataEx open{};
    open.ArcNameW = arcName.data();
    open.OpenMode = RAR_OM_EXTRACT;
    HANDLE h = RAROpenArchiveEx(&open);
    if (!h || open.OpenResult != ERAR_SUCCESS) {
        WriteLogF(L"Library archive cannot be opened (%u): %s", open.OpenResult, archive.c_str());
        if (h) RARCloseArchive(h);
        return 1;
    }
    // The holder must outlive every unrar call on h, since the callback receives its address.
    PasswordHolder holder{password, maxBytes};
    RARSetCallback(h, RarCallback, reinterpret_cast<LPARAM>(&holder));
    // Set before the first header: an archive with encrypted headers needs it to be read at all.
    if (!password.empty()) RARSetPassword(h, holder.password.data());
    std::wstring dest = destFolder;
    int result = 0;
    RARHeaderDataEx header{};
    int rc;
    int entries = 0;
    // Reading a second header makes entries 2, which is refused, so only an archive holding
    // SpyLib.dat alone succeeds.
    while ((rc = RARReadHeaderEx(h, &header)) == ERAR_SUCCESS) {
        std::wstring name = header.FileNameW;
        uint64_t size = static_cast<uint64_t>(header.UnpSizeHigh) << 32 | header.UnpSize;
        // The library item is one file; anything beside it is not what the server should send.
        bool wanted = ++entries == 1 && _wcsicmp(name.c_str(), L"SpyLib.dat") == 0 &&
                      !(header.Flags & RHDF_DIRECTORY) && header.RedirType == 0;
        // The size in the header is checked up front, and the data actually written is counted
        // again by the callback.
        if (!wanted || (maxBytes && size > maxBytes)) {
            WriteLogF(L"Library archive refused: entry %s (%llu bytes) is not SpyLib.dat alone within %llu bytes.",
                      name.c_str(), static_cast<unsigned long long>(size), static_cast<unsigned long long>(maxBytes));
            result = kUnpackRefused;
            break;
        }
        int prc = RARProcessFileW(h, RAR_EXTRACT, dest.data(), nullptr);
        if (prc != ERAR_SUCCESS) {
            // A cap crossed in the callback shows up as a failed extraction, and overCap tells
            // that apart from other errors.
            result = holder.overCap ? kUnpackRefused : prc;
            break;
        }
        // Cleared so that nothing of the last header is left in fields the next read may not fill.
        header = RARHeaderDataEx{};
    }
    // The loop ends normally only with ERAR_END_ARCHIVE; any other header error becomes the
    // result.
    if (result == 0 && rc != ERAR_END_ARCHIVE) result = rc;
    RARCloseArchive(h);
    if (result != 0) {
        WriteLogF(L"Library archive: unpacking failed (%d): %s", result, archive.c_str());
        ForceDeleteFile(destFolder + L"SpyLib.dat");
    }
    return result;
}

namespace {

// Fetches and verifies every manifest entry whose installed file is not current.
bool StageManifest(const std::wstring &manifestPath, UpdateRun &run) {
    Manifest manifest;
    // A manifest that cannot be read, or one with refused entries, marks the run refused, and so
    // does an entry with an unusable path. A missing download server or a digest mismatch fails
    // only this item.
    if (!ReadManifest(manifestPath, manifest, ManifestLimits{run.limits.manifestBytes, run.limits.manifestEntries})) {
        WriteLog(L"Update: the update manifest cannot be used; nothing of this run is installed.");
        run.refused = true;
        return false;
    }
    run.manifest = manifest.entries;
    if (manifest.refused) {
        WriteLogF(L"Update: the manifest has %d refused entries; nothing of this run is installed.", manifest.refused);
        run.refused = true;
        return false;
    }
    std::wstring server = ReadUpdateSetting(L"downloadserver");
    for (const ManifestEntry &e : run.manifest) {
        // Entries already current are skipped, so an up-to-date manifest needs no server at all.
        if (IsEntryCurrent(e)) continue;
        if (server.empty()) {
            WriteLog(L"Update manifest: no download server configured.");
            return false;
        }
        // A slash is put in front so the same path check as for offered items applies.
        if (!IsPlainDownloadPath(L"/" + e.serverName)) {
            WriteLogF(L"Update manifest: %s refused, unusable download path.", e.relativePath.c_str());
            run.refused = true;
            return false;
        }
        if (Cancelled(run)) return false;
        std::wstring url = FormatW(L"%s/%s", server.c_str(), e.serverName.c_str());
        // Staged files are named by their index in run.staged (m0.bin, m1.bin and so on), so none
        // overwrites another in the run's folder.
        std::wstring local = run.folder + FormatW(L"m%u.bin", static_cast<unsigned>(run.staged.size()));
        if (!FetchVerified(url, local, e.relativePath.c_str(), run)) return false;
        if (!FileMatchesDigest(local, e.digest)) {
            WriteLogF(L"Update manifest: %s does not match its digest %s; not installed.", e.relativePath.c_str(),
                      e.digest.c_str());
            return false;
        }
        // The target keeps the entry's relative path under the check folder, and InstallStaged
        // creates any missing folders.
        run.staged.push_back({local, PluginPath(L"common\\config\\check\\" + e.relativePath)});
    }
    return true;
}

// Puts every staged file in place, each through a temporary file and an atomic replace.
bool InstallStaged(const UpdateRun &run) {
    // Tries every file even after one fails and returns false if any did. GetLastError is logged
    // right after the failing call.
    bool ok = true;
    for (const StagedFile &f : run.staged) {
        EnsureDirectory(FolderOf(f.target));
        if (!InstallLibraryFile(f.source, f.target)) {
            WriteLogF(L"Update: cannot install %s (%lu).", f.target.c_str(), GetLastError());
            ok = false;
        }
    }
    return ok;
}

// A refused run always fails before InstallStaged. An interactive run stops at the first item that
// fails to stage and installs nothing. An automatic run goes on, installs what was staged, and
// ignores install failures.
int RunStages(HWND notify, UINT message, bool automatic, UpdateRun &run) {
    if (CheckForUpdates(run) != 0) return kUpdateFailed;
    if (run.offered.empty()) return kUpdateNothingOffered;
    Post(notify, message, kUpdatePhaseInstalling, 0);
    run.keys.LoadFile(PluginPath(L"UpdateKeys.pem"));
    if (run.keys.Size() == 0)
        WriteLog(L"Update: UpdateKeys.pem names no trusted key; no library file can be installed.");
    run.folder = MakeFreshFolder(PluginPath(L"temp\\"));
    if (run.folder.empty()) {
        WriteLog(L"Update: no temporary folder for this run.");
        return kUpdateFailed;
    }
    bool allStaged = true;
    // The loop also ends as soon as a refusal is recorded.
    for (size_t i = 0; i < run.offered.size() && !run.refused; ++i) {
        if (Cancelled(run)) {
            WriteLog(L"Update: stopped; nothing of this run is installed.");
            return kUpdateFailed;
        }
        if (StageItem(i, run)) continue;
        allStaged = false;
        if (!automatic) break;
    }
    // Checked again after the loop, since the event may have been set during the last item.
    if (Cancelled(run)) {
        WriteLog(L"Update: stopped; nothing of this run is installed.");
        return kUpdateFailed;
    }
    if (run.refused || (!automatic && !allStaged)) return kUpdateFailed;
    if (!InstallStaged(run) && !automatic) return kUpdateFailed;
    return kUpdateInstalled;
}

}  // namespace

// Downloads and verifies the offered item's file into the run folder and unpacks item 15's
// archive. It then adds the result to run.staged and, for item 14, stages the manifest it carries.
// Returns 1 on success and 0 on any failure; the reason goes to the log and, for refusals, into
// run.refused.
int StageItem(size_t index, UpdateRun &run) {
    if (index >= run.offered.size()) return 0;
    const LibraryItem &item = run.offered[index];
    const wchar_t *name = LibraryItemFileName(item.id);
    if (!name) {
        WriteLogF(L"Update: item %d has no library file.", item.id);
        return 0;
    }
    std::wstring server = ReadUpdateSetting(L"downloadserver");
    if (server.empty()) {
        WriteLog(L"Update: no download server configured.");
        return 0;
    }
    // Named item<id>-<index>.bin, so two offers of the same id do not collide.
    std::wstring downloaded = run.folder + FormatW(L"item%d-%u.bin", item.id, static_cast<unsigned>(index));
    // The server setting and the item's path are joined as they are, after IsPlainDownloadPath has
    // kept schemes, user parts and parent steps out of the path.
    if (!FetchVerified(server + item.url, downloaded, name, run)) return 0;

    std::wstring source = downloaded;
    if (item.id == 15) {
        // Read whole and checked here, so an over-long password is refused rather than cut.
        std::wstring password = ReadSettingWhole(L"UnrarPwd");
        if (password.size() > kMaxPasswordChars) {
            WriteLog(L"Update: the archive password is longer than 32 characters; item 15 not installed.");
            return 0;
        }
        std::wstring unpacked = run.folder + FormatW(L"unpacked%u\\", static_cast<unsigned>(index));
        if (!CreateDirectoryW(unpacked.c_str(), nullptr)) {
            WriteLog(L"Update: no temporary folder for the library archive.");
            return 0;
        }
        int urc = UnpackArchive(downloaded, unpacked, WideToAnsiLimited(password, kMaxPasswordChars),
                                run.limits.downloadBytes);
        source = unpacked + L"SpyLib.dat";
        // Only a refusal for content or size marks the run refused; other unpack errors fail just
        // this item.
        if (urc == kUnpackRefused) run.refused = true;
        if (urc != 0 || !FileExists(source)) {
            if (urc == 0) WriteLog(L"Update: the library archive holds no SpyLib.dat.");
            return 0;
        }
    }
    run.staged.push_back({source, CheckFolder() + name});
    // Item 14's file is staged first and then read as the manifest. If the manifest fails, the
    // item returns 0 with Update.txt already staged.
    if (item.id == 14 && !StageManifest(downloaded, run)) {
        WriteLog(L"Update: the update manifest was not processed completely.");
        return 0;
    }
    return 1;
}

int RunLibraryUpdate(HWND notify, bool automatic, HANDLE cancel) {
    // An interactive run holds the updating flag its starter set, however the run ends.
    BusyFlag updating = automatic ? BusyFlag() : BusyFlag::Adopt(gIsUpdating);
    const UINT message = automatic ? kMsgAutomaticUpdate : kMsgInteractiveUpdate;
    int result = kUpdateFailed;
    std::wstring folder;
    try {
        Post(notify, message, kUpdatePhaseStarted, 0);
        Post(notify, message, kUpdatePhaseChecking, 0);
        UpdateRun run;
        run.limits = ReadUpdateLimits();
        run.cancel = cancel;
        // Cleared on every way out, an exception included: the temporary files are this run's alone.
        struct FolderRemover {
            // A reference to run.folder, so the folder that MakeFreshFolder sets later in the run
            // is the one removed. remover is declared after run and so is destroyed first, while
            // the string still exists.
            const std::wstring &folder;
            ~FolderRemover() {
                if (!folder.empty()) RemoveFolderTree(folder);
            }
        } remover{run.folder};
        // RunStages posts its own phases under the same message, so the window sees all of one
        // run's phases under one message.
        result = RunStages(notify, message, automatic, run);
    } catch (const std::exception &e) {
        // No exception leaves the thread; each one becomes kUpdateFailed.
        WriteLogF(L"Update: the run ended by an exception (%hs); nothing more is installed.", e.what());
        result = kUpdateFailed;
    } catch (...) {
        WriteLog(L"Update: the run ended by an exception; nothing more is installed.");
        result = kUpdateFailed;
    }
    // Whoever hears of the end may start the next run at once.
    updating.End();
    // Posted last, after the flag is released, with the result in lParam.
    Post(notify, message, kUpdatePhaseFinished, result);
    return result;
}

// Starts a run on a new thread and returns at once. An interactive run first claims gIsUpdating by
// changing it from 0 to 1, so only one interactive run starts at a time; an automatic run does not
// touch the flag. Returns false when the flag is taken, when no cancel event or parameter block
// could be made, or when the thread could not start.
bool StartLibraryUpdate(HWND notify, bool automatic) {
    BusyFlag updating;
    if (!automatic) {
        int idle = 0;
        if (!gIsUpdating.compare_exchange_strong(idle, 1)) return false;
        updating = BusyFlag::Adopt(gIsUpdating);
    }
    auto control = std::make_shared<RunControl>();
    std::unique_ptr<UpdateThreadParam> param(
        control->cancel ? new (std::nothrow) UpdateThreadParam{notify, automatic, control} : nullptr);
    if (param) {
        // Held across the thread start so the new thread's ForgetRun, which takes the same lock,
        // cannot run before the record is in gRuns. Without it, a run that ended early would stay
        // listed.
        std::lock_guard<SrwLock> lock(gRunsLock);
        HANDLE thread = nullptr;
        if (StartModuleThread(UpdateThread, param.get(), L"library update", &thread)) {
            param.release();  // the thread's now, and the flag the run's
            updating.HandOn();
            control->thread = thread;
            gRuns.push_back(control);
            return true;
        }
    }
    WriteLog(L"Update: the update thread could not be started.");
    return false;
}

// Records the local time of a check as checktime under [LastUpdate], creating the Reports folder
// first.
void WriteUpdateCheckTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    EnsureDirectory(PluginPath(L"common\\Reports"));
    if (!WriteIniValues(LastUpdateIni(), L"LastUpdate", {{L"checktime", FormatDateTime(now)}}))
        WriteLogF(L"Update: cannot write checktime to %s (error %lu).", LastUpdateIni().c_str(), GetLastError());
}

void WriteUpdateTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    EnsureDirectory(PluginPath(L"common\\Reports"));
    if (!WriteIniValues(LastUpdateIni(), L"LastUpdate", {{L"time", FormatDateTime(now)}}))
        WriteLogF(L"Update: cannot write time to %s (error %lu).", LastUpdateIni().c_str(), GetLastError());
}

void RecordUpdateOutcome(int result) {
    // checktime is written after every run, and time only after a run that installed.
    WriteUpdateCheckTime();
    if (result == kUpdateInstalled) WriteUpdateTime();
}

std::wstring ReadLastUpdateTime() {
    // Empty when no install time has been recorded, and at most 498 characters.
    wchar_t buffer[499] = {};
    GetPrivateProfileStringW(L"LastUpdate", L"time", L"", buffer, 499, LastUpdateIni().c_str());
    return buffer;
}

}  // namespace snvo
