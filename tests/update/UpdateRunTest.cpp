// The library update against the local update server on a loopback address: the HTTP client's
// own cases, the request the server receives, clean runs, hostile answers and the run's flags.
#include "LocalUpdateServer.h"
#include "TestSupport.h"

#include "host/Flags.h"
#include "host/HostServices.h"
#include "base/Log.h"
#include "base/Registry.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "update/HttpClient.h"
#include "update/LibraryUpdate.h"
#include "update/UpdateManifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

using namespace snvo;
using snvo::test::LocalUpdateServer;

namespace {

// The archive password, written to config.ini as UnrarPwd and handed to the server at every Reset.
const char kPassword[] = "s3cret-Pw";

// The digest comes from FileMd5Hex itself, so manifest lines carry exactly what the update
// computes for those bytes.
std::string Md5Of(const std::string &bytes) {
    test::TempDir dir;
    test::WriteTextFile(dir / L"x", bytes);
    std::string hex;
    FileMd5Hex(dir / L"x", hex);
    return hex;
}

// Every file under folder (relative name -> bytes), to show a run changed nothing byte for byte.
std::map<std::wstring, std::string> Snapshot(const std::wstring &folder, const std::wstring &prefix = L"") {
    // Recursion adds each folder name to prefix, so keys look like sub\b.dat; a missing folder
    // gives an empty map.
    std::map<std::wstring, std::string> files;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            auto sub = Snapshot(folder + name + L"\\", prefix + name + L"\\");
            files.insert(sub.begin(), sub.end());
        } else {
            files[prefix + name] = test::ReadTextFile(folder + name);
        }
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return files;
}

// Committed private memory of this process, counted page range by page range (Wine's process
// counters answer 0).
uint64_t PrivateCommittedBytes() {
    uint64_t total = 0;
    MEMORY_BASIC_INFORMATION mbi;
    // Walks the regions upward from address 0 until VirtualQuery fails; the next <= p check ends
    // the loop if the address wraps round.
    for (const char *p = nullptr; VirtualQuery(p, &mbi, sizeof(mbi)) == sizeof(mbi);) {
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) total += mbi.RegionSize;
        const char *next = static_cast<const char *>(mbi.BaseAddress) + mbi.RegionSize;
        if (next <= p) break;
        p = next;
    }
    return total;
}

// One posted message: wParam is the phase and lParam the result, which the tests read only on the
// finished phase.
struct Phase {
    WPARAM phase;
    LPARAM result;
};

// A message-only window that collects what a run posts.
class Listener {
public:
    Listener() {
        // HWND_MESSAGE makes a window that only receives messages; posted messages wait in this
        // thread's queue until Drain or WaitFinished removes them.
        hwnd_ = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    ~Listener() { DestroyWindow(hwnd_); }
    HWND Handle() const { return hwnd_; }
    // Everything posted so far with the message number.
    std::vector<Phase> Drain(UINT message) {
        std::vector<Phase> out;
        MSG msg;
        while (PeekMessageW(&msg, hwnd_, message, message, PM_REMOVE)) out.push_back({msg.wParam, msg.lParam});
        return out;
    }
    // Waits for the finished phase; -100 on time-out.
    int WaitFinished(UINT message, DWORD timeoutMs, std::vector<Phase> *all = nullptr) {
        // The difference end - GetTickCount() is read as signed, so the deadline still works when
        // the tick count wraps.
        DWORD end = GetTickCount() + timeoutMs;
        while (static_cast<LONG>(end - GetTickCount()) > 0) {
            MSG msg;
            while (PeekMessageW(&msg, hwnd_, message, message, PM_REMOVE)) {
                if (all) all->push_back({msg.wParam, msg.lParam});
                // Earlier phases are kept only if all is given; the finished phase's lParam is the
                // run's result.
                if (msg.wParam == kUpdatePhaseFinished) return static_cast<int>(msg.lParam);
            }
            // Sleeps up to 50 ms, or less if a message is posted.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE);
        }
        return -100;
    }

private:
    HWND hwnd_;
};

// Stands in for the host's user-info callback; "user-7" must appear as userid in the request.
int __cdecl FakeUserInfo(int, ZelUserInfo *info) {
    wcscpy(info->userId, L"user-7");
    return 0;
}

class UpdateServerTest : public ::testing::Test {
protected:
    // One server and two key pairs serve the whole suite; failures are stored here and reported by
    // every SetUp.
    static void SetUpTestSuite() {
        server_ = new LocalUpdateServer();
        started_ = server_->Start();
        // Throwaway keys made for this run only: no private key is ever kept in the repository.
        keys_ = new test::TempDir();
        // The && skips the second key pair if the first one fails.
        keysMade_ = test::MakeKeyPair(keys_->Path(), L"trusted") && test::MakeKeyPair(keys_->Path(), L"other");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        delete keys_;
        keys_ = nullptr;
    }

