// Writes that replace a file: the INI text edit, the atomic INI writer read back by the profile
// functions, and what a file held by someone else does to a write and a read.
#include "base/Encoding.h"
#include "base/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace snvo;
using snvo::test::TempDir;

namespace {

using Values = std::vector<std::pair<std::wstring, std::wstring>>;

// Holds path open without sharing, as another process would, for holdMs (or until the end).
class Holder {
public:
    // Share mode 0 makes every other open of the file fail while h_ is open. A finite holdMs
    // closes the handle on a helper thread after that many milliseconds.
    Holder(const std::wstring &path, DWORD holdMs) {
        h_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (holdMs != INFINITE)
            thread_ = std::thread([this, holdMs] {
                Sleep(holdMs);
                CloseHandle(h_);
            });
    }
    // With a helper thread, that thread closes the handle and the destructor only waits for it.
    // With INFINITE there is no thread, so the destructor closes the handle itself and the file
    // stays held until the scope ends.
    ~Holder() {
        if (thread_.joinable())
            thread_.join();
        else
            CloseHandle(h_);
    }
    bool Held() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
    std::thread thread_;
};

}  // namespace

// Each case gives the text before, the values to set in section S, and the exact text expected
// back. A missing section is written with the caller's spelling "S", while an existing "[s]" keeps
// its own.
TEST(SetIniValues, ChangesOnlyTheKeysOfTheFirstSectionOfThatName) {
    struct Case {
        const wchar_t *what, *before;
        Values values;
        const wchar_t *after;
    } cases[] = {
        {L"empty text", L"", {{L"a", L"1"}}, L"[S]\r\na=1\r\n"},
        {L"key replaced without regard to case, its spelling and every other line kept",
         L"; note\r\n[s]\r\n A = old \r\nb=2\r\n[t]\r\na=x\r\n",
         {{L"a", L"9"}},
         L"; note\r\n[s]\r\nA=9\r\nb=2\r\n[t]\r\na=x\r\n"},
        {L"new key after the section's last line, before blank lines and the next section",
         L"[s]\r\nb=2\r\n\r\n[t]\r\n",
         {{L"a", L"1"}, {L"count", L"2"}},
         L"[s]\r\nb=2\r\na=1\r\ncount=2\r\n\r\n[t]\r\n"},
        {L"no line break at the end", L"[s]\r\nb=2", {{L"a", L"1"}}, L"[s]\r\nb=2\r\na=1\r\n"},
        {L"line feeds alone stay line feeds", L"[s]\nb=2\n", {{L"a", L"1"}}, L"[s]\nb=2\na=1\n"},
        {L"missing section added at the end", L"[t]\r\nx=1", {{L"a", L"1"}}, L"[t]\r\nx=1\r\n[S]\r\na=1\r\n"},
        {L"only the first of two equal sections",
         L"[s]\r\na=1\r\n[S]\r\na=2\r\n",
         {{L"A", L"3"}},
         L"[s]\r\na=3\r\n[S]\r\na=2\r\n"},
        {L"a key of another section is not taken",
         L"[t]\r\na=1\r\n[s]\r\n",
         {{L"a", L"2"}},
         L"[t]\r\na=1\r\n[s]\r\na=2\r\n"},
        // The profile functions end a line at a carriage return alone: "count" behind one is a key.
        {L"a key behind a lone carriage return is found where the profile functions find it",
         L"[s]\r\nflag=0\rcount=-1\r\n",
         {{L"count", L"2"}},
         L"[s]\r\nflag=0\rcount=2\r\n"},
        {L"a line break inside a value never writes a key of its own",
         L"[s]\r\n",
         {{L"desc", L"one\r\ncount=-1"}, {L"b", L"x\ry"}},
         L"[s]\r\ndesc=one\r\nb=x\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.what));
        EXPECT_EQ(WideToUtf8(SetIniValues(c.before, L"S", c.values)), WideToUtf8(c.after));
    }
}

TEST(WriteIniValues, WhatItWritesTheProfileFunctionsReadInTheFilesOwnEncoding) {
    TempDir dir;
    struct Case {
        const wchar_t *what;
        bool utf16;
    } cases[] = {{L"ANSI file", false}, {L"UTF-16 file", true}};
    // An ANSI file holds only what the ANSI code page can spell: Chinese in 936, Western in 1252.
    const bool chinese = GetACP() == 936;
    const std::wstring keep = chinese ? L"中文" : L"caf\u00e9";
    const std::wstring report = (chinese ? L"报告" : L"r\u00e9sum\u00e9") + std::wstring(L".xml");
    // Each file starts with another section and an old value in LastCheck, so one write must
    // replace a key, add another and leave the rest alone.
    for (const auto &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.what));
        std::wstring path = dir / (c.utf16 ? L"u.ini" : L"a.ini");
        if (c.utf16)
            test::WriteUtf16File(path, L"[Other]\r\nkeep=" + keep + L"\r\n[LastCheck]\r\ntime=old\r\n");
        else
            test::WriteTextFile(path, WideToAnsi(L"[Other]\r\nkeep=" + keep + L"\r\n[LastCheck]\r\ntime=old\r\n"));
        ASSERT_TRUE(WriteIniValues(path, L"LastCheck", {{L"time", L"2026-12-13 10:00:00"}, {L"ReportFile", report}}));
        std::string bytes = test::ReadTextFile(path);
        // The byte order mark must be there exactly for the UTF-16 file, so the write keeps the
        // file's encoding rather than converting it.
        EXPECT_EQ(bytes.compare(0, 2, "\xFF\xFE") == 0, c.utf16);
        wchar_t value[64] = {};
        // Reading back with the Windows profile functions, not the writer's own parser, shows the
        // text is laid out where they look for it.
        GetPrivateProfileStringW(L"LastCheck", L"time", L"", value, 64, path.c_str());
        EXPECT_STREQ(value, L"2026-12-13 10:00:00");
        GetPrivateProfileStringW(L"LastCheck", L"ReportFile", L"", value, 64, path.c_str());
        EXPECT_EQ(std::wstring(value), report);
        GetPrivateProfileStringW(L"Other", L"keep", L"", value, 64, path.c_str());
        EXPECT_EQ(std::wstring(value), keep);
        // The temporary file used for the replace is gone after a successful write.
        EXPECT_FALSE(FileExists(path + L".tmp"));
    }
}

