// The window with the settings store: start-up, loading a profile into the
// controls and the lever state, the mode handlers, and the profile commands
// with their dialogs and store failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/profiles/memory_settings_store.h"
#include "app/profiles/profile_store.h"
#include "app/ui/main_form.h"
#include "app/ui/scripted_dialogs.h"
#include "tests/app/profiles/refusing_store.h"
#include "tests/support/form_harness.h"

namespace levrix {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
// Table rows print as their name.
using testing::PrintTo;

// The entry that start-up loads and that the window returns to after a delete. It is spelled as in
// the store, since tests use it both as a list entry and as a profile name.
constexpr const char* kSteam = "Dampf-Lok";

// The harness supplies the form, the store and the scripted dialogs. The form exists as soon as a
// test begins but has read nothing, so a test prepares the store first, calls start(), and then
// acts on the controls.
class ProfileFormTest : public ::testing::Test, protected testing::FormHarness {
  protected:
    // What a test writes to the store before this call is seen by the start-up itself. A later
    // write shows in the window only once a profile is loaded again, for example through pick().
    void start() { form->FormCreate(); }

    // Changes one value of a profile whose other values are there: the
    // built-in profiles are created first.
    void set(std::string_view profile, std::string_view name, std::string_view text) {
        profiles::ensureMinimumContent(store, 120);
        profiles::writeValues(store, profiles::profilePath(profile),
                              {{std::string(name), std::string(text)}});
    }
    // at() throws for a name the profile does not hold, so a misspelt value name ends the test
    // instead of comparing as an empty text.
    std::string stored(std::string_view profile, std::string_view name) {
        return profiles::readProfile(store, profile).at(std::string(name));
    }
    // A user profile with every value given, based on a built-in one's defaults.
    void addProfile(std::string_view name, std::string_view basedOn,
                    std::initializer_list<StoredValue> changes = {}) {
        // The defaults decide which names are written: a change replaces the text of the entry
        // with the same name, and a change whose name matches none is dropped. With {"gas", "7"}
        // only gas differs from the built-in profile.
        auto values = profiles::builtInDefaults(basedOn, 120);
        for (const auto& c : changes) {
            for (auto& v : values) {
                if (v.name == c.name) {
                    v.text = c.text;
                }
            }
        }
        profiles::writeValues(store, profiles::profilePath(name), values);
    }
    // Selects a list entry as the user would, which loads that profile, even when it is the
    // current one. The ASSERT macros leave only this helper, so after a failure here the calling
    // test runs on. A profile must be stored before start() to be in the list.
    void pick(std::string_view name) {
        const int index = form->ComboBox1.indexOf(name);
        ASSERT_GE(index, 0) << name;
        ASSERT_TRUE(form->ComboBox1.choose(index));
    }
    // Counts the runs of a radio's handler from now on.
    int* countRuns(ui::RadioButton& radio) {
        // The count is shared between the handler and the fixture, so the plain pointer handed to
        // the test stays valid until the fixture ends, even if the test replaces the handler
        // again.
        auto counter = std::make_shared<int>(0);
        counters_.push_back(counter);
        // The old handler is copied before the radio gets the new one. Reading radio.onClick
        // inside the lambda instead would make the wrapper call itself without end.
        auto handler = radio.onClick;
        radio.onClick = [counter, handler] {
            ++*counter;
            handler();
        };
        return counter.get();
    }
    // A reference to the form's own state: tests read results through it and also plant targets
    // and sent notches. Copy it to keep a snapshot.
    LeverState& s() { return form->leverState(); }

