/*
 * Checks how scenario text becomes commands, first a single line through splitWords, then a whole
 * stream through ScenarioReader. A table pairs lines with the words they must give, and a separate
 * loop covers the quoting that must throw ScenarioError. The reader test adds which lines are
 * passed over and what number each remaining one carries.
 */
#include "replay/scenario.h"

#include <gtest/gtest.h>

#include <sstream>

namespace levrix::replay {
namespace {

using Words = std::vector<std::string>;

struct SplitRow {
    const char* name;
    const char* line;
    // An empty list means the line holds no words; an empty string in the list is a word of its
    // own, as "" gives.
    Words words;
};

class SplitWords : public ::testing::TestWithParam<SplitRow> {};

TEST_P(SplitWords, SplitsALineIntoWords) {
    EXPECT_EQ(splitWords(GetParam().line, 1), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitWords,
    ::testing::Values(
        SplitRow{"Blank", "   \t ", {}}, SplitRow{"CommentOnly", "# nothing here", {}},
        SplitRow{"TrailingComment", "lever throttle 100 # full", {"lever", "throttle", "100"}},
        SplitRow{"CommentWithoutBlank", "at 5#x", {"at", "5"}},
        SplitRow{"QuotedTextWithBlanks",
                 "select ComboBox1 \"U- (S) Bahn\"",
                 {"select", "ComboBox1", "U- (S) Bahn"}},
        SplitRow{"BackslashesOutsideEscapesStay",
                 "store-set \"SOFTWARE\\Levrix\\E-Lok\" gas 0.3",
                 {"store-set", "SOFTWARE\\Levrix\\E-Lok", "gas", "0.3"}},
        SplitRow{
            "EscapedQuoteAndBackslash", "type Edit1 \"a\\\"b\\\\c\"", {"type", "Edit1", "a\"b\\c"}},
        SplitRow{"HashInsideQuotes", "type Edit1 \"#1\"", {"type", "Edit1", "#1"}},
        SplitRow{"EmptyQuotedText", "type Edit1 \"\"", {"type", "Edit1", ""}},
        SplitRow{"CarriageReturnIgnored", "at 10\r", {"at", "10"}},
        SplitRow{"Utf8Text", "answer text \"Español\"", {"answer", "text", "Español"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitWordsErrors, QuotesThatDoNotCloseOrSitInsideAWordAreErrors) {
    for (const char* line : {"type Edit1 \"open", "type Edit1 ab\"c\"", "type Edit1 \"a\"b"}) {
        try {
            // The 7 is arbitrary: the error must hand back the number it was given.
            splitWords(line, 7);
            ADD_FAILURE() << line;
        } catch (const ScenarioError& e) {
            EXPECT_EQ(e.line(), 7) << line;
        }
    }
}

TEST(ScenarioReader, SkipsBlankAndCommentLinesAndKeepsLineNumbers) {
    std::istringstream in("# head\n\nat 10\n  # note\nlever throttle 5\n");
    ScenarioReader reader(in);
    auto a = reader.next();
    auto b = reader.next();
    ASSERT_TRUE(a && b);
    // Numbers count from 1 and include skipped lines, so with 1, 2 and 4 passed over the results
    // carry 3 and 5.
    EXPECT_EQ(a->line, 3);
    EXPECT_EQ(a->words, (Words{"at", "10"}));
    EXPECT_EQ(b->line, 5);
    EXPECT_FALSE(reader.next());
}

}  // namespace
}  // namespace levrix::replay
