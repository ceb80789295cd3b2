// Key sets as data: key names, a slot's value read and written, a stored set
// with values that cannot be used, the switch rule of custom sets, and the
// strokes as KeyOutput types them.

#include "app/keys/key_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

#include "app/keys/key_names.h"
#include "app/keys/key_set_text.h"
#include "app/levers/key_output.h"
#include "tests/support/form_harness.h"

namespace levrix::keys {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// ---- key names --------------------------------------------------------------

TEST(KeyNames, EveryNameAndEveryCodeStandsOnceAndReadsBack) {
    // Names are folded to lower case before they are collected, because lookup ignores case and
    // two names differing only in case would collide. A duplicate shows as insert returning false
    // in its second member.
    std::set<std::string> names;
    std::set<int> codes;
    for (const NamedKey& k : namedKeys()) {
        std::string folded(k.name);
        for (char& c : folded) {
            // The cast to unsigned char is needed because tolower is undefined for negative values
            // other than EOF.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        EXPECT_TRUE(names.insert(folded).second) << k.name;
        EXPECT_TRUE(codes.insert(k.code).second) << k.name;
        EXPECT_EQ(scanCodeOf(k.name), k.code) << k.name;
        EXPECT_EQ(keyName(k.code), k.name);
    }
}

// A text and the scan code it must give; nullopt means that the text names no key.
struct NameRow {
    const char* name;
    const char* text;
    std::optional<int> code;
};

class KeyNameTest : public ::testing::TestWithParam<NameRow> {};

TEST_P(KeyNameTest, ReadsAsItsScanCode) {
    const std::optional<ScanCode> code = scanCodeOf(GetParam().text);
    if (GetParam().code) {
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, *GetParam().code);
    } else {
        // The code is dereferenced only when the check fails, which is exactly when there is one
        // to print.
        EXPECT_FALSE(code.has_value()) << int(*code);
    }
}

// The "#" form takes a plain decimal number from 1 to 255: "#0" and "#256" fall just outside, and
// a sign, trailing text or a missing number is refused. The function keys are not numbered in a
// row: F11 is 87 but F13 is 100.
INSTANTIATE_TEST_SUITE_P(
    Names, KeyNameTest,
    ::testing::Values(
        NameRow{"Letter", "A", 30}, NameRow{"LowerCase", "numenter", 156},
        NameRow{"MixedCase", "pAgEdOwN", 209}, NameRow{"Digit0", "0", 11},
        NameRow{"F11", "F11", 87}, NameRow{"F13", "F13", 100}, NameRow{"F24", "F24", 118},
        NameRow{"Slash", "slash", 53}, NameRow{"HashCode", "#57", 57},
        NameRow{"HashMax", "#255", 255}, NameRow{"HashZero", "#0", std::nullopt},
        NameRow{"HashTooBig", "#256", std::nullopt}, NameRow{"HashAlone", "#", std::nullopt},
        NameRow{"HashTrailing", "#5x", std::nullopt}, NameRow{"HashSigned", "#+5", std::nullopt},
        NameRow{"Unknown", "Foo", std::nullopt}, NameRow{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyNames, CodesWithoutANameAreWrittenAsHashCodes) {
    EXPECT_EQ(keyName(58), "#58");  // Caps Lock
    EXPECT_EQ(scanCodeOf(keyName(58)), 58);
}

// ---- values -----------------------------------------------------------------

struct ValueRow {
    const char* name;
    const char* text;
    SlotKind kind;
    // What the value is written as when read, or the error's telling part.
    const char* written;
    // Good rows leave this out; rows that expect a refusal set it, and then only part of the
    // reason has to match.
    bool error = false;
};

class ValueTest : public ::testing::TestWithParam<ValueRow> {};

// parseStroke gives either a stroke or a string with the reason for refusing it, so each row first
// checks which of the two it got. A good value must come out in its normal spelling, and that
// spelling must give the same stroke when read again.
TEST_P(ValueTest, ReadsOrSaysWhyNot) {
    const ValueRow& r = GetParam();
    const auto parsed = parseStroke(r.text, r.kind);
    if (r.error) {
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << r.text;
        EXPECT_THAT(std::get<std::string>(parsed), HasSubstr(r.written));
        return;
    }
    ASSERT_TRUE(std::holds_alternative<KeyStroke>(parsed)) << std::get<std::string>(parsed);
    const KeyStroke& stroke = std::get<KeyStroke>(parsed);
    EXPECT_EQ(formatStroke(stroke), r.written);
    // What is written reads back as the same stroke.
    const auto again = parseStroke(formatStroke(stroke), r.kind);
    ASSERT_TRUE(std::holds_alternative<KeyStroke>(again));
    EXPECT_EQ(std::get<KeyStroke>(again), stroke);
}

// The kind decides what a value may be. Stroke takes a sequence but no "hold:", Button takes
// either, and Held takes one key or chord without the prefix.
constexpr SlotKind kStroke = SlotKind::Stroke;
constexpr SlotKind kButton = SlotKind::Button;
constexpr SlotKind kHeld = SlotKind::Held;

// The limits are tested from both sides for sequences: eight strokes pass, nine do not. A chord of
// five keys is refused for having more than four. The written form settles case and blanks, so "
// shift + f2 " becomes "Shift+F2", and it prefers names to codes: "#1" comes back as "Esc", while
// "#58" stays because that key has no name. An empty or blank value is valid and means no stroke.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueTest,
    ::testing::Values(ValueRow{"Empty", "", kStroke, ""}, ValueRow{"Blanks", "  ", kButton, ""},
                      ValueRow{"OneKey", "a", kStroke, "A"},
                      ValueRow{"ChordWithBlanks", " shift + f2 ", kStroke, "Shift+F2"},
                      ValueRow{"ThreeHeld", "Ctrl+Alt+Num5", kStroke, "Ctrl+Alt+Num5"},
                      ValueRow{"AnyKeyHeld", "Tab+Enter", kButton, "Tab+Enter"},
                      ValueRow{"Sequence", "P, Enter", kButton, "P,Enter"},
                      ValueRow{"HashCodes", "#58,#1", kStroke, "#58,Esc"},
                      ValueRow{"HeldButton", "HOLD: ctrl+up", kButton, "hold:Ctrl+Up"},
                      ValueRow{"HeldBailOff", "Shift+Slash", kHeld, "Shift+Slash"},
                      ValueRow{"EightStrokes", "1,2,3,4,5,6,7,8", kStroke, "1,2,3,4,5,6,7,8"},
                      ValueRow{"NineStrokes", "1,2,3,4,5,6,7,8,9", kStroke, "more than 8", true},
                      ValueRow{"FiveKeys", "Shift+Ctrl+Alt+A+B", kStroke, "more than 4 keys", true},
                      ValueRow{"UnknownKey", "Shift+Foo", kStroke, "no key is named \"Foo\"", true},
                      ValueRow{"EmptyStroke", "A,,B", kStroke, "missing", true},
                      ValueRow{"TrailingPlus", "Shift+", kStroke, "missing", true},
                      ValueRow{"HoldOnALever", "hold:A", kStroke, "only a button", true},
                      ValueRow{"HoldNothing", "hold:", kButton, "names no key", true},
                      ValueRow{"HoldSequence", "hold:A,B", kButton, "not a sequence", true},
                      ValueRow{"BailOffSequence", "A,B", kHeld, "not a sequence", true},
                      ValueRow{"BadHashCode", "#300", kStroke, "no key is named \"#300\"", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares slot by slot instead of whole sets, so that a failure names the set and the slot that
// changed on the way through text.
TEST(KeySetText, EveryBuiltInSlotReadsBackAsWritten) {
    for (std::size_t i = 0; i < KeySet::kBuiltInCount; ++i) {
        const KeySet& set = KeySet::builtInAt(i);
        std::vector<KeySetProblem> problems;
        const KeySet copy = keySetFromTexts(set.name(), keySetTexts(set), problems);
        EXPECT_THAT(problems, ::testing::IsEmpty()) << set.name();
        for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
            EXPECT_EQ(copy[slot], set[slot]) << set.name() << " " << slotName(slot);
        }
    }
}

// A bad value costs only its own slot. The problems come in the order of the input: an unknown
// key, a slot number past the last button, and "hold:" on a slot that is held anyway.
TEST(KeySetText, AStoredSetKeepsWhatItCanUseAndNamesTheRest) {
    std::vector<KeySetProblem> problems;
    const KeySet set = keySetFromTexts("Mine",
                                       {{"Throttle.Up", "Q"},
                                        {"throttle.down", "Shift+Foo"},
                                        {"button.3", "hold:F3"},
                                        {"button.45", "A"},
                                        {"bailoff", "hold:B"}},
                                       problems);
    EXPECT_EQ(set[LeverSlot::throttleUp], KeyStroke::key(16));
    EXPECT_TRUE(set[LeverSlot::throttleDown].empty());
    EXPECT_EQ(set[buttonSlot(3)], KeyStroke::hold({61}));
    EXPECT_TRUE(set[LeverSlot::bailOff].empty());
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].slot, "throttle.down");
    EXPECT_EQ(problems[0].text, "Shift+Foo");
    EXPECT_EQ(problems[1].slot, "button.45");
    EXPECT_EQ(problems[1].reason, "there is no such slot");
    EXPECT_EQ(problems[2].slot, "bailoff");
    // The reason alone names neither set nor slot; describe adds both and gives the sentence that
    // the form writes to its log.
    EXPECT_EQ(describe("Mine", problems[0]),
              "key set \"Mine\", slot \"throttle.down\": cannot use \"Shift+Foo\": no key is "
              "named \"Foo\"");
}

TEST(KeySetSlots, NamesAreUniqueAndFoundWithoutRegardToCase) {
    std::set<std::string> names;
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        EXPECT_TRUE(names.insert(std::string(slotName(i))).second) << slotName(i);
        std::string upper(slotName(i));
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // Looking up the upper-case spelling must lead back to the same index, so names have to
        // stay unique after case is ignored.
        EXPECT_EQ(slotByName(upper), i);
    }
    EXPECT_EQ(slotName(buttonSlot(44)), "button.44");
    EXPECT_EQ(slotName(switchSlot(2, 3)), "switch2.3");
    // Buttons count from 1, so there is no button.0.
    EXPECT_FALSE(slotByName("button.0").has_value());
}

// A custom set's switch sends the slot of the position it moves into; the
// first report (no position before) and a report of the same position send
// nothing.
TEST(KeySetSlots, ACustomSwitchSendsThePositionItMovesInto) {
    // Only positions 1 and 3 of switch 1 get a key; every other slot stays empty. The arguments of
    // switchMove are the switch, the position left and the position entered, with 0 for no
    // position before.
    KeySet set("Mine");
    set.set(switchSlot(1, 1), KeyStroke::key(2));
    set.set(switchSlot(1, 3), KeyStroke::key(4));
    // Position 1 does have a key, so the empty result comes from the missing earlier position.
    EXPECT_TRUE(set.switchMove(1, 0, 1).empty());
    EXPECT_EQ(set.switchMove(1, 2, 1), KeyStroke::key(2));
    EXPECT_EQ(set.switchMove(1, 2, 3), KeyStroke::key(4));
    EXPECT_TRUE(set.switchMove(1, 3, 3).empty());
    // Entering position 2 gives nothing because its slot is empty, and switch 2 has no keys at
    // all. Position 4 must also give an empty stroke.
    EXPECT_TRUE(set.switchMove(1, 3, 2).empty());
    EXPECT_TRUE(set.switchMove(2, 2, 1).empty());
    EXPECT_TRUE(set.switchMove(1, 2, 4).empty());
}

// Comparing addresses shows that the lookup returns the shared built-in set itself and not a copy.
// The whole name must match apart from case, so "Train" finds nothing.
TEST(KeySetSlots, BuiltInSetsAreFoundByName) {
    ASSERT_NE(KeySet::builtInNamed("world of subways 1"), nullptr);
    EXPECT_EQ(KeySet::builtInNamed("world of subways 1"),
              &KeySet::builtIn(BuiltInKeys::WorldOfSubways, false));
    EXPECT_EQ(KeySet::builtInNamed("Train Simulator, steam"),
              &KeySet::builtIn(BuiltInKeys::TrainSimulator, true));
    EXPECT_EQ(KeySet::builtInNamed("Train"), nullptr);
}

// ---- typed ------------------------------------------------------------------

class StrikeTest : public ::testing::Test {
  protected:
    // Parses the text, strikes it and returns the log. The strike waits on the virtual loop, so
    // the releases are already logged when it returns. The text must be valid, as std::get throws
    // if the parse gave a reason instead.
    std::vector<std::string> strike(const char* text) {
        const auto parsed = parseStroke(text, SlotKind::Button);
        out.strike(std::get<KeyStroke>(parsed));
        return sink.log;
    }
    // The loop comes first because the sink and the output are built on it, and members are built
    // in the order of their declaration.
    VirtualEventLoop loop;
    testing::RecordingKeySink sink{loop};
    KeyOutput out{sink, loop};
};

// Ctrl 29, Alt 56 and Num5 76 all go down at 0, modifiers first, and come up at 50 in reverse
// order, so the modifiers enclose the key.
TEST_F(StrikeTest, ModifiersGoDownWithTheKey) {
    EXPECT_THAT(strike("Ctrl+Alt+Num5"), ElementsAre("0 down 29", "0 down 56", "0 down 76",
                                                     "50 up 76", "50 up 56", "50 up 29"));
}

// Tab is no modifier, so it gets a head start: Tab 15 at 0, Enter 28 at 50, and both up at 100,
// the last one pressed first.
TEST_F(StrikeTest, AnotherHeldKeyGoesDownFiftyMillisecondsAhead) {
    EXPECT_THAT(strike("Tab+Enter"),
                ElementsAre("0 down 15", "50 down 28", "100 up 28", "100 up 15"));
}

// P is down from 0 to 50, then comes a gap of 50, and Shift+Enter starts at 100. Without the gap
// the second stroke would begin at the moment the first is released.
TEST_F(StrikeTest, ASequenceStrikesEachFiftyMillisecondsAfterTheLast) {
    EXPECT_THAT(strike("P,Shift+Enter"), ElementsAre("0 down 25", "50 up 25", "100 down 42",
                                                     "100 down 28", "150 up 28", "150 up 42"));
}

// The clock must still stand at 0: while output is suspended, a sequence is dropped together with
// the waits between its strokes.
TEST_F(StrikeTest, NothingIsSentWhileNoKeyMayGoDown) {
    out.suspend(KeyOutput::Hold::Focus);
    out.send(std::get<KeyStroke>(parseStroke("A,B", SlotKind::Stroke)));
    EXPECT_THAT(sink.log, ::testing::IsEmpty());
    EXPECT_EQ(loop.now(), 0);
}

}  // namespace
}  // namespace levrix::keys
