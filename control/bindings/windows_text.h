#pragma once

// Text at the Windows boundary of the bindings: UTF-16 names and system error
// codes turned into UTF-8 for a person to read.

#include <cstdint>
#include <string>
#include <string_view>

namespace notchbox {

// UTF-16 to UTF-8 for messages; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view wide);

// The system's message for a GetLastError() code, one line, followed by the
// code: "The system cannot find the file specified (error 2)".
std::string systemErrorText(std::uint32_t code);

}  // namespace notchbox
