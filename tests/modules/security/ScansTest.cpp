// The trojan check and the virus scans: what they find where, what they do with it, their bounds.
#include "base/Win.h"
#include "SecurityFixture.h"

#include "base/Encoding.h"
#include "base/Files.h"

#include <algorithm>
#include <map>

using namespace mod2test;
using snvo::test::ReadTextFile;
using snvo::test::WriteTextFile;

namespace {

// Deterministic sample content: byte i is (i*31 + seed*7 + 3) & 0xff. Bytes(2, 0) is {3, 34}. The
// seed shifts every byte by seed*7 mod 256, so Bytes(100, 99) differs from Bytes(100, 0) by 181 in
// each byte.
std::string Bytes(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + 3) & 0xff);
    return s;
}

// Global because the progress callback is a plain function with no context; tests clear it before
// use.
std::vector<std::wstring> gProgressTexts;
// Keeps the first argument as the progress text; returning 0 lets the scan go on.
int RecordProgress(uintptr_t v1, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, const wchar_t *, unsigned,
                   int *) {
    gProgressTexts.push_back(reinterpret_cast<const wchar_t *>(v1));
    return 0;
}
// Returning 1 on the first call; the bounds test expects the scan then to count nothing, find
// nothing and move nothing.
int StopAtOnce(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, const wchar_t *, unsigned, int *) {
    return 1;
}

