// Where the report windows' browser may go. The pages hold the external object that starts
// repairs, so the browser stays inside the report pages' own folder: a link, a redirect or a
// script elsewhere must not carry the window, and that object, to another page.
#pragma once
#include <string>

namespace snvo::ui {

// The local path a file: address names, resolved as the file system would (escapes decoded,
// slashes made backslashes, "." and ".." applied): "C:\a\b" or "\\server\share\a". Empty when
// the address is of another scheme, malformed, or names something no plain file path can (device
// and stream names, wildcards, a ".." above its root).
std::wstring FilePathOfAddress(const std::wstring &address);

// Whether address names a file inside folder (a local path, with or without its last backslash)
// or one of its subfolders; letter case does not matter, as on the file system.
bool AddressInsideFolder(const std::wstring &address, const std::wstring &folder);

}  // namespace snvo::ui
