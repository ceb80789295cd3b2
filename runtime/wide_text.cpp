#include "runtime/wide_text.h"

#include <type_traits>

namespace levrix {
namespace {

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == sizeof(char16_t);
static_assert(kWideIsUtf16 || sizeof(wchar_t) == sizeof(char32_t));

// The same code units in the codec's types, and back. (Templates: only one
// of the two is used on a platform, and a plain function left unused there
// is an error under clang's warnings.)
template <class Wide>
std::u16string asUtf16(const Wide& wide) {
    return std::u16string(wide.begin(), wide.end());
}

template <class Wide>
std::u32string asUtf32(const Wide& wide) {
    std::u32string out;
    out.reserve(wide.size());
    for (const wchar_t w : wide) {
        // A negative wchar_t is no code point: it becomes one above U+10FFFF.
        out += static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(w));
    }
    return out;
}

template <class Units>
std::wstring asWide(const Units& units) {
    return std::wstring(units.begin(), units.end());
}

}  // namespace

std::optional<std::wstring> utf8ToWide(std::string_view utf8, Invalid invalid) {
    if constexpr (kWideIsUtf16) {
        const auto utf16 = utf8ToUtf16(utf8, invalid);
        return utf16 ? std::optional(asWide(*utf16)) : std::nullopt;
    } else {
        const auto utf32 = utf8ToUtf32(utf8, invalid);
        return utf32 ? std::optional(asWide(*utf32)) : std::nullopt;
    }
}

std::optional<std::string> wideToUtf8(std::wstring_view wide, Invalid invalid) {
    if constexpr (kWideIsUtf16) {
        return utf16ToUtf8(asUtf16(wide), invalid);
    } else {
        return utf32ToUtf8(asUtf32(wide), invalid);
    }
}

std::optional<std::size_t> firstInvalidWide(std::wstring_view wide) {
    if constexpr (kWideIsUtf16) {
        return firstInvalidUtf16(asUtf16(wide));
    } else {
        const std::u32string utf32 = asUtf32(wide);
        for (std::size_t i = 0; i < utf32.size(); ++i) {
            if (utf32[i] > 0x10FFFF || (utf32[i] >= 0xD800 && utf32[i] <= 0xDFFF)) {
                return i;
            }
        }
        return std::nullopt;
    }
}

}  // namespace levrix
