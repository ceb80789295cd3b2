// The key-set editor's model: built-in sets read-only, a set made as a copy
// and edited by pressing keys, conflicts between slots that act in the same
// mode, held buttons, the set commands with their refusals, the labels of
// the operator's keyboard, and three languages.

#include "app/ui/key_set_editor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/keys/key_names.h"
#include "app/keys/key_set_text.h"
#include "app/profiles/keyset_store.h"
#include "app/profiles/memory_settings_store.h"
#include "app/ui/scripted_dialogs.h"

namespace levrix {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The German layout's labels where they differ from the US names.
class GermanLabels final : public KeyLabels {
  public:
    // An empty string means no label of its own: the editor then shows the US name, which is why
    // place 35 still reads "H" in the tests below.
    std::string label(ScanCode code) const override {
        switch (code) {
            case 44:
                return "Y";
            case 21:
                return "Z";
            default:
                return {};
        }
    }
};

// The editor works on the fixture's store, dialogs, language and labels, so it is declared after
// them: members are built in order and destroyed in reverse, and the editor goes before what it
// uses.
class KeySetEditorTest : public ::testing::Test {
  protected:
    // Runs after the editor member is built, so shown holds only lines that the dialogs get from
    // then on.
    KeySetEditorTest() {
        dialogs.onLine = [this](const std::string& line) { shown.push_back(line); };
    }

    // Fetches all rows anew on each call, so a check sees the state after the last edit. The
    // reference points into the rows member and is good only until the next call. The slot name
    // must be a known one, as the lookup is dereferenced unchecked.
    const KeySetEditor::Row& row(std::string_view slot) {
        rows = editor.rows();
        return rows.at(*keys::slotByName(slot));
    }
    // The position in the full list, built-in sets included, as select() takes it; -1 if the name
    // is absent.
    int indexOf(std::string_view name) {
        const auto& n = editor.setNames();
        const auto at = std::find(n.begin(), n.end(), name);
        return at == n.end() ? -1 : static_cast<int>(at - n.begin());
    }
    // A set of the operator's own, empty, made through the editor.
    void makeSet(const std::string& name) {
        // The answer has to be queued before newSet(), which asks for the name within the call. A
        // failed ASSERT here leaves only this helper, not the test that called it.
        dialogs.queue(DialogAnswer::withText(name));
        editor.newSet();
        ASSERT_EQ(editor.set().name(), name);
    }

