// The base library every binary links: owners, exported functions, text decoding, registry
// references, the plug-in folder's levels and the names the binaries share.
#include "SnvoShared.h"
#include "base/PluginPaths.h"
#include "base/Registry.h"
#include "base/Com.h"
#include "base/DeviceInfoSet.h"
#include "base/Encoding.h"
#include "base/Win.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace snvo;

namespace {
// A type passes when it can be moved without throwing but can be neither copy-constructed nor
// copy-assigned, so a second owner can only come from handing the resource over.
template <typename T>
constexpr bool kMoveOnly =
    !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T> && std::is_nothrow_move_constructible_v<T>;
// Checked at compile time, so a build that lets any of these owners be copied fails before any
// test runs.
static_assert(kMoveOnly<UniqueHandle> && kMoveOnly<UniqueFindHandle> && kMoveOnly<UniqueServiceHandle> &&
              kMoveOnly<UniqueFont> && kMoveOnly<UniqueDeviceInfoSet> && kMoveOnly<ComPtr<IUnknown>> &&
              kMoveOnly<Bstr>);

// GetHandleInformation fails on a handle that is no longer open, which turns "did the owner close
// it" into a yes or no answer.
bool IsOpenHandle(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != 0;
}
}  // namespace

TEST(Owners, AMovedHandleIsClosedOnceByItsLastOwner) {
    HANDLE raw = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(raw);
    UniqueHandle first(raw);
    UniqueHandle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    UniqueHandle third;
    third = std::move(second);
    // Neither move closed anything: the handle is still open, and only third owns it.
    EXPECT_TRUE(IsOpenHandle(raw));
    third.reset();
    EXPECT_FALSE(IsOpenHandle(raw));
    // INVALID_HANDLE_VALUE is no handle: nothing to close, nothing true.
    EXPECT_FALSE(UniqueFindHandle(INVALID_HANDLE_VALUE));
}

TEST(Owners, BstrKeepsItsLengthAndMovesOwnership) {
    Bstr text(L"abc");
    Bstr moved(std::move(text));
    EXPECT_FALSE(text);
    EXPECT_EQ(moved.Text(), L"abc");
    BSTR *slot = &moved;  // freed before the slot is handed out
    EXPECT_EQ(*slot, nullptr);
    // A default Bstr holds no string, yet Text() still answers with empty text.
    EXPECT_EQ(Bstr().Text(), L"");
}

TEST(GetProc, ResolvesExportsAndAnswersNullForWhatIsMissing) {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto tick = GetProc<DWORD(WINAPI *)()>(kernel, "GetTickCount");
    ASSERT_NE(tick, nullptr);
    EXPECT_GT(tick(), 0u);
    EXPECT_EQ(GetProc<DWORD(WINAPI *)()>(kernel, "NoSuchExportAnywhere"), nullptr);
    // A null module is answered with null too.
    EXPECT_EQ(GetProc<DWORD(WINAPI *)()>(nullptr, "GetTickCount"), nullptr);
    // A function loaded with its module is null together with it.
    auto missing = LoadFunction<DWORD(WINAPI *)()>(L"no-such-library.dll", "GetTickCount");
    EXPECT_EQ(missing.fn, nullptr);
    EXPECT_FALSE(missing.module);
}

