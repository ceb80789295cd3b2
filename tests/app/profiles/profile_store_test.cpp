// The settings layout: first-run defaults, the profile list, calibration
// reading and the text forms of factors and integers.

#include "app/profiles/profile_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/profiles/memory_settings_store.h"

namespace levrix::profiles {
namespace {

using ::testing::ElementsAre;

// ---- factor syntax -------------------------------------------------------------

struct FactorRow {
    const char* name;
    std::string text;
    FactorCheck expected;
    // Ignored for NotANumber rows, which carry 0 there only to fill the field.
    double value;  // when Valid or BelowHalf
    friend void PrintTo(const FactorRow& r, std::ostream* os) { *os << r.name; }
};

class FactorSyntaxTest : public ::testing::TestWithParam<FactorRow> {};

// The two functions are checked side by side because they answer different questions: a factor
// that is too small is still a number. "0.4" is classified BelowHalf, yet parseFactor returns 0.4;
// only NotANumber goes with an empty result.
TEST_P(FactorSyntaxTest, ClassifiesAndReads) {
    const FactorRow& r = GetParam();
    EXPECT_EQ(checkFactor(r.text), r.expected);
    const auto value = parseFactor(r.text);
    if (r.expected == FactorCheck::NotANumber) {
        EXPECT_FALSE(value.has_value());
    } else {
        // Ends the test here when there is no value, so the dereference below never touches an
        // empty optional.
        ASSERT_TRUE(value.has_value());
        // Compares within a few units in the last place, which lets "27e-1" match 2.7 however it
        // was rounded. It also treats -0.0 and 0.0 as equal, as the MinusZero row needs.
        EXPECT_DOUBLE_EQ(*value, r.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FactorSyntaxTest,
    ::testing::Values(FactorRow{"Plain", "2.7", FactorCheck::Valid, 2.7},
                      FactorRow{"LeadingSpaces", "   2.7", FactorCheck::Valid, 2.7},
                      FactorRow{"PlusSign", "+2.7", FactorCheck::Valid, 2.7},
                      FactorRow{"Exponent", "27e-1", FactorCheck::Valid, 2.7},
                      FactorRow{"CapitalExponent", "1E1", FactorCheck::Valid, 10},
                      FactorRow{"Zero", "0", FactorCheck::Valid, 0},
                      FactorRow{"MinusZero", "-0", FactorCheck::Valid, 0},
                      FactorRow{"Half", "0.5", FactorCheck::Valid, 0.5},
                      FactorRow{"NoIntegerPart", ".5", FactorCheck::Valid, 0.5},
                      FactorRow{"TrailingPoint", "5.", FactorCheck::Valid, 5},
                      FactorRow{"Integer", "41", FactorCheck::Valid, 41},
                      FactorRow{"Comma", "2,7", FactorCheck::NotANumber, 0},
                      FactorRow{"TrailingSpace", "2.7 ", FactorCheck::NotANumber, 0},
                      FactorRow{"Empty", "", FactorCheck::NotANumber, 0},
                      FactorRow{"SpacesOnly", "   ", FactorCheck::NotANumber, 0},
                      FactorRow{"Letters", "abc", FactorCheck::NotANumber, 0},
                      FactorRow{"PlusAlone", "+", FactorCheck::NotANumber, 0},
                      FactorRow{"MinusAlone", "-", FactorCheck::NotANumber, 0},
                      FactorRow{"PointAlone", ".", FactorCheck::NotANumber, 0},
                      FactorRow{"ExponentWithoutDigits", "e5", FactorCheck::NotANumber, 0},
                      FactorRow{"PointAndExponent", ".e1", FactorCheck::NotANumber, 0},
                      FactorRow{"ExponentWithoutItsDigits", "2e", FactorCheck::NotANumber, 0},
                      FactorRow{"ExponentSignAlone", "2e+", FactorCheck::NotANumber, 0},
                      FactorRow{"LeadingTab", "\t2.7", FactorCheck::NotANumber, 0},
                      FactorRow{"TwoSigns", "+-2", FactorCheck::NotANumber, 0},
                      FactorRow{"Infinity", "inf", FactorCheck::NotANumber, 0},
                      FactorRow{"Hexadecimal", "0x10", FactorCheck::NotANumber, 0},
                      FactorRow{"TooLarge", "1e999", FactorCheck::NotANumber, 0},
                      FactorRow{"BelowHalf", "0.4", FactorCheck::BelowHalf, 0.4},
                      FactorRow{"JustBelowHalf", "0.49", FactorCheck::BelowHalf, 0.49},
                      FactorRow{"Negative", "-1", FactorCheck::BelowHalf, -1},
                      FactorRow{"NegativeLarge", "-2.7", FactorCheck::BelowHalf, -2.7}),
    [](const auto& info) { return std::string(info.param.name); });

struct IntegerRow {
    const char* name;
    std::string text;
    // Empty when the text must be refused, so that a refusal cannot be confused with a parsed 0.
    std::optional<std::int32_t> expected;
    friend void PrintTo(const IntegerRow& r, std::ostream* os) { *os << r.name; }
};

class IntegerTextTest : public ::testing::TestWithParam<IntegerRow> {};

TEST_P(IntegerTextTest, Reads) {
    EXPECT_EQ(parseInteger(GetParam().text), GetParam().expected);
}

// The syntax is stricter than for factors: " 12" is refused here, while "   2.7" is a valid
// factor. The limits are those of a signed 32-bit integer, and 2147483648, one past the largest,
// gives no value instead of wrapping around. The smallest value is written as a subtraction
// because 2147483648 on its own does not fit a 32-bit int literal.
INSTANTIATE_TEST_SUITE_P(Rows, IntegerTextTest,
                         ::testing::Values(IntegerRow{"Plain", "120", 120},
                                           IntegerRow{"Negative", "-5", -5},
                                           IntegerRow{"Plus", "+7", 7},
                                           IntegerRow{"Empty", "", std::nullopt},
                                           IntegerRow{"SignAlone", "-", std::nullopt},
                                           IntegerRow{"Letters", "abc", std::nullopt},
                                           IntegerRow{"TrailingLetter", "12a", std::nullopt},
                                           IntegerRow{"Space", " 12", std::nullopt},
                                           IntegerRow{"Fraction", "1.5", std::nullopt},
                                           IntegerRow{"Largest", "2147483647", 2147483647},
                                           IntegerRow{"Smallest", "-2147483648", -2147483647 - 1},
                                           IntegerRow{"TooLarge", "2147483648", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- first-run defaults ----------------------------------------------------------

std::vector<StoredValue> profile(const char* bremse, const char* gas, const char* lokbremse,
                                 const char* reverser, const char* xlok, const char* yhebel,
                                 const char* z1, const char* z3, const char* z5) {
    // In name order, as a dump lists them.
    return {{"bremse", bremse},  {"dummy1", "leer"},     {"dummy2", "leer"},
            {"dummy3", "leer"},  {"gas", gas},           {"lokbremse", lokbremse},
            {"nullwert", "120"}, {"reverser", reverser}, {"xlok", xlok},
            {"yhebel", yhebel},  {"zhaken1", z1},        {"zhaken3", z3},
            {"zhaken5", z5},     {"zhaken7", "0"}};
}

TEST(MinimumContent, AnEmptyStoreGetsTheFiveProfilesAndTheCalibrationAndNoLanguage) {
    MemorySettingsStore store;
    // The profile helper writes "120" for nullwert in each expected profile, so this argument has
    // to be 120 as well.
    ensureMinimumContent(store, 120);
    // The complete content in dump order. The two parent keys appear with no values of their own,
    // which also shows that no language was stored. A key or value too many, a missing one or a
    // different order fails the comparison, so a changed default has to be changed here too.
    const std::vector<StoredKey> expected = {
        {"SOFTWARE", {}},
        {"SOFTWARE\\Levrix", {}},
        {"SOFTWARE\\Levrix\\Dampf-Lok", profile("2.7", "5", "0", "3.5", "2", "3", "0", "1", "0")},
        {"SOFTWARE\\Levrix\\Diesel-Lok",
         profile("2.7", "12.3", "3.2", "0", "1", "1", "0", "1", "1")},
        {"SOFTWARE\\Levrix\\E-Lok", profile("2.7", "5", "3.2", "0", "0", "0", "0", "1", "0")},
        {"SOFTWARE\\Levrix\\Kalibrierung",
         {{"c1max", "203"},
          {"c1min", "37"},
          {"c2max", "201"},
          {"c2min", "79"},
          {"c3max", "206"},
          {"c3min", "35"},
          {"c4max", "227"},
          {"c4min", "57"},
          {"c5max", "201"},
          {"c5min", "126"}}},
        {"SOFTWARE\\Levrix\\U- (S) Bahn", profile("7.2", "0", "0", "0", "0", "4", "0", "1", "0")},
        {"SOFTWARE\\Levrix\\WOS", profile("2.7", "41", "0", "0", "0", "5", "1", "1", "0")},
    };
    EXPECT_EQ(store.dump(), expected);
}

TEST(MinimumContent, TheZeroPointDefaultIsTheSliderPosition) {
    MemorySettingsStore store;
    // A number other than 120 shows that the argument itself ends up in the profile, as decimal
    // text, and not a fixed default.
    ensureMinimumContent(store, 97);
    EXPECT_EQ(readProfile(store, "WOS").at("nullwert"), "97");
}

// Defaults are filled in key by key, not value by value: a key that already exists is left alone
// even when values are missing from it, while a missing key is still created beside it.
TEST(MinimumContent, ExistingKeysStayAsTheyAreAndNeuIsRemoved) {
    MemorySettingsStore store;
    {
        // These keys are deliberately incomplete, so a default written into one of them would show
        // up as an additional value name.
        auto k = store.openKey("SOFTWARE\\Levrix\\Diesel-Lok", OpenMode::Create);
        k->writeString("bremse", "9");  // no "gas" at all
        k->close();
        auto c = store.openKey("SOFTWARE\\Levrix\\Kalibrierung", OpenMode::Create);
        c->writeString("c1max", "200");  // no "c5max"
        c->close();
        // The value sits one level further down, so the removal has to cope with a key that still
        // has a subkey.
        auto n = store.openKey("SOFTWARE\\Levrix\\!Neu\\below", OpenMode::Create);
        n->writeString("x", "y");
        n->close();
        auto a = store.openKey("SOFTWARE\\Levrix", OpenMode::Create);
        a->writeString("Sprache", "english");
        a->close();
    }
    ensureMinimumContent(store, 120);
    auto diesel = store.openKey("SOFTWARE\\Levrix\\Diesel-Lok", OpenMode::Existing);
    // Opening with Existing can yield an empty handle, so the test stops here before the handle is
    // used.
    ASSERT_TRUE(diesel);
    EXPECT_THAT(diesel->valueNames(), ElementsAre("bremse"));
    auto calibration = store.openKey("SOFTWARE\\Levrix\\Kalibrierung", OpenMode::Existing);
    EXPECT_THAT(calibration->valueNames(), ElementsAre("c1max"));
    EXPECT_FALSE(store.keyExists("SOFTWARE\\Levrix\\!Neu"));
    EXPECT_EQ(readLanguageName(store), "english");
    EXPECT_TRUE(store.keyExists("SOFTWARE\\Levrix\\E-Lok"));
    // The value is still missing from the store. The read supplies an entry with empty text for
    // it, so a caller can look up "gas" without first checking that it was stored.
    EXPECT_EQ(readProfile(store, "Diesel-Lok").at("gas"), "");
}

TEST(ProfileNames, SortedWithoutRegardToCaseAndWithoutTheCalibration) {
    MemorySettingsStore store;
    ensureMinimumContent(store, 120);
    // No such keys exist yet; writing a value through the profile path is enough to create them.
    // The mixed case and the non-ASCII initial are there to test the sorting.
    for (const char* name : {"ice", "BR 101", "Zug", "\xC3\x84rger"}) {
        writeValues(store, profilePath(name), {{"gas", "1"}});
    }
    // "ice" stands between "E-Lok" and "U- (S) Bahn", where a plain byte order would put it behind
    // all the capitals. "Ärger" comes after "Zug", so the order is not that of a German
    // dictionary, which files Ä with A. The calibration key lies beside the profiles in the store
    // but is not listed.
    EXPECT_THAT(readProfileNames(store),
                ElementsAre("BR 101", "Dampf-Lok", "Diesel-Lok", "E-Lok", "ice", "U- (S) Bahn",
                            "WOS", "Zug", "\xC3\x84rger"));
}

// Reading before anything was set up is no error: the list is empty and the language name is empty
// text. Reading the calibration from an empty store throws instead.
TEST(ProfileNames, NoneWithoutTheApplicationKey) {
    MemorySettingsStore store;
    EXPECT_TRUE(readProfileNames(store).empty());
    EXPECT_EQ(readLanguageName(store), "");
}

// ---- calibration ---------------------------------------------------------------------

TEST(Calibration, WithoutC5maxTheBailOffBoundsAre126And201AndNothingIsWritten) {
    MemorySettingsStore store;
    // The numbers are all different, so two fields swapped in the mapping would be noticed. c5min
    // is present but c5max is not, and the stored 99 must then be ignored: the bail-off bounds are
    // replaced as a pair.
    writeValues(store, calibrationPath(),
                {{"c1max", "1"},
                 {"c2max", "2"},
                 {"c3max", "3"},
                 {"c4max", "4"},
                 {"c1min", "5"},
                 {"c2min", "6"},
                 {"c3min", "7"},
                 {"c4min", "8"},
                 {"c5min", "99"}});
    // Taken before the read and compared at the end, to show that the substituted bounds stay in
    // the state and are not saved as c5max or c5min.
    const auto before = store.dump();
    LeverState s;
    readCalibration(store, s);
    EXPECT_EQ(s.indBrakeMax, 1);
    EXPECT_EQ(s.autoBrakeMax, 2);
    EXPECT_EQ(s.throttleMax, 3);
    EXPECT_EQ(s.reverserMax, 4);
    EXPECT_EQ(s.indBrakeMin, 5);
    EXPECT_EQ(s.autoBrakeMin, 6);
    EXPECT_EQ(s.throttleMin, 7);
    EXPECT_EQ(s.reverserMin, 8);
    EXPECT_EQ(s.bailOffMin, 126);
    EXPECT_EQ(s.bailOffMax, 201);
    EXPECT_EQ(store.dump(), before);
}

TEST(Calibration, ANonIntegerStopsTheReadingAndIsNamed) {
    MemorySettingsStore store;
    ensureMinimumContent(store, 120);
    // Replaces this one value; the others keep the defaults from the call above, which is where
    // the 203 and 201 expected below come from.
    writeValues(store, calibrationPath(), {{"c3max", "abc"}});
    LeverState s;
    // Markers that no default uses. If they survive, the fields were not assigned after the
    // failure.
    s.throttleMax = -1;
    s.reverserMax = -2;
    // The exception is caught by hand because its message is examined: it has to quote the
    // offending text and name the value it came from. The state is not rolled back, so after a
    // failure it holds a mixture of newly read and earlier numbers, and a caller must not take it
    // for a complete calibration.
    try {
        readCalibration(store, s);
        FAIL() << "no error";
    } catch (const StoreError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("\"abc\""));
        EXPECT_THAT(e.what(), ::testing::HasSubstr("c3max"));
    }
    EXPECT_EQ(s.indBrakeMax, 203);  // read before the bad value
    EXPECT_EQ(s.autoBrakeMax, 201);
    EXPECT_EQ(s.throttleMax, -1);  // the bad value and those after it stay
    EXPECT_EQ(s.reverserMax, -2);
}

TEST(Calibration, AMissingKeyIsAnError) {
    MemorySettingsStore store;
    LeverState s;
    // A missing key is treated differently from a missing c5max: there are no substitute bounds
    // for a calibration that is absent altogether.
    EXPECT_THROW(readCalibration(store, s), StoreError);
}

// ---- names -------------------------------------------------------------------

struct NameRow {
    const char* name;
    std::string text;
    NameProblem expected;
    friend void PrintTo(const NameRow& r, std::ostream* os) { *os << r.name; }
};

class ProfileNameTest : public ::testing::TestWithParam<NameRow> {};

TEST_P(ProfileNameTest, Checks) {
    EXPECT_EQ(checkProfileName(GetParam().text), GetParam().expected);
}

// Reserved names are matched without regard to case but otherwise exactly, so "Kalibrierung " with
// a trailing space is allowed. A backslash separates the levels of a store path, so a name
// containing one would point at a nested key. C2 85 is the single control character U+0085, while
// the bytes of ä pass, so the bytes above 0x7F are not refused wholesale. "E-Lok" passes because
// the check sees only the text and cannot tell whether a profile of that name exists.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProfileNameTest,
    ::testing::Values(NameRow{"Plain", "BR 101", NameProblem::None},
                      NameRow{"Umlaut", "Gl\xC3\xA4serner Zug", NameProblem::None},
                      NameRow{"BuiltIn", "E-Lok", NameProblem::None},
                      NameRow{"Spaces", "   ", NameProblem::Blank},
                      NameRow{"Calibration", "Kalibrierung", NameProblem::Reserved},
                      NameRow{"CalibrationOtherCase", "kALIBRIERUNG", NameProblem::Reserved},
                      NameRow{"Neu", "!neu", NameProblem::Reserved},
                      NameRow{"CalibrationWithSpace", "Kalibrierung ", NameProblem::None},
                      NameRow{"Backslash", "a\\b", NameProblem::BadCharacter},
                      NameRow{"Tab", "a\tb", NameProblem::BadCharacter},
                      NameRow{"Delete", "a\x7F", NameProblem::BadCharacter},
                      NameRow{"C1Control", "a\xC2\x85", NameProblem::BadCharacter}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace levrix::profiles
