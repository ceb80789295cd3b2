// The first start's offer to take over the settings of LEVRIX for Windows
// from a Wine prefix, answered by scripted dialogs, and the start-up that
// follows it.

#include "app/ui/wine_takeover.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/profiles/memory_settings_store.h"
#include "app/ui/main_form.h"
#include "app/ui/scripted_dialogs.h"
#include "tests/app/profiles/refusing_store.h"
#include "tests/app/profiles/wine_prefix.h"
#include "tests/support/form_harness.h"

namespace levrix {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempPrefix;

// The tests share a temporary prefix, a store in memory, scripted dialogs and the lines logged. A
// test writes the prefix's registry text, queues the operator's answer, makes the offer, and then
// checks the result, the dialog log and the store.
class WineTakeoverTest : public ::testing::Test {
  protected:
    // The store is a parameter so that a test can pass one that refuses writes; prefix and dialogs
    // are the fixture's own. The callback gets a string_view and keeps a string of its own, so the
    // logged text stays valid after the call.
    ui::WineTakeover offer(SettingsStore& s) {
        return ui::offerWineTakeover(s, dialogs, prefix.dir,
                                     [this](std::string_view line) { logged.emplace_back(line); });
    }

    TempPrefix prefix;
    MemorySettingsStore store;
    ScriptedDialogs dialogs;
    std::vector<std::string> logged;
};

TEST_F(WineTakeoverTest, YesTakesOverAndTheStartUpGoesOnInTheLanguageTakenOver) {
    prefix.writeUserReg(prefix.fixtureText());
    // The answer has to be queued before the offer, because the question is asked and answered
    // inside that call.
    dialogs.queue(DialogAnswer::yes());
    EXPECT_EQ(offer(store), ui::WineTakeover::Imported);

    // Two dialogs give four entries: the question, its yes, the summary and its ok. Only the yes
    // was queued.
    ASSERT_EQ(dialogs.log.size(), 4u);
    EXPECT_THAT(dialogs.log[0],
                StartsWith("message \"In der Wine-Umgebung " + prefix.dir.string()));
    // The same message that opens in German also carries the question in English, as it is asked
    // before any language has been taken over.
    EXPECT_THAT(dialogs.log[0], HasSubstr("Take over its profiles, calibration and language?"));
    EXPECT_THAT(dialogs.log[0], HasSubstr("\" \"LEVRIX\" yesno"));
    EXPECT_EQ(dialogs.log[1], "answer yes");
    // The summary speaks the language it took over: Spanish.
    EXPECT_THAT(dialogs.log[2],
                StartsWith("message \"Adoptado: 2 perfiles (Baureihe 101 Gr\xC3\xBCn, E-Lok), la "
                           "calibraci\xC3\xB3n y 39 valores."));
    // The dialog log puts a message in quotes and escapes the quotes inside it, hence a backslash
    // before each quote mark here. The fragment shows that a value of the wrong type is named in
    // the summary while its profile is still taken over.
    EXPECT_THAT(dialogs.log[2], HasSubstr("E-Lok\\\": \\\"zaehler\\\": no es texto sino dword"));
    EXPECT_EQ(dialogs.log[3], "answer ok");
    EXPECT_TRUE(logged.empty());

    // The form gets the same store, so it starts from what the import has just written, with no
    // step in between.
    testing::FormHarness h({.store = &store, .dialogs = &dialogs});
    MainForm& form = *h.form;
    form.FormCreate();
    // Index 2 is Spanish, the same number that wineImportSummary takes for its language.
    EXPECT_EQ(form.ComboBox2.itemIndex(), 2);
    EXPECT_GE(form.ComboBox1.indexOf("Baureihe 101 Gr\xC3\xBCn"), 0);
    // The built-in profiles the prefix did not have are there as always.
    EXPECT_GE(form.ComboBox1.indexOf("WOS"), 0);
    EXPECT_EQ(profiles::readProfile(store, "E-Lok").at("gas"), "5.5");
}

TEST_F(WineTakeoverTest, NoChangesNothing) {
    prefix.writeUserReg(prefix.fixtureText());
    dialogs.queue(DialogAnswer::no());
    EXPECT_EQ(offer(store), ui::WineTakeover::Declined);
    // The question and its answer are the whole log: after a no there is no summary to confirm.
    ASSERT_EQ(dialogs.log.size(), 2u);
    EXPECT_EQ(dialogs.log[1], "answer no");
    EXPECT_TRUE(store.dump().empty());
}

TEST_F(WineTakeoverTest, NothingToTakeOverAsksNothing) {
    struct Case {
        const char* name;
        std::optional<std::string> userReg;
        const char* logLine;  // nullptr: nothing logged
    };
    const Case cases[] = {
        {"NoUserReg", std::nullopt, nullptr},
        {"NoLevrixKey", "WINE REGISTRY Version 2\n[Software\\\\Wine] 1\n\"a\"=\"b\"\n", nullptr},
        {"Broken", "WINE REGISTRY Version 2\n[Software\\\\Levrix] 1\n\"Sprache\"=\"eng\n",
         ", line 3: the value is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A prefix for each case keeps the registry file of one case out of the next. Without a
        // text no file is written at all, which is the first case.
        TempPrefix p;
        if (c.userReg) {
            p.writeUserReg(*c.userReg);
        }
        // The fixture's log lasts through the loop, so it is emptied for the count below. The
        // dialog log is not, since it has to stay empty through all the cases.
        logged.clear();
        // Called directly, because offer() would look into the fixture's prefix and not into this
        // case's.
        const auto result = ui::offerWineTakeover(
            store, dialogs, p.dir, [this](std::string_view line) { logged.emplace_back(line); });
        EXPECT_EQ(result, ui::WineTakeover::NotOffered);
        EXPECT_TRUE(dialogs.log.empty());
        if (c.logLine) {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_THAT(logged[0], HasSubstr(c.logLine));
        } else {
            EXPECT_TRUE(logged.empty());
        }
    }
    // The cases share one store, so a single look after the loop covers them all.
    EXPECT_TRUE(store.dump().empty());
}

TEST_F(WineTakeoverTest, AStoreThatRefusesIsReportedAndKeepsNothing) {
    prefix.writeUserReg(prefix.fixtureText());
    test_support::RefusingStore refusing;
    // Set before the offer, so that the import meets the refusal at its writes and not the
    // question before them.
    refusing.failing = true;
    dialogs.queue(DialogAnswer::yes());
    EXPECT_EQ(offer(refusing), ui::WineTakeover::Failed);
    // Question, yes, error: the error box leaves no answer entry, and no summary follows it.
    ASSERT_EQ(dialogs.log.size(), 3u);
    EXPECT_THAT(dialogs.log[2], StartsWith("error \"access denied"));
    // Looks at the store behind the refusing one, where a write that got through would show.
    EXPECT_TRUE(refusing.inner.dump().empty());
}

TEST(WineImportSummary, SaysWhatWasTakenOverReplacedAndLeftOut) {
    WineImportReport r;
    r.profiles = {"E-Lok", "ICE"};
    r.calibration = true;
    r.values = 29;
    // The empty name stands for the program's own key and is printed as Software\Levrix; the last
    // skipped entry uses it the same way.
    r.replaced = {"", "E-Lok"};
    // The fields are profile, value name, reason, name problem and detail. The name problem
    // matters for ProfileName alone, and the detail is the type found or the cause of the failure.
    r.skipped = {
        {"!Neu", "", WineSkipReason::ProfileName, profiles::NameProblem::Reserved, ""},
        {"Alt\\BR 103", "", WineSkipReason::ProfileName, profiles::NameProblem::BadCharacter, ""},
        {"   ", "", WineSkipReason::ProfileName, profiles::NameProblem::Blank, ""},
        {"E-Lok", "@", WineSkipReason::DefaultValue, profiles::NameProblem::None, ""},
        {"E-Lok", "bild", WineSkipReason::NotAString, profiles::NameProblem::None, "hex"},
        {"", "x", WineSkipReason::Unstorable, profiles::NameProblem::None, "why"}};
    EXPECT_EQ(ui::wineImportSummary(r, 1),
              "Taken over: 2 profiles (E-Lok, ICE), the calibration and 29 values.\n"
              "Values replaced in: Software\\Levrix, E-Lok.\n"
              "Not taken over:\n"
              "- \"!Neu\": the name is reserved for the settings\n"
              "- \"Alt\\BR 103\": the name contains a backslash or control characters\n"
              "- \"   \": the name consists of spaces only\n"
              "- \"E-Lok\": \"@\": the unnamed default value\n"
              "- \"E-Lok\": \"bild\": not a string but hex\n"
              "- Software\\Levrix: \"x\": cannot be stored: why");
    // The literal is split after \x9C because b is a hex digit too: written together, the escape
    // would swallow it.
    EXPECT_THAT(ui::wineImportSummary(r, 0), StartsWith("\xC3\x9C"
                                                        "bernommen: 2 Profile"));
    // An empty report has no list in brackets, no calibration and no sections below, and zero
    // takes the plural.
    EXPECT_THAT(ui::wineImportSummary({}, 2), "Adoptado: 0 perfiles y 0 valores.");
}

TEST(WineImportSummary, OneProfileAndOneValueAreSingular) {
    WineImportReport one;
    one.profiles = {"P"};
    one.values = 1;
    // One report in the three languages, by index: 0 German, 1 English, 2 Spanish. Both nouns have
    // to change, and the name in brackets stays.
    EXPECT_EQ(ui::wineImportSummary(one, 0),
              "\xC3\x9C"
              "bernommen: 1 Profil (P) und 1 Wert.");
    EXPECT_EQ(ui::wineImportSummary(one, 1), "Taken over: 1 profile (P) and 1 value.");
    EXPECT_EQ(ui::wineImportSummary(one, 2), "Adoptado: 1 perfil (P) y 1 valor.");
}

}  // namespace
}  // namespace levrix
