/*
 * Runs the in-memory settings store through the shared conformance suite, then checks two text
 * helpers that take plain strings and need no store. sameName decides whether two names are equal
 * when letter case is ignored, and isValidUtf8 decides whether a byte string is well-formed UTF-8.
 * Both are driven by tables whose rows carry a label, the input and the expected answer, and the
 * label becomes the test name.
 */
#include "app/profiles/memory_settings_store.h"

#include <gtest/gtest.h>

#include "tests/app/profiles/settings_store_conformance.h"

namespace levrix::conformance {

// The suite gets its store through this type. The store is a member and store() returns a
// reference to it, so the maker has to outlive each use of that reference.
struct MemoryStoreMaker {
    MemorySettingsStore memory;
    SettingsStore& store() { return memory; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Memory, SettingsStoreConformance,
                               ::testing::Types<MemoryStoreMaker>);

}  // namespace levrix::conformance

namespace levrix {
namespace {

struct NamePair {
    const char* label;
    std::string a;
    std::string b;
    bool same;
    friend void PrintTo(const NamePair& row, std::ostream* os) { *os << row.label; }
};

class SameNameTest : public ::testing::TestWithParam<NamePair> {};

TEST_P(SameNameTest, FoldsTheLettersOfWindows1252AndLatinExtendedA) {
    EXPECT_EQ(sameName(GetParam().a, GetParam().b), GetParam().same);
}

// Capital and small letters lie at different distances: Ä and ä are 0x20 apart, Š and š are 1
// apart, and Ÿ (U+0178) pairs with ÿ (U+00FF) in another block. × and ÷ are also 0x20 apart, so a
// blanket offset over that range would wrongly make them equal.
INSTANTIATE_TEST_SUITE_P(
    Names, SameNameTest,
    ::testing::Values(NamePair{"Ascii", "Nullwert", "NULLWERT", true},
                      NamePair{"AsciiDifferent", "gas", "gast", false},
                      NamePair{"Latin1Umlaut", "\xC3\x84", "\xC3\xA4", true},            // Ä ä
                      NamePair{"Latin1Enye", "ESPA\xC3\x91OL", "espa\xC3\xB1ol", true},  // Ñ ñ
                      NamePair{"TimesIsNotALetter", "\xC3\x97", "\xC3\xB7", false},      // × ÷
                      NamePair{"SCaron", "\xC5\xA0", "\xC5\xA1", true},                  // Š š
                      NamePair{"YDiaeresis", "\xC5\xB8", "\xC3\xBF", true},              // Ÿ ÿ
                      NamePair{"ZCaron", "\xC5\xBD", "\xC5\xBE", true},                  // Ž ž
                      NamePair{"LStroke", "\xC5\x81", "\xC5\x82", true},                 // Ł ł
                      NamePair{"DottedCapitalIIsNotI", "\xC4\xB0", "i", false},          // İ
                      NamePair{"SharpSIsNotSS", "\xC3\x9F", "ss", false},                // ß
                      NamePair{"InvalidBytesComparedAsTheyAre", "\xC4", "\xE4", false}),
    [](const auto& info) { return std::string(info.param.label); });

struct Utf8Row {
    const char* label;
    std::string text;
    bool valid;
    friend void PrintTo(const Utf8Row& row, std::ostream* os) { *os << row.label; }
};

class Utf8Test : public ::testing::TestWithParam<Utf8Row> {};

TEST_P(Utf8Test, AcceptsOnlyWellFormedUtf8) {
    EXPECT_EQ(isValidUtf8(GetParam().text), GetParam().valid);
}

// The rejected rows each break a different rule: C0 AF spends two bytes on a one-byte character,
// ED A0 80 encodes U+D800, and F4 90 80 80 encodes U+110000, just past the last code point.
INSTANTIATE_TEST_SUITE_P(Texts, Utf8Test,
                         ::testing::Values(Utf8Row{"Ascii", "E-Lok", true},
                                           Utf8Row{"TwoBytes", "Espa\xC3\xB1ol", true},
                                           Utf8Row{"FourBytes", "\xF0\x9F\x9A\x82", true},
                                           Utf8Row{"Windows1252Byte", "Espa\xF1ol", false},
                                           Utf8Row{"Truncated", "\xC3", false},
                                           Utf8Row{"Overlong", "\xC0\xAF", false},
                                           Utf8Row{"Surrogate", "\xED\xA0\x80", false},
                                           Utf8Row{"BeyondUnicode", "\xF4\x90\x80\x80", false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace levrix