  private:
    std::vector<std::shared_ptr<int>> counters_;
};

// ---- start-up ---------------------------------------------------------------------

TEST_F(ProfileFormTest, FirstStartLoadsTheSteamProfileInGerman) {
    // Neither -1 nor the index of a language, so the check below can tell a handler that never ran
    // from one that ran with no language selected.
    int languageDuringModeHandler = 99;
    auto handler = form->dampf.onClick;
    int runs = 0;
    // Wrapped before start() because the run of interest happens during start-up; countRuns()
    // would count it but could not record the language at that moment.
    form->dampf.onClick = [&] {
        ++runs;
        languageDuringModeHandler = form->ComboBox2.itemIndex();
        handler();
    };
    start();

    EXPECT_THAT(form->ComboBox1.items(),
                ElementsAre("Dampf-Lok", "Diesel-Lok", "E-Lok", "U- (S) Bahn", "WOS"));
    EXPECT_EQ(form->ComboBox1.text(), kSteam);
    EXPECT_EQ(runs, 1);
    // No language was selected yet when the mode handler ran, so the profile is loaded before the
    // language step. The captions checked further down therefore come from the later step, which
    // has to know the mode.
    EXPECT_EQ(languageDuringModeHandler, -1);
    EXPECT_TRUE(form->dampf.checked());
    EXPECT_TRUE(form->tdampf.checked());
    EXPECT_FALSE(form->Image1.visible());
    EXPECT_FALSE(form->Image2.visible());
    EXPECT_TRUE(form->Image3.visible());
    EXPECT_EQ(form->Edit1.text(), "2.7");
    EXPECT_EQ(form->Edit2.text(), "5");
    EXPECT_EQ(form->Edit3.text(), "3.5");
    EXPECT_EQ(form->edit4.text(), "0");
    EXPECT_TRUE(form->CheckBox1.checked());
    EXPECT_FALSE(form->CheckBox6.checked());
    // The factors are the numbers read from the edit fields above: the text "2.7" in Edit1 becomes
    // the brake factor 2.7.
    EXPECT_EQ(s().brakeFactor, 2.7);
    EXPECT_EQ(s().throttleFactor, 5);
    EXPECT_EQ(s().reverserFactor, 3.5);
    EXPECT_EQ(s().locoBrakeFactor, 0);
    EXPECT_EQ(s().indBrakeMin, 37);
    EXPECT_EQ(s().reverserMax, 227);
    EXPECT_EQ(s().bailOffMin, 126);
    EXPECT_EQ(s().bailOffMax, 201);
    EXPECT_EQ(s().indSent + s().autoSent + s().throttleSent + s().cutoffSent, 0);
    // The language step: German, with the steam mode's captions.
    EXPECT_EQ(form->ComboBox2.itemIndex(), 0);
    EXPECT_EQ(form->caption(), "LEVRIX");
    EXPECT_EQ(form->Label8.text(), "Lokbremse");
    EXPECT_EQ(form->Label11.text(), "Fahrhebel");
    EXPECT_TRUE(form->Label11.visible());
    EXPECT_FALSE(form->Label12.visible());
    EXPECT_EQ(form->Label4.text(), "Lokbrems- Hebelfaktor:");
    // The steam mode's timers; nothing shown, no language stored.
    EXPECT_FALSE(form->timer(1).isActive());
    EXPECT_TRUE(form->timer(3).isActive());
    EXPECT_TRUE(form->timer(4).isActive());
    EXPECT_TRUE(form->timer(5).isActive());
    EXPECT_TRUE(dialogs.log.empty());
    EXPECT_EQ(profiles::readLanguageName(store), "");
    // The empty name in the check before could also come from a stored empty text. Asking for the
    // value itself shows that start-up wrote none.
    EXPECT_FALSE(store.openKey(profiles::kAppKey, OpenMode::Existing)->valueExists("Sprache"));
}

// One stored language name and what start-up makes of it. Names match by exact spelling, and one
// that matches no language gives index 0, German, without being corrected in the store.
struct LanguageRow {
    const char* name;
    const char* stored;  // nullptr: none
    int index;
    const char* label8;  // steam mode: the engine brake
};

class StartLanguageTest : public ProfileFormTest,
                          public ::testing::WithParamInterface<LanguageRow> {};

TEST_P(StartLanguageTest, StoredNameSelectsTheLanguageExactly) {
    const LanguageRow& r = GetParam();
    if (r.stored != nullptr) {
        // Written before start-up, so the application key already exists while the built-in
        // profiles do not. Start-up still has to create them, or there would be no steam captions
        // to compare.
        profiles::writeValues(store, profiles::kAppKey, {{"Sprache", r.stored}});
    }
    start();
    EXPECT_EQ(form->ComboBox2.itemIndex(), r.index);
    EXPECT_EQ(form->Label8.text(), r.label8);
    // The form keeps the stored text even where it selected another language: "English" leaves
    // item 0 selected, yet languageName() still returns "English".
    EXPECT_EQ(form->languageName(), r.stored == nullptr ? "" : r.stored);
    if (r.stored != nullptr) {
        // Selecting the item at start-up writes nothing back.
        EXPECT_EQ(profiles::readLanguageName(store), r.stored);
    }
}

// The hex escapes are the UTF-8 bytes of accented letters. An escape runs on through following hex
// digits, so a letter from a to f directly after one needs a split literal. The lambda supplies
// the test names, which must be unique and may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Rows, StartLanguageTest,
    ::testing::Values(LanguageRow{"None", nullptr, 0, "Lokbremse"},
                      LanguageRow{"German", "Deutsch", 0, "Lokbremse"},
                      LanguageRow{"English", "english", 1, "engine brake"},
                      LanguageRow{"EnglishCapital", "English", 0, "Lokbremse"},
                      LanguageRow{"Spanish", "Espa\xC3\xB1ol", 2, "Freno locomotora"},
                      LanguageRow{"SpanishLower", "espa\xC3\xB1ol", 0, "Lokbremse"}),
    [](const auto& info) { return std::string(info.param.name); });

// The factors are taken together or not at all: the brake factor 2.7 is valid here, yet it stays 0
// because the throttle's 0.3 is below 0.5.
TEST_F(ProfileFormTest, ABadStoredFactorIsReportedAtStartAndTheFactorsStayZero) {
    set(kSteam, "gas", "0.3");
    start();
    // A message leaves two log entries, the dialog and its answer. One with only an OK button is
    // answered without a queued answer.
    EXPECT_THAT(dialogs.log,
                ElementsAre("message \"Werte unter 0.5 sind nicht zul\xC3\xA4ssig\" \"Info\" ok",
                            "answer ok"));
    EXPECT_EQ(form->Edit2.text(), "0.3");
    EXPECT_EQ(s().brakeFactor, 0);
    EXPECT_EQ(s().throttleFactor, 0);
    // Start-up went on to the language step.
    EXPECT_EQ(form->ComboBox2.itemIndex(), 0);
}

