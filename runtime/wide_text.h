#pragma once

// wchar_t text, as the Windows API and hidapi hand it over, to and from the
// program's UTF-8, by the codec and its policy for invalid text
// (runtime/text_encoding.h).
//
// A wchar_t string is UTF-16 where wchar_t has 16 bits (Windows) and code
// points where it has 32 (Linux and other POSIX systems). No operating-system
// header is needed: the width of wchar_t is the compiler's.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/text_encoding.h"

namespace levrix {

// std::nullopt only with Invalid::Refuse.
std::optional<std::wstring> utf8ToWide(std::string_view utf8, Invalid invalid);
std::optional<std::string> wideToUtf8(std::wstring_view wide, Invalid invalid);

// The offset in wchar_t units of the first lone surrogate (or, with 32-bit
// wchar_t, of a surrogate or a value above U+10FFFF); std::nullopt when the
// text is valid.
std::optional<std::size_t> firstInvalidWide(std::wstring_view wide);

}  // namespace levrix
