#pragma once

// UTF-8 (inside the program) to UTF-16 (the Windows API's W functions) and
// back. Windows only. Text that names something and must not be repaired into
// another name is converted with Invalid::Refuse instead (runtime/wide_text.h).

#include <string>
#include <string_view>

namespace levrix {

// Text that is not valid UTF-8 has its bad bytes replaced by U+FFFD
// (Invalid::Replace): a caption is always shown, never dropped.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace levrix
