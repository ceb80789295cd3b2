#include "runtime/text_encoding.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace levrix {
namespace {

struct CodecRow {
    const char* name;
    std::string bytes;  // Windows-1252
    std::string utf8;
};

void PrintTo(const CodecRow& row, std::ostream* os) {
    *os << row.name;
}

class Windows1252Codec : public ::testing::TestWithParam<CodecRow> {};

TEST_P(Windows1252Codec, DecodesAndEncodesBothWays) {
    const CodecRow& row = GetParam();
    EXPECT_EQ(windows1252ToUtf8(row.bytes), row.utf8);
    const Windows1252Text encoded = utf8ToWindows1252(row.utf8);
    ASSERT_TRUE(encoded.ok()) << encoded.error->message();
    EXPECT_EQ(encoded.bytes, row.bytes);
}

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

TEST(Windows1252Codec, EveryByteSurvivesARoundTrip) {
    std::string all;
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
    ASSERT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.bytes, "");
    EXPECT_EQ(encoded.error->offset, row.offset);
    EXPECT_EQ(encoded.error->character, row.character);
}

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
    EXPECT_EQ(utf8ToWindows1252("a🚂").error->message(),
              "the character \"🚂\" (U+1F682) cannot be written in Windows-1252");
    EXPECT_EQ(utf8ToWindows1252("ab\xC3").error->message(),
              "the text is not valid UTF-8 (at byte 2)");
}

// What a terminal would act on is shown as \xNN; text, also beyond ASCII, is kept.
TEST(PrintableText, ControlCharactersAreShownNotSent) {
    struct Row {
        std::string_view in, out;
    };
    for (const Row& r : {
             Row{"plain text", "plain text"},
             Row{"\x1B]0;title\x07\x1B[31m", "\\x1B]0;title\\x07\\x1B[31m"},
             Row{std::string_view("a\0b\n\x7F", 5), "a\\x00b\\x0A\\x7F"},
             Row{"C1 \xC2\x9B"
                 "31m",
                 "C1 \\xC2\\x9B"
                 "31m"},
             Row{"Gr\xC3\xBCn \xE2\x82\xAC", "Gr\xC3\xBCn \xE2\x82\xAC"},
             Row{"\xC2", "\xC2"},
         }) {
        EXPECT_EQ(printableText(r.in), r.out) << r.out;
    }
}

}  // namespace
}  // namespace levrix
