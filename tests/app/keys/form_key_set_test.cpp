// The window and key sets: a profile's "keyset" chooses the set its keys come
// from, a set that does not exist is said once (log and the lamp's tooltip)
// and the built-in keys apply, and another profile takes its own choice.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/keys/key_set.h"
#include "app/profiles/keyset_store.h"
#include "app/profiles/profile_store.h"
#include "tests/support/form_harness.h"

namespace levrix {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Values and key sets go into the store before FormCreate runs, and only then does a test pick a
// profile and ask which keys are in force. The harness supplies the form and the store, and the
// fixture adds the captured log.
class FormKeySetTest : public ::testing::Test, protected testing::FormHarness {
  protected:
    FormKeySetTest() {
        // The form hands over a view, so the line is copied into a string that can still be
        // compared after the call.
        form->setLog([this](std::string_view line) { logged.emplace_back(line); });
        profiles::ensureMinimumContent(store, 120);
    }
    void setProfileValue(std::string_view profile, std::string_view name, std::string_view text) {
        profiles::writeValues(store, profiles::profilePath(profile),
                              {{std::string(name), std::string(text)}});
    }
    // Selects a profile by its name in the list. indexOf gives -1 for a name that is not there. A
    // failed ASSERT leaves only this helper, so the calling test runs on with the old selection.
    void pick(std::string_view name) {
        const int index = form->ComboBox1.indexOf(name);
        ASSERT_GE(index, 0) << name;
        ASSERT_TRUE(form->ComboBox1.choose(index));
    }
    // Asks the form's key choice anew at each call with the lever mode and the tdampf state of
    // that moment, so call it again after changing either.
    const keys::KeySet& current() {
        return form->keyChoice().current(form->leverMode(), form->tdampf.checked());
    }

    std::vector<std::string> logged;
};

TEST_F(FormKeySetTest, AProfileWithoutAKeySetUsesTheBuiltInKeysOfItsMode) {
    form->FormCreate();
    pick("WOS");
    EXPECT_EQ(form->keyChoice().custom(), nullptr);
    EXPECT_EQ(current().name(), "World of Subways 1");
}

TEST_F(FormKeySetTest, AProfileTakesTheStoredSetItNamesInEveryMode) {
    keys::KeySet mine("Mine");
    mine.set(keys::slotOf(keys::LeverSlot::throttleUp), keys::KeyStroke::key(16));
    profiles::writeKeySet(store, mine);
    setProfileValue("WOS", "keyset", "mine");  // names match without regard to case
    form->FormCreate();
    pick("WOS");
    ASSERT_NE(form->keyChoice().custom(), nullptr);
    EXPECT_EQ(current()[keys::LeverSlot::throttleUp], keys::KeyStroke::key(16));
    // Switching the lever mode must not bring the built-in keys back: the named set still answers
    // with code 16.
    form->gashebel.select();
    EXPECT_EQ(current()[keys::LeverSlot::throttleUp], keys::KeyStroke::key(16));
    EXPECT_THAT(logged, Not(::testing::Contains(HasSubstr("key set"))));
    // Another profile without one: the built-in keys again.
    pick("E-Lok");
    EXPECT_EQ(form->keyChoice().custom(), nullptr);
}

TEST_F(FormKeySetTest, ABuiltInSetCanBeNamedAndThenAppliesInEveryMode) {
    // E-Lok on its own gets "Train Simulator", so finding the other set's name proves that the
    // stored choice was followed.
    setProfileValue("E-Lok", "keyset", "World of Subways 1");
    form->FormCreate();
    pick("E-Lok");
    EXPECT_EQ(current().name(), "World of Subways 1");
    EXPECT_EQ(current()[keys::LeverSlot::throttleUp], keys::KeyStroke::key(208));
}

TEST_F(FormKeySetTest, AMissingSetIsSaidOnceAndTheBuiltInKeysApply) {
    setProfileValue("E-Lok", "keyset", "Gone");
    form->FormCreate();
    // Drops what FormCreate logged, so the exact match below sees only the lines that picking the
    // profile causes.
    logged.clear();
    int announced = 0;
    // Counts the announcements: one for picking E-Lok, a second for the language change and a
    // third for picking Diesel-Lok, which clears the notice.
    form->onConnectionChanged = [&] { ++announced; };
    pick("E-Lok");
    EXPECT_EQ(form->keyChoice().custom(), nullptr);
    EXPECT_EQ(current().name(), "Train Simulator");
    EXPECT_THAT(logged, ElementsAre("the profile \"E-Lok\" uses the key set \"Gone\", which does "
                                    "not exist: the built-in keys apply"));
    EXPECT_EQ(announced, 1);
    EXPECT_THAT(form->connectionText(), HasSubstr("Tastensatz \"Gone\" fehlt"));
    // The second entry switches the language; the notice must be worded anew without the profile
    // being picked again.
    form->ComboBox2.choose(1);
    EXPECT_THAT(form->connectionText(), HasSubstr("key set \"Gone\" is missing"));
    // A profile without the missing set: the tooltip says nothing of it.
    pick("Diesel-Lok");
    EXPECT_THAT(form->connectionText(), Not(HasSubstr("Gone")));
    EXPECT_EQ(announced, 3);
}

TEST_F(FormKeySetTest, ValuesThatCannotBeUsedAreNamedAndTheirSlotsSendNothing) {
    // Written as raw texts because a KeySet holds strokes, and "Ctrl+Nope" cannot be turned into
    // one.
    profiles::writeValues(store, profiles::keySetPath("Mine"),
                          {{"throttle.up", "Q"}, {"throttle.down", "Ctrl+Nope"}});
    setProfileValue("E-Lok", "keyset", "Mine");
    form->FormCreate();
    logged.clear();
    pick("E-Lok");
    EXPECT_THAT(logged, ElementsAre("key set \"Mine\", slot \"throttle.down\": cannot use "
                                    "\"Ctrl+Nope\": no key is named \"Nope\""));
    EXPECT_EQ(current()[keys::LeverSlot::throttleUp], keys::KeyStroke::key(16));
    // The unusable slot stays empty instead of borrowing the built-in key, while its neighbour
    // throttle.up keeps working.
    EXPECT_TRUE(current()[keys::LeverSlot::throttleDown].empty());
    EXPECT_THAT(form->connectionText(), Not(HasSubstr("Mine")));
}

// A profile's key set lives beside the application key: the profile list
// never shows it.
TEST_F(FormKeySetTest, StoredSetsAreNoProfiles) {
    profiles::writeKeySet(store, keys::KeySet("Mine"));
    form->FormCreate();
    EXPECT_EQ(form->ComboBox1.indexOf("Mine"), -1);
    // Reading the name back shows that the set really was stored, so the -1 above cannot come from
    // a write that did nothing.
    EXPECT_THAT(profiles::readKeySetNames(store), ElementsAre("Mine"));
    EXPECT_EQ(store.keyExists("SOFTWARE\\Levrix Keysets\\Mine"), true);
}

}  // namespace
}  // namespace levrix