    // Each case starts from empty host functions, a cleared updating flag, a fresh config and key
    // file, and a server reset to this case's root and signing with the trusted key. Reset
    // returning 0 also confirms the request count was cleared.
    void SetUp() override {
        ASSERT_TRUE(started_) << "the local update server did not start";
        ASSERT_TRUE(keysMade_) << "the openssl command made no key pair";
        HelperFunctions none{};
        StoreHelperFunctions(&none);
        gIsUpdating = 0;
        WriteConfig(server_->CheckUrl(), server_->DownloadServer(), kPassword);
        Trust(L"trusted");
        ASSERT_EQ(server_->Reset(root_.Path(), kPassword, TrustedKey()), 0);
    }

    static std::wstring TrustedKey() { return *keys_ / L"trusted.pem"; }
    static std::wstring OtherKey() { return *keys_ / L"other.pem"; }
    // The plug-in trusts the public half of the named key pair only.
    void Trust(const std::wstring &name) const {
        test::WriteTextFile(plugin_ / L"UpdateKeys.pem", test::ReadTextFile(*keys_ / (name + L".pub")));
    }

    // Rewrites config.ini whole; extra lines land inside [Update], which is how cases set
    // MaxDownloadBytes and StallSeconds.
    void WriteConfig(const std::wstring &checkUrl, const std::wstring &downloadServer, const std::string &password,
                     const std::string &extra = "") {
        test::WriteTextFile(plugin_ / L"common\\config\\check\\config.ini",
                            "[Update]\r\ncheckurl=" + WideToAnsi(checkUrl) + "\r\ndownloadserver=" +
                                WideToAnsi(downloadServer) + "\r\nUnrarPwd=" + password + "\r\n" + extra);
    }
    std::wstring Check(const std::wstring &rel) const { return plugin_ / (L"common\\config\\check\\" + rel); }
    void Installed(const std::wstring &rel, const std::string &bytes) const { test::WriteTextFile(Check(rel), bytes); }
    void Served(const std::wstring &rel, const std::string &bytes) const { test::WriteTextFile(root_ / rel, bytes); }
    // Sets the server's response_file to the written file, so the check answers with exactly this
    // text.
    void Answer(const std::string &response) {
        test::WriteTextFile(root_ / L"answer.xml", response);
        server_->Control({{"response_file", test::UnixPathOf(root_ / L"answer.xml")}});
    }
    // An empty control changes nothing and reads back the request count and, if body is given, the
    // last request body.
    int Requests(std::wstring *body = nullptr) { return server_->Control({}, body); }
    std::string Read(const std::wstring &path) const {
        return FileExists(path) ? test::ReadTextFile(path) : "<missing>";
    }
    // Every file under the plug-in folder's temp\ (none is what a finished run leaves).
    bool TempIsEmpty() const { return Snapshot(plugin_ / L"temp\\").empty(); }

    // Static so the server and keys outlive each case, while plugin_ and root_ are fresh temp
    // folders per case.
    static LocalUpdateServer *server_;
    static bool started_;
    static test::TempDir *keys_;
    static bool keysMade_;
    test::TempPluginFolder plugin_;
    test::TempDir root_;  // the server's library folder
};

LocalUpdateServer *UpdateServerTest::server_ = nullptr;
bool UpdateServerTest::started_ = false;
test::TempDir *UpdateServerTest::keys_ = nullptr;
bool UpdateServerTest::keysMade_ = false;

const std::string kXmlHead = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";

}  // namespace

