// The window's languages and the lever calibration: the caption set of the
// start-up and of the language selector, the stored language, the mode
// captions after a switch; the three calibration boxes in each language and
// what each confirmed step reads and stores; the zero point's label.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/profiles/memory_settings_store.h"
#include "app/profiles/profile_store.h"
#include "app/ui/captions.h"
#include "app/ui/main_form.h"
#include "app/ui/scripted_dialogs.h"
#include "tests/app/profiles/refusing_store.h"
#include "tests/support/form_harness.h"

namespace levrix {
namespace {

using ::testing::ElementsAre;
// Table rows print as their name.
using testing::PrintTo;

// UTF-8 for the Spanish item: bytes C3 B1 are the n with tilde. The same bytes serve as selector
// item and as stored language name, so both must match exactly.
constexpr const char* kSpanish = "Espa\xC3\xB1ol";

// Scripted answers, plus what the test needs to see of a message box: its
// buttons and icon, and an operator who moves the levers while it is open.
class OperatorDialogs final : public Dialogs {
  public:
    // One entry per message box, in the order they open. The scripted log line holds text, caption
    // and buttons but no icon, so a test can check the icon only here.
    struct Box {
        MessageButtons buttons;
        MessageIcon icon;
    };

    MessageResult message(std::string_view text, std::string_view caption, MessageButtons buttons,
                          MessageIcon icon) override {
        // Recorded before the hook runs, so box n and whileOpen[n] share an index counted from the
        // first box of the test.
        boxes.push_back({buttons, icon});
        const std::size_t n = boxes.size() - 1;
        // The hook list may be shorter than the number of boxes, and an entry may be empty. In
        // both cases the box is simply answered without a lever movement.
        if (n < whileOpen.size() && whileOpen[n]) {
            whileOpen[n]();
        }
        // The scripted answer is fetched only after the hook has returned. Lever movements made by
        // the hook are therefore finished before the caller sees OK or Cancel.
        return scripted.message(text, caption, buttons, icon);
    }
    // The remaining dialogs are passed straight to the script; only message boxes get hooks and
    // records.
    std::optional<std::string> prompt(std::string_view p, std::string_view c,
                                      std::string_view initial) override {
        return scripted.prompt(p, c, initial);
    }
    std::optional<std::string> saveFile() override { return scripted.saveFile(); }
    std::optional<std::string> openFile() override { return scripted.openFile(); }
    std::optional<std::string> chooseProgram(std::string_view current) override {
        return scripted.chooseProgram(current);
    }
    void errorReport(std::string_view text) override { scripted.errorReport(text); }

    ScriptedDialogs scripted;
    std::vector<Box> boxes;
    // Run while message box n is open, before it is answered.
    std::vector<std::function<void()>> whileOpen;
};

// The operator's dialogs; a base of the fixture so that the window is gone
// before them.
struct OperatorParts {
    OperatorDialogs dialogs;
};

// The order of the bases matters. OperatorParts is constructed before FormHarness, so the dialogs
// exist when the harness receives their address, and bases are destroyed in reverse order.
class WindowTest : public ::testing::Test, protected OperatorParts, protected testing::FormHarness {
  protected:
    // FormHarness has a member named dialogs as well. The using-declaration below makes the plain
    // name mean the operator's dialogs, both here and in the tests.
    WindowTest() : FormHarness({.dialogs = &dialogs}) {}
    using OperatorParts::dialogs;