    MemorySettingsStore store;
    ScriptedDialogs dialogs;
    std::vector<std::string> shown;
    // 0 is German, 1 English, 2 Spanish. The editor gets a function that reads this, so a test can
    // switch language without building another editor.
    int language = 1;
    GermanLabels labels;
    KeySetEditor editor{store, dialogs, [this] { return language; }, &labels};
    std::vector<KeySetEditor::Row> rows;
};

TEST_F(KeySetEditorTest, ListsTheBuiltInSetsReadOnlyAndRefusesToEditThem) {
    EXPECT_THAT(editor.setNames(),
                ElementsAre("Train Simulator", "Train Simulator, steam", "Subway", "Subway, steam",
                            "World of Subways 1", "World of Subways 1, steam"));
    EXPECT_TRUE(editor.selectedBuiltIn());
    EXPECT_EQ(row("throttle.up").stroke, "A");
    EXPECT_EQ(row("button.29").stroke, "Ctrl+Up");
    EXPECT_TRUE(row("button.29").held);
    // Slot 0 is throttle.up, so the row read again below shows that neither call touched it.
    EXPECT_FALSE(editor.beginCapture(0));
    editor.clearSlot(0);
    EXPECT_EQ(row("throttle.up").stroke, "A");
    EXPECT_THAT(profiles::readKeySetNames(store), IsEmpty());
}

TEST_F(KeySetEditorTest, ACopyOfABuiltInSetIsStoredAndEditedByPressingKeys) {
    editor.select(indexOf("World of Subways 1"));
    dialogs.queue(DialogAnswer::withText("  Zusi  "));
    editor.copySet();
    EXPECT_EQ(editor.set().name(), "Zusi");
    EXPECT_FALSE(editor.selectedBuiltIn());
    // "Down" comes from World of Subways 1; the first set has "A" here, so the copy was made from
    // the selected set.
    EXPECT_EQ(row("throttle.up").stroke, "Down");
    ASSERT_TRUE(editor.beginCapture(*keys::slotByName("throttle.up")));
    editor.keyPressed(keys::kShift, true, false, false);  // a modifier alone waits
    EXPECT_TRUE(editor.capturing().has_value());
    editor.keyPressed(44, true, true, false);  // the US Z place, labelled Y here
    EXPECT_FALSE(editor.capturing().has_value());
    EXPECT_EQ(row("throttle.up").stroke, "Ctrl+Shift+Y");
    // Stored by place, whatever the labels.
    std::vector<keys::KeySetProblem> problems;
    const auto stored = profiles::readKeySet(store, "Zusi", problems);
    ASSERT_TRUE(stored.has_value());
    // formatStroke knows nothing of the operator's labels and names place 44 by its US key, Z,
    // where the row above showed Y.
    EXPECT_EQ(keys::formatStroke((*stored)[keys::LeverSlot::throttleUp]), "Ctrl+Shift+Z");
    EXPECT_EQ(keys::formatStroke((*stored)[keys::LeverSlot::throttleDown]), "Up");
    EXPECT_THAT(problems, IsEmpty());
}

TEST_F(KeySetEditorTest, AHeldButtonStaysHeldWhenItsKeyIsPressedAgain) {
    makeSet("Mine");
    const std::size_t bell = *keys::slotByName("button.42");
    editor.beginCapture(bell);
    editor.keyPressed(48, false, false, false);
    EXPECT_FALSE(row("button.42").held);
    editor.setHeld(bell, true);
    editor.beginCapture(bell);
    // The new stroke replaces only the key: the held flag set between the two captures survives.
    editor.keyPressed(35, false, false, false);
    EXPECT_TRUE(row("button.42").held);
    EXPECT_EQ(row("button.42").stroke, "H");
    // A lever slot cannot be held.
    editor.setHeld(0, true);
    EXPECT_FALSE(row("throttle.up").held);
    editor.clearSlot(bell);
    EXPECT_EQ(row("button.42").stroke, "");
}

// One stroke on two slots is marked where both can act in one mode: the
// reverser and the cut-off never do (steam mode has no direction keys).
TEST_F(KeySetEditorTest, ConflictsAreSlotsWithOneStrokeThatActInTheSameMode) {
    makeSet("Mine");
    // A capture ends with the first key that is not a modifier, so each assignment has to begin
    // its own.
    const auto assign = [&](std::string_view slot, ScanCode code) {
        editor.beginCapture(*keys::slotByName(slot));
        editor.keyPressed(code, false, false, false);
    };
    assign("reverser.back", 31);
    assign("cutoff.up", 31);
    EXPECT_FALSE(row("reverser.back").conflict);
    EXPECT_FALSE(row("cutoff.up").conflict);
    // button.3 can act together with either lever slot, so all three are marked now, though the
    // two lever slots still do not clash with each other.
    assign("button.3", 31);
    EXPECT_TRUE(row("button.3").conflict);
    EXPECT_TRUE(row("cutoff.up").conflict);
    EXPECT_TRUE(row("reverser.back").conflict);
    // Holding the button does not lift the conflict; only another stroke does, as the move to 30
    // shows.
    editor.setHeld(*keys::slotByName("button.3"), true);
    EXPECT_TRUE(row("button.3").conflict);
    assign("button.3", 30);
    EXPECT_FALSE(row("cutoff.up").conflict);
    // Never assigned in this new set: slots without a stroke do not count as sharing one.
    EXPECT_FALSE(row("throttle.down").conflict);
}

TEST_F(KeySetEditorTest, RenameAndDeleteKeepTheStoreAndTheListInStep) {
    makeSet("Mine");
    dialogs.queue(DialogAnswer::withText("Yours"));
    editor.renameSet();
    EXPECT_THAT(profiles::readKeySetNames(store), ElementsAre("Yours"));
    EXPECT_EQ(editor.set().name(), "Yours");
    // The operator's own sets are listed after the built-in ones, so the only one is last.
    EXPECT_EQ(editor.setNames().back(), "Yours");
    dialogs.queue(DialogAnswer::no());
    editor.deleteSet();
    EXPECT_THAT(profiles::readKeySetNames(store), ElementsAre("Yours"));
    // Deleting asks first. After a yes the selection falls back to a built-in set, since the
    // selected one is gone.
    dialogs.queue(DialogAnswer::yes());
    editor.deleteSet();
    EXPECT_THAT(profiles::readKeySetNames(store), IsEmpty());
    EXPECT_EQ(editor.setNames().size(), keys::KeySet::kBuiltInCount);
    EXPECT_TRUE(editor.selectedBuiltIn());
}

// name becomes the suffix of the test's name, text is what the operator types, and message is a
// part of the line shown in answer.
struct RefusedName {
    const char* name;
    const char* text;
    const char* message;
};

class KeySetEditorNames : public KeySetEditorTest,
                          public ::testing::WithParamInterface<RefusedName> {};

TEST_P(KeySetEditorNames, AreRefusedWithAMessageAndChangeNothing) {
    profiles::writeKeySet(store, keys::KeySet("Mine"));
    // The set was written straight to the store, past the editor, so the editor has to read the
    // store again.
    editor.refresh();
    dialogs.queue(DialogAnswer::withText(GetParam().text));
    editor.newSet();
    EXPECT_THAT(shown, Contains(HasSubstr(GetParam().message)));
    EXPECT_THAT(profiles::readKeySetNames(store), ElementsAre("Mine"));
    // A set that is made becomes the selected one, so a selection still on a built-in set shows
    // that none was.
    EXPECT_TRUE(editor.selectedBuiltIn());
}

// Names are compared without regard to case: "subway" meets Subway and "MINE" meets Mine. Spaces
// alone count as empty, as names are trimmed.
INSTANTIATE_TEST_SUITE_P(Names, KeySetEditorNames,
                         ::testing::Values(RefusedName{"Empty", "   ", "needs a name"},
                                           RefusedName{"Backslash", "a\\b", "backslash"},
                                           RefusedName{"BuiltIn", "subway", "built-in key set"},
                                           RefusedName{"Taken", "MINE", "already has this name"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeySetEditorTest, CancelledPromptsChangeNothing) {
    dialogs.queue(DialogAnswer::cancel());
    editor.copySet();
    EXPECT_THAT(profiles::readKeySetNames(store), IsEmpty());
}

TEST_F(KeySetEditorTest, SpeaksTheWindowsLanguage) {
    const std::size_t fwd = *keys::slotByName("reverser.forward");
    const std::size_t sw = *keys::slotByName("switch2.3");
    language = 0;
    // The label is UTF-8: the two escaped bytes are the a with two dots.
    EXPECT_EQ(editor.rows()[fwd].label, "Richtung: vorw\xC3\xA4rts");
    EXPECT_EQ(editor.rows()[sw].label, "Schalter 2, Stellung 3");
    EXPECT_EQ(editor.caption("copy"), "Kopieren...");
    language = 1;
    EXPECT_EQ(editor.rows()[fwd].label, "Reverser: forward");
    EXPECT_EQ(editor.groupCaption(KeySetEditor::Group::Switches), "Switches");
    language = 2;
    EXPECT_EQ(editor.rows()[fwd].label, "Inversor: adelante");
    EXPECT_EQ(editor.caption("caption"), "Teclas");
    // Still in Spanish here: the button's own name is not translated, unlike the lever labels.
    EXPECT_EQ(editor.rows()[*keys::slotByName("button.29")].label, "29: Zoom In");
}

}  // namespace
}  // namespace levrix
