// Turns an XML result file written in the ANSI code page into a UTF-16 one for the host.
#pragma once
#include <string>

namespace snvo {

// Rewrites the file in place as UTF-16 with a byte-order mark, its declaration replaced by one
// naming UTF-16. The new text is written beside it first and then replaces it in one step, so a
// failure leaves the original as it was. False when the file cannot be read or replaced.
bool ConvertFileToUtf16(const std::wstring &path);

}  // namespace snvo