    // Start-up is a separate call so that a test can fill the store first, as the tests that begin
    // with storeLanguage() do.
    void start() { form->FormCreate(); }
    // The window closes and a new one starts on the same store.
    void restart() {
        form->close();
        create();
        form->FormCreate();
    }
    void storeLanguage(std::string_view name) {
        // Writes the value directly, without going through the selector. An open window keeps its
        // captions; the new name counts from the next start or restart.
        profiles::writeValues(store, profiles::kAppKey, {{"Sprache", std::string(name)}});
    }
    void chooseLanguage(std::string_view item) {
        const int index = form->ComboBox2.indexOf(item);
        // A failed ASSERT in a helper leaves only the helper. The test is marked as failed but
        // carries on after the call.
        ASSERT_GE(index, 0) << item;
        ASSERT_TRUE(form->ComboBox2.choose(index));
    }
    std::string text(std::string_view control) const {
        // The cast gives null for an unknown name as well as for a control without text. The
        // caller then gets a marker such as "<no text control Label99>", so the comparison fails
        // with the control's name instead of crashing.
        const auto* c = dynamic_cast<const ui::TextControl*>(form->findControl(control));
        return c == nullptr ? "<no text control " + std::string(control) + ">" : c->text();
    }
    const std::vector<std::string>& log() const { return dialogs.scripted.log; }
    // Returns a reference, so tests can also write lever values into the running window's state.
    LeverState& s() { return form->leverState(); }
};

// ---- controls -------------------------------------------------------------------------

TEST_F(WindowTest, TheLabelsAndButtonsStartWithTheirGermanCaptions) {
    // start() is not called here, so these are the captions the window has before FormCreate
    // applies a stored language. Each string is the whole describe() output, which also pins the
    // enabled and visible flags; the check box adds its checked flag.
    const std::map<std::string, std::string> expected = {
        {"Label6", "text=\"Tastenbelegung\" enabled=1 visible=1"},
        {"Label7", "text=\"Hebel- Profile\" enabled=1 visible=1"},
        {"Label13", "text=\"Version 1.6\" enabled=1 visible=1"},
        {"Label1", "text=\"Brems- Hebelfaktor:\" enabled=1 visible=1"},
        {"Label2", "text=\"Fahr- Hebelfaktor:\" enabled=1 visible=1"},
        {"Label3", "text=\"Richtungs- Hebelfaktor:\" enabled=1 visible=1"},
        {"Label5", "text=\"Start Train Simulator:\" enabled=1 visible=1"},
        {"Label9", "text=\"Zugbremse\" enabled=1 visible=1"},
        {"Label10", "text=\"Richtung\" enabled=1 visible=1"},
        {"Label15", "text=\"120\" enabled=1 visible=1"},
        {"BitBtn5", "text=\"Kalibr.\" enabled=1 visible=1"},
        {"BitBtn1", "text=\"Start\" enabled=1 visible=1"},
        {"BitBtn6", "text=\"import\" enabled=1 visible=1"},
        {"BitBtn7", "text=\"export 1\" enabled=1 visible=1"},
        {"BitBtn8", "text=\"export...\" enabled=1 visible=1"},
        {"CheckBox7", "text=\"Lautsprecher\" checked=1 enabled=1 visible=1"},
    };
    for (const auto& [name, state] : expected) {
        const ui::Control* c = form->findControl(name);
        // ASSERT rather than EXPECT, because the next line dereferences the pointer.
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->describe(), state) << name;
    }
}

// ---- languages --------------------------------------------------------------------------

// Every row of the caption table names a control with a caption, and each
// language sets every one of them; the captions that never change keep theirs.
TEST_F(WindowTest, EachLanguageSetsTheWholeCaptionTable) {
    const std::map<std::string, std::string> fixed = {
        {"Label5", "Start Train Simulator:"},
        {"BitBtn1", "Start"},
        {"BitBtn6", "import"},
        {"BitBtn7", "export 1"},
        {"BitBtn8", "export..."},
        {"world", "World of Subways 1"},
        {"Label12", "---->"},
        {"Label15", "120"},
    };
    // Each pass stores a name, restarts and compares the new window, so every start-up has to read
    // a language different from that of the pass before.
    for (const char* stored : {"english", kSpanish, "Deutsch"}) {
        storeLanguage(stored);
        restart();
        // The selector's item index is also the column in each row's texts. If no item were
        // selected, -1 would become a huge unsigned value and at() would throw instead of reading
        // a wrong column.
        const auto language = static_cast<std::size_t>(form->ComboBox2.itemIndex());
        // The steam profile's mode captions agree with the table's Label4 and
        // Label11; the Spanish texts are the start-up ones.
        for (const ui::CaptionRow& row : ui::captionTable()) {
            ASSERT_NE(dynamic_cast<const ui::TextControl*>(form->findControl(row.control)), nullptr)
                << row.control;
            EXPECT_EQ(text(row.control), row.texts.at(language)) << stored << " " << row.control;
        }
        // These controls are checked again in each language, so a caption set by mistake in just
        // one of them is noticed.
        for (const auto& [name, caption] : fixed) {
            EXPECT_EQ(text(name), caption) << stored << " " << name;
        }
        EXPECT_EQ(form->caption(), "LEVRIX");
    }
}

// One language as seen right after a selection in the running window. These texts are not always
// those of a start-up; RestartRow holds the start-up wording.
struct SelectorRow {
    const char* name;
    // Used both to pick the entry and as the exact text expected in the store.
    const char* item;
    // Captions the selector sets, as the window shows them.
    const char* label9;
    const char* nullbereich;
    const char* telok;
    const char* label13;
    const char* bitBtn2;
    // Steam mode: the loco brake on Label8.
    const char* label8;
};

class SelectorTest : public WindowTest, public ::testing::WithParamInterface<SelectorRow> {};

TEST_P(SelectorTest, RelabelsTheWindowAndStoresTheItemText) {
    const SelectorRow& r = GetParam();
    // The row for english goes through Spanish first, and the other two rows go through English.
    // Without this detour, choosing a language that is already shown could pass with no
    // relabelling at all.
    start();
    // Another language first, so every caption really changes.
    chooseLanguage(std::string_view(r.item) == "english" ? kSpanish : "english");
    chooseLanguage(r.item);
    EXPECT_EQ(text("Label9"), r.label9);
    EXPECT_EQ(text("nullbereich"), r.nullbereich);
    EXPECT_EQ(text("telok"), r.telok);
    EXPECT_EQ(text("Label13"), r.label13);
    EXPECT_EQ(text("BitBtn2"), r.bitBtn2);
    EXPECT_EQ(text("Label8"), r.label8);
    EXPECT_EQ(form->caption(), "LEVRIX");
    // The item's text is stored, not its index.
    EXPECT_EQ(profiles::readLanguageName(store), r.item);
    // A successful switch opens no dialog and reports no error.
    EXPECT_TRUE(log().empty());
}

// The Spanish E-Lok caption is split into two literals because a hex escape takes in every hex
// digit that follows. Written in one piece, the c of "ctrica" would become part of the escape
// after A9.
INSTANTIATE_TEST_SUITE_P(
    Rows, SelectorTest,
    ::testing::Values(SelectorRow{"German", "Deutsch", "Zugbremse", "Null Bereich", "E-Lok",
                                  "Version 1.6", "l\xC3\xB6schen 1", "Lokbremse"},
                      SelectorRow{"English", "english", "train brakes", "zero range", "e-engine",
                                  "Version 1.6", "erase 1", "engine brake"},
                      SelectorRow{"Spanish", kSpanish, "freno del tren", "cero gama",
                                  "El\xC3\xA9"
                                  "ctrica",
                                  "Versi\xC3\xB3n 1.6", "borrar 1", "Freno locomotora"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same language read back by a new window. Spanish is the row where the wording differs: the
// selector gives "freno del tren" and "cero gama", while a start-up gives "Freno del tren" and
// "rango cero". Keep the two tables apart when changing a caption.
struct RestartRow {
    const char* name;
    const char* chosen;
    int index;
    const char* label9;
    const char* nullbereich;
};

class RestartTest : public WindowTest, public ::testing::WithParamInterface<RestartRow> {};

TEST_P(RestartTest, TheChosenLanguageComesBackWithTheStartUpWording) {
    const RestartRow& r = GetParam();
    start();
    chooseLanguage(r.chosen);
    // Taken after the choice, so the language name is already part of it and any later difference
    // comes from closing or starting the window.
    const auto storedBefore = store.dump();
    restart();
    EXPECT_EQ(form->ComboBox2.itemIndex(), r.index);
    EXPECT_EQ(form->ComboBox2.text(), r.chosen);
    EXPECT_EQ(text("Label9"), r.label9);
    EXPECT_EQ(text("nullbereich"), r.nullbereich);
    // The start-up writes nothing back.
    EXPECT_EQ(store.dump(), storedBefore);
    EXPECT_EQ(profiles::readLanguageName(store), r.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RestartTest,
    ::testing::Values(RestartRow{"English", "english", 1, "train brakes", "zero range"},
                      RestartRow{"Spanish", kSpanish, 2, "Freno del tren", "rango cero"},
                      RestartRow{"German", "Deutsch", 0, "Zugbremse", "Null Bereich"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names are matched with regard to case. "English" is not the item "english", so the start-up
// falls back to index 0, German, and the unmatched name stays in the store as it was.
TEST_F(WindowTest, EnglishWithACapitalEStartsGermanOverAnotherLanguage) {
    storeLanguage("english");
    start();
    // Shows that the lower-case name does work, so the German result below is due to the capital
    // letter alone.
    ASSERT_EQ(text("Label9"), "train brakes");
    storeLanguage("English");
    restart();
    EXPECT_EQ(form->ComboBox2.itemIndex(), 0);
    EXPECT_EQ(text("Label9"), "Zugbremse");
    EXPECT_EQ(text("BitBtn3"), "speichern");
    EXPECT_EQ(profiles::readLanguageName(store), "English");
}

struct ModeCaptionRow {
    const char* name;
    // The order matters because a mode can leave captions behind for the next one: gashebel
    // clicked after kombihebelb is a case of its own.
    std::vector<const char*> modes;  // selected in this order
    const char* item;
    const char* label4;
    // The caption that depends most on the mode: service brake for kombihebelb, loco brake for
    // kombihebell and dampf, throttle for gashebel and ubahn.
    const char* label8;
    // The throttle caption in all the rows, whatever the mode.
    const char* label11;
};

class ModeCaptionTest : public WindowTest, public ::testing::WithParamInterface<ModeCaptionRow> {};

TEST_P(ModeCaptionTest, SwitchingTheLanguageRelabelsTheSelectedMode) {
    const ModeCaptionRow& r = GetParam();
    start();
    for (const char* mode : r.modes) {
        ASSERT_TRUE(form->findControl(mode)->click()) << mode;
    }
    // The language is switched last, with the mode already selected, so the checks see the
    // captions that the language step works out for that mode.
    chooseLanguage(r.item);
    EXPECT_EQ(text("Label4"), r.label4);
    EXPECT_EQ(text("Label8"), r.label8);
    EXPECT_EQ(text("Label11"), r.label11);
}

INSTANTIATE_TEST_SUITE_P(Rows, ModeCaptionTest,
                         ::testing::Values(ModeCaptionRow{"ServiceBrakeInEnglish",
                                                          {"kombihebelb"},
                                                          "english",
                                                          "service brake- factor:",
                                                          "service brake",
                                                          "throttle"},
                                           ModeCaptionRow{"LocoBrakeCombinedInSpanish",
                                                          {"kombihebell"},
                                                          kSpanish,
                                                          "Factor freno locomotora:",
                                                          "Freno locomotora",
                                                          "Regulador"},
                                           // The mode itself leaves the service-brake factor
                                           // caption; the language step gives the loco-brake one.
                                           ModeCaptionRow{"ThrottleRightAfterServiceBrake",
                                                          {"kombihebelb", "gashebel"},
                                                          "english",
                                                          "engine brake- factor:",
                                                          "throttle",
                                                          "throttle"},
                                           ModeCaptionRow{"SubwayInSpanish",
                                                          {"ubahn"},
                                                          kSpanish,
                                                          "Factor freno locomotora:",
                                                          "Regulador",
                                                          "Regulador"},
                                           ModeCaptionRow{"SteamBackToGerman",
                                                          {"dampf"},
                                                          "Deutsch",
                                                          "Lokbrems- Hebelfaktor:",
                                                          "Lokbremse",
                                                          "Fahrhebel"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, TheSelectorTouchesNoLeverStateTimerOrProfile) {
    start();
    ASSERT_TRUE(form->gashebel.click());
    // Marker values written directly into the state; if the selector reset or recalculated these
    // fields, 77 and 3 would be lost.
    s().throttlePos = 77;
    s().indSent = 3;
    // Taken after the mode click, so anything that click stores is not counted as a change made by
    // the selector.
    const auto storedBefore = store.dump();
    const bool timer1 = form->timer(1).isActive();
    const bool timer3 = form->timer(3).isActive();
    chooseLanguage("english");
    EXPECT_EQ(s().throttlePos, 77);
    EXPECT_EQ(s().indSent, 3);
    EXPECT_EQ(form->timer(1).isActive(), timer1);
    EXPECT_EQ(form->timer(3).isActive(), timer3);
    EXPECT_TRUE(form->gashebel.checked());
    EXPECT_EQ(form->ComboBox1.text(), "Dampf-Lok");
    // Only "Sprache" was added.
    auto after = store.dump();
    for (auto& key : after) {
        if (key.path == profiles::kAppKey) {
            // Removes the one expected addition from the copy. std::erase returns how many entries
            // it removed, so the name must be there once and with exactly this value; what remains
            // has to equal the earlier dump.
            EXPECT_TRUE(std::erase(key.values, StoredValue{"Sprache", "english"}) == 1u);
        }
    }
    EXPECT_EQ(after, storedBefore);
}

using test_support::RefusingStore;

// Uses its own harness instead of the fixture because the window has to run on a store that can be
// told to refuse writes.
TEST(LanguageStoreFailure, IsReportedAfterTheCaptionsHaveChanged) {
    RefusingStore store;
    testing::FormHarness h({.store = &store});
    MainForm& form = *h.form;
    ScriptedDialogs& dialogs = h.dialogs;
    form.FormCreate();
    // Set only after the start-up, so the refusal hits the write made by the selector.
    store.failing = true;
    std::string label9WhenReported;
    // Runs when a line is logged and copies the caption of that moment. This proves the order: had
    // the name been written before the relabelling, the old caption would be captured here.
    dialogs.onLine = [&](const std::string&) { label9WhenReported = form.Label9.text(); };

    ASSERT_TRUE(form.ComboBox2.choose(2));
    EXPECT_THAT(dialogs.log, ElementsAre("error \"access denied: SOFTWARE\\\\Levrix\""));
    EXPECT_EQ(label9WhenReported, "freno del tren");
    // The refused write does not undo the switch; the selection and the captions stay Spanish for
    // the running window.
    EXPECT_EQ(form.ComboBox2.itemIndex(), 2);
    EXPECT_EQ(form.Label8.text(), "Freno locomotora");
    EXPECT_EQ(profiles::readLanguageName(store), "");
}

// ---- calibration ----------------------------------------------------------------------------

// Lever readings: all levers at the lower end, the bail-off lever moved, all
// levers at the upper end.
constexpr std::uint8_t kIndLow = 210, kAutoLow = 205, kThrottleLow = 215, kReverserLow = 232,
                       kBailOffLow = 118;
// Well above the 118 at rest: this lever's reading rises when it is moved, so its rest position
// gives the minimum and the moved position the maximum.
constexpr std::uint8_t kBailOffMoved = 209;
// The readings fall towards the upper end, for example from 210 to 30 for the independent brake.
// That is why the lower end supplies the max bounds and the upper end the min bounds.
constexpr std::uint8_t kIndHigh = 30, kAutoHigh = 70, kThrottleHigh = 25, kReverserHigh = 50;

// Ties a stored value name to its field in the lever state, so that one loop can check the window
// and the store together.
struct BoundRow {
    const char* stored;
    // A pointer to member, read as s().*b.field.
    std::int32_t LeverState::*field;
    int step;  // the step that reads it, 1..3
    std::int32_t calibrated;
    std::int32_t before;  // the default calibration
};

// Step 1 reads five bounds, the four lever maxima and the bail-off minimum. Step 2 reads only the
// bail-off maximum, and step 3 the four lever minima.
const std::array<BoundRow, 10> kBoundRows = {{
    {"c1max", &LeverState::indBrakeMax, 1, kIndLow, 203},
    {"c2max", &LeverState::autoBrakeMax, 1, kAutoLow, 201},
    {"c3max", &LeverState::throttleMax, 1, kThrottleLow, 206},
    {"c4max", &LeverState::reverserMax, 1, kReverserLow, 227},
    {"c5min", &LeverState::bailOffMin, 1, kBailOffLow, 126},
    {"c5max", &LeverState::bailOffMax, 2, kBailOffMoved, 201},
    {"c1min", &LeverState::indBrakeMin, 3, kIndHigh, 37},
    {"c2min", &LeverState::autoBrakeMin, 3, kAutoHigh, 79},
    {"c3min", &LeverState::throttleMin, 3, kThrottleHigh, 35},
    {"c4min", &LeverState::reverserMin, 3, kReverserHigh, 57},
}};

class CalibrationTest : public WindowTest {
  protected:
    // A controller, the window started, and an operator who moves the levers
    // while each box is open; the last poll before the answer reads them.
    void SetUp() override {
        openController();
        start();
        loop.runUntil(1000);
        // Entry i belongs to calibration step i + 1. The hooks only set bytes and let the loop
        // run; the confirmed step itself takes the readings.
        dialogs.whileOpen = {
            [this] {
                // An intermediate position, as when the operator moves the levers back and forth.
                // The step must store the final 210 and 215, not these values.
                levers({{notchbox::report::kIndBrake, 90}, {notchbox::report::kThrottle, 160}});
                levers({{notchbox::report::kIndBrake, kIndLow},
                        {notchbox::report::kAutoBrake, kAutoLow},
                        {notchbox::report::kThrottle, kThrottleLow},
                        {notchbox::report::kReverser, kReverserLow},
                        {notchbox::report::kBailOff, kBailOffLow}});
            },
            [this] {
                // The other levers stay at the lower end, so a step that read more than the
                // bail-off lever would pick up nothing new here.
                levers({{notchbox::report::kBailOff, kBailOffMoved}});
            },
            [this] {
                // The bail-off lever is back at 118 while the others go up. With all steps
                // confirmed, its maximum must still be the 209 from step 2, which shows that step
                // 3 leaves it alone.
                levers({{notchbox::report::kIndBrake, kIndHigh},
                        {notchbox::report::kAutoBrake, kAutoHigh},
                        {notchbox::report::kThrottle, kThrottleHigh},
                        {notchbox::report::kReverser, kReverserHigh},
                        {notchbox::report::kBailOff, kBailOffLow}});
            },
        };
    }
    // Sets the named bytes first and runs the loop afterwards, so a poll sees them together.
    void levers(std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
        for (const auto& [offset, value] : bytes) {
            setLever(offset, value);
        }
        loop.delay(120);  // the box is modal; the window keeps polling
    }
    void answer(std::initializer_list<DialogAnswer> answers) {
        for (const auto& a : answers) {
            dialogs.scripted.queue(a);
        }
    }
    // Bounds are stored as decimal text, hence the comparisons with std::to_string. The
    // calibration key must already exist; a value absent from it gives "<missing>", which cannot
    // equal a number.
    std::string storedBound(const char* name) {
        auto key = store.openKey(profiles::calibrationPath(), OpenMode::Existing);
        return key->readString(name).value_or("<missing>");
    }
};

struct CancelRow {
    const char* name;
    std::vector<DialogAnswer> answers;
    // Counts the OK answers before the first Cancel; bounds of steps up to this number are
    // expected to change.
    int confirmedSteps;
};

class CalibrationCancelTest : public CalibrationTest,
                              public ::testing::WithParamInterface<CancelRow> {};

TEST_P(CalibrationCancelTest, ConfirmedStepsStayStoredAndInTheLeverState) {
    const CancelRow& r = GetParam();
    for (const auto& a : r.answers) {
        dialogs.scripted.queue(a);
    }
    ASSERT_TRUE(form->BitBtn5.click());
    // One box per answer, at most three: OK followed by Cancel gives two boxes. Together with the
    // empty queue below, this shows that Cancel ends the sequence at once.
    EXPECT_EQ(dialogs.boxes.size(), std::min<std::size_t>(3, r.answers.size()));
    EXPECT_EQ(dialogs.scripted.queued(), 0u);
    for (const BoundRow& b : kBoundRows) {
        // With one confirmed step, c1max becomes 210, while c5max from step 2 stays 201 and c1min
        // from step 3 stays 37.
        const std::int32_t expected = b.step <= r.confirmedSteps ? b.calibrated : b.before;
        EXPECT_EQ(s().*b.field, expected) << b.stored;
        // Bounds of unconfirmed steps must be in the store too, with their defaults, and not just
        // be absent.
        EXPECT_EQ(storedBound(b.stored), std::to_string(expected)) << b.stored;
    }
    // The calibration is the same for every profile.
    const int other = form->ComboBox1.indexOf("E-Lok");
    ASSERT_TRUE(form->ComboBox1.choose(other));
    for (const BoundRow& b : kBoundRows) {
        // Choosing another profile must neither reload the defaults nor drop the bounds that were
        // just read.
        EXPECT_EQ(s().*b.field, b.step <= r.confirmedSteps ? b.calibrated : b.before) << b.stored;
    }
    EXPECT_THAT(log(), ::testing::Not(::testing::Contains(::testing::HasSubstr("error"))));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CalibrationCancelTest,
    ::testing::Values(
        CancelRow{"CancelAtMessage1ChangesNothing", {DialogAnswer::cancel()}, 0},
        CancelRow{
            "CancelAtMessage2KeepsTheLowerEnd", {DialogAnswer::ok(), DialogAnswer::cancel()}, 1},
        CancelRow{"CancelAtMessage3KeepsTheBailOffToo",
                  {DialogAnswer::ok(), DialogAnswer::ok(), DialogAnswer::cancel()},
                  2},
        CancelRow{"AllConfirmed", {DialogAnswer::ok(), DialogAnswer::ok(), DialogAnswer::ok()}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CalibrationTest, ReadingsAreStoredAsReadWithoutAPlausibilityTest) {
    // The operator leaves the levers at the top when asked for the bottom.
    std::swap(dialogs.whileOpen[0], dialogs.whileOpen[2]);
    answer({DialogAnswer::ok(), DialogAnswer::ok(), DialogAnswer::ok()});
    ASSERT_TRUE(form->BitBtn5.click());
    // With the first and last hooks swapped, the maximum becomes 30 and the minimum 210. The
    // inverted pair is kept as read, with neither swapping nor clamping.
    EXPECT_EQ(s().indBrakeMax, kIndHigh);
    EXPECT_EQ(s().indBrakeMin, kIndLow);
    EXPECT_EQ(storedBound("c3max"), std::to_string(kThrottleHigh));
    EXPECT_EQ(storedBound("c3min"), std::to_string(kThrottleLow));
    EXPECT_EQ(dialogs.boxes.size(), 3u);  // no further message
}

TEST(CalibrationStoreFailure, EndsTheCalibrationAtTheRefusedWriteAndIsReported) {
    RefusingStore store;
    testing::FormHarness h({.store = &store});
    MainForm& form = *h.form;
    ScriptedDialogs& dialogs = h.dialogs;
    h.openController();
    form.FormCreate();
    h.setLever(notchbox::report::kIndBrake, 211);
    // Lets the window poll the controller, so that 211 has been read before the calibration
    // begins.
    h.loop.runUntil(200);
    // From here on every write is refused, including the first one of the calibration; the
    // start-up has already finished.
    store.failing = true;
    const auto before = store.dump();
    for (int i = 0; i < 3; ++i) {
        dialogs.queue(DialogAnswer::ok());
    }
    ASSERT_TRUE(form.BitBtn5.click());
    // The box of step 1, its answer, and the error report.
    ASSERT_EQ(dialogs.log.size(), 3u);
    EXPECT_EQ(dialogs.log[1], "answer ok");
    EXPECT_EQ(dialogs.log[2], "error \"access denied: SOFTWARE\\\\Levrix\\\\Kalibrierung\"");
    EXPECT_EQ(dialogs.queued(), 2u);  // no further box
    EXPECT_EQ(store.dump(), before);
    // The step had already taken its readings.
    EXPECT_EQ(form.leverState().indBrakeMax, 211);
    // Still the default, because step 3 was never reached.
    EXPECT_EQ(form.leverState().indBrakeMin, 37);
}

struct CalibrationTextRow {
    const char* name;
    const char* language;  // the item chosen
    // Entry i of both arrays belongs to box i + 1. The captions are listed one by one because they
    // can differ within a language: the first English one has a capital C, the other two do not.
    std::array<const char*, 3> captions;
    std::array<const char*, 3> texts;
};

class CalibrationTextTest : public CalibrationTest,
                            public ::testing::WithParamInterface<CalibrationTextRow> {};

TEST_P(CalibrationTextTest, ThreeOkCancelInformationBoxesInTheLanguage) {
    const CalibrationTextRow& r = GetParam();
    // Done after the start-up of SetUp(). A successful switch logs nothing, so the log below holds
    // only the calibration's lines.
    chooseLanguage(r.language);
    answer({DialogAnswer::ok(), DialogAnswer::ok(), DialogAnswer::ok()});
    ASSERT_TRUE(form->BitBtn5.click());
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < 3; ++i) {
        // Each box leaves two log lines, the message and its answer, so three confirmed boxes give
        // six lines in alternating order.
        expected.push_back("message " + ui::quoted(r.texts[i]) + " " + ui::quoted(r.captions[i]) +
                           " okcancel");
        expected.push_back("answer ok");
    }
    EXPECT_EQ(log(), expected);
    ASSERT_EQ(dialogs.boxes.size(), 3u);
    for (const auto& box : dialogs.boxes) {
        EXPECT_EQ(box.buttons, MessageButtons::OkCancel);
        EXPECT_EQ(box.icon, MessageIcon::Information);
    }
}

// The texts are compared character by character, so the odd English phrasing and the double space
// after "y" in the Spanish texts are part of what is expected.
INSTANTIATE_TEST_SUITE_P(
    Rows, CalibrationTextTest,
    ::testing::Values(
        CalibrationTextRow{
            "German",
            "Deutsch",
            {"Hebel-Kalibrierung", "Hebel-Kalibrierung", "Hebel-Kalibrierung"},
            {"Bitte bewegen Sie alle Hebel mehrmals hin und her und lassen Sie sie dann in der "
             "unteren End-Position stehen!",
             "Bitte bewegen Sie den Bailoff Hebel nach unten rechts und best\xC3\xA4tigen dies "
             "mit OK",
             "Bitte bewegen Sie alle Hebel mehrmals hin und her und lassen Sie sie dann in der "
             "oberen End-Position stehen!"}},
        CalibrationTextRow{
            "English",
            "english",
            {"Lever-Calibration", "Lever-calibration", "Lever-calibration"},
            {"Please move all lever back and in front off for several times and then leave them "
             "in the lower end position!",
             "Please move the bailoff lever to the bottom right and confirm this with OK",
             "Please move all lever back and in front off for several times and then leave them "
             "in the upper end position!"}},
        CalibrationTextRow{
            "Spanish",
            kSpanish,
            {"Selecci\xC3\xB3n calibrar", "Selecci\xC3\xB3n calibrar", "Selecci\xC3\xB3n calibrar"},
            {"Por favor, mueve todas las palancas atr\xC3\xA1s y adelante varias veces y  "
             "d\xC3\xA9jalas en la posici\xC3\xB3n m\xC3\xA1s baja al final!",
             "Por favor, mueve la palanca bailoff (freno locomotora) a la parte inferior derecha "
             "y confirma con Aceptar",
             "Por favor, mueve todas las palancas atr\xC3\xA1s y adelante varias veces y  "
             "d\xC3\xA9jalas en la posici\xC3\xB3n m\xC3\xA1s alta al final!"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- dead zone ------------------------------------------------------------------------------

TEST_F(WindowTest, Label15FollowsTheZeroPointClampedIntoItsRange) {
    // The slider runs from 80 to 160: 95 is taken as it is, 500 ends at 160 and 3 at 80. The label
    // shows the clamped position, not the requested one.
    start();
    form->ScrollBar1.setPosition(95);
    EXPECT_EQ(text("Label15"), "95");
    form->ScrollBar1.setPosition(500);
    EXPECT_EQ(form->ScrollBar1.position(), 160);
    EXPECT_EQ(text("Label15"), "160");
    form->ScrollBar1.setPosition(3);
    EXPECT_EQ(text("Label15"), "80");
    // A profile's zero point reaches the label through the slider.
    profiles::writeValues(store, profiles::profilePath("E-Lok"), {{"nullwert", "133"}});
    // The value was written before the profile is chosen, since choosing it is what loads the zero
    // point.
    ASSERT_TRUE(form->ComboBox1.choose(form->ComboBox1.indexOf("E-Lok")));
    EXPECT_EQ(text("Label15"), "133");
}

TEST_F(WindowTest, UntickingTheDeadZoneDisablesTheSliderAndKeepsItsPosition) {
    start();
    ASSERT_TRUE(form->kombihebell.click());
    // This click ticks the box, the next one unticks it and the last one ticks it again; the
    // slider is enabled only while the box is ticked.
    ASSERT_TRUE(form->nullbereich.click());
    EXPECT_TRUE(form->ScrollBar1.enabled());
    form->ScrollBar1.setPosition(140);
    ASSERT_TRUE(form->nullbereich.click());
    EXPECT_FALSE(form->ScrollBar1.enabled());
    // Disabling must not reset the position, or the operator's zero point would be lost when the
    // dead zone is ticked again.
    EXPECT_EQ(form->ScrollBar1.position(), 140);
    ASSERT_TRUE(form->nullbereich.click());
    EXPECT_TRUE(form->ScrollBar1.enabled());
    EXPECT_EQ(form->ScrollBar1.position(), 140);
    EXPECT_EQ(text("Label15"), "140");
}

}  // namespace
}  // namespace levrix