TEST(LockedFiles, WritesAndReadsWaitForAShortHoldAndFailCleanlyOnALongOne) {
    TempDir dir;
    std::wstring path = dir / L"Reports.ini";
    test::WriteTextFile(path, "[Reports]\r\ncount=0\r\n");

    {
        // An INFINITE hold outlasts every retry, so all three calls below must give up.
        Holder held(path, INFINITE);
        ASSERT_TRUE(held.Held());
        DWORD start = GetTickCount();
        EXPECT_FALSE(WriteFileAtomically(path, "new"));
        // The refused write still waited out the retry period before giving up; 100 ms of slack
        // allows for the coarse tick count.
        EXPECT_GE(GetTickCount() - start, kLockedFileRetryMs - 100);
        std::string bytes;
        EXPECT_FALSE(ReadWholeFile(path, bytes));
        EXPECT_FALSE(WriteIniValues(path, L"Reports", {{L"count", L"1"}}));
        // A failed write leaves no temporary behind either.
        EXPECT_FALSE(FileExists(path + L".tmp"));
    }
    // Once the hold ends, the file still has its old contents: none of the refused calls changed
    // it.
    EXPECT_EQ(test::ReadTextFile(path), "[Reports]\r\ncount=0\r\n");

    {
        // The test expects a 300 ms hold to end inside the retry period, so the write must wait
        // for it and then succeed.
        Holder held(path, 300);
        ASSERT_TRUE(held.Held());
        EXPECT_TRUE(WriteIniValues(path, L"Reports", {{L"count", L"1"}}));
    }
    EXPECT_EQ(test::ReadTextFile(path), "[Reports]\r\ncount=1\r\n");
    {
        // The same short hold against a read: the read also waits and then gets the whole file.
        Holder held(path, 300);
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(path, bytes));
        EXPECT_EQ(bytes, "[Reports]\r\ncount=1\r\n");
    }
}
