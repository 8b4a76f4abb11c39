/*
 * Exercises the solution store, which keeps named lists of item ids as an index of keys in a
 * "Solutions" section (count, slnN for the data file, slnNameN for the name) plus one .dat file
 * per solution in the sln folder. Each test opens a TempPluginFolder first, so the store starts
 * empty in a folder of its own that is removed afterwards. The helpers below read the index
 * directly through the profile API, which lets the tests check the stored keys as well as what the
 * store's own functions report.
 */
#include "TestSupport.h"
#include "base/Encoding.h"
#include "base/Files.h"
#include "base/Win.h"
#include "solutions/SolutionStore.h"

#include <gtest/gtest.h>

#include <regex>

using namespace snvo;
using namespace snvo::test;

namespace {

// Returns "(missing)" when the key is absent, so an absent key can be told apart from one whose
// value is empty. Values longer than the buffer come back cut short.
std::wstring IndexValue(const std::wstring &key) {
    wchar_t buf[400] = {};
    GetPrivateProfileStringW(L"Solutions", key.c_str(), L"(missing)", buf, 400, SolutionIndexPath().c_str());
    return buf;
}

// Gives the names in the order ListSolutions reports them, which is the index order.
std::vector<std::wstring> Names() {
    std::vector<std::wstring> names;
    for (const auto &e : ListSolutions()) names.push_back(e.name);
    return names;
}

using Ids = std::vector<std::wstring>;

}  // namespace

// The third group is printed in lower case and the other groups in upper case. For example, Data3
// 0x5A6B becomes "5a6b", while Data4 starting with bytes 0x7C and 0x8D becomes "7C8D". Leading
// zeros are kept: 0x000C becomes "000c".
TEST(SolutionStore, DataFileNamesKeepTheThirdGroupInLowerCase) {
    struct Case {
        GUID guid;
        const wchar_t *name;
    } cases[] = {
        {{0x9A0B1C2D, 0x3E4F, 0x5A6B, {0x7C, 0x8D, 0x9E, 0x0F, 0x1A, 0x2B, 0x3C, 0x4D}},
         L"9A0B1C2D-3E4F-5a6b-7C8D-9E0F1A2B3C4D.dat"},
        {{0x0000000A, 0x000B, 0x000C, {0, 1, 2, 3, 4, 5, 6, 0xFF}}, L"0000000A-000B-000c-0001-0203040506FF.dat"},
    };
    for (const auto &c : cases) EXPECT_EQ(SolutionFileName(c.guid), c.name);
}

