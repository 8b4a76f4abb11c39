/*
 * Tests the junk-file scan 006004 and its repair module against a file sandbox. JunkSandbox writes
 * a fixed set of junk files with known sizes and kinds, plus files that must be left alone. The
 * scan must report exactly the junk, and Fix006004.dll deletes named junk or, when given one empty
 * name, all of it. The result codes seen here are 0 for removed, 1 for nothing to remove, and 2
 * for a file that is refused or cannot be deleted. HeldFile keeps one file open in another
 * process, and a last test places a temporary folder inside the plug-in folder.
 */
#include "../ModuleHarness.h"

#include <map>

using namespace snvo;
using namespace snvo::test;

namespace {

struct JunkSandbox {
    ModuleFixture m{L"SnvoPerformance.dll"};
    // path relative to the file sandbox -> (size, kind)
    std::map<std::wstring, std::pair<int64_t, int>> junk = {
        {L"Temp\\a.txt", {100, 1}},
        {L"Temp\\sub\\deeper\\b.dat", {2000, 1}},
        {L"WindowsTemp\\c.log", {5, 2}},
        {L"InternetCache\\Content.IE5\\x.htm", {7, 3}},
        {L"LocalAppData\\Google\\Chrome\\User Data\\Default\\Cache\\data_1", {9, 4}},
        {L"LocalAppData\\Mozilla\\Firefox\\Profiles\\abc.default\\cache2\\entries\\E1", {3, 4}},
        {L"Windows\\Minidump\\Mini0101-01.dmp", {4, 5}},
        {L"Drive\\FOUND.000\\FILE0000.CHK", {13, 6}},
        {L"Windows\\old.tmp", {11, 7}},
        {L"Drive\\x.tmp", {17, 7}},
    };
    std::vector<std::wstring> keep = {
        L"Windows\\keep.dll",         // not a temporary file
        L"Windows\\sub\\nested.tmp",  // *.tmp counts only at the top of the folder
        L"Drive\\keep.txt",          L"Drive\\FOUND.000\\note.txt",
        L"Temp\\desktop.ini",        L"LocalAppData\\Google\\Chrome\\User Data\\Default\\Bookmarks",
    };

    // Junk files get their exact size so sizeBytes can be compared; kept files get one byte each.
    JunkSandbox() {
        for (const auto &[rel, info] : junk) WriteFileOfSize(m.Files(rel), static_cast<size_t>(info.first));
        for (const auto &rel : keep) WriteFileOfSize(m.Files(rel), 1);
    }
};

TEST(JunkFiles, EveryJunkRootIsScannedWithItsPatternAndNothingElse) {
    JunkSandbox s;
    ASSERT_TRUE(s.m.Loaded());
    auto r = s.m.Check<SNVO_JUNKFILE_RECORD>("006004");
    ASSERT_EQ(0, r.Rc());
    std::map<std::wstring, std::pair<int64_t, int>> found;
    for (auto *j : r.Records()) {
        std::wstring path = Text(j->data);
        // Every reported path must start with the sandbox prefix. The rest of the path is the key
        // used in junk, so one map comparison covers path, size and kind together.
        ASSERT_EQ(0u, path.find(s.m.Files())) << path;
        found[path.substr(s.m.Files().size())] = {j->sizeBytes, j->innertype};
        EXPECT_FALSE(Text(j->type).empty());
    }
    EXPECT_EQ(s.junk, found);
    EXPECT_EQ(static_cast<int>(s.junk.size()), r.Count());
}

TEST(JunkFiles, RepairDeletesNamedJunkRefusesOtherFilesAndCleansAllOnAnEmptyName) {
    JunkSandbox s;
    ASSERT_TRUE(s.m.Loaded());
    std::vector<int> results = s.m.Fix(L"Fix006004.dll", {
                                                             s.m.Files(L"Temp\\a.txt"),
                                                             s.m.Files(L"Windows\\keep.dll"),
                                                             s.m.Files(L"Temp\\..\\Windows\\keep.dll"),
                                                             s.m.Files(L"Temp\\never.txt"),
                                                             s.m.Plugin() / L"modules\\Fix006004.dll",
                                                         });
    EXPECT_EQ((std::vector<int>{0, 2, 2, 1, 2}), results);
    EXPECT_FALSE(FileExists(s.m.Files(L"Temp\\a.txt")));
    EXPECT_TRUE(FileExists(s.m.Files(L"Temp\\sub\\deeper\\b.dat")));  // not named
    EXPECT_TRUE(FileExists(s.m.Files(L"Windows\\keep.dll")));

    // An empty name cleans every junk file while the keep files survive. A second clean-up finds
    // nothing and returns 1.
    EXPECT_EQ(std::vector<int>{0}, s.m.Fix(L"Fix006004.dll", {L""}));
    for (const auto &[rel, info] : s.junk) EXPECT_FALSE(FileExists(s.m.Files(rel))) << rel;
    for (const auto &rel : s.keep) EXPECT_TRUE(FileExists(s.m.Files(rel))) << rel;
    EXPECT_EQ(std::vector<int>{1}, s.m.Fix(L"Fix006004.dll", {L""}));
}

// Another process holding a file open without sharing, as a running program holds its temporary
// file: the machine-fault driver's locker, started and waited for until it says it holds the file.
class HeldFile {
public:
    // The child gets only the pipe's write end as its stdout, because the read end is made
    // non-inheritable. The parent closes its own copy of the write end after the start, so
    // ReadFile fails at end of file instead of blocking if the child exits without writing. One
    // byte is read at a time up to the first newline, and the file counts as held only if that
    // line starts with locked.
    explicit HeldFile(const std::wstring &path) {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE read = nullptr, write = nullptr;
        if (!CreatePipe(&read, &write, &inherit, 0)) return;
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = write;
        std::wstring line = L"\"" + TestBinFolder() + L"faults_locker.exe\" \"" + path + L"\" 120000";
        bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_);
        CloseHandle(write);
        std::string said;
        char c;
        DWORD n = 0;
        while (started && said.find('\n') == std::string::npos && ReadFile(read, &c, 1, &n, nullptr) && n == 1)
            said += c;
        CloseHandle(read);
        held_ = said.rfind("locked", 0) == 0;
    }
    // Ends the locker and waits up to 10 seconds so the file is released before the handles close.
    // In the tests HeldFile is declared after JunkSandbox, so it is destroyed first and the
    // sandbox goes only once the file is free.
    ~HeldFile() {
        if (!pi_.hProcess) return;
        TerminateProcess(pi_.hProcess, 0);
        WaitForSingleObject(pi_.hProcess, 10000);
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
    }
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;
    bool Held() const { return held_; }

private:
    PROCESS_INFORMATION pi_{};
    bool held_ = false;
};

