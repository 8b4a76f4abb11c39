#pragma once
#include <string>

namespace snvo {
// The browser-version gate in front of the main window: the first of three registry values that
// can be read decides alone; it passes when it sorts at or after "5.5" as case-insensitive text
// (so "9.11.9600" passes and "5.00.3700" fails). Nothing readable fails the test.
bool IsIeVersionSufficient();
bool IeVersionTextPasses(const std::wstring &version);
}  // namespace snvo