TEST_F(UpdateServerTest, HttpClientCases) {
    // Post answered 404: the status is the result and the text is left alone.
    server_->Control({{"check_status", "404"}});
    std::wstring text = L"keep";
    EXPECT_EQ(HttpPost(server_->CheckUrl(), L"XMLStr=x", text), 404);
    EXPECT_EQ(text, L"keep");
    // Nobody listening: WinINet's error code, its message in the text.
    text = L"keep";
    int rc = HttpPost(L"http://127.0.0.254/check", L"XMLStr=x", text);
    // WinINet error codes start at 12000, so any value from there up marks a connection failure
    // rather than an HTTP status.
    EXPECT_GE(rc, 12000);
    EXPECT_NE(text, L"keep");
    EXPECT_FALSE(text.empty());

    Served(L"empty.bin", "");
    Served(L"data.bin", std::string(25000, 'd'));  // more than two 10,240-byte blocks
    test::WriteTextFile(plugin_ / L"local.bin", "local copy");
    struct Case {
        const char *what;
        std::wstring url;
        unsigned result;
        std::string file;  // what the local file holds afterwards
    };
    const std::wstring files = server_->DownloadServer();
    const Case cases[] = {
        {"several blocks", files + L"/data.bin", kDownloadOk, std::string(25000, 'd')},
        {"empty resource", files + L"/empty.bin", kDownloadOk, ""},
        {"404 leaves the old file", files + L"/missing.bin", kDownloadBadStatus, "old"},
        {"file:// copies", L"file://" + (plugin_ / L"local.bin"), kDownloadOk, "local copy"},
        {"file:// of a missing file", L"file://" + (plugin_ / L"none.bin"), kDownloadNoSession, "old"},
        {"no server", L"http://127.0.0.254/files/data.bin", kDownloadNoUrl, "old"},
    };
    for (const Case &c : cases) {
        std::wstring local = plugin_ / L"out\\got.bin";
        EnsureDirectory(plugin_ / L"out");
        test::WriteTextFile(local, "old");
        // The target is made read-only, so every successful case shows that a read-only file is
        // still replaced.
        SetFileAttributesW(local.c_str(), FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(HttpDownload(c.url, local), c.result) << c.what;
        EXPECT_EQ(Read(local), c.file) << c.what;
        // No .part file may remain, whether the download succeeded or not.
        EXPECT_FALSE(FileExists(local + L".part")) << c.what;
        ForceDeleteFile(local);
    }
    // A refused download leaves no file where there was none.
    EXPECT_EQ(HttpDownload(files + L"/missing.bin", plugin_ / L"new.bin"), kDownloadBadStatus);
    EXPECT_FALSE(FileExists(plugin_ / L"new.bin"));
}

// Versions are read from a VersionNum attribute in XML or from VersionNum under [VERSION]; broken,
// absent or unmatched ones are sent empty. Items 11 to 15, none of them installed here, are sent
// as 1.0.0.1.
TEST_F(UpdateServerTest, RequestCarriesInstalledVersionsAndIsLogged) {
    gHlperFunc.pfnGetUserInfo = FakeUserInfo;
    Installed(L"RunLib.xml", "<?xml version=\"1.0\"?><RunLib VersionNum=\"2.5.0.1\"><a/></RunLib>");
    Installed(L"IEMLib.xml", "<?xml version=\"1.0\"?><IEMLib/>");  // no attribute: empty version
    Installed(L"WUAFilter.xml", "<broken");
    Installed(L"scsoft.dat", "[VERSION]\r\nVersionNum=7.1\r\n");
    Installed(L"kv.dat", "[OTHER]\r\nVersionNum=9\r\n");
    wchar_t oem[100] = {};
    ReadOemCode(oem);
    // With nothing served in the root the run ends with nothing offered after a single request.
    ASSERT_EQ(RunLibraryUpdate(nullptr, false), kUpdateNothingOffered);
    std::wstring body;
    EXPECT_EQ(Requests(&body), 1);
    EXPECT_EQ(body, L"XMLStr=<?xml version=\"1.0\" encoding=\"gb2312\"?> <Request userid=\"user-7\" oemcode=\"" +
                        std::wstring(oem) +
                        L"\"><Item id=\"1\" version=\"2.5.0.1\" /><Item id=\"2\" version=\"\" />"
                        L"<Item id=\"3\" version=\"\" /><Item id=\"4\" version=\"7.1\" /><Item id=\"5\" version=\"\" />"
                        L"<Item id=\"6\" version=\"\" /><Item id=\"11\" version=\"1.0.0.1\" />"
                        L"<Item id=\"12\" version=\"1.0.0.1\" /><Item id=\"13\" version=\"1.0.0.1\" />"
                        L"<Item id=\"14\" version=\"1.0.0.1\" /><Item id=\"15\" version=\"1.0.0.1\" /></Request>");
    // The log must hold the posted body after the "Post Update:" marker, followed by a "Result
    // Update:" line.
    std::string log = test::ReadTextFile(LogFilePath());
    size_t post = log.find("Post Update:");
    ASSERT_NE(post, std::string::npos);
    EXPECT_NE(log.find(WideToAnsi(body), post), std::string::npos);
    EXPECT_NE(log.find("Result Update:", post), std::string::npos);

    // Without the host's function the identity is "0".
    HelperFunctions none{};
    StoreHelperFunctions(&none);
    RunLibraryUpdate(nullptr, false);
    Requests(&body);
    EXPECT_NE(body.find(L"userid=\"0\""), std::wstring::npos);
}

TEST_F(UpdateServerTest, CleanRunInstallsPlainArchiveAndManifestItems) {
    Installed(L"RunLib.xml", "<?xml version=\"1.0\"?><RunLib VersionNum=\"1.0\"/>");
    Installed(L"SpyLib.dat", "old spy");
    SetFileAttributesW(Check(L"RunLib.xml").c_str(), FILE_ATTRIBUTE_READONLY);
    const std::string newRun = "<?xml version=\"1.0\"?><RunLib VersionNum=\"2.0\"/>";
    Served(L"RunLib.xml", newRun);
    Served(L"archive\\SpyLib.dat", "new spy signatures");
    Served(L"check\\a.dat", "alpha");
    Served(L"check\\sub\\b.dat", "bravo");
    Served(L"check\\same.dat", "unchanged");
    Installed(L"same.dat", "unchanged");

    Listener listener;
    int result = RunLibraryUpdate(listener.Handle(), false);
    EXPECT_EQ(result, kUpdateInstalled);
    std::vector<Phase> phases = listener.Drain(kMsgInteractiveUpdate);
    // Four interactive messages arrive: phases 0, 1 and 2, then the finished phase carrying the
    // result.
    ASSERT_EQ(phases.size(), 4u);
    EXPECT_EQ(phases[0].phase, 0u);
    EXPECT_EQ(phases[1].phase, 1u);
    EXPECT_EQ(phases[2].phase, 2u);
    EXPECT_EQ(phases[3].phase, kUpdatePhaseFinished);
    EXPECT_EQ(phases[3].result, kUpdateInstalled);

    EXPECT_EQ(Read(Check(L"RunLib.xml")), newRun);
    EXPECT_EQ(Read(Check(L"SpyLib.dat")), "new spy signatures");
    EXPECT_EQ(Read(Check(L"a.dat")), "alpha");
    EXPECT_EQ(Read(Check(L"sub\\b.dat")), "bravo");
    EXPECT_EQ(Requests(), 1);
    EXPECT_TRUE(TempIsEmpty()) << "a run leaves no file of its own behind";
    EXPECT_TRUE(FileExists(Check(L"Update.txt")));

    // The same again: everything is current, nothing is offered.
    Installed(L"RunLib.xml", newRun);
    EXPECT_EQ(RunLibraryUpdate(nullptr, true), kUpdateInstalled);  // items 11-15 are always offered
    EXPECT_EQ(Read(Check(L"a.dat")), "alpha");
}

// A manifest that mixes escaping paths, a good entry and an entry whose digest does not match its
// file fails as a whole. The good file is not installed and the mismatched target keeps its old
// bytes.
TEST_F(UpdateServerTest, HostileManifestWritesNothingOutside) {
    const std::string good = "good file";
    Served(L"check\\good.dat", good);
    Served(L"check\\evil.dat", "evil");
    Installed(L"wrong.dat", "installed before");
    const std::string md5Evil = Md5Of("evil");
    Served(L"Update.txt",
           "t\r\n1\r\n2\r\n"
           "check/evil.dat;" +
               md5Evil +
               ";..\\..\\escaped.dat;0\r\n"
               "check/evil.dat;" +
               md5Evil +
               ";C:\\escaped.dat;0\r\n"
               "check/evil.dat;" +
               md5Evil +
               ";\\escaped.dat;0\r\n"
               "check/evil.dat;" +
               md5Evil +
               ";a\\b\\escaped.dat;0\r\n"
               "check/good.dat;" +
               Md5Of(good) +
               ";good.dat;0\r\n"
               "check/evil.dat;" +
               Md5Of("something else") +
               ";wrong.dat;0\r\n"
               "[cfg]\r\n");
    // Only item 14 is offered, so this manifest is the run's sole item.
    Answer(kXmlHead + "<R><Item id=\"14\" newversion=\"2\" url=\"/Update.txt\"/></R>");
    EXPECT_EQ(RunLibraryUpdate(nullptr, false), kUpdateFailed);
    EXPECT_FALSE(FileExists(Check(L"good.dat"))) << "a manifest with a refused entry installs nothing";
    EXPECT_EQ(Read(Check(L"wrong.dat")), "installed before");
    EXPECT_FALSE(FileExists(plugin_ / L"escaped.dat"));
    EXPECT_FALSE(FileExists(plugin_ / L"common\\escaped.dat"));
    EXPECT_FALSE(FileExists(plugin_ / L"common\\config\\escaped.dat"));
    EXPECT_FALSE(FileExists(L"C:\\escaped.dat"));
    EXPECT_FALSE(FileExists(Check(L"a\\b\\escaped.dat")));
    // Not even the first folder of a refused two-level path may be created.
    EXPECT_FALSE(DirectoryExists(Check(L"a")));
}

// Item 15 is an archive. Each case changes either the archive's content or the configured
// password, and the installed SpyLib.dat must survive every failure.
TEST_F(UpdateServerTest, ArchiveItemFailsSafely) {
    Installed(L"SpyLib.dat", "old spy");
    Answer(kXmlHead + "<R><Item id=\"15\" newversion=\"2\" url=\"/SpyLib.rar\"/></R>");
    struct Case {
        const char *what;
        std::wstring archiveFile;  // under the server's archive folder
        std::string configPassword;
    };
    const Case cases[] = {
        {"archive without SpyLib.dat", L"other.dat", kPassword},
        {"wrong password", L"SpyLib.dat", "not-the-password"},
        {"password longer than 32 characters", L"SpyLib.dat", std::string(33, 'p')},
    };
    for (const Case &c : cases) {
        // The archive folder is cleared for each case, so only that case's single entry is served.
        test::RemoveTree(root_ / L"archive");
        Served(L"archive\\" + c.archiveFile, "planted");
        WriteConfig(server_->CheckUrl(), server_->DownloadServer(), c.configPassword);
        EXPECT_EQ(RunLibraryUpdate(nullptr, false), kUpdateFailed) << c.what;
        EXPECT_EQ(Read(Check(L"SpyLib.dat")), "old spy") << c.what;
    }
    // The same archive with the right password installs.
    WriteConfig(server_->CheckUrl(), server_->DownloadServer(), kPassword);
    EXPECT_EQ(RunLibraryUpdate(nullptr, false), kUpdateInstalled);
    EXPECT_EQ(Read(Check(L"SpyLib.dat")), "planted");
}

// A failed check, whether a 404 or no check address (and so no request), fails the run and
// downloads nothing.
TEST_F(UpdateServerTest, FailedChecksDownloadNothing) {
    Served(L"RunLib.xml", "<RunLib VersionNum=\"9\"/>");
    struct Case {
        const char *what;
        std::map<std::string, std::string> control;
        bool emptyCheckUrl;
        int result;
        int requests;
    };
    const Case cases[] = {
        {"404 on the check", {{"check_status", "404"}}, false, kUpdateFailed, 1},
        {"no check address", {}, true, kUpdateFailed, 0},
    };
    for (const Case &c : cases) {
        // The reset clears the previous case's check_status and the request count before this
        // case's control is applied.
        server_->Reset(root_.Path(), kPassword);
        server_->Control(c.control);
        WriteConfig(c.emptyCheckUrl ? L"" : server_->CheckUrl(), server_->DownloadServer(), kPassword);
        EXPECT_EQ(RunLibraryUpdate(nullptr, false), c.result) << c.what;
        EXPECT_EQ(Requests(), c.requests) << c.what;
        EXPECT_FALSE(FileExists(Check(L"RunLib.xml"))) << c.what;
    }
    // Empty and unparseable answers: the check succeeded with nothing to update.
    WriteConfig(server_->CheckUrl(), server_->DownloadServer(), kPassword);
    // The second answer is the malformed XML that ParseUpdateResponse refuses; the run still
    // reports it as nothing offered.
    for (const char *answer : {"", "<R><Item id=\"1\""}) {
        server_->Reset(root_.Path(), kPassword);
        Answer(answer);
        EXPECT_EQ(RunLibraryUpdate(nullptr, false), kUpdateNothingOffered) << answer;
    }
}

TEST_F(UpdateServerTest, InteractiveStopsAtFirstFailureAutomaticGoesOn) {
    const std::string newRun = "<RunLib VersionNum=\"9\"/>";
    Served(L"RunLib.xml", newRun);
    // Item 7 has no file, so it fails; item 1 after it is fine.
    Answer(kXmlHead +
           "<R><Item id=\"7\" newversion=\"2\" url=\"/x\"/><Item id=\"1\" newversion=\"9\" url=\"/RunLib.xml\"/></R>");
    Listener listener;
    // An interactive run ends at item 7's failure before item 1 is reached; the automatic run
    // passes over the failure, installs item 1 and posts under kMsgAutomaticUpdate.
    EXPECT_EQ(RunLibraryUpdate(listener.Handle(), false), kUpdateFailed);
    EXPECT_FALSE(FileExists(Check(L"RunLib.xml")));
    EXPECT_EQ(RunLibraryUpdate(listener.Handle(), true), kUpdateInstalled);
    EXPECT_EQ(Read(Check(L"RunLib.xml")), newRun);
    std::vector<Phase> automatic = listener.Drain(kMsgAutomaticUpdate);
    ASSERT_EQ(automatic.size(), 4u);
    EXPECT_EQ(automatic[3].result, kUpdateInstalled);
}

// With a 1.5 s answer delay the second StartLibraryUpdate arrives while gIsUpdating is 1 and is
// refused, so the server counts only one request.
TEST_F(UpdateServerTest, TwoClicksDuringSlowAnswerSendOneRequest) {
    server_->Control({{"delay", "1.5"}});
    Listener listener;
    ASSERT_TRUE(StartLibraryUpdate(listener.Handle(), false));
    EXPECT_EQ(gIsUpdating.load(), 1);
    EXPECT_FALSE(StartLibraryUpdate(listener.Handle(), false));
    std::vector<Phase> phases;
    EXPECT_EQ(listener.WaitFinished(kMsgInteractiveUpdate, 20000, &phases), kUpdateNothingOffered);
    EXPECT_EQ(gIsUpdating.load(), 0);
    EXPECT_EQ(Requests(), 1);
    EXPECT_EQ(phases.size(), 3u);  // started, checking, finished
    // Once it has ended a new click starts a run again.
    server_->Control({{"delay", "0"}});
    ASSERT_TRUE(StartLibraryUpdate(listener.Handle(), false));
    EXPECT_EQ(listener.WaitFinished(kMsgInteractiveUpdate, 20000), kUpdateNothingOffered);
}

TEST_F(UpdateServerTest, OutcomeRecordsCheckAndUpdateTimes) {
    std::wstring ini = plugin_ / L"common\\Reports\\lastupdate.ini";
    // After a failed outcome checktime holds a 19-character time, while ReadLastUpdateTime stays
    // empty until an install is recorded.
    RecordUpdateOutcome(kUpdateFailed);
    wchar_t buf[100] = {};
    GetPrivateProfileStringW(L"LastUpdate", L"checktime", L"", buf, 100, ini.c_str());
    EXPECT_EQ(wcslen(buf), 19u);
    EXPECT_EQ(ReadLastUpdateTime(), L"");
    RecordUpdateOutcome(kUpdateInstalled);
    EXPECT_EQ(ReadLastUpdateTime().size(), 19u);
}

namespace {

// The run calls this host callback while building its request, so the throw happens inside the
// worker.
int __cdecl ThrowingUserInfo(int, ZelUserInfo *) { throw std::runtime_error("host callback failed"); }

}  // namespace

// Whatever the server or whoever stands between it and the plug-in sends, a run that meets a
// forged, unsigned or oversized file, a target outside the library or a transfer that never ends
// installs nothing at all, says so with result 2 and leaves no file of its own behind.
TEST_F(UpdateServerTest, ForgedBrokenOrRunawayUpdatesInstallNothing) {
    const std::string installedRun = "<?xml version=\"1.0\"?><RunLib VersionNum=\"1.0\"/>";
    // prepare rebuilds the served root and the installed files, so every case starts from the same
    // offer and the same installed state.
    auto prepare = [&] {
        test::RemoveTree(root_.Path());
        CreateDirectoryW(root_.Path().c_str(), nullptr);
        Served(L"RunLib.xml", "<?xml version=\"1.0\"?><RunLib VersionNum=\"9.0\"/>");
        Served(L"SpyLib1.dat", "new spy one");
        Served(L"check\\a.dat", "alpha");
        Served(L"archive\\SpyLib.dat", "new spy");
        Installed(L"RunLib.xml", installedRun);
        Installed(L"SpyLib1.dat", "old spy one");
        Installed(L"SpyLib.dat", "old spy");
        Installed(L"a.dat", "old alpha");
        Installed(L"MainInterface.ini", "[Main]\r\nx=1\r\n");
        server_->Reset(root_.Path(), kPassword, TrustedKey());
        Trust(L"trusted");
    };
    // The first entry is valid, so a refusal comes from target alone.
    auto manifestWith = [&](const std::string &target) {
        Served(L"Update.txt", "t\r\n1\r\n2\r\ncheck/a.dat;" + Md5Of("alpha") + ";a.dat;0\r\ncheck/a.dat;" +
                                  Md5Of("alpha") + ";" + target + ";0\r\n[cfg]\r\n");
    };
    struct Case {
        const char *what;
        std::function<void()> arrange;
        std::string config;  // extra lines of section Update
    };
    const Case cases[] = {
        {"no signature served",
         [&] {
             server_->Control({{"sign_key", ""}});
         },
         ""},
        {"signed by a key the plug-in does not trust",
         [&] {
             server_->Control({{"sign_key", test::UnixPathOf(OtherKey())}});
         },
         ""},
        {"the shipped key file, which names no key",
         [&] {
             test::WriteTextFile(plugin_ / L"UpdateKeys.pem",
                                 test::ReadTextFile(test::SourceFolder() + L"data\\UpdateKeys.pem"));
         },
         ""},
        {"a manifest entry changed after signing",
         [&] {
             server_->Control({{"tamper", "check/a.dat"}});
         },
         ""},
        {"manifest entry config.ini", [&] { manifestWith("config.ini"); }, ""},
        {"manifest entry CONFIG.INI", [&] { manifestWith("CONFIG.INI"); }, ""},
        {"manifest entry ..\\x", [&] { manifestWith("..\\x.dat"); }, ""},
        {"manifest entry MainInterface.ini", [&] { manifestWith("MainInterface.ini"); }, ""},
        {"manifest entry UpdateKeys.pem", [&] { manifestWith("UpdateKeys.pem"); }, ""},
        {"manifest entry Key.DLL", [&] { manifestWith("Key.DLL"); }, ""},
        {"manifest of 1,001 entries",
         [&] {
             // 1,001 valid entries, all for a.dat, so the count alone is what is refused.
             std::string lines = "t\r\n1\r\n2\r\n", entry = "check/a.dat;" + Md5Of("alpha") + ";a.dat;0\r\n";
             for (int i = 0; i < 1001; ++i) lines += entry;
             Served(L"Update.txt", lines);
         },
         ""},
        {"a version answer that never ends",
         [&] {
             server_->Control({{"endless", "1"}});
         },
         ""},
        {"a 65 MiB download", [&] { Served(L"SpyLib1.dat", std::string(65u << 20, 'z')); }, ""},
        {"a download with no length that never ends",
         [&] {
             // The flood has no length, so only the 2 MiB cap from config can stop it.
             server_->Control({{"flood", "SpyLib1.dat"}});
         },
         "MaxDownloadBytes=2097152\r\n"},
        {"an archive with a second entry", [&] { Served(L"archive\\extra.dat", "more"); }, ""},
        {"an archive entry larger than the cap", [&] { Served(L"archive\\SpyLib.dat", std::string(3u << 20, '\0')); },
         "MaxDownloadBytes=1048576\r\n"},
        {"a server that stops answering mid-file",
         [&] {
             // 256 KiB are served and then the server goes silent; StallSeconds=2 lets the run
             // give up within the time limit.
             Served(L"SpyLib1.dat", std::string(256u << 10, 's'));
             server_->Control({{"stall", "SpyLib1.dat"}});
         },
         "StallSeconds=2\r\n"},
    };
    // Measured after the first case, once the libraries the run loads are in memory; 0 means not
    // yet measured.
    uint64_t memoryBefore = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        prepare();
        WriteConfig(server_->CheckUrl(), server_->DownloadServer(), kPassword, c.config);
        c.arrange();
        const auto before = Snapshot(Check(L""));
        const auto keysBefore = Read(plugin_ / L"UpdateKeys.pem");
        // Each case runs interactive, then automatic; automatic mode goes on past an item's
        // failure, so it needs its own check.
        for (bool automatic : {false, true}) {
            Listener listener;
            const UINT message = automatic ? kMsgAutomaticUpdate : kMsgInteractiveUpdate;
            DWORD started = GetTickCount();
            EXPECT_EQ(RunLibraryUpdate(listener.Handle(), automatic), kUpdateFailed) << automatic;
            // Each run must end within 20 s; the endless, flood and stall cases meet this only if
            // their limits apply.
            EXPECT_LT(GetTickCount() - started, 20000u) << automatic;
            std::vector<Phase> phases = listener.Drain(message);
            ASSERT_FALSE(phases.empty());
            EXPECT_EQ(phases.back().phase, kUpdatePhaseFinished);
            EXPECT_EQ(phases.back().result, kUpdateFailed);
            EXPECT_EQ(Snapshot(Check(L"")), before) << "an installed file changed";
            EXPECT_EQ(Read(plugin_ / L"UpdateKeys.pem"), keysBefore);
            // x.dat under common\config is where the ..\x.dat entry would land.
            EXPECT_FALSE(FileExists(plugin_ / L"common\\config\\x.dat"));
            EXPECT_TRUE(TempIsEmpty());
        }
        // The first case warms up the libraries the run loads; the rest must not add to it.
        if (!memoryBefore) memoryBefore = PrivateCommittedBytes();
    }
    // 16 MiB of slack over the figure taken after the first case.
    EXPECT_LT(PrivateCommittedBytes(), memoryBefore + (16u << 20)) << "the runs left memory behind";

    // The same offer, correctly signed, installs every file.
    prepare();
    WriteConfig(server_->CheckUrl(), server_->DownloadServer(), kPassword);
    EXPECT_EQ(RunLibraryUpdate(nullptr, false), kUpdateInstalled);
    EXPECT_EQ(Read(Check(L"SpyLib1.dat")), "new spy one");
    EXPECT_EQ(Read(Check(L"SpyLib.dat")), "new spy");
    EXPECT_EQ(Read(Check(L"a.dat")), "alpha");
}

