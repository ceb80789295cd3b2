/*
 * Checks the conversions between Windows-1252, UTF-8, UTF-16 and UTF-32, and the escaping of text
 * meant for display. Most cases are table rows holding an input and its exact outcome, and one
 * test body runs the conversions on each row, so a new case usually needs only a new row. Writing
 * Windows-1252 either succeeds whole or reports the first character that stopped it. The Unicode
 * conversions take a policy instead: Refuse gives no result, Replace puts U+FFFD for what is
 * invalid, and Keep carries surrogates through.
 */
#include "runtime/text_encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace levrix {
namespace {

struct CodecRow {
    const char* name;
    std::string bytes;  // Windows-1252
    std::string utf8;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type. Without it a failing row would be printed as a dump of its raw bytes.
void PrintTo(const CodecRow& row, std::ostream* os) {
    *os << row.name;
}

class Windows1252Codec : public ::testing::TestWithParam<CodecRow> {};

// Each row must hold in both directions, so only text whose UTF-8 form leads back to the same
// bytes belongs in this table.
TEST_P(Windows1252Codec, DecodesAndEncodesBothWays) {
    const CodecRow& row = GetParam();
    EXPECT_EQ(windows1252ToUtf8(row.bytes), row.utf8);
    const Windows1252Text encoded = utf8ToWindows1252(row.utf8);
    // The streamed message is evaluated only when the check fails, which is when there is an error
    // to read.
    ASSERT_TRUE(encoded.ok()) << encoded.error->message();
    EXPECT_EQ(encoded.bytes, row.bytes);
}

// The row with a zero byte passes its length, 7, because a plain literal would end at the zero and
// lose the last letter. The five bytes that Windows-1252 leaves undefined decode to the control
// character of the same number, 0x81 to U+0081, and so can be written back.
INSTANTIATE_TEST_SUITE_P(
    Rows, Windows1252Codec,
    ::testing::Values(CodecRow{"Empty", "", ""}, CodecRow{"Ascii", "E-Lok 2.7", "E-Lok 2.7"},
                      CodecRow{"LineEndsAndEofByte", std::string("a\r\nb\x1A\0c", 7),
                               std::string("a\r\nb\x1A\0c", 7)},
                      CodecRow{"Latin1Range", "Dampf-Lok \xE4\xF6\xFC\xDF \xE9\xF1",
                               "Dampf-Lok äöüß éñ"},
                      CodecRow{"LastByte", "\xFF", "ÿ"}, CodecRow{"NoBreakSpace", "\xA0", "\u00A0"},
                      CodecRow{"Euro", "\x80", "€"},
                      CodecRow{"QuotesAndDashes", "\x84x\x93 \x96 \x97", "„x“ – —"},
                      CodecRow{"CaronLetters", "\x8A\x9A\x8E\x9E", "ŠšŽž"},
                      CodecRow{"TradeMarkAndYDiaeresis", "\x99\x9F", "™Ÿ"},
                      CodecRow{"UndefinedBytesKeepTheirValue", "\x81\x8D\x8F\x90\x9D",
                               "\u0081\u008D\u008F\u0090\u009D"}),
    [](const auto& info) { return std::string(info.param.name); });

// Beyond the chosen rows this shows that no two bytes decode to the same character: if they did,
// one of them would come back as the other.
TEST(Windows1252Codec, EveryByteSurvivesARoundTrip) {
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    const std::string utf8 = windows1252ToUtf8(all);
    const Windows1252Text back = utf8ToWindows1252(utf8);
    ASSERT_TRUE(back.ok()) << back.error->message();
    EXPECT_EQ(back.bytes, all);
}

struct RefusalRow {
    const char* name;
    std::string utf8;
    // Counted in bytes of the UTF-8 input, not in characters: in "é€ΩЖ" the é takes two bytes and
    // the € three, so Ω is at 5.
    std::size_t offset;
    std::optional<char32_t> character;  // std::nullopt: invalid UTF-8
};

void PrintTo(const RefusalRow& row, std::ostream* os) {
    *os << row.name;
}

class Windows1252Refusal : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(Windows1252Refusal, NamesTheFirstCharacterAndGivesNoBytes) {
    const RefusalRow& row = GetParam();
    const Windows1252Text encoded = utf8ToWindows1252(row.utf8);
    // Must stop the test here, since the lines below read through error.
    ASSERT_FALSE(encoded.ok());
    // What could be written before the bad character is dropped too: "Lok 中国" gives nothing, not
    // "Lok ".
    EXPECT_EQ(encoded.bytes, "");
    EXPECT_EQ(encoded.error->offset, row.offset);
    EXPECT_EQ(encoded.error->character, row.character);
}

// A cut-short sequence is reported where it starts, so "ab\xC3" gives 2. Literals such as
// "Stra\xDF" "e" are split because a hex escape takes in every hex digit after it, and the e would
// become part of the number.
INSTANTIATE_TEST_SUITE_P(
    Rows, Windows1252Refusal,
    ::testing::Values(RefusalRow{"Cjk", "Lok 中国", 4, U'中'},
                      RefusalRow{"FirstOfSeveral", "é€ΩЖ", 5, U'Ω'},
                      RefusalRow{"Emoji", "a🚂", 1, U'🚂'},
                      // U+0080 is a control character whose byte holds the euro sign.
                      RefusalRow{"C1ControlWhoseByteIsTaken", "x\u0080", 1, U'\u0080'},
                      RefusalRow{"LatinExtendedNotInTable", "\u0141odz", 0, U'\u0141'},
                      RefusalRow{"StrayContinuationByte", "ab\x80", 2, std::nullopt},
                      RefusalRow{"TruncatedSequence", "ab\xC3", 2, std::nullopt},
                      RefusalRow{"Overlong", "\xC0\xAF", 0, std::nullopt},
                      RefusalRow{"Surrogate", "a\xED\xA0\x80", 1, std::nullopt},
                      RefusalRow{"AboveUnicode", "\xF4\x90\x80\x80", 0, std::nullopt},
                      RefusalRow{"Windows1252BytesAreNotUtf8",
                                 "Stra\xDF"
                                 "e",
                                 4, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Windows1252Refusal, MessageNamesTheCharacter) {
    EXPECT_EQ(utf8ToWindows1252("Lok 中").error->message(),
              "the character \"中\" (U+4E2D) cannot be written in Windows-1252");
    // A control character is named by its number only.
    EXPECT_EQ(utf8ToWindows1252("\u0085").error->message(),
              "the character (U+0085) cannot be written in Windows-1252");
    // The number has at least four digits and grows when needed: U+0085 is padded with zeros,
    // U+1F682 takes five.
    EXPECT_EQ(utf8ToWindows1252("a🚂").error->message(),
              "the character \"🚂\" (U+1F682) cannot be written in Windows-1252");
    // With no character to name, the message gives the byte offset instead.
    EXPECT_EQ(utf8ToWindows1252("ab\xC3").error->message(),
              "the text is not valid UTF-8 (at byte 2)");
}

// What a terminal would act on is shown as \xNN; text, also beyond ASCII, is kept.
// Bytes that are not part of valid UTF-8 are escaped one by one (a lone 0x9B
// is CSI on a terminal that reads 8-bit controls); the valid text around them
// stays as it is.
TEST(PrintableText, ControlCharactersAndInvalidBytesAreShownNotSent) {
    struct Row {
        // Views of string literals, which live as long as the program, so the rows own nothing.
        std::string_view in, out;
    };
    // The sequence C2 9B is valid UTF-8 for U+009B, yet both its bytes are escaped because it is a
    // control character. Where E2 82 is followed by E2 82 AC, the first two bytes lack their third
    // and are escaped, while the complete sequence after them stays as the euro sign.
    for (const Row& r : {
             Row{"plain text", "plain text"},
             Row{"\x1B]0;title\x07\x1B[31m", "\\x1B]0;title\\x07\\x1B[31m"},
             Row{std::string_view("a\0b\n\x7F", 5), "a\\x00b\\x0A\\x7F"},
             Row{"C1 \xC2\x9B"
                 "31m",
                 "C1 \\xC2\\x9B"
                 "31m"},
             Row{"Gr\xC3\xBCn \xE2\x82\xAC \xF0\x9F\x9A\x82 \xF4\x8F\xBF\xBF",
                 "Gr\xC3\xBCn \xE2\x82\xAC \xF0\x9F\x9A\x82 \xF4\x8F\xBF\xBF"},
             // Raw C1 bytes and other lone bytes of 0x80 to 0xFF.
             Row{"\x9B"
                 "31mraw",
                 "\\x9B"
                 "31mraw"},
             Row{"\xFF\xFE.exe", "\\xFF\\xFE.exe"},
             Row{"\x80\xBF\xC1\xF5", "\\x80\\xBF\\xC1\\xF5"},
             // Sequences cut short, at the end and before other text.
             Row{"\xC2", "\\xC2"},
             Row{"\xE2\x82", "\\xE2\\x82"},
             Row{"\xF0\x9F\x9A"
                 "a",
                 "\\xF0\\x9F\\x9A"
                 "a"},
             Row{"\xE2\x82\xE2\x82\xAC", "\\xE2\\x82\xE2\x82\xAC"},
             // Overlong forms, a surrogate, a value beyond U+10FFFF.
             Row{"\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF",
                 "\\xC0\\xAF\\xE0\\x80\\xAF\\xF0\\x80\\x80\\xAF"},
             Row{"\xED\xA0\x80", "\\xED\\xA0\\x80"},
             Row{"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
         }) {
        EXPECT_EQ(printableText(r.in), r.out) << r.out;
        // Holds for invalid input as well, because the escapes are plain ASCII and only valid
        // sequences are copied.
        EXPECT_TRUE(isValidUtf8(printableText(r.in))) << r.out;
    }
}

// ---- invalid text and the three policies -----------------------------------

constexpr char16_t kR = 0xFFFD;  // the replacement character

struct Utf8Row {
    const char* name;
    std::string utf8;
    // Byte offset where the first invalid sequence starts, or nullopt for valid text. The test
    // also derives from it whether Refuse must give a result.
    std::optional<std::size_t> firstInvalid;
    std::u16string replaced;  // Invalid::Replace
    // Differs from replaced only in the rows with a complete surrogate written in UTF-8; other
    // invalid bytes become U+FFFD under Keep as well.
    std::u16string kept;      // Invalid::Keep
};

void PrintTo(const Utf8Row& row, std::ostream* os) {
    *os << row.name;
}

class Utf8Input : public ::testing::TestWithParam<Utf8Row> {};

TEST_P(Utf8Input, IsFoundAndConvertedByEachPolicy) {
    const Utf8Row& row = GetParam();
    EXPECT_EQ(firstInvalidUtf8(row.utf8), row.firstInvalid);
    EXPECT_EQ(isValidUtf8(row.utf8), !row.firstInvalid);
    // Valid text has nothing to replace, so the replaced column doubles as the result expected
    // from Refuse.
    EXPECT_EQ(utf8ToUtf16(row.utf8, Invalid::Refuse),
              row.firstInvalid ? std::nullopt : std::optional(row.replaced));
    EXPECT_EQ(utf8ToUtf16(row.utf8, Invalid::Replace), row.replaced);
    EXPECT_EQ(utf8ToUtf16(row.utf8, Invalid::Keep), row.kept);
    // UTF-32 holds the same characters as UTF-16.
    const auto utf32 = utf8ToUtf32(row.utf8, Invalid::Replace);
    ASSERT_TRUE(utf32);
    // The two encodings have units of different size, so they are compared by way of UTF-8. Refuse
    // fits here because Replace has left nothing invalid in either.
    EXPECT_EQ(utf32ToUtf8(*utf32, Invalid::Refuse), utf16ToUtf8(row.replaced, Invalid::Refuse));
    EXPECT_EQ(utf8ToUtf32(row.utf8, Invalid::Refuse).has_value(), !row.firstInvalid);
}

// The count of U+FFFD depends on whether the bytes could begin a valid sequence. E2 82 could, so
// it gives one; ED A0 could not, since A0 may not follow ED, so it gives two even though it is
// also cut short. In the row with a pair written as two, Keep yields D83D DE82, which in UTF-16 is
// simply U+1F682. Written back it would take four bytes instead of the original six, so Keep does
// not restore every UTF-8 input.
INSTANTIATE_TEST_SUITE_P(
    Rows, Utf8Input,
    ::testing::Values(
        Utf8Row{"Empty", "", std::nullopt, u"", u""},
        Utf8Row{"Text", "Gr\xC3\xBCn \xF0\x9F\x9A\x82", std::nullopt, u"Grün 🚂", u"Grün 🚂"},
        // The first and last character of each length, and the ones next to
        // the surrogates.
        Utf8Row{"BoundariesOfEachLength",
                "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
                "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                std::nullopt, u"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF",
                u"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF"},
        Utf8Row{"StrayContinuationByte",
                "a\x80"
                "b",
                1, u"a\uFFFDb", u"a\uFFFDb"},
        Utf8Row{"BytesThatStartNothing", "\xFE\xFF", 0, {kR, kR}, {kR, kR}},
        // A cut-short sequence is one U+FFFD, whatever follows it.
        Utf8Row{"CutShortAtTheEnd", "a\xE2\x82", 1, u"a\uFFFD", u"a\uFFFD"},
        Utf8Row{"CutShortBeforeAscii", "\xF0\x9F\x9Ax", 0, u"\uFFFDx", u"\uFFFDx"},
        Utf8Row{"CutShortBeforeALeadByte", "\xC3\xC3\xA4", 0, u"\uFFFDä", u"\uFFFDä"},
        // An overlong form, a value above U+10FFFF: every byte is bad.
        Utf8Row{"OverlongTwoBytes", "\xC0\xAF", 0, {kR, kR}, {kR, kR}},
        Utf8Row{"OverlongThreeBytes", "x\xE0\x80\xAF", 1, {u'x', kR, kR, kR}, {u'x', kR, kR, kR}},
        Utf8Row{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", 0, {kR, kR, kR, kR}, {kR, kR, kR, kR}},
        Utf8Row{"AboveU10FFFF", "\xF4\x90\x80\x80", 0, {kR, kR, kR, kR}, {kR, kR, kR, kR}},
        Utf8Row{"LeadByteAboveF4", "\xF5\x80\x80\x80", 0, {kR, kR, kR, kR}, {kR, kR, kR, kR}},
        // A surrogate written in UTF-8: replaced, or kept as the surrogate.
        Utf8Row{"HighSurrogate", "a\xED\xA0\x80", 1, {u'a', kR, kR, kR}, {u'a', 0xD800}},
        Utf8Row{"LowSurrogate", "\xED\xBF\xBF", 0, {kR, kR, kR}, {0xDFFF}},
        Utf8Row{"SurrogatePairWrittenAsTwo",
                "\xED\xA0\xBD\xED\xBA\x82",
                0,
                {kR, kR, kR, kR, kR, kR},
                {0xD83D, 0xDE82}},
        Utf8Row{"SurrogateCutShort", "\xED\xA0", 0, {kR, kR}, {kR, kR}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Utf16Row {
    const char* name;
    std::u16string utf16;
    // Counted in 16-bit units: a lone surrogate after one letter is at 1.
    std::optional<std::size_t> firstInvalid;
    std::string replaced;  // Invalid::Replace
    // A lone surrogate takes the three bytes its number would have, D800 becoming ED A0 80. That
    // is not valid UTF-8, so only Keep can read it back.
    std::string kept;      // Invalid::Keep
};

void PrintTo(const Utf16Row& row, std::ostream* os) {
    *os << row.name;
}

class Utf16Input : public ::testing::TestWithParam<Utf16Row> {};

// Mirrors the UTF-8 test and adds the way back, which holds for each row here because a lone
// surrogate and a proper pair are written differently.
TEST_P(Utf16Input, IsFoundAndConvertedByEachPolicy) {
    const Utf16Row& row = GetParam();
    EXPECT_EQ(firstInvalidUtf16(row.utf16), row.firstInvalid);
    EXPECT_EQ(utf16ToUtf8(row.utf16, Invalid::Refuse),
              row.firstInvalid ? std::nullopt : std::optional(row.replaced));
    EXPECT_EQ(utf16ToUtf8(row.utf16, Invalid::Replace), row.replaced);
    EXPECT_EQ(utf16ToUtf8(row.utf16, Invalid::Keep), row.kept);
    // What Keep writes comes back as it was.
    EXPECT_EQ(utf8ToUtf16(row.kept, Invalid::Keep), row.utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Utf16Input,
    ::testing::Values(Utf16Row{"Empty", u"", std::nullopt, "", ""},
                      Utf16Row{"Text", u"Grün 🚂", std::nullopt, "Gr\xC3\xBCn \xF0\x9F\x9A\x82",
                               "Gr\xC3\xBCn \xF0\x9F\x9A\x82"},
                      Utf16Row{"NextToTheSurrogates", u"\uD7FF\uE000\U0010FFFF", std::nullopt,
                               "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF",
                               "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
                      Utf16Row{"LoneHigh",
                               {u'a', 0xD800, u'b'},
                               1,
                               "a\xEF\xBF\xBD"
                               "b",
                               "a\xED\xA0\x80"
                               "b"},
                      Utf16Row{"HighAtTheEnd", {u'a', 0xD83D}, 1, "a\xEF\xBF\xBD", "a\xED\xA0\xBD"},
                      Utf16Row{"LoneLow",
                               {0xDC00, u'a'},
                               0,
                               "\xEF\xBF\xBD"
                               "a",
                               "\xED\xB0\x80"
                               "a"},
                      Utf16Row{"PairInTheWrongOrder",
                               {0xDE82, 0xD83D},
                               0,
                               "\xEF\xBF\xBD\xEF\xBF\xBD",
                               "\xED\xBA\x82\xED\xA0\xBD"},
                      Utf16Row{"HighBeforeAPair",
                               {0xD800, 0xD83D, 0xDE82},
                               0,
                               "\xEF\xBF\xBD\xF0\x9F\x9A\x82",
                               "\xED\xA0\x80\xF0\x9F\x9A\x82"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf32Input, SurrogatesAndValuesAboveU10FFFFByEachPolicy) {
    struct Row {
        std::u32string utf32;
        // Optional, so that a refusal (nullopt) cannot be confused with an empty result.
        std::optional<std::string> refused, replaced, kept;
    };
    // The value 0x110000 is one past the last code point, and even Keep turns it into U+FFFD; D800
    // is kept as its three bytes.
    for (const Row& r : {
             Row{U"Grün 🚂", "Grün 🚂", "Grün 🚂", "Grün 🚂"},
             Row{{U'a', 0xD800}, std::nullopt, "a\xEF\xBF\xBD", "a\xED\xA0\x80"},
             Row{{0x110000, U'a'},
                 std::nullopt,
                 "\xEF\xBF\xBD"
                 "a",
                 "\xEF\xBF\xBD"
                 "a"},
         }) {
        EXPECT_EQ(utf32ToUtf8(r.utf32, Invalid::Refuse), r.refused);
        EXPECT_EQ(utf32ToUtf8(r.utf32, Invalid::Replace), r.replaced);
        EXPECT_EQ(utf32ToUtf8(r.utf32, Invalid::Keep), r.kept);
    }
}

}  // namespace
}  // namespace levrix
