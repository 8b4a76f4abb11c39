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

#include <memory>

using namespace snvo;
using snvo::test::LocalUpdateServer;

namespace {

const char kPassword[] = "s3cret-Pw";

std::string Md5Of(const std::string &bytes) {
    test::TempDir dir;
    test::WriteTextFile(dir / L"x", bytes);
    std::string hex;
    FileMd5Hex(dir / L"x", hex);
    return hex;
}

struct Phase {
    WPARAM phase;
    LPARAM result;
};

// A message-only window that collects what a run posts.
class Listener {
public:
    Listener() {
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
        DWORD end = GetTickCount() + timeoutMs;
        while (static_cast<LONG>(end - GetTickCount()) > 0) {
            MSG msg;
            while (PeekMessageW(&msg, hwnd_, message, message, PM_REMOVE)) {
                if (all) all->push_back({msg.wParam, msg.lParam});
                if (msg.wParam == kUpdatePhaseFinished) return static_cast<int>(msg.lParam);
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_POSTMESSAGE);
        }
        return -100;
    }

private:
    HWND hwnd_;
};

int __cdecl FakeUserInfo(int, ZelUserInfo *info) {
    wcscpy(info->userId, L"user-7");
    return 0;
}

class UpdateServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new LocalUpdateServer();
        started_ = server_->Start();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(started_) << "the local update server did not start";
        HelperFunctions none{};
        StoreHelperFunctions(&none);
        gIsUpdating = 0;
        WriteConfig(server_->CheckUrl(), server_->DownloadServer(), kPassword);
        ASSERT_EQ(server_->Reset(root_.Path(), kPassword), 0);
    }

    void WriteConfig(const std::wstring &checkUrl, const std::wstring &downloadServer, const std::string &password) {
        test::WriteTextFile(plugin_ / L"common\\config\\check\\config.ini",
                            "[Update]\r\ncheckurl=" + WideToAnsi(checkUrl) + "\r\ndownloadserver=" +
                                WideToAnsi(downloadServer) + "\r\nUnrarPwd=" + password + "\r\n");
    }
    std::wstring Check(const std::wstring &rel) const { return plugin_ / (L"common\\config\\check\\" + rel); }
    void Installed(const std::wstring &rel, const std::string &bytes) const { test::WriteTextFile(Check(rel), bytes); }
    void Served(const std::wstring &rel, const std::string &bytes) const { test::WriteTextFile(root_ / rel, bytes); }
    void Answer(const std::string &response) {
        test::WriteTextFile(root_ / L"answer.xml", response);
        server_->Control({{"response_file", test::UnixPathOf(root_ / L"answer.xml")}});
    }
    int Requests(std::wstring *body = nullptr) { return server_->Control({}, body); }
    std::string Read(const std::wstring &path) const {
        return FileExists(path) ? test::ReadTextFile(path) : "<missing>";
    }

    static LocalUpdateServer *server_;
    static bool started_;
    test::TempPluginFolder plugin_;
    test::TempDir root_;  // the server's library folder
};

LocalUpdateServer *UpdateServerTest::server_ = nullptr;
bool UpdateServerTest::started_ = false;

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
        SetFileAttributesW(local.c_str(), FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(HttpDownload(c.url, local), c.result) << c.what;
        EXPECT_EQ(Read(local), c.file) << c.what;
        EXPECT_FALSE(FileExists(local + L".part")) << c.what;
        ForceDeleteFile(local);
    }
    // A refused download leaves no file where there was none.
    EXPECT_EQ(HttpDownload(files + L"/missing.bin", plugin_ / L"new.bin"), kDownloadBadStatus);
    EXPECT_FALSE(FileExists(plugin_ / L"new.bin"));
}