// A junk file in use is listed like any other, and the walk goes on past it; the clean-up by name
// fails that one record and leaves the file, and the clean-up of everything removes the rest.
TEST(JunkFiles, AFileInUseIsListedAndOutlivesTheCleanUpWhileTheRestGoes) {
    JunkSandbox s;
    ASSERT_TRUE(s.m.Loaded());
    const std::wstring heldRel = L"Temp\\sub\\deeper\\b.dat";
    HeldFile held(s.m.Files(heldRel));
    ASSERT_TRUE(held.Held());

    auto r = s.m.Check<SNVO_JUNKFILE_RECORD>("006004");
    ASSERT_EQ(0, r.Rc());
    std::map<std::wstring, std::pair<int64_t, int>> found;
    for (auto *j : r.Records()) found[Text(j->data).substr(s.m.Files().size())] = {j->sizeBytes, j->innertype};
    EXPECT_EQ(s.junk, found);

    // The held file fails with 2 while the other named file is still removed with 0, so one
    // failure does not stop the rest of the chain.
    EXPECT_EQ((std::vector<int>{2, 0}), s.m.Fix(L"Fix006004.dll", {s.m.Files(heldRel), s.m.Files(L"Temp\\a.txt")}));
    EXPECT_TRUE(FileExists(s.m.Files(heldRel)));
    EXPECT_EQ(std::vector<int>{0}, s.m.Fix(L"Fix006004.dll", {L""}));
    // After the full clean-up only the held file remains.
    for (const auto &[rel, info] : s.junk) EXPECT_EQ(rel == heldRel, FileExists(s.m.Files(rel))) << rel;
}

TEST(JunkFiles, ThePluginFolderIsNeverJunkEvenInsideATemporaryFolder) {
    // The temporary folder lies inside the plug-in folder: the plug-in rule wins.
    ModuleFixture m(L"SnvoPerformance.dll", false);
    ASSERT_TRUE(m.Loaded());
    // With sandbox false no config.ini exists yet, so this one sets only FileRoot, pointing at a
    // folder inside the plug-in folder. It is written after the module has loaded, and the check
    // still follows it.
    WriteUtf16File(m.Plugin() / L"common\\config\\check\\config.ini",
                   L"[Scan]\r\nFileRoot=" + m.Plugin().Path() + L"sandbox\r\n");
    WriteFileOfSize(m.Plugin() / L"sandbox\\Temp\\junk.tmp", 1);
    WriteFileOfSize(m.Plugin() / L"sandbox\\Temp\\inner\\x.dat", 1);
    auto r = m.Check<SNVO_JUNKFILE_RECORD>("006004");
    ASSERT_EQ(0, r.Rc());
    // Both files lie in the sandbox's Temp folder, yet the scan reports none of them and the
    // repair refuses the named one.
    EXPECT_EQ(0, r.Count());
    EXPECT_EQ(std::vector<int>{2}, m.Fix(L"Fix006004.dll", {m.Plugin() / L"sandbox\\Temp\\junk.tmp"}));
    EXPECT_TRUE(FileExists(m.Plugin() / L"sandbox\\Temp\\junk.tmp"));
}

}  // namespace