// Uses Wine's kernel32 export. It returns empty when the export is absent, as outside Wine, or
// when the call fails. The name is allocated on the process heap, so it is copied out and then
// freed there.
std::string UnixPathOf(const std::wstring &path) {
    using UnixNameFn = char *(__cdecl *)(const wchar_t *);
    auto fn = snvo::GetProc<UnixNameFn>(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    char *name = fn ? fn(path.c_str()) : nullptr;
    if (!name) return {};
    std::string out = name;
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// Asks for a directory listing of the path, which shows whether a link exists without opening it.
bool Listed(const std::wstring &path) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(path.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return true;
}

// Runs a Linux program; Wine gives no handle to wait on, so the caller waits for its effect.
bool RunUnix(const wchar_t *program, std::wstring cmd) {
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command-line buffer, so a mutable copy is passed.
    if (!CreateProcessW(program, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    return true;
}

// Polls up to 500 times at 10 ms, about 5 s. A false result means the expected state never came.
bool WaitListed(const std::wstring &path, bool listed) {
    for (int i = 0; i < 500 && Listed(path) != listed; ++i) Sleep(10);
    return Listed(path) == listed;
}

// Links from one folder to another, removed again before the test's folder is: the folder
// clean-up would follow them round in circles. The system's own directory links where it makes
// them, else (Wine, whose call succeeds without making anything) Unix symbolic links.
class FolderLinks {
public:
    FolderLinks() = default;
    FolderLinks(const FolderLinks &) = delete;
    FolderLinks &operator=(const FolderLinks &) = delete;
    // Runs when the test body's local object dies, so before the fixture clears the plug-in
    // folder. Each link is first removed as a directory; if that fails, it is deleted with rm on
    // its Unix path and waited for.
    ~FolderLinks() {
        for (const auto &link : links_) {
            if (RemoveDirectoryW(link.c_str())) continue;
            std::string unixPath = UnixPathOf(link);
            if (!unixPath.empty() && RunUnix(L"/bin/rm", L"/bin/rm -f \"" + Wide(unixPath) + L"\""))
                WaitListed(link, false);
        }
    }
    bool Make(const std::wstring &link, const std::wstring &target) {
        // The call alone is not trusted: the link must also show in a listing.
        if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) && Listed(link)) {
            links_.push_back(link);
            return true;
        }
        // ln takes the target first and then the link's name. The link is recorded before the
        // wait, so the destructor removes it even if the wait times out.
        std::string from = UnixPathOf(link), to = UnixPathOf(target);
        if (from.empty() || to.empty() ||
            !RunUnix(L"/bin/ln", L"/bin/ln -s \"" + Wide(to) + L"\" \"" + Wide(from) + L"\""))
            return false;
        links_.push_back(link);
        return WaitListed(link, true);
    }

private:
    // Every link made by either route, removed in the destructor.
    std::vector<std::wstring> links_;
};

// Signature lines collect across Sample calls and are written once by WriteSignatures, so every
// sample must exist before that call.
class ScanTest : public SecurityTest {
protected:
    // A sample file and its signature line.
    void Sample(const std::wstring &path, const std::string &bytes, const std::string &name, bool anySize = false) {
        WriteTextFile(path, bytes);
        // Line format md5|size|name; for example, a 1000-byte sample with anySize gives
        // "<md5>|*|Sample.1000".
        signatures_ +=
            SystemMd5(bytes) + "|" + (anySize ? std::string("*") : std::to_string(bytes.size())) + "|" + name + "\r\n";
    }
    void WriteSignatures() {
        // Replaces Viruslib.dat as a BOM-marked UTF-8 file holding the header and every line
        // gathered so far.
        WriteKnowledge(
            L"Viruslib.dat",
            Utf8File("; test signatures\r\n[VERSION]\r\nVersionNum=1.0.0.1\r\n[Signatures]\r\n" + signatures_));
    }
    std::string signatures_;
};

}  // namespace

// Hash padding and buffering edges: every size must give the system's own MD5.
TEST_F(ScanTest, FindsSamplesOfEverySizeByTheirMd5) {
    // 55 bytes still fit MD5's padding and length into one 64-byte block, while 56 need a second
    // block. 63, 64 and 65 surround one block, 0 is the empty input, and the last two span more
    // than 64 KiB.
    const size_t sizes[] = {0, 1, 55, 56, 63, 64, 65, 1000, 65536 + 7, 200000};
    for (size_t size : sizes)
        Sample(Machine(L"Temp\\md5_" + std::to_wstring(size) + L".bin"), Bytes(size, static_cast<int>(size)),
               "Sample." + std::to_string(size), size == 1000);
    WriteSignatures();
    int rc = -1, count = -1;
    auto found = Check<SNVO_VIRUS_RECORD>("005009", &rc, &count);
    EXPECT_EQ(0, rc);
    // Every sample counts as examined; each one is found under its own name, in any order.
    EXPECT_EQ(static_cast<int>(std::size(sizes)), count);
    std::vector<std::wstring> names;
    for (const auto &r : found) names.push_back(Text(r.name));
    for (size_t size : sizes)
        EXPECT_NE(names.end(), std::find(names.begin(), names.end(), L"Sample." + std::to_wstring(size))) << size;
}

TEST_F(ScanTest, QuickScanLooksWhereThingsStartAndLand) {
    struct Place {
        const wchar_t *rel;
        bool found;
    } places[] = {
        {L"Temp\\a\\b\\in_temp.bin", true},         {L"Desktop\\on_desktop.bin", true},
        {L"Downloads\\x\\downloaded.bin", true},    {L"Startup\\at_logon.bin", true},
        {L"Elsewhere\\run target.exe", true},  // only reachable through the Run key
        {L"Temp\\1\\2\\3\\4\\too_deep.bin", false}, {L"ProgramFiles\\not_a_quick_root.bin", false},
    };
    int n = 0;
    for (const auto &p : places) Sample(Machine(p.rel), Bytes(100 + n, n), "Sample." + std::to_string(n)), ++n;
    // The Run value quotes the path and adds an argument. Reaching the file, which lies outside
    // the scanned folders, needs both stripped.
    SetString(L"HKCU", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", L"Sample",
              L"\"" + Machine(L"Elsewhere\\run target.exe") + L"\" /background");
    // Same size as a signature, other content: hashed, not matched, left in place.
    WriteTextFile(Machine(L"Temp\\same_size.bin"), Bytes(100, 99));
    WriteSignatures();

    int rc = -1;
    auto found = Check<SNVO_VIRUS_RECORD>("005009", &rc);
    EXPECT_EQ(0, rc);
    for (const auto &p : places) {
        std::wstring path = Machine(p.rel);
        auto it =
            std::find_if(found.begin(), found.end(), [&](const SNVO_VIRUS_RECORD &r) { return Text(r.path) == path; });
        EXPECT_EQ(p.found, it != found.end()) << snvo::WideToUtf8(p.rel);
        // Found files leave their place; all others stay.
        EXPECT_EQ(!p.found, snvo::FileExists(path)) << "found files move, others stay: " << snvo::WideToUtf8(p.rel);
        if (it == found.end()) continue;
        std::wstring quar = Text(it->quarpath);
        // The quarantined copy lies in the plug-in's quarantine folder and keeps the original's
        // size.
        EXPECT_EQ(0u, quar.find(Plugin() + L"quarantine\\")) << snvo::WideToUtf8(quar);
        EXPECT_EQ(100u + static_cast<size_t>(&p - places), ReadTextFile(quar).size());
    }
    EXPECT_TRUE(snvo::FileExists(Machine(L"Temp\\same_size.bin")));
    // The quarantine log names each moved file by its original path.
    std::string log = ReadTextFile(Plugin() + L"quarantine\\quarantine.log");
    EXPECT_NE(std::string::npos, log.find(snvo::WideToUtf8(Machine(L"Desktop\\on_desktop.bin"))));
}

TEST_F(ScanTest, FullScanWalksTheDrivesDeeply) {
    // Eight folders below Drive; the quick check 005009 must miss it, and the full check 005010
    // must find and remove it.
    std::wstring deep = Machine(L"Drive\\a\\b\\c\\d\\e\\f\\g\\deep.bin");
    Sample(deep, Bytes(300, 1), "Deep");
    WriteSignatures();
    auto quick = Check<SNVO_VIRUS_RECORD>("005009");
    EXPECT_TRUE(quick.empty());
    auto full = Check<SNVO_VIRUS_RECORD>("005010");
    ASSERT_EQ(1u, full.size());
    EXPECT_EQ(L"Deep", Text(full[0].name));
    EXPECT_EQ(deep, Text(full[0].path));
    EXPECT_FALSE(snvo::FileExists(deep));
}

TEST_F(ScanTest, TrojanCheckClearsFilesAndSchedulesThoseInUse) {
    std::wstring recent = Machine(L"System\\dropped.dll");
    std::wstring old = Machine(L"System\\shipped.dll");
    std::wstring busy = Machine(L"Startup\\busy.exe");
    Sample(recent, Bytes(400, 1), "Trojan.Recent");
    Sample(old, Bytes(401, 2), "Trojan.Old");
    Sample(busy, Bytes(402, 3), "Trojan.Busy");
    WriteSignatures();
    {
        // A system-folder file unchanged for years is no addition.
        HANDLE h = CreateFileW(old.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // The fields are year, month, day of week and day; this becomes the file's last-write
        // time.
        SYSTEMTIME st = {2005, 1, 0, 1, 0, 0, 0, 0};
        FILETIME ft;
        SystemTimeToFileTime(&st, &ft);
        SetFileTime(h, nullptr, nullptr, &ft);
        CloseHandle(h);
    }
    // Held open without delete sharing, as by a running program.
    HANDLE hold = CreateFileW(busy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hold);

    int rc = -1;
    // Runs while the handle is still held, so the busy file cannot be deleted.
    auto found = Check<SNVO_TROJAN_RECORD>("005008", &rc);
    CloseHandle(hold);
    EXPECT_EQ(0, rc);
    std::map<std::wstring, int> states;
    // Keyed by name. Trojan.Old must not appear at all, so the exact map equality also checks that
    // it went unreported.
    for (const auto &r : found) states[Text(r.name)] = r.state;
    EXPECT_EQ((std::map<std::wstring, int>{{L"Trojan.Recent", SNVO_TROJAN_CLEARED},
                                           {L"Trojan.Busy", SNVO_TROJAN_NEED_REBOOT}}),
              states);
    EXPECT_FALSE(snvo::FileExists(recent));
    EXPECT_TRUE(snvo::FileExists(old));
    EXPECT_TRUE(snvo::FileExists(busy)) << "a file in use stays until the restart";
    // Removed by hand once the handle is closed, since the check only scheduled it.
    DeleteFileW(busy.c_str());
}

TEST_F(ScanTest, ScansStayWithinTheirBounds) {
    // Ten fillers in Temp plus late.bin on Desktop: 11 files within the quick roots.
    for (int i = 0; i < 10; ++i) WriteTextFile(Machine(L"Temp\\filler" + std::to_wstring(i) + L".txt"), "x");
    Sample(Machine(L"Desktop\\late.bin"), Bytes(50, 5), "Late");
    WriteSignatures();

    // With a limit of 3 the count stops at 3. The empty result expects late.bin to be outside the
    // first three files examined.
    SetScan(L"ScanMaxFiles", L"3");
    int count = -1;
    auto bounded = Check<SNVO_VIRUS_RECORD>("005009", nullptr, &count);
    EXPECT_EQ(3, count);
    EXPECT_TRUE(bounded.empty());

    // Raised again so the next two runs are unbounded.
    SetScan(L"ScanMaxFiles", L"1000");
    auto stopped = Check<SNVO_VIRUS_RECORD>("005009", nullptr, &count, StopAtOnce);
    EXPECT_EQ(0, count);
    EXPECT_TRUE(stopped.empty());
    EXPECT_TRUE(snvo::FileExists(Machine(L"Desktop\\late.bin"))) << "a stopped scan touches nothing";

    // Cleared because the global keeps texts from earlier tests.
    gProgressTexts.clear();
    auto done = Check<SNVO_VIRUS_RECORD>("005009", nullptr, &count, RecordProgress);
    // 11 = ten fillers plus late.bin.
    EXPECT_EQ(11, count);
    EXPECT_EQ(1u, done.size());
    ASSERT_FALSE(gProgressTexts.empty());
    // The first progress line must be the quick scan's text from the shipped string table.
    EXPECT_EQ(L"正在快速查杀病毒...", gProgressTexts.front());
}

// Links that lead back up (to the parent, to the scan root) or sideways: every folder is walked
// once through its own path, each file counted once, and the scan ends.
TEST_F(ScanTest, FolderLinksAreNotFollowed) {
    std::wstring deep = Machine(L"Drive\\a\\b\\deep.bin");
    Sample(deep, Bytes(300, 1), "Deep");
    // Each plain file is reachable by its own path once, and also through a link.
    WriteTextFile(Machine(L"Drive\\a\\plain.txt"), "x");
    WriteTextFile(Machine(L"Temp\\t\\plain.txt"), "x");
    struct Link {
        const wchar_t *link, *target;
    } links[] = {
        {L"Drive\\a\\b\\up", L"Drive\\a"},
        {L"Drive\\a\\root", L"Drive"},
        {L"Drive\\a\\temp", L"Temp"},
        {L"Temp\\t\\again", L"Temp"},
    };
    FolderLinks made;
    for (const auto &l : links)
        if (!made.Make(Machine(l.link), Machine(l.target))) GTEST_SKIP() << "no folder links on this system";
    WriteSignatures();

    int rc = -1, count = -1;
    auto full = Check<SNVO_VIRUS_RECORD>("005010", &rc, &count);
    EXPECT_EQ(0, rc);
    // 2 = deep.bin and Drive\a\plain.txt. Temp\t\plain.txt lies outside Drive and is reached only
    // through the link "temp", so it must not be counted.
    EXPECT_EQ(2, count);
    ASSERT_EQ(1u, full.size());
    EXPECT_EQ(deep, Text(full[0].path));

    auto quick = Check<SNVO_VIRUS_RECORD>("005009", &rc, &count);
    EXPECT_EQ(0, rc);
    // 1 = Temp\t\plain.txt. The quick check reaches nothing under Drive, and Temp\t\again must not
    // lead back into Temp.
    EXPECT_EQ(1, count);
    EXPECT_TRUE(quick.empty());
}

// A program that a Run key names twice (once in another spelling) and that lies in a scanned
// folder as well is examined once; held open, it stays where it is after the first match and is
// still reported once.
TEST_F(ScanTest, AFileReachedTwiceIsExaminedOnce) {
    std::wstring busy = Machine(L"Temp\\sub\\busy.exe");
    std::wstring named = Machine(L"Desktop\\named.exe");
    Sample(busy, Bytes(500, 6), "Busy");
    WriteTextFile(named, "not a match");
    WriteTextFile(Machine(L"Temp\\other.txt"), "x");
    std::wstring upper = named;
    // An upper-case spelling of the same path. Windows paths ignore case, so the HKLM entry names
    // the same file.
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    const wchar_t *run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    // busy.exe is reached both through this Run value and by walking Temp\sub.
    SetString(L"HKCU", run, L"Busy", L"\"" + busy + L"\" /tray");
    SetString(L"HKCU", run, L"Named", named);
    SetString(L"HKLM", run, L"Named", upper);
    WriteSignatures();
    HANDLE hold = CreateFileW(busy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, hold);

    int rc = -1, count = -1;
    auto found = Check<SNVO_VIRUS_RECORD>("005009", &rc, &count);
    CloseHandle(hold);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(3, count) << "busy.exe, named.exe and other.txt, each once";
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(busy, Text(found[0].path));
    EXPECT_TRUE(snvo::FileExists(busy)) << "a file in use stays until the restart";
    DeleteFileW(busy.c_str());
}