TEST(DecodeText, TheByteOrderMarkDecidesThenADeclarationThenTheFallback) {
    struct Case {
        std::string bytes;
        std::wstring text;
    };
    // Cases that contain zero bytes are built with an explicit length, because a string literal
    // alone would end at the first zero byte.
    const Case cases[] = {
        {std::string("\xFF\xFE"
                     "a\0\x2D\x4E",
                     6),
         L"a中"},
        {std::string("\xFE\xFF\0a\x4E\x2D", 6), L"a中"},
        {std::string("\xFF\xFE"
                     "a\0b",
                     5),
         L"a"},  // an odd last byte is dropped
        {"\xEF\xBB\xBF"
         "a\xE4\xB8\xAD",
         L"a中"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xE4\xB8\xAD</a>",
         L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>中</a>"},
        {"plain", L"plain"},
        {"", L""},
    };
    for (const Case &c : cases) EXPECT_EQ(DecodeText(c.bytes), c.text);
    // Without a mark the fallback code page reads the bytes.
    EXPECT_EQ(DecodeText("a\xD6\xD0", 936), L"a中");
    // Utf16LeBytes writes no byte order mark: the two characters give exactly four bytes.
    EXPECT_EQ(Utf16LeBytes(L"a中"), std::string("a\0\x2D\x4E", 4));
}

TEST(RegistryRef, OneParserForKeysAndValues) {
    struct Case {
        const wchar_t *text;
        bool ok;
        HKEY hive;
        REGSAM view;
        const wchar_t *path;
        bool hasValue;
        const wchar_t *value;
    };
    // The cases fix the parser's rules. Hive names may be short or long and in any case. An HKLM64
    // prefix selects the 64-bit view. Trailing backslashes are dropped. The first '|' splits the
    // path from the value, so a value may itself contain '|' and a bare '|' names the unnamed
    // value. Hives it does not accept, hives not at the start and names that run on past the hive
    // are refused.
    const Case cases[] = {
        {L"HKLM\\Software\\X|Name", true, HKEY_LOCAL_MACHINE, 0, L"Software\\X", true, L"Name"},
        {L"hkey_current_user\\A\\B\\\\", true, HKEY_CURRENT_USER, 0, L"A\\B", false, L""},
        {L"HKLM64\\SOFTWARE\\Y|", true, HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, L"SOFTWARE\\Y", true, L""},
        {L"HKCR\\.txt|a|b", true, HKEY_CLASSES_ROOT, 0, L".txt", true, L"a|b"},
        {L"HKU", true, HKEY_USERS, 0, L"", false, L""},
        {L"HKEY_CURRENT_CONFIG\\System", false, nullptr, 0, L"", false, L""},
        {L"Software\\HKLM\\X", false, nullptr, 0, L"", false, L""},
        {L"HKLMX\\Software", false, nullptr, 0, L"", false, L""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        RegistryRef ref;
        ASSERT_EQ(ParseRegistryRef(c.text, ref), c.ok);
        // For a refused text only the false answer is checked; what ref holds afterwards is not.
        if (!c.ok) continue;
        EXPECT_EQ(ref.hive, c.hive);
        EXPECT_EQ(ref.view, c.view);
        EXPECT_EQ(ref.path, c.path);
        EXPECT_EQ(ref.hasValue, c.hasValue);
        EXPECT_EQ(ref.value, c.value);
    }
    // A key alone keeps a '|' as part of its name.
    RegistryRef key;
    ASSERT_TRUE(ParseRegistryKey(L"HKCU\\a|b", key));
    EXPECT_EQ(key.path, L"a|b");
    // Hive names come back short by default and spelled out in full when the second argument is
    // true.
    EXPECT_EQ(RegistryHiveName(HKEY_LOCAL_MACHINE), L"HKLM");
    EXPECT_EQ(RegistryHiveName(HKEY_USERS, true), L"HKEY_USERS");
}

TEST(PluginFolder, LiesTheGivenNumberOfFoldersAboveTheBinary) {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring own(exe);
    own.resize(own.find_last_of(L'\\') + 1);
    // This cuts the last folder off own: own ends in a backslash, so the search for the previous
    // backslash starts one character before the end.
    std::wstring parent = own.substr(0, own.find_last_of(L'\\', own.size() - 2) + 1);

    // An empty override means none, so the folder comes from the binary's place and the level
    // count.
    SetPluginFolderOverride(L"");
    EXPECT_EQ(GetPluginFolder(), own);
    SetPluginFolderLevels(1);
    EXPECT_EQ(GetPluginFolder(), parent);
    // A test's own folder still wins over the binary's place.
    SetPluginFolderOverride(L"C:\\some\\where");
    EXPECT_EQ(GetPluginFolder(), L"C:\\some\\where\\");
    SetPluginFolderOverride(L"");
    // Both settings go back to where the test started, so the binary's own folder is the answer
    // again for whatever runs next.
    SetPluginFolderLevels(0);
    EXPECT_EQ(GetPluginFolder(), own);
}

// The names other processes (the repair component, the report pages, the host) use, written out
// here independently of the header.
TEST(SharedNames, MatchTheContractWithOtherProcesses) {
    // A change to any of these constants in the header alone fails here, because the other
    // processes would still use the old name or number.
    EXPECT_STREQ(kRepairSignalEventName, L"PWQfyfm734172366208_YsverHkwu");
    EXPECT_STREQ(kRepairCancelEventName, L"zdxtse_2.0_qiggquifn_avmnfi_ytmjf_wdxa");
    EXPECT_EQ(kMsgRepairComponentStatus, 0x600u);
    EXPECT_EQ(kMsgReportRepairStatus, 0x474u);
    EXPECT_STREQ(kRegMainWindowHandle, L"HKEY_CURRENT_USER\\Software\\mrnsnvo\\hwnd");
    EXPECT_STREQ(kRegReportWindowHandle, L"HKEY_CURRENT_USER\\Software\\mrnsnvo\\report_hwnd");
    EXPECT_STREQ(kRegRepairing, L"HKEY_CURRENT_USER\\Software\\mrnsnvo\\Repairing");
    EXPECT_STREQ(kRemoteResultFolder, L"rmresult");
    EXPECT_STREQ(kOrvResultFolder, L"orvresult");
}
