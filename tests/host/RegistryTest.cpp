/*
 * Checks the registry helpers against the live registry of the current user and the local machine.
 * SplitRegistryPath's parsing is tested on its own, while the write and read helpers are tested by
 * writing values with the raw Win32 calls or the helpers and reading them back. Each failure
 * returns its own small number, and the tests pin those numbers down. Test keys live under a
 * per-process path, and a KeyCleaner on the stack removes them when a test ends.
 */
#include "base/Registry.h"

#include <gtest/gtest.h>

using namespace snvo;

namespace {
// A throwaway key per test process so parallel runs never meet.
std::wstring TestKey() { return L"Software\\SnvoTest\\registry_" + std::to_wstring(GetCurrentProcessId()); }

// Deletes the whole test tree on destruction, so a failed ASSERT that leaves a test early still
// cleans up.
struct KeyCleaner {
    ~KeyCleaner() { RegDeleteTreeW(HKEY_CURRENT_USER, TestKey().c_str()); }
};
}  // namespace

TEST(Registry, SplitsPathsAndRejectsRootsNotAtTheStart) {
    struct Case {
        const wchar_t *path;
        int result;
        HKEY root;
        const wchar_t *subkey;
        const wchar_t *name;
    } cases[] = {
        {L"HKEY_CURRENT_USER\\Software\\mrnsnvo\\hwnd", 0, HKEY_CURRENT_USER, L"Software\\mrnsnvo", L"hwnd"},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Calvenor\\Vantor3.0\\OEMCode", 0, HKEY_LOCAL_MACHINE,
         L"SOFTWARE\\Calvenor\\Vantor3.0", L"OEMCode"},
        {L"HKEY_USERS\\x\\y", 0, HKEY_USERS, L"x", L"y"},
        {L"HKEY_CLASSES_ROOT\\.txt\\", 0, HKEY_CLASSES_ROOT, L".txt", L""},
        {L"Software\\HKEY_USERS\\x", 1, nullptr, nullptr, nullptr},
        {L"HKCU\\Software\\x", 1, nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // The sentinel texts and a root preset to HKEY_PERFORMANCE_DATA show that a failed split
        // sets the root to nullptr but writes into neither buffer.
        wchar_t subkey[MAX_PATH] = L"untouched", name[MAX_PATH] = L"untouched";
        HKEY root = HKEY_PERFORMANCE_DATA;
        EXPECT_EQ(SplitRegistryPath(c.path, subkey, name, &root), c.result) << c.path;
        if (c.result == 0) {
            EXPECT_EQ(root, c.root) << c.path;
            EXPECT_STREQ(subkey, c.subkey) << c.path;
            EXPECT_STREQ(name, c.name) << c.path;
        } else {
            EXPECT_EQ(root, nullptr) << c.path;
            EXPECT_STREQ(subkey, L"untouched") << c.path;
            EXPECT_STREQ(name, L"untouched") << c.path;
        }
    }
}

TEST(Registry, SetDwordCreatesTheKeyAndReportsUnknownRoots) {
    KeyCleaner cleaner;
    // The value sits two levels below a key that does not exist yet, so success means
    // SetRegistryDword created both levels.
    std::wstring path = L"HKEY_CURRENT_USER\\" + TestKey() + L"\\deep\\value";
    EXPECT_EQ(SetRegistryDword(path.c_str(), 42), 0);
    RegistryKey key;
    key.Create(TestKey() + L"\\deep");
    EXPECT_EQ(key.ReadDword(L"value", 0), 42u);
    EXPECT_EQ(key.ValueType(L"value"), static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(SetRegistryDword(L"NOWHERE\\a\\b", 1), 1);
}

TEST(Registry, StringReadsReportEachFailureByItsCode) {
    KeyCleaner cleaner;
    std::wstring base = L"HKEY_CURRENT_USER\\" + TestKey();
    RegistryKey key;
    // Create answers 1 on success, while the free functions answer 0.
    ASSERT_EQ(key.Create(TestKey()), 1);
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TestKey().c_str(), 0, KEY_ALL_ACCESS, &raw), ERROR_SUCCESS);
    DWORD dword = 7;
    RegSetValueExW(raw, L"dword", 0, REG_DWORD, reinterpret_cast<BYTE *>(&dword), sizeof(dword));
    std::wstring longText(150, L'x');
    RegSetValueExW(raw, L"long", 0, REG_SZ, reinterpret_cast<const BYTE *>(longText.c_str()),
                   static_cast<DWORD>((longText.size() + 1) * 2));
    // 12 bytes is "OEM-1" plus its terminator: six wide chars of two bytes each.
    RegSetValueExW(raw, L"code", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"OEM-1"), 12);
    RegCloseKey(raw);

    wchar_t buffer[100];
    // 200 is the buffer's size in bytes (100 wide chars). The 150-char value needs 302 bytes with
    // its terminator, so it fails with the same code as a missing value.
    EXPECT_EQ(ReadRegistryString((base + L"\\code").c_str(), buffer, 200), 0);
    EXPECT_STREQ(buffer, L"OEM-1");
    EXPECT_EQ(ReadRegistryString((base + L"\\dword").c_str(), buffer, 200), 4);
    EXPECT_EQ(ReadRegistryString((base + L"\\long").c_str(), buffer, 200), 3);
    EXPECT_EQ(ReadRegistryString((base + L"\\missing").c_str(), buffer, 200), 3);
    EXPECT_EQ(ReadRegistryString((base + L"\\nokey\\x").c_str(), buffer, 200), 2);
    EXPECT_EQ(ReadRegistryString(L"BAD\\x\\y", buffer, 200), 1);

    EXPECT_EQ(key.ReadString(L"code", L"def"), L"OEM-1");
    // The RegistryKey readers return the default when the stored type differs, instead of a code.
    EXPECT_EQ(key.ReadString(L"dword", L"def"), L"def");
    EXPECT_EQ(key.ReadDword(L"code", 9), 9u);
}

TEST(Registry, OemCodeOfDwordTypeGivesFour) {
    const wchar_t *sub = L"SOFTWARE\\Calvenor\\Vantor3.0";
    HKEY raw = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw, nullptr),
              ERROR_SUCCESS);
    DWORD v = 1;
    RegSetValueExW(raw, L"OEMCode", 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), sizeof(v));
    wchar_t buffer[100];
    // A DWORD where a string is expected gives 4, a string gives 0 and a deleted value gives 3,
    // the same codes ReadRegistryString uses.
    EXPECT_EQ(ReadOemCode(buffer), 4);
    RegSetValueExW(raw, L"OEMCode", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"ZX01"), 10);
    EXPECT_EQ(ReadOemCode(buffer), 0);
    EXPECT_STREQ(buffer, L"ZX01");
    RegDeleteValueW(raw, L"OEMCode");
    RegCloseKey(raw);
    EXPECT_EQ(ReadOemCode(buffer), 3);
}
