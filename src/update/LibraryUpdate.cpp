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
#include "update/HttpClient.h"

#include <dll.hpp>

#include <new>

namespace snvo {

namespace {

namespace xc = xercesc;

constexpr size_t kMaxSettingChars = 259;
constexpr size_t kMaxPasswordChars = 32;
constexpr size_t kMaxVersionChars = 49;
constexpr size_t kMaxUrlChars = 259;
constexpr size_t kMaxUserIdChars = 124;
const wchar_t kFixedVersion[] = L"1.0.0.1";

std::wstring ConfigIni() { return PluginPath(L"common\\config\\check\\config.ini"); }
std::wstring LastUpdateIni() { return PluginPath(L"common\\Reports\\lastupdate.ini"); }
std::wstring CheckFolder() { return PluginPath(L"common\\config\\check\\"); }

// The whole value however long, so that one too long for its field is noticed rather than cut.
std::wstring ReadSettingWhole(const wchar_t *key) {
    std::wstring value(1024, L'\0');
    DWORD n = GetPrivateProfileStringW(L"Update", key, L"", value.data(), static_cast<DWORD>(value.size()),
                                       ConfigIni().c_str());
    value.resize(n);
    return value;
}

// Text that goes into the request between quotes: anything that could end the attribute, open
// markup or start another form field would let a value rewrite the request.
bool IsPlainRequestValue(const std::wstring &value) {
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

void Post(HWND notify, UINT message, WPARAM phase, LPARAM result) {
    if (notify) PostMessageW(notify, message, phase, result);
}

// A folder of its own under the system temporary folder, so nothing of an earlier run or of
// another program is taken for what this archive holds.
std::wstring MakeFreshTempFolder() {
    wchar_t base[MAX_PATH + 1] = {};
    DWORD n = GetTempPathW(MAX_PATH, base);
    if (n == 0 || n > MAX_PATH) return {};
    static LONG counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring folder = FormatW(L"%ssnvo-lib-%lu-%lu-%ld", base, GetCurrentProcessId(), GetTickCount(),
                                      InterlockedIncrement(&counter));
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder + L"\\";
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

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

struct PasswordHolder {
    std::string password;
};

int CALLBACK RarCallback(UINT message, LPARAM userData, LPARAM p1, LPARAM p2) {
    const auto *holder = reinterpret_cast<const PasswordHolder *>(userData);
    if (!holder || p2 <= 0) return 0;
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

bool IsPlainArchiveName(const std::wstring &name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    return name.find_first_of(L"\\/:") == std::wstring::npos;
}

// Posts the phases and the result of one run, and makes sure the interactive flag is cleared
// however the run ends.
class RunGuard {
public:
    RunGuard(bool automatic) : automatic_(automatic) {}
    ~RunGuard() {
        if (!automatic_) gIsUpdating = 0;
    }

private:
    bool automatic_;
};

struct UpdateThreadParam {
    HWND notify;
    bool automatic;
};

DWORD UpdateThread(void *raw) {
    std::unique_ptr<UpdateThreadParam> param(static_cast<UpdateThreadParam *>(raw));
    RunGuard guard(param->automatic);
    return static_cast<DWORD>(RunLibraryUpdate(param->notify, param->automatic));
}

}  // namespace

std::wstring ReadUpdateSetting(const wchar_t *key) {
    std::wstring value = ReadSettingWhole(key);
    if (value.size() > kMaxSettingChars) {
        WriteLogF(L"Update setting %s is longer than %u characters; not used.", key,
                  static_cast<unsigned>(kMaxSettingChars));
        return {};
    }
    return value;
}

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
    if (id >= 11 && id <= 15) return kFixedVersion;
    const wchar_t *name = LibraryItemFileName(id);
    if (!name || id > 6) return {};
    std::wstring path = CheckFolder() + name;
    std::wstring version;
    if (id <= 3) {
        if (!FileExists(path)) return {};
        std::unique_ptr<XmlDom> dom = XmlDom::ParseFile(path);
        if (dom) version = AttributeText(dom->Root(), L"VersionNum");
    } else {
        wchar_t buffer[kMaxVersionChars + 1] = {};
        GetPrivateProfileStringW(L"VERSION", L"VersionNum", L"", buffer, kMaxVersionChars + 1, path.c_str());
        version = buffer;
    }
    if (version.size() > kMaxVersionChars) version.resize(kMaxVersionChars);
    if (!IsPlainRequestValue(version)) {
        WriteLogF(L"Version of %s holds characters that cannot go into the request; sent empty.", name);
        version.clear();
    }
    return version;
}

std::vector<LibraryItem> BuildRequestList() {
    std::vector<LibraryItem> items;
    for (int id : {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15}) {
        LibraryItem item;
        item.id = id;
        item.version = InstalledLibraryVersion(id);
        items.push_back(std::move(item));
    }
    return items;
}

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
    std::wstring body =
        FormatW(L"XMLStr=<?xml version=\"1.0\" encoding=\"gb2312\"?> <Request userid=\"%s\" oemcode=\"%s\">",
                userId.c_str(), oemCode.c_str());
    for (const LibraryItem &item : items) {
        std::wstring one = FormatW(L"<Item id=\"%d\" version=\"%s\" />", item.id, item.version.c_str());
        if (one.size() > 511) one.resize(511);
        body += one;
    }
    body += L"</Request>";
    return body;
}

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
    int rc = HttpPost(checkUrl, body, response);
    if (rc != kPostOk) {
        WriteLogF(L"Update check: the post gave %d.", rc);
        return -1;
    }
    WriteLog(L"Result Update:");
    WriteLog(response);
    if (!ParseUpdateResponse(WideToAnsi(response), run.offered)) run.offered.clear();
    return 0;
}

int UnpackArchive(const std::wstring &archive, const std::wstring &destFolder, const std::string &password) {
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
    PasswordHolder holder{password};
    RARSetCallback(h, RarCallback, reinterpret_cast<LPARAM>(&holder));
    // Set before the first header: an archive with encrypted headers needs it to be read at all.
    if (!password.empty()) RARSetPassword(h, holder.password.data());
    std::wstring dest = destFolder;
    int result = 0;
    RARHeaderDataEx header{};
    int rc;
    while ((rc = RARReadHeaderEx(h, &header)) == ERAR_SUCCESS) {
        std::wstring name = header.FileNameW;
        bool plain = IsPlainArchiveName(name) && !(header.Flags & RHDF_DIRECTORY) && header.RedirType == 0;
        if (!plain) WriteLogF(L"Library archive: entry skipped: %s", name.c_str());
        int prc = RARProcessFileW(h, plain ? RAR_EXTRACT : RAR_SKIP, plain ? dest.data() : nullptr, nullptr);
        if (prc != ERAR_SUCCESS) {
            result = prc;
            break;
        }
        header = RARHeaderDataEx{};
    }
    if (result == 0 && rc != ERAR_END_ARCHIVE) result = rc;
    RARCloseArchive(h);
    if (result != 0) WriteLogF(L"Library archive: unpacking failed (%d): %s", result, archive.c_str());
    return result;
}

int FetchAndInstallItem(size_t index, UpdateRun &run) {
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
    std::wstring downloaded = PluginPath(std::wstring(L"temp\\") + name);
    EnsureDirectory(PluginPath(L"temp"));
    unsigned rc = HttpDownload(server + item.url, downloaded);
    if (rc != kDownloadOk) {
        WriteLogF(L"Update: download of item %d failed (%u).", item.id, rc);
        return 0;
    }

    std::wstring target = CheckFolder() + name;
    std::wstring source = downloaded;
    std::wstring unpacked;
    if (item.id == 15) {
        std::wstring password = ReadSettingWhole(L"UnrarPwd");
        if (password.size() > kMaxPasswordChars) {
            WriteLog(L"Update: the archive password is longer than 32 characters; item 15 not installed.");
            return 0;
        }
        unpacked = MakeFreshTempFolder();
        if (unpacked.empty()) {
            WriteLog(L"Update: no temporary folder for the library archive.");
            return 0;
        }
        int urc = UnpackArchive(downloaded, unpacked, WideToAnsiLimited(password, kMaxPasswordChars));
        source = unpacked + L"SpyLib.dat";
        if (urc != 0 || !FileExists(source)) {
            if (urc == 0) WriteLog(L"Update: the library archive holds no SpyLib.dat.");
            RemoveFolderTree(unpacked);
            return 0;
        }
    }
    bool installed = InstallLibraryFile(source, target);
    if (!unpacked.empty()) RemoveFolderTree(unpacked);
    if (!installed) {
        WriteLogF(L"Update: cannot install %s (%lu).", target.c_str(), GetLastError());
        return 0;
    }
    if (item.id == 14 && !ProcessManifest(PluginPath(L"temp\\Update.txt"), run.manifest)) {
        WriteLog(L"Update: the update manifest was not processed completely.");
        return 0;
    }
    return 1;
}

int RunLibraryUpdate(HWND notify, bool automatic) {
    RunGuard guard(automatic);
    const UINT message = automatic ? kMsgAutomaticUpdate : kMsgInteractiveUpdate;
    Post(notify, message, kUpdatePhaseStarted, 0);
    Post(notify, message, kUpdatePhaseChecking, 0);
    int result;
    {
        UpdateRun run;
        if (CheckForUpdates(run) != 0) {
            result = kUpdateFailed;
        } else if (run.offered.empty()) {
            result = kUpdateNothingOffered;
        } else {
            Post(notify, message, kUpdatePhaseInstalling, 0);
            result = kUpdateInstalled;
            for (size_t i = 0; i < run.offered.size(); ++i) {
                if (FetchAndInstallItem(i, run)) continue;
                if (!automatic) {
                    result = kUpdateFailed;
                    break;
                }
            }
        }
    }
    if (!automatic) gIsUpdating = 0;
    Post(notify, message, kUpdatePhaseFinished, result);
    return result;
}

bool StartLibraryUpdate(HWND notify, bool automatic) {
    if (!automatic) {
        int idle = 0;
        if (!gIsUpdating.compare_exchange_strong(idle, 1)) return false;
    }
    auto *param = new (std::nothrow) UpdateThreadParam{notify, automatic};
    if (param && StartModuleThread(UpdateThread, param, L"library update")) return true;
    delete param;
    WriteLog(L"Update: the update thread could not be started.");
    if (!automatic) gIsUpdating = 0;
    return false;
}

void WriteUpdateCheckTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    EnsureDirectory(PluginPath(L"common\\Reports"));
    WritePrivateProfileStringW(L"LastUpdate", L"checktime", FormatDateTime(now).c_str(), LastUpdateIni().c_str());
}

void WriteUpdateTime() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    EnsureDirectory(PluginPath(L"common\\Reports"));
    WritePrivateProfileStringW(L"LastUpdate", L"time", FormatDateTime(now).c_str(), LastUpdateIni().c_str());
}

void RecordUpdateOutcome(int result) {
    WriteUpdateCheckTime();
    if (result == kUpdateInstalled) WriteUpdateTime();
}

std::wstring ReadLastUpdateTime() {
    wchar_t buffer[499] = {};
    GetPrivateProfileStringW(L"LastUpdate", L"time", L"", buffer, 499, LastUpdateIni().c_str());
    return buffer;
}

}  // namespace snvo
