/*
 * Converts between UTF-8 and UTF-16 with Invalid::Replace, so value() counts on a result even for
 * malformed text.
 */
#include "platform/win32_text.h"

#include "runtime/wide_text.h"

namespace levrix {

std::wstring widen(std::string_view utf8) {
    return utf8ToWide(utf8, Invalid::Replace).value();
}

std::string narrow(std::wstring_view utf16) {
    return wideToUtf8(utf16, Invalid::Replace).value();
}

}  // namespace levrix