TEST_F(ProfileFormTest, AStoreFailureAtStartIsReportedAndEndsTheStartUp) {
    start();
    dialogs.log.clear();
    // The first start has filled the store, so the second form meets complete content with a
    // single bad number. "7x" is refused as a whole; its leading 7 is not used.
    profiles::writeValues(store, profiles::calibrationPath(), {{"c2min", "7x"}});
    MainForm second(loop, device, keys, store, dialogs);
    second.FormCreate();
    ASSERT_EQ(dialogs.log.size(), 1u);
    // The log escapes quotes inside a text with a backslash, and the C++ literal escapes both
    // again, hence the three backslashes before the quote.
    EXPECT_THAT(dialogs.log[0], HasSubstr("error \"\\\"7x\\\" is not a valid integer"));
    // The profile's controls were loaded, the factors and language were not.
    EXPECT_EQ(second.Edit1.text(), "2.7");
    // These checks fix the order of start-up: controls first, then calibration and factors, then
    // the language. The failure ends it midway, so the factor is still 0 and the language box has
    // no selection.
    EXPECT_EQ(second.leverState().brakeFactor, 0);
    EXPECT_EQ(second.ComboBox2.itemIndex(), -1);
}

// A stored text far longer than any value (a megabyte) would take an edit
// control of the window minutes to lay out: it loads as an empty field,
// reported once, and stays stored as it is. The longest text loaded is
// loaded as it is.
TEST_F(ProfileFormTest, AValueTooLongForTheControlsLoadsEmptyAndIsReportedOnce) {
    // 1 << 20 is 1048576 characters, far above the limit of 4096 that the message names.
    const std::string megabyte(1 << 20, '5');
    // Exactly at the limit, so this text must still load. Made of zeros, it has the value 0, the
    // same as the steam profile's own lokbremse.
    const std::string longest(profiles::kMaxLoadedTextLength, '0');
    set(kSteam, "gas", megabyte);
    set(kSteam, "lokbremse", longest);
    start();
    // The follow-up message from the factor check: the field emptied by the loader is not a
    // number.
    const std::vector<std::string> factorMessage = {
        "message \"Mindestens ein Wert ist fehlerhaft\" \"Info\" ok", "answer ok"};
    // An error entry is not followed by an answer entry, unlike a message. The length error comes
    // first because the controls are loaded before the factors are checked.
    EXPECT_THAT(dialogs.log, ElementsAre("error \"the value \\\"gas\\\" of the profile "
                                         "\\\"Dampf-Lok\\\" is longer than 4096 characters: "
                                         "LEVRIX loads it as empty and leaves it as it is\"",
                                         factorMessage[0], factorMessage[1]));
    EXPECT_EQ(form->Edit2.text(), "");
    EXPECT_EQ(form->edit4.text(), longest);
    EXPECT_EQ(form->ComboBox2.itemIndex(), 0);
    // Loading must not write the emptied field back, or the user's stored value would be lost just
    // by opening the window.
    EXPECT_EQ(stored(kSteam, "gas"), megabyte);

    dialogs.log.clear();
    pick(kSteam);
    // Loading the same profile again repeats the factor message, since the field is empty again,
    // but not the length error.
    EXPECT_EQ(dialogs.log, factorMessage);
    EXPECT_EQ(form->Edit2.text(), "");
}

// ---- loading a profile -------------------------------------------------------------

struct ZeroPointRow {
    const char* name;
    const char* stored;
    int position;
};

// The position is limited to 80 to 160, so 200 loads as 160 and 10 as 80. A text that is not a
// whole number gives 120 instead of being cut: "99.5" becomes 120, not 99.
class ZeroPointTest : public ProfileFormTest, public ::testing::WithParamInterface<ZeroPointRow> {};