TEST_F(UpdateServerTest, RequestCarriesInstalledVersionsAndIsLogged) {
    gHlperFunc.pfnGetUserInfo = FakeUserInfo;
    Installed(L"RunLib.xml", "<?xml version=\"1.0\"?><RunLib VersionNum=\"2.5.0.1\"><a/></RunLib>");
    Installed(L"IEMLib.xml", "<?xml version=\"1.0\"?><IEMLib/>");  // no attribute: empty version
    Installed(L"WUAFilter.xml", "<broken");
    Installed(L"scsoft.dat", "[VERSION]\r\nVersionNum=7.1\r\n");
    Installed(L"kv.dat", "[OTHER]\r\nVersionNum=9\r\n");
    wchar_t oem[100] = {};
    ReadOemCode(oem);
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
    EXPECT_EQ(Read(plugin_ / L"temp\\sub\\b.dat"), "bravo");
    EXPECT_FALSE(FileExists(plugin_ / L"temp\\same.dat")) << "a matching file is not fetched";
    EXPECT_TRUE(FileExists(Check(L"Update.txt")));

    // The same again: everything is current, nothing is offered.
    Installed(L"RunLib.xml", newRun);
    EXPECT_EQ(RunLibraryUpdate(nullptr, true), kUpdateInstalled);  // items 11-15 are always offered
    EXPECT_EQ(Read(Check(L"a.dat")), "alpha");
}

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
    Answer(kXmlHead + "<R><Item id=\"14\" newversion=\"2\" url=\"/Update.txt\"/></R>");
    EXPECT_EQ(RunLibraryUpdate(nullptr, false), kUpdateFailed);
    EXPECT_EQ(Read(Check(L"good.dat")), good);
    EXPECT_EQ(Read(Check(L"wrong.dat")), "installed before") << "a file that fails its digest is not installed";
    EXPECT_FALSE(FileExists(plugin_ / L"escaped.dat"));
    EXPECT_FALSE(FileExists(plugin_ / L"common\\escaped.dat"));
    EXPECT_FALSE(FileExists(plugin_ / L"common\\config\\escaped.dat"));
    EXPECT_FALSE(FileExists(L"C:\\escaped.dat"));
    EXPECT_FALSE(FileExists(Check(L"a\\b\\escaped.dat")));
    EXPECT_FALSE(DirectoryExists(Check(L"a")));
}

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
        server_->Reset(root_.Path(), kPassword);
        server_->Control(c.control);
        WriteConfig(c.emptyCheckUrl ? L"" : server_->CheckUrl(), server_->DownloadServer(), kPassword);
        EXPECT_EQ(RunLibraryUpdate(nullptr, false), c.result) << c.what;
        EXPECT_EQ(Requests(), c.requests) << c.what;
        EXPECT_FALSE(FileExists(Check(L"RunLib.xml"))) << c.what;
    }
    // Empty and unparseable answers: the check succeeded with nothing to update.
    WriteConfig(server_->CheckUrl(), server_->DownloadServer(), kPassword);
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
    EXPECT_EQ(RunLibraryUpdate(listener.Handle(), false), kUpdateFailed);
    EXPECT_FALSE(FileExists(Check(L"RunLib.xml")));
    EXPECT_EQ(RunLibraryUpdate(listener.Handle(), true), kUpdateInstalled);
    EXPECT_EQ(Read(Check(L"RunLib.xml")), newRun);
    std::vector<Phase> automatic = listener.Drain(kMsgAutomaticUpdate);
    ASSERT_EQ(automatic.size(), 4u);
    EXPECT_EQ(automatic[3].result, kUpdateInstalled);
}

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
    RecordUpdateOutcome(kUpdateFailed);
    wchar_t buf[100] = {};
    GetPrivateProfileStringW(L"LastUpdate", L"checktime", L"", buf, 100, ini.c_str());
    EXPECT_EQ(wcslen(buf), 19u);
    EXPECT_EQ(ReadLastUpdateTime(), L"");
    RecordUpdateOutcome(kUpdateInstalled);
    EXPECT_EQ(ReadLastUpdateTime().size(), 19u);
}
