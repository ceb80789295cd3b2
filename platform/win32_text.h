#pragma once

// UTF-8 (inside the program) to UTF-16 (the Windows API's W functions) and
// back. Windows only.

#include <string>
#include <string_view>

namespace levrix {

// Text that is not valid UTF-8 has each bad byte replaced by U+FFFD, as the
// system converts it: a caption is always shown, never dropped.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace levrix
