#include "runtime/wide_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace levrix {
namespace {

// The same rows hold where wchar_t is UTF-16 (Windows) and where it holds
// code points (Linux): only the width of a character beyond U+FFFF differs.
TEST(WideText, ConvertsBothWaysByEachPolicy) {
    EXPECT_EQ(utf8ToWide("Gr\xC3\xBCn \xF0\x9F\x9A\x82", Invalid::Refuse), L"Grün 🚂");
    EXPECT_EQ(wideToUtf8(L"Grün 🚂", Invalid::Refuse), "Gr\xC3\xBCn \xF0\x9F\x9A\x82");
    EXPECT_EQ(std::wstring(L"🚂").size(), sizeof(wchar_t) == 2 ? 2u : 1u);

    const std::wstring loneSurrogate = {L'a', static_cast<wchar_t>(0xD800), L'b'};
    EXPECT_EQ(firstInvalidWide(loneSurrogate), 1u);
    EXPECT_EQ(wideToUtf8(loneSurrogate, Invalid::Refuse), std::nullopt);
    EXPECT_EQ(wideToUtf8(loneSurrogate, Invalid::Replace),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(wideToUtf8(loneSurrogate, Invalid::Keep),
              "a\xED\xA0\x80"
              "b");
    EXPECT_EQ(utf8ToWide("a\xED\xA0\x80"
                         "b",
                         Invalid::Keep),
              loneSurrogate);
    EXPECT_EQ(firstInvalidWide(L"Grün 🚂"), std::nullopt);

    EXPECT_EQ(utf8ToWide("a\xC0\xAF", Invalid::Refuse), std::nullopt);
    EXPECT_EQ(utf8ToWide("a\xC0\xAF", Invalid::Replace), L"a\uFFFD\uFFFD");
}

// hidapi on Linux hands over 32-bit wchar_t: a value that is no code point
// (negative, above U+10FFFF) is invalid text too.
TEST(WideText, ValuesThatAreNoCodePoint) {
    if constexpr (sizeof(wchar_t) != 4) {
        GTEST_SKIP() << "wchar_t has 16 bits here: every value is a UTF-16 code unit";
    } else {
        const std::wstring text = {L'a', static_cast<wchar_t>(-1), static_cast<wchar_t>(0x110000)};
        EXPECT_EQ(firstInvalidWide(text), 1u);
        EXPECT_EQ(wideToUtf8(text, Invalid::Refuse), std::nullopt);
        EXPECT_EQ(wideToUtf8(text, Invalid::Replace), "a\xEF\xBF\xBD\xEF\xBF\xBD");
    }
}

}  // namespace
}  // namespace levrix
