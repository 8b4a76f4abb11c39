// The UI string table: common\config\Resource.ini, section "SnvoMain". A missing file or key
// yields the key itself. Every lookup returns an owned string, so lookups on the user-interface
// thread and the check worker never share a buffer.
#pragma once
#include <string>

namespace snvo {

// Load at instance start-up (only when not loaded yet); release at shut-down (frees when the use
// count falls below 1).
void UiStringsLoad();
void UiStringsRelease();
int UiStringsUseCount();

// Texts are cut at 1023 characters (narrow: 1023 bytes, never inside a double-byte character).
std::wstring UiText(const wchar_t *key);
std::string UiTextA(const char *key);

}  // namespace snvo