TEST_F(UpdateServerTest, AnExceptionInsideTheRunStillEndsIt) {
    gHlperFunc.pfnGetUserInfo = ThrowingUserInfo;
    Listener listener;
    ASSERT_TRUE(StartLibraryUpdate(listener.Handle(), false));
    std::vector<Phase> phases;
    // The exception must still lead to a finished phase carrying the failure result.
    EXPECT_EQ(listener.WaitFinished(kMsgInteractiveUpdate, 20000, &phases), kUpdateFailed);
    // The flag is the support page's link: it must come back for the next click.
    for (int i = 0; i < 100 && gIsUpdating.load(); ++i) Sleep(20);
    EXPECT_EQ(gIsUpdating.load(), 0);
    EXPECT_TRUE(StartLibraryUpdate(listener.Handle(), false));
    EXPECT_EQ(listener.WaitFinished(kMsgInteractiveUpdate, 20000), kUpdateFailed);
    // No run is left behind for the next case.
    EXPECT_TRUE(CancelLibraryUpdates(10000));
}

TEST_F(UpdateServerTest, CancellingStopsTheWorkerAtItsNextBlock) {
    Installed(L"SpyLib1.dat", "old spy one");
    Served(L"SpyLib1.dat", "new spy one");
    // Without end and under a cap it will not reach soon: only the cancel can end this transfer.
    server_->Control({{"flood", "SpyLib1.dat"}});
    WriteConfig(server_->CheckUrl(), server_->DownloadServer(), kPassword, "MaxDownloadBytes=4000000000\r\n");
    Listener listener;
    ASSERT_TRUE(StartLibraryUpdate(listener.Handle(), false));
    std::vector<Phase> phases;
    DWORD end = GetTickCount() + 20000;
    // Collects messages until kUpdatePhaseInstalling arrives or 20 s pass; the cancel is only
    // meaningful once the download has started.
    while (GetTickCount() < end && (phases.empty() || phases.back().phase != kUpdatePhaseInstalling)) {
        for (const Phase &p : listener.Drain(kMsgInteractiveUpdate)) phases.push_back(p);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_POSTMESSAGE);
    }
    ASSERT_FALSE(phases.empty());
    ASSERT_EQ(phases.back().phase, kUpdatePhaseInstalling);
    DWORD asked = GetTickCount();
    EXPECT_TRUE(CancelLibraryUpdates(15000));
    // The cancel must take effect within 5 s, so the worker has to notice it between blocks of the
    // endless transfer.
    EXPECT_LT(GetTickCount() - asked, 5000u);
    EXPECT_EQ(listener.WaitFinished(kMsgInteractiveUpdate, 5000), kUpdateFailed);
    EXPECT_EQ(gIsUpdating.load(), 0);
    EXPECT_EQ(Read(Check(L"SpyLib1.dat")), "old spy one");
    EXPECT_TRUE(TempIsEmpty());
}

TEST_F(UpdateServerTest, TheControlAddressWantsItsToken) {
    // Without the token, or with a guessed token among the fields, the control is refused and its
    // 404 never applies: the count stays 0 and the check still succeeds.
    EXPECT_EQ(server_->Control({{"check_status", "404"}}, nullptr, false), -1);
    EXPECT_EQ(server_->Control({{"token", "guess"}, {"check_status", "404"}}, nullptr, false), -1);
    EXPECT_EQ(Requests(), 0);
    std::wstring text;
    EXPECT_EQ(HttpPost(server_->CheckUrl(), L"XMLStr=x", text), kPostOk) << "the refused controls changed nothing";
}