TEST_P(ZeroPointTest, LoadsClampedOr120) {
    set(kSteam, "nullwert", GetParam().stored);
    set(kSteam, "zhaken7", "1");
    start();
    EXPECT_EQ(form->ScrollBar1.position(), GetParam().position);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ZeroPointTest,
    ::testing::Values(ZeroPointRow{"InRange", "100", 100}, ZeroPointRow{"AboveMax", "200", 160},
                      ZeroPointRow{"BelowMin", "10", 80}, ZeroPointRow{"Letters", "abc", 120},
                      ZeroPointRow{"Empty", "", 120}, ZeroPointRow{"Fraction", "99.5", 120}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileFormTest, WithoutC5maxTheBailOffBoundsAre126And201) {
    start();
    // Written after start-up and still picked up by the next pick(), so the calibration is read
    // with each profile load and not just once.
    profiles::writeValues(store, profiles::calibrationPath(), {{"c5min", "1"}, {"c5max", "2"}});
    pick("E-Lok");
    EXPECT_EQ(s().bailOffMin, 1);
    EXPECT_EQ(s().bailOffMax, 2);
    auto key = store.openKey(profiles::calibrationPath(), OpenMode::Existing);
    // c5min stays stored as 1, yet the lower bound goes back to 126 below. Without c5max both
    // bounds take their fixed values, so a stored minimum is never paired with a default maximum.
    key->deleteValue("c5max");
    key->close();
    pick(kSteam);
    EXPECT_EQ(s().bailOffMin, 126);
    EXPECT_EQ(s().bailOffMax, 201);
    // The fixed bounds are only used, not stored: loading leaves the missing value missing.
    EXPECT_FALSE(
        store.openKey(profiles::calibrationPath(), OpenMode::Existing)->valueExists("c5max"));
}

TEST_F(ProfileFormTest, AProfileWithTheCurrentModeRunsNoModeHandler) {
    addProfile("BR 01", kSteam, {{"gas", "7"}});
    start();
    // Counting starts after start-up, whose own run of the steam handler must not be included.
    const int* steamRuns = countRuns(form->dampf);
    const int* typeRuns = countRuns(form->tdampf);
    pick("BR 01");
    EXPECT_EQ(*steamRuns, 0);
    EXPECT_EQ(*typeRuns, 0);
    // The factors are loaded even though no mode handler ran, so taking them cannot be left to the
    // handlers.
    EXPECT_EQ(s().throttleFactor, 7);
    // Another mode's profile runs that mode's handler once.
    const int* electricRuns = countRuns(form->gashebel);
    pick("E-Lok");
    EXPECT_EQ(*electricRuns, 1);
    EXPECT_TRUE(form->Image1.visible());
    EXPECT_FALSE(form->Image3.visible());
}

TEST_F(ProfileFormTest, SteamModeWithAStoredDeadZoneEndsTickedAndDisabled) {
    set(kSteam, "zhaken7", "1");
    addProfile("Kombi", "Diesel-Lok", {{"zhaken7", "1"}});
    start();
    // The tick comes from the stored value and the disabling from the steam mode, so the box can
    // be ticked while the user cannot change it. The scroll bar follows the tick, not whether the
    // box is enabled.
    EXPECT_TRUE(form->nullbereich.checked());
    EXPECT_FALSE(form->nullbereich.enabled());
    EXPECT_TRUE(form->ScrollBar1.enabled());
    // From a combined mode with the dead zone on, the steam mode unticks it
    // and the loader ticks it again.
    pick("Kombi");
    EXPECT_TRUE(form->nullbereich.checked());
    EXPECT_TRUE(form->nullbereich.enabled());
    pick(kSteam);
    EXPECT_TRUE(form->nullbereich.checked());
    EXPECT_FALSE(form->nullbereich.enabled());
}

TEST_F(ProfileFormTest, DigitsOutsideTheGroupsSelectNoRadioAndKeepTheMode) {
    // The type digit lies outside its group and the mode is not a digit at all; both must be
    // treated alike.
    addProfile("Odd", "E-Lok", {{"xlok", "3"}, {"yhebel", "x"}});
    start();
    const int* runs = countRuns(form->gashebel);
    pick("Odd");
    // Start-up had selected the steam radios, so the loader has to clear the old selection and not
    // just skip the unknown digit.
    EXPECT_EQ(form->leverMode(), LeverMode::None);
    EXPECT_FALSE(form->telok.checked() || form->tdiesel.checked() || form->tdampf.checked());
    EXPECT_EQ(*runs, 0);
    // The steam mode's timers stay as they were.
    EXPECT_TRUE(form->timer(5).isActive());
}

TEST_F(ProfileFormTest, AMissingValueLoadsAsAnEmptyField) {
    start();
    auto key = store.openKey(profiles::profilePath("Diesel-Lok"), OpenMode::Existing);
    // Removed through the key itself, because addProfile() writes every default and so cannot
    // leave a value out.
    key->deleteValue("gas");
    key->close();
    pick("Diesel-Lok");
    EXPECT_EQ(form->Edit2.text(), "");
    // An empty field is not a number: the factors keep the steam profile's.
    EXPECT_EQ(s().throttleFactor, 5);
    EXPECT_THAT(
        dialogs.log,
        ElementsAre("message \"Mindestens ein Wert ist fehlerhaft\" \"Info\" ok", "answer ok"));
}

TEST_F(ProfileFormTest, AProfileBelowHalfKeepsThePreviousFactors) {
    addProfile("Low", "E-Lok", {{"gas", "0.3"}});
    start();
    pick("Low");
    EXPECT_EQ(dialogs.log.at(0),
              "message \"Werte unter 0.5 sind nicht zul\xC3\xA4ssig\" \"Info\" ok");
    // 5 and 3.5 are the steam profile's factors, kept from start-up. The fields and the mode
    // already belong to the new profile, so after a refused load the window and the lever state
    // differ.
    EXPECT_EQ(s().throttleFactor, 5);
    EXPECT_EQ(s().reverserFactor, 3.5);
    EXPECT_EQ(form->Edit2.text(), "0.3");
    EXPECT_TRUE(form->gashebel.checked());
}

struct SelectionRow {
    const char* name;
    const char* gas;  // of the profile picked
};

class SelectionSyncTest : public ProfileFormTest,
                          public ::testing::WithParamInterface<SelectionRow> {};

// The notches are brought into line even when the factors are refused: "2,7" has a comma and is
// not a number, and still the sent values must change.
TEST_P(SelectionSyncTest, AfterASelectionTheSentNotchesEqualTheTargets) {
    addProfile("Pick", "Diesel-Lok", {{"gas", GetParam().gas}});
    start();
    // Four different targets, and 9 for each sent notch, so a sent value left alone or copied from
    // the wrong target shows up.
    s().indTarget = 3;
    s().autoTarget = 4;
    s().throttleTarget = 5;
    s().cutoffTarget = -2;
    s().indSent = s().autoSent = s().throttleSent = s().cutoffSent = 9;
    pick("Pick");
    EXPECT_EQ(s().indSent, 3);
    EXPECT_EQ(s().autoSent, 4);
    EXPECT_EQ(s().throttleSent, 5);
    EXPECT_EQ(s().cutoffSent, -2);
}

INSTANTIATE_TEST_SUITE_P(Rows, SelectionSyncTest,
                         ::testing::Values(SelectionRow{"ValidFactors", "12.3"},
                                           SelectionRow{"InvalidFactor", "2,7"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- modes ------------------------------------------------------------------------

struct ModeRow {
    const char* name;
    LeverMode mode;
    bool label11, label12, edit1, edit2, edit3, edit4, deadZone;
    const char* label8;
    const char* label4;  // after the mode from the steam start
};

class ModeTableTest : public ProfileFormTest, public ::testing::WithParamInterface<ModeRow> {
  protected:
    // Start-up leaves dampf selected. Clearing the whole group first makes the click that follows
    // a real change of selection, for the steam row too.
    ui::RadioButton& radio(LeverMode m) {
        for (ui::RadioButton* r : {&form->gashebel, &form->kombihebell, &form->kombihebelb,
                                   &form->dampf, &form->ubahn, &form->world}) {
            r->deselect();
        }
        switch (m) {
            case LeverMode::gashebel:
                return form->gashebel;
            case LeverMode::kombihebell:
                return form->kombihebell;
            case LeverMode::kombihebelb:
                return form->kombihebelb;
            case LeverMode::ubahn:
                return form->ubahn;
            case LeverMode::world:
                return form->world;
            // Covers dampf itself. A mode added to the enumeration needs its own case, or its row
            // would click the steam radio.
            default:
                return form->dampf;
        }
    }
};

TEST_P(ModeTableTest, SetsDiagramFieldsAndDeadZone) {
    const ModeRow& r = GetParam();
    start();
    // Hidden beforehand so that the check below shows which mode handlers make it visible again.
    form->Label8.setVisible(false);
    radio(r.mode).click();
    EXPECT_EQ(form->leverMode(), r.mode);
    EXPECT_EQ(form->Label11.visible(), r.label11);
    EXPECT_EQ(form->Label12.visible(), r.label12);
    EXPECT_EQ(form->Label8.visible(), r.mode == LeverMode::dampf);  // only steam shows it
    EXPECT_EQ(form->Edit1.enabled(), r.edit1);
    EXPECT_EQ(form->Edit2.enabled(), r.edit2);
    EXPECT_EQ(form->Edit3.enabled(), r.edit3);
    EXPECT_EQ(form->edit4.enabled(), r.edit4);
    EXPECT_EQ(form->nullbereich.enabled(), r.deadZone);
    EXPECT_EQ(form->Label16.enabled(), r.deadZone);
    EXPECT_EQ(form->Label8.text(), r.label8);
    EXPECT_EQ(form->Label4.text(), r.label4);
}

// Read the ubahn row as an example: Label11 hidden, Label12 shown, only Edit1 enabled, and no dead
// zone. Only the two combined modes enable the dead zone.
INSTANTIATE_TEST_SUITE_P(
    Rows, ModeTableTest,
    ::testing::Values(ModeRow{"gashebel", LeverMode::gashebel, false, false, true, true, false,
                              false, false, "Fahrhebel", "Lokbrems- Hebelfaktor:"},
                      ModeRow{"kombihebell", LeverMode::kombihebell, true, false, true, true, false,
                              true, true, "Lokbremse", "Lokbrems- Hebelfaktor:"},
                      ModeRow{"kombihebelb", LeverMode::kombihebelb, true, false, true, true, false,
                              true, true, "Betr.bremse", "Betr.Brems- Hebelfaktor:"},
                      ModeRow{"dampf", LeverMode::dampf, true, false, true, true, true, true, false,
                              "Lokbremse", "Lokbrems- Hebelfaktor:"},
                      ModeRow{"ubahn", LeverMode::ubahn, false, true, true, false, false, false,
                              false, "Fahrhebel", "Lokbrems- Hebelfaktor:"},
                      ModeRow{"world", LeverMode::world, false, false, true, true, false, false,
                              false, "Fahrhebel", "Lokbrems- Hebelfaktor:"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileFormTest, ModeCaptionsFollowTheLanguageAndLabel4StaysAfterServiceBrake) {
    profiles::writeValues(store, profiles::kAppKey, {{"Sprache", "english"}});
    start();
    form->kombihebelb.click();
    EXPECT_EQ(form->Label8.text(), "service brake");
    EXPECT_EQ(form->Label4.text(), "service brake- factor:");
    EXPECT_EQ(form->Label11.text(), "throttle");
    form->gashebel.click();
    EXPECT_EQ(form->Label8.text(), "throttle");
    // The gashebel handler sets Label8 but not Label4, so Label4 keeps the text of the mode
    // before. Its field is disabled at the same time. This is why the mode table's Label4 texts
    // hold only when coming from the steam start.
    EXPECT_EQ(form->Label4.text(), "service brake- factor:");
    EXPECT_FALSE(form->edit4.enabled());
}

TEST_F(ProfileFormTest, LeavingACombinedModeUnticksTheDeadZoneAndComingBackLeavesItOff) {
    start();
    form->kombihebell.click();
    form->nullbereich.click();
    EXPECT_TRUE(form->ScrollBar1.enabled());
    form->gashebel.click();
    EXPECT_FALSE(form->nullbereich.checked());
    EXPECT_FALSE(form->nullbereich.enabled());
    EXPECT_FALSE(form->ScrollBar1.enabled());
    // Coming back only enables the box again. The tick from before is not remembered, so the user
    // has to set the dead zone anew.
    form->kombihebell.click();
    EXPECT_TRUE(form->nullbereich.enabled());
    EXPECT_FALSE(form->nullbereich.checked());
}

TEST_F(ProfileFormTest, TypeRadiosShowOnePicture) {
    start();
    form->tdiesel.click();
    // The vector stands in its own parentheses because the preprocessor would otherwise take the
    // commas in the braces as separators between macro arguments.
    EXPECT_THAT(
        (std::vector<bool>{form->Image1.visible(), form->Image2.visible(), form->Image3.visible()}),
        ElementsAre(false, true, false));
    form->telok.click();
    EXPECT_THAT(
        (std::vector<bool>{form->Image1.visible(), form->Image2.visible(), form->Image3.visible()}),
        ElementsAre(true, false, false));
    // The mode is a separate group.
    EXPECT_TRUE(form->dampf.checked());
}

// ---- save ---------------------------------------------------------------------------

TEST_F(ProfileFormTest, SaveWithACommaShowsTheMessageAndLeavesTheStoreUnchanged) {
    start();
    // Taken after start-up, which itself writes the built-in profiles.
    const auto before = store.dump();
    form->Edit1.setText("2,7");
    form->CheckBox6.click();  // an unsaved change that the reload drops
    form->BitBtn3.click();
    EXPECT_THAT(
        dialogs.log,
        ElementsAre("message \"Mindestens ein Wert ist fehlerhaft\" \"Info\" ok", "answer ok"));
    // A refused save loads the stored profile again, so the wrong field and also the unrelated
    // check box return to what is stored. That reload finds valid values and adds no second
    // message.
    EXPECT_EQ(form->Edit1.text(), "2.7");
    EXPECT_FALSE(form->CheckBox6.checked());
    EXPECT_EQ(store.dump(), before);
}

TEST_F(ProfileFormTest, SaveWritesTheControlsAndRestartsTheNotchesFromZero) {
    start();
    s().throttleSent = 4;
    form->Edit2.setText(" 7.5");
    form->CheckBox6.click();
    // The order matters: the steam mode disables the dead zone box, so a combined mode comes
    // first, then the tick, which in turn enables the scroll bar.
    form->kombihebell.click();
    form->nullbereich.click();
    form->ScrollBar1.setPosition(150);
    form->telok.click();
    form->BitBtn3.click();
    EXPECT_TRUE(dialogs.log.empty());
    const auto t = profiles::readProfile(store, kSteam);
    // The text is stored as typed, with its leading blank, while the factor below is read as 7.5.
    EXPECT_EQ(t.at("gas"), " 7.5");
    EXPECT_EQ(t.at("zhaken1"), "1");
    EXPECT_EQ(t.at("zhaken7"), "1");
    EXPECT_EQ(t.at("yhebel"), "1");
    EXPECT_EQ(t.at("xlok"), "0");
    EXPECT_EQ(t.at("nullwert"), "150");
    EXPECT_EQ(s().throttleFactor, 7.5);
    // A save sets the sent notches to zero, whereas selecting a profile sets them equal to the
    // targets.
    EXPECT_EQ(s().throttleSent, 0);
}

TEST_F(ProfileFormTest, SaveWithNoTypeSelectedKeepsTheStoredType) {
    addProfile("Odd", "E-Lok", {{"xlok", "7"}});
    start();
    pick("Odd");
    form->BitBtn3.click();
    // With no type radio selected there is no digit to write, so the save leaves the stored "7"
    // alone. The mode is selected and is written as usual.
    EXPECT_EQ(stored("Odd", "xlok"), "7");
    EXPECT_EQ(stored("Odd", "yhebel"), "0");
}

// ---- new ------------------------------------------------------------------------------

TEST_F(ProfileFormTest, NewStoresExactlyWhatTheWindowShowsAndSelectsIt) {
    start();
    pick("E-Lok");
    // A copy, not a reference: it holds the factors from before the command for the comparison at
    // the end.
    const LeverState levers = s();
    form->Edit1.setText("2,7");  // stored as typed, not validated
    // Answers are queued before the click because the dialog asks while the click is still
    // running.
    dialogs.queue(DialogAnswer::withText("BR 101"));
    form->BitBtn4.click();
    EXPECT_THAT(dialogs.log,
                ElementsAre("prompt \"Bitte geben Sie einen Namen f\xC3\xBCr die Lok ein!\" "
                            "\"Eingabe\"",
                            "answer text"));
    EXPECT_THAT(form->ComboBox1.items(),
                ElementsAre("BR 101", "Dampf-Lok", "Diesel-Lok", "E-Lok", "U- (S) Bahn", "WOS"));
    EXPECT_EQ(form->ComboBox1.text(), "BR 101");
    auto expected = profiles::builtInDefaults("E-Lok", 120);
    // Relies on the first default being the value that Edit1 shows; if the order of the defaults
    // changes, this index must change too.
    expected[0].text = "2,7";
    const auto t = profiles::readProfile(store, "BR 101");
    for (const auto& v : expected) {
        EXPECT_EQ(t.at(v.name), v.text) << v.name;
    }
    // Unlike a save, this command neither takes the factors from the fields nor loads the profile
    // again, so "2,7" brings no message and stays in the field.
    EXPECT_EQ(s().brakeFactor, levers.brakeFactor);
    EXPECT_EQ(form->Edit1.text(), "2,7");
}

TEST_F(ProfileFormTest, NewWithAnExistingNameKeepsOneEntryAndOverwrites) {
    start();
    form->Edit2.setText("9");
    dialogs.queue(DialogAnswer::withText("e-lok"));
    form->BitBtn4.click();
    EXPECT_EQ(form->ComboBox1.items().size(), 5u);
    // The typed "e-lok" finds the existing entry regardless of case, and the entry keeps its
    // stored spelling.
    EXPECT_EQ(form->ComboBox1.text(), "E-Lok");
    EXPECT_EQ(stored("E-Lok", "gas"), "9");
    // 3 is the steam mode's digit. The window still showed the steam profile, so all of E-Lok's
    // values are overwritten, not just the edited one.
    EXPECT_EQ(stored("E-Lok", "yhebel"), "3");
}

TEST_F(ProfileFormTest, NewCancelledOrEmptyChangesNothingAndShowsNothing) {
    start();
    const auto before = store.dump();
    dialogs.queue(DialogAnswer::cancel());
    dialogs.queue(DialogAnswer::withText(""));
    form->BitBtn4.click();
    form->BitBtn4.click();
    EXPECT_EQ(store.dump(), before);
    EXPECT_EQ(form->ComboBox1.items().size(), 5u);
    EXPECT_EQ(form->ComboBox1.text(), kSteam);
    // The log is not empty, since the prompts and their answers are in it. Only entries that begin
    // with "message" are counted; rfind with position 0 tests just the start of the text.
    EXPECT_EQ(std::count_if(dialogs.log.begin(), dialogs.log.end(),
                            [](const std::string& l) { return l.rfind("message", 0) == 0; }),
              0);
}

struct RefusedRow {
    const char* name;
    const char* typed;
    const char* language;
    const char* message;
};

class RefusedNameTest : public ProfileFormTest, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(RefusedNameTest, IsRefusedWithAMessageAndChangesNothing) {
    profiles::writeValues(store, profiles::kAppKey, {{"Sprache", GetParam().language}});
    start();
    const auto before = store.dump();
    dialogs.queue(DialogAnswer::withText(GetParam().typed));
    form->BitBtn4.click();
    // Prompt, its answer, the refusal and its answer. The size is asserted first because the next
    // line reads entry 2.
    ASSERT_EQ(dialogs.log.size(), 4u);
    EXPECT_THAT(dialogs.log[2], HasSubstr(GetParam().message));
    EXPECT_EQ(store.dump(), before);
    EXPECT_EQ(form->ComboBox1.items().size(), 5u);
    EXPECT_EQ(form->ComboBox1.text(), kSteam);
}

// Reserved names are refused in any of the spellings tried, "kalibrierung" as well as "!NEU". A
// backslash separates the parts of a key path, so a name that holds one would point to a key
// further down.
INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedNameTest,
    ::testing::Values(RefusedRow{"Spaces", "   ", "Deutsch", "nicht nur aus Leerzeichen"},
                      RefusedRow{"Calibration", "kalibrierung", "english", "reserved"},
                      RefusedRow{"Neu", "!NEU", "Deutsch", "reserviert"},
                      RefusedRow{"Backslash", "BR\\101", "Espa\xC3\xB1ol", "barra invertida"},
                      RefusedRow{"ControlCharacter", "BR\n101", "english", "control characters"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- delete ----------------------------------------------------------------------------

TEST_F(ProfileFormTest, DeletingABuiltInProfileOnlyReloadsEntryZero) {
    start();
    // Moves away from the steam profile first, so that the return to it after the command can be
    // seen.
    pick("E-Lok");
    const auto before = store.dump();
    dialogs.queue(DialogAnswer::yes());
    form->BitBtn2.click();
    EXPECT_EQ(store.dump(), before);
    EXPECT_EQ(form->ComboBox1.items().size(), 5u);
    EXPECT_EQ(form->ComboBox1.text(), kSteam);
    EXPECT_TRUE(form->dampf.checked());
}

TEST_F(ProfileFormTest, DeletingAUserProfileRemovesKeyAndEntry) {
    addProfile("BR 101", "E-Lok");
    start();
    pick("BR 101");
    // The same profile is first kept with no and then removed with yes, which shows that the key
    // and the entry go together and only on a yes.
    dialogs.queue(DialogAnswer::no());
    form->BitBtn2.click();
    EXPECT_TRUE(store.keyExists(profiles::profilePath("BR 101")));
    EXPECT_EQ(form->ComboBox1.text(), "BR 101");
    dialogs.queue(DialogAnswer::yes());
    form->BitBtn2.click();
    EXPECT_FALSE(store.keyExists(profiles::profilePath("BR 101")));
    EXPECT_THAT(form->ComboBox1.items(),
                ElementsAre("Dampf-Lok", "Diesel-Lok", "E-Lok", "U- (S) Bahn", "WOS"));
    EXPECT_EQ(form->ComboBox1.text(), kSteam);
}

TEST_F(ProfileFormTest, DeleteAllLeavesTheFiveWithTheirValuesAndLoadsSteam) {
    addProfile("BR 101", "E-Lok");
    addProfile("ICE", "Diesel-Lok");
    set("E-Lok", "gas", "8");
    start();
    // The current profile is one that is about to be removed, so the window must move to another.
    pick("ICE");
    dialogs.queue(DialogAnswer::yes());
    form->BitBtn10.click();
    EXPECT_THAT(profiles::readProfileNames(store),
                ElementsAre("Dampf-Lok", "Diesel-Lok", "E-Lok", "U- (S) Bahn", "WOS"));
    EXPECT_THAT(form->ComboBox1.items(),
                ElementsAre("Dampf-Lok", "Diesel-Lok", "E-Lok", "U- (S) Bahn", "WOS"));
    EXPECT_EQ(form->ComboBox1.text(), kSteam);
    EXPECT_TRUE(form->dampf.checked());
    // The changed 8 survives: the built-in profiles are left as stored, not put back to their
    // defaults.
    EXPECT_EQ(stored("E-Lok", "gas"), "8");
    // The calibration is not a profile and must outlive the removal of the user's profiles.
    EXPECT_TRUE(store.keyExists(profiles::calibrationPath()));
}

struct ConfirmRow {
    const char* name;
    const char* language;
    bool all;
    const char* line;
};

class ConfirmationTest : public ProfileFormTest,
                         public ::testing::WithParamInterface<ConfirmRow> {};

TEST_P(ConfirmationTest, AsksInTheSelectedLanguageAndNoStops) {
    addProfile("BR 101", "E-Lok");
    profiles::writeValues(store, profiles::kAppKey, {{"Sprache", GetParam().language}});
    start();
    pick("BR 101");
    const auto before = store.dump();
    dialogs.queue(DialogAnswer::no());
    (GetParam().all ? form->BitBtn10 : form->BitBtn2).click();
    // The complete log: loading BR 101 adds nothing, and after a no there is neither an error nor
    // a second question.
    EXPECT_THAT(dialogs.log, ElementsAre(GetParam().line, "answer no"));
    EXPECT_EQ(store.dump(), before);
    EXPECT_EQ(form->ComboBox1.text(), "BR 101");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConfirmationTest,
    ::testing::Values(ConfirmRow{"OneGerman", "Deutsch", false,
                                 "message \"Aktuelles Profil l\xC3\xB6schen?\" \"Info\" yesno"},
                      ConfirmRow{"OneEnglish", "english", false,
                                 "message \"Delete current profil?\" \"Information\" yesno"},
                      ConfirmRow{"OneSpanish", "Espa\xC3\xB1ol", false,
                                 "message \"Eliminar perfil?\" \"Informaci\xC3\xB3n\" yesno"},
                      ConfirmRow{"AllGerman", "Deutsch", true,
                                 "message \"Alle Profile l\xC3\xB6schen?\" \"Info\" yesno"},
                      ConfirmRow{"AllEnglish", "english", true,
                                 "message \"Delete all profiles?\" \"Information\" yesno"},
                      ConfirmRow{
                          "AllSpanish", "Espa\xC3\xB1ol", true,
                          "message \"Borrar todos los perfiles?\" \"Informaci\xC3\xB3n\" yesno"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileFormTest, AConfirmationWithoutAnAnswerIsNotSwallowed) {
    start();
    // With nothing queued, a yes/no question throws instead of assuming an answer. The exception
    // must pass through the click handler, which turns store failures into an error dialog but may
    // not do so with this one.
    EXPECT_THROW(form->BitBtn10.click(), NoDialogAnswer);
    dialogs.queue(DialogAnswer::ok());
    EXPECT_THROW(form->BitBtn2.click(), NoDialogAnswer);  // yes or no needed
}

// ---- store failures ---------------------------------------------------------------------

using test_support::RefusingStore;

TEST(StoreFailure, EndsTheCommandAndReachesTheOperator) {
    RefusingStore store;
    // The harness is built by hand to give it this store. The store is declared first and so is
    // destroyed after the form that uses it.
    testing::FormHarness h({.store = &store});
    MainForm& form = *h.form;
    ScriptedDialogs& dialogs = h.dialogs;
    form.FormCreate();
    // Switched on only after a normal start-up, so the list is filled and the failures come from
    // the two commands alone.
    store.failing = true;
    const auto before = store.dump();

    form.Edit2.setText("9");
    form.BitBtn3.click();  // save: the factors were taken, the write refused
    dialogs.queue(DialogAnswer::withText("BR 101"));
    form.BitBtn4.click();  // new: no entry without its key
    EXPECT_THAT(dialogs.log, ElementsAre("error \"access denied: SOFTWARE\\\\Levrix\\\\Dampf-Lok\"",
                                         "prompt \"Bitte geben Sie einen Namen f\xC3\xBCr die Lok "
                                         "ein!\" \"Eingabe\"",
                                         "answer text",
                                         "error \"access denied: SOFTWARE\\\\Levrix\\\\BR 101\""));
    EXPECT_EQ(store.dump(), before);
    // The list entry is added only after the key was written, so a refused write leaves the five
    // entries.
    EXPECT_EQ(form.ComboBox1.items().size(), 5u);
    // The save takes the factors before it writes, so the 9 is in effect although the store still
    // holds the old value.
    EXPECT_EQ(form.leverState().throttleFactor, 9);
}

TEST(StoreFailure, AtStartUpIsReportedAndTheWindowRuns) {
    RefusingStore store;
    store.failing = true;
    testing::FormHarness h({.store = &store});
    MainForm& form = *h.form;
    ScriptedDialogs& dialogs = h.dialogs;
    form.FormCreate();
    // The refused path names the first key that start-up tries to create. There is one error and
    // not one for each profile, since the first failure ends the start-up.
    EXPECT_THAT(dialogs.log, ElementsAre("error \"access denied: SOFTWARE\\\\Levrix\\\\E-Lok\""));
    EXPECT_EQ(form.caption(), "LEVRIX");
    // The start-up ended before the profile names reached the list, so there is nothing to select.
    EXPECT_TRUE(form.ComboBox1.items().empty());
    // A complete start-up stops this timer; here it is still running because that step was not
    // reached.
    EXPECT_TRUE(form.timer(1).isActive());  // as created
}

}  // namespace
}  // namespace levrix