TEST(SolutionStore, SavingIntoAnEmptyStoreWritesIndexZeroAndTheItemsInOrder) {
    TempPluginFolder folder;
    EXPECT_TRUE(ListSolutions().empty());
    // A return of 0 means success. The name is not ASCII, and the description holds quotes, so
    // both must survive the round trip unchanged.
    ASSERT_EQ(SaveSolution(L"我的方案", L"desc \"quoted\"", Ids{L"006002", L"001001", L"005009"}), 0);
    EXPECT_TRUE(DirectoryExists(folder.Path() + L"sln"));
    EXPECT_EQ(IndexValue(L"count"), L"1");

    auto list = ListSolutions();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, L"我的方案");
    // The stored file name follows the same pattern as SolutionFileName, including the lower-case
    // third group.
    EXPECT_TRUE(std::regex_match(WideToUtf8(list[0].file),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.dat")))
        << WideToUtf8(list[0].file);
    // Month and day may have one or two digits, and the time fields always have two.
    EXPECT_TRUE(std::regex_match(WideToUtf8(list[0].time),
                                 std::regex("[0-9]{4}-[0-9]{1,2}-[0-9]{1,2} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << WideToUtf8(list[0].time);
    EXPECT_TRUE(FileExists(folder.Path() + L"sln\\" + list[0].file));
    EXPECT_EQ(LoadSolutionItems(L"我的方案"), (Ids{L"006002", L"001001", L"005009"}));
    // A save must not leave the temporary index behind.
    EXPECT_FALSE(FileExists(SolutionIndexPath() + L".tmp"));

    // A save with an empty description and no items is still a valid entry and increases count.
    ASSERT_EQ(SaveSolution(L"empty", L"", Ids{}), 0);
    EXPECT_TRUE(LoadSolutionItems(L"empty").empty());
    EXPECT_EQ(IndexValue(L"count"), L"2");
    // An unknown name gives an empty list rather than an error.
    EXPECT_TRUE(LoadSolutionItems(L"no such").empty());
}

// Both twins stay in the index in the order they were saved. A lookup in any case finds the first
// one, so "oFFice" gives the items of "Office" (001001).
TEST(SolutionStore, NamesMatchWithoutRegardToCaseAndTheFirstOfTwinsWins) {
    TempPluginFolder folder;
    ASSERT_EQ(SaveSolution(L"Office", L"first", Ids{L"001001"}), 0);
    ASSERT_EQ(SaveSolution(L"office", L"second", Ids{L"002001"}), 0);
    EXPECT_EQ(Names(), (Ids{L"Office", L"office"}));
    EXPECT_TRUE(SolutionExists(L"OFFICE"));
    EXPECT_FALSE(SolutionExists(L"Offic"));
    EXPECT_EQ(LoadSolutionItems(L"oFFice"), Ids{L"001001"});
}

TEST(SolutionStore, DeletingRenumbersTheRestAndRemovesEveryEntryOfTheName) {
    struct Case {
        Ids saved;
        const wchar_t *deleted;
        Ids left;
    } cases[] = {
        {{L"a", L"b", L"c"}, L"b", {L"a", L"c"}},
        {{L"a", L"b", L"c"}, L"A", {L"b", L"c"}},
        {{L"a", L"B", L"c", L"b"}, L"b", {L"a", L"c"}},
        {{L"a", L"b"}, L"zzz", {L"a", L"b"}},
        {{L"a"}, L"a", {}},
    };
    // Each case gets a fresh folder, so the index numbering starts at zero every time.
    for (const auto &c : cases) {
        TempPluginFolder folder;
        // The description and the single item are both derived from the name, so a survivor's data
        // can be checked against its name after the renumbering.
        for (const auto &n : c.saved) ASSERT_EQ(SaveSolution(n, L"d-" + n, Ids{L"id-" + n}), 0);
        auto before = ListSolutions();
        // Deleting a name that is absent ("zzz") still returns 0. In the third case, "b" removes
        // both "B" and "b".
        EXPECT_EQ(DeleteSolution(c.deleted), 0);
        EXPECT_EQ(Names(), c.left);
        EXPECT_EQ(IndexValue(L"count"), std::to_wstring(c.left.size()));
        // The key one past the last survivor must be gone. For example, when three are saved and
        // one is deleted, slnName2 must no longer exist.
        EXPECT_EQ(IndexValue(FormatW(L"slnName%d", static_cast<int>(c.left.size()))), L"(missing)");
        // Survivors keep their file, description, time and items; the deleted lose their data file.
        for (const auto &e : before) {
            bool kept = std::find(c.left.begin(), c.left.end(), e.name) != c.left.end();
            // A data file exists afterwards exactly when its entry survived.
            EXPECT_EQ(FileExists(SolutionFolder() + e.file), kept) << WideToUtf8(e.name);
            if (!kept) continue;
            for (const auto &now : ListSolutions()) {
                if (now.name != e.name) continue;
                EXPECT_EQ(now.file, e.file);
                EXPECT_EQ(now.desc, e.desc);
                EXPECT_EQ(now.time, e.time);
            }
            EXPECT_EQ(LoadSolutionItems(e.name), Ids{L"id-" + e.name});
        }
        EXPECT_FALSE(FileExists(SolutionIndexPath() + L".tmp"));
    }
}

TEST(SolutionStore, DeletingFromAnEmptyStoreFailsAndLeavesNoTemporaryFile) {
    TempPluginFolder folder;
    // With no index at all, the delete fails with -1. With an index whose count is 0 it also
    // fails, and in both cases no temporary file may be left.
    EXPECT_EQ(DeleteSolution(L"x"), -1);
    WriteTextFile(SolutionIndexPath(), "[Solutions]\r\ncount=0\r\n");
    EXPECT_EQ(DeleteSolution(L"x"), -1);
    EXPECT_FALSE(FileExists(SolutionIndexPath() + L".tmp"));
}

TEST(SolutionStore, ALeftoverTemporaryIndexDoesNotLeakIntoTheNewOne) {
    TempPluginFolder folder;
    ASSERT_EQ(SaveSolution(L"a", L"", Ids{L"001001"}), 0);
    ASSERT_EQ(SaveSolution(L"b", L"", Ids{L"001002"}), 0);
    // What a stop in the middle of an earlier delete leaves behind.
    WriteTextFile(SolutionIndexPath() + L".tmp", "[Solutions]\r\nslnName0=ghost\r\nslnName5=ghost\r\ncount=6\r\n");
    ASSERT_EQ(DeleteSolution(L"a"), 0);
    EXPECT_EQ(Names(), Ids{L"b"});
    EXPECT_EQ(IndexValue(L"slnName5"), L"(missing)");
    // A second leftover, laid down before a save, must be ignored in the same way.
    WriteTextFile(SolutionIndexPath() + L".tmp", "[Solutions]\r\nslnName1=ghost\r\ncount=9\r\n");
    ASSERT_EQ(SaveSolution(L"c", L"", Ids{}), 0);
    EXPECT_EQ(Names(), (Ids{L"b", L"c"}));
}

TEST(SolutionStore, AReadOnlyIndexIsStillReplaced) {
    TempPluginFolder folder;
    ASSERT_EQ(SaveSolution(L"a", L"", Ids{}), 0);
    ASSERT_EQ(SaveSolution(L"b", L"", Ids{}), 0);
    // The index is made read-only, and the delete must still replace it.
    SetFileAttributesW(SolutionIndexPath().c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(DeleteSolution(L"a"), 0);
    EXPECT_EQ(Names(), Ids{L"b"});
}

TEST(SolutionStore, AnIndexThatCannotBeReplacedKeepsEverySolution) {
    TempPluginFolder folder;
    ASSERT_EQ(SaveSolution(L"a", L"", Ids{L"001001"}), 0);
    ASSERT_EQ(SaveSolution(L"b", L"", Ids{L"001002"}), 0);
    std::wstring fileA = ListSolutions()[0].file;
    {
        // Held open without delete sharing: the replace cannot happen.
        UniqueHandle held(CreateFileW(SolutionIndexPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_EQ(DeleteSolution(L"a"), -1);
        // Both the delete and the save report -1. Once the handle is closed, the entries, the data
        // file of "a" and its items must all be unchanged.
        EXPECT_EQ(SaveSolution(L"c", L"", Ids{L"001003"}), -1);
    }
    EXPECT_EQ(Names(), (Ids{L"a", L"b"}));
    EXPECT_TRUE(FileExists(SolutionFolder() + fileA));
    EXPECT_EQ(LoadSolutionItems(L"a"), Ids{L"001001"});
    EXPECT_FALSE(FileExists(SolutionIndexPath() + L".tmp"));
    // No data file of the failed save stays behind.
    WIN32_FIND_DATAW fd;
    int dats = 0;
    // Counts the .dat files. Two means the data file written by the failed save was removed again.
    HANDLE h = FindFirstFileW((SolutionFolder() + L"*.dat").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do ++dats;
        while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    EXPECT_EQ(dats, 2);
}

TEST(SolutionStore, DamagedIndexesReadSafely) {
    TempPluginFolder folder;
    std::wstring outside = folder.Path() + L"victim.txt";
    WriteTextFile(outside, "keep me");
    // The count is far larger than the keys present, sln0 points outside the store folder, and
    // sln1 names a file that does not exist.
    WriteTextFile(SolutionIndexPath(),
                  "[Solutions]\r\ncount=2000000000\r\nsln0=..\\victim.txt\r\nslnName0=evil\r\n"
                  "sln1=missing.dat\r\nslnName1=gone\r\n");
    auto list = ListSolutions();  // a count far beyond the keys present must not walk them all
    ASSERT_LE(list.size(), 5u);
    EXPECT_EQ(list[0].name, L"evil");
    // An entry whose path leads out of the folder gives no items.
    EXPECT_TRUE(LoadSolutionItems(L"evil").empty());
    EXPECT_TRUE(LoadSolutionItems(L"gone").empty());  // a missing data file gives no items
    // Deleting that entry succeeds but must leave the outside file in place.
    EXPECT_EQ(DeleteSolution(L"evil"), 0);
    EXPECT_TRUE(FileExists(outside));
    EXPECT_EQ(Names().front(), L"gone");
}

// A description is one value of the index: whatever the user typed or pasted, it can never start a
// key or a section of its own.
TEST(SolutionStore, DescriptionsAreOneLineAndNeverWriteAKey) {
    // Carriage returns, line feeds and tabs each become a single space, so "\r\n" turns into one
    // space.
    const struct {
        const wchar_t *typed;
        const wchar_t *stored;
    } cases[] = {
        {L"plain words", L"plain words"},
        {L"two\r\nlines", L"two lines"},
        {L"lone\rreturn and lone\nfeed", L"lone return and lone feed"},
        {L"tab\there", L"tab here"},
    };
    for (const auto &c : cases) EXPECT_EQ(SolutionDescriptionLine(c.typed), c.stored) << WideToUtf8(c.typed);
    // A 400-character description is cut to 300 characters.
    EXPECT_EQ(SolutionDescriptionLine(std::wstring(400, L'd')).size(), 300u);

    TempPluginFolder folder;
    // The description tries to set count, to point sln0 outside the folder and to open a section
    // of its own. All of it must end up as plain text inside the description value.
    ASSERT_EQ(SaveSolution(L"a", L"x\r\ncount=99\r\nsln0=..\\..\\victim.dat\r\n[Other]\r\nk=v", Ids{L"001001"}), 0);
    EXPECT_EQ(IndexValue(L"count"), L"1");
    // sln0 holds the generated file name, not the path from the description.
    EXPECT_EQ(IndexValue(L"sln0").find(L".."), std::wstring::npos);
    wchar_t sections[200] = {};
    GetPrivateProfileSectionNamesW(sections, 200, SolutionIndexPath().c_str());
    EXPECT_EQ(std::wstring(sections), L"Solutions");
    ASSERT_EQ(ListSolutions().size(), 1u);
    EXPECT_EQ(ListSolutions()[0].desc, L"x count=99 sln0=..\\..\\victim.dat [Other] k=v");
    // A name with a line break is refused with -1, and the store stays as it was.
    EXPECT_EQ(SaveSolution(L"line\r\nbreak", L"", Ids{}), -1) << "a name cannot carry a key either";
    EXPECT_EQ(Names(), Ids{L"a"});
}

TEST(SolutionStore, SavingOverReplacesInOneStepOrNotAtAll) {
    TempPluginFolder folder;
    ASSERT_EQ(SaveSolution(L"a", L"", Ids{L"001001"}), 0);
    ASSERT_EQ(SaveSolution(L"b", L"", Ids{L"001002"}), 0);
    const std::wstring oldFile = ListSolutions()[0].file;
    {
        // The old entry cannot go: nothing is saved, and the store says so.
        UniqueHandle held(CreateFileW(SolutionIndexPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        // The true argument asks the save to overwrite the existing entry, here matched
        // case-insensitively. With the index locked, the save returns -1, and the old entry and
        // its data file stay.
        EXPECT_EQ(SaveSolution(L"A", L"", Ids{L"001003"}, true), -1);
    }
    EXPECT_EQ(Names(), (Ids{L"a", L"b"}));
    EXPECT_EQ(LoadSolutionItems(L"a"), Ids{L"001001"});
    EXPECT_TRUE(FileExists(SolutionFolder() + oldFile));

    // Once the handle is released, the overwrite succeeds. The replaced entry is removed and the
    // new one is added at the end, so the order becomes "b", "A".
    ASSERT_EQ(SaveSolution(L"A", L"new", Ids{L"001003"}, true), 0);
    EXPECT_EQ(Names(), (Ids{L"b", L"A"})) << "one entry of the name, never two";
    EXPECT_EQ(LoadSolutionItems(L"a"), Ids{L"001003"});
    EXPECT_FALSE(FileExists(SolutionFolder() + oldFile)) << "the old data file goes with its entry";
}
