// MainForm: start-up, the lever-assignment mode captions, the locomotive type,
// and the profiles: loading, validating and saving the profile controls and
// the profile commands.

#include <algorithm>
#include <array>
#include <initializer_list>

#include "app/keys/key_set_text.h"
#include "app/profiles/keyset_store.h"
#include "app/profiles/profile_store.h"
#include "app/ui/main_form.h"

namespace levrix {

namespace {

// Texts by language index: 0 German, 1 English, 2 Spanish.
using Texts = std::array<const char*, 3>;

// The Texts arrays are indexed with ComboBox2's item index, which is either checked or clamped to
// 0..2 first, so each needs its three entries in this order.
constexpr Texts kThrottle = {"Fahrhebel", "throttle", "Regulador"};
constexpr Texts kLocoBrake = {"Lokbremse", "engine brake", "Freno locomotora"};
constexpr Texts kServiceBrake = {"Betr.bremse", "service brake", "Freno servicio"};
constexpr Texts kLocoBrakeFactor = {
    "Lokbrems- Hebelfaktor:", "engine brake- factor:", "Factor freno locomotora:"};
constexpr Texts kServiceBrakeFactor = {
    "Betr.Brems- Hebelfaktor:", "service brake- factor:", "Factor freno servicio:"};

constexpr Texts kInfoCaption = {"Info", "Information", "Informaci\xC3\xB3n"};
constexpr Texts kDeleteOneQuestion = {"Aktuelles Profil l\xC3\xB6schen?", "Delete current profil?",
                                      "Eliminar perfil?"};
constexpr Texts kDeleteAllQuestion = {"Alle Profile l\xC3\xB6schen?", "Delete all profiles?",
                                      "Borrar todos los perfiles?"};

// Why a new profile's name was refused.
constexpr Texts kBlankName = {"Der Name des Profils darf nicht nur aus Leerzeichen bestehen.",
                              "The profile name must not consist of spaces only.",
                              "El nombre del perfil no puede estar formado solo por espacios."};
constexpr Texts kReservedName = {
    "Dieser Name ist f\xC3\xBCr die Einstellungen reserviert und kann kein Profilname sein.",
    "This name is reserved for the settings and cannot name a profile.",
    "Este nombre est\xC3\xA1 reservado para la configuraci\xC3\xB3n y no puede nombrar un "
    "perfil."};
constexpr Texts kBadCharacterName = {
    "Ein Profilname darf keinen Backslash (\\) und keine Steuerzeichen enthalten.",
    "A profile name must not contain a backslash (\\) or control characters.",
    "Un nombre de perfil no puede contener una barra invertida (\\) ni caracteres de control."};

// Single strings rather than Texts: the name prompt and the factor errors read the same whichever
// language is selected.
constexpr const char* kNamePromptCaption = "Eingabe";
constexpr const char* kNamePrompt = "Bitte geben Sie einen Namen f\xC3\xBCr die Lok ein!";
constexpr const char* kParseErrorText = "Mindestens ein Wert ist fehlerhaft";
constexpr const char* kRangeErrorText = "Werte unter 0.5 sind nicht zul\xC3\xA4ssig";
constexpr const char* kFactorErrorCaption = "Info";

}  // namespace

// ---- start-up ----------------------------------------------------------------

void MainForm::FormCreate() {
    // The steps build on each other, and one that throws skips the rest of the lambda.
    asCommand([this] {
        caption_ = "LEVRIX";
        // Goes before reglesen, so that the names are read from a store that already has its
        // minimum content.
        regerstmalig();
        Label11.setVisible(false);
        Label12.setVisible(false);
        reglesen();
        // No pulse timer has ticked yet: every target is 0.
        lever_.indSent = 0;
        lever_.autoSent = lever_.autoTarget;
        lever_.throttleSent = lever_.throttleTarget;
        lever_.cutoffSent = lever_.cutoffTarget;
        // The alphabetically first profile, without running ComboBox1Change.
        ComboBox1.setItemIndex(0);
        // Runs the type and mode handlers while no language is selected.
        reglesenwert();
        umw();
        // The language comes after the profile load because applyLanguage ends with the captions
        // of leverMode(), which depends on the radios reglesenwert has just set.
        languageName_ = profiles::readLanguageName(store_);
        applyLanguage();
        readSimulatorSettings();
    });
}

// ---- modes and locomotive type ---------------------------------------------------

void MainForm::setModeCaptions(LeverMode m) {
    // During start-up the mode handlers run before a language is chosen; the index is then out of
    // range and the captions wait for applyLanguage.
    const int index = ComboBox2.itemIndex();
    if (index < 0 || index > 2) {
        return;
    }
    const auto i = static_cast<std::size_t>(index);
    switch (m) {
        // One-lever captions: only Label8 is set here, and Label4 and Label11 keep whatever text
        // they had.
        case LeverMode::gashebel:
        case LeverMode::ubahn:
        case LeverMode::world:
            Label8.setText(kThrottle[i]);
            break;
        case LeverMode::kombihebell:
        case LeverMode::dampf:
            Label4.setText(kLocoBrakeFactor[i]);
            Label8.setText(kLocoBrake[i]);
            Label11.setText(kThrottle[i]);
            break;
        // With English selected (index 1) this gives "service brake- factor:", "service brake" and
        // "throttle".
        case LeverMode::kombihebelb:
            Label4.setText(kServiceBrakeFactor[i]);
            Label8.setText(kServiceBrake[i]);
            Label11.setText(kThrottle[i]);
            break;
        case LeverMode::None:
            break;
    }
}

void MainForm::typeClick(const ui::RadioButton& radio, ui::Image& picture) {
    // A radio that is not selected must not touch the pictures, which belong to the one that is.
    if (!radio.checked()) {
        return;
    }
    // The pictures are compared by address, so the argument has to be one of these three; any
    // other image would leave all three hidden.
    for (ui::Image* image : {&Image1, &Image2, &Image3}) {
        image->setVisible(image == &picture);
    }
}

// ---- store routines ----------------------------------------------------------------

void MainForm::reportSkipped() {
    for (const std::string& report : store_.takeSkipReports()) {
        dialogs_.errorReport(report);
    }
}

void MainForm::regerstmalig() {
    profiles::ensureMinimumContent(store_, ScrollBar1.position());
}

// Only the entries are replaced. Callers select an entry themselves afterwards, as FormCreate does
// by position and BitBtn6Click by name.
void MainForm::reglesen() {
    ComboBox1.setItems(profiles::readProfileNames(store_));
}

// Loads the selected profile into the controls without validating the factors; that is left to
// umw. It must not call umw itself: fehlermeldung calls this method, so a stored factor that fails
// the check would send the two round in a circle.
void MainForm::reglesenwert() {
    // With no entry selected there is no key to read: everything is missing.
    const std::string name = ComboBox1.text();
    profiles::ProfileTexts t;
    if (ComboBox1.itemIndex() >= 0) {
        t = profiles::readProfile(store_, name);
        // A value the store left out loads as a missing one, and so does a
        // text too long for the controls; their reports come before any
        // message about the field they leave empty.
        reportSkipped();
        // Only the copy in t is emptied, and the text in the store is not changed by loading.
        for (auto& [valueName, text] : t) {
            if (profiles::tooLongToLoad(text)) {
                text.clear();
                const std::string report =
                    "the value \"" + valueName + "\" of the profile \"" + name +
                    "\" is longer than " + std::to_string(profiles::kMaxLoadedTextLength) +
                    " characters: LEVRIX loads it as empty and leaves it as it is";
                // The whole report text is the key, so each combination of value and profile is
                // reported once, however often the profile is loaded again, for example by
                // fehlermeldung.
                if (reportedTooLong_.insert(report).second) {
                    dialogs_.errorReport(report);
                }
            }
        }
    } else {
        // Empty texts for every name make the code below clear the factor fields, deselect all
        // radios and uncheck the boxes.
        for (const auto n : profiles::kProfileValueNames) {
            t.emplace(std::string(n), std::string());
        }
    }
    // The lookup does not test for end(), so t must hold an entry for every name asked for below,
    // with an empty text where the value is missing.
    const auto value = [&t](std::string_view n) -> const std::string& { return t.find(n)->second; };

    Edit1.setText(value("bremse"));
    Edit2.setText(value("gas"));
    edit4.setText(value("lokbremse"));
    Edit3.setText(value("reverser"));
    ScrollBar1.setPosition(
        profiles::parseInteger(value("nullwert")).value_or(profiles::kZeroPointDefault));

    // Radios before check boxes: a mode that clears the dead zone is followed
    // by the profile's own flag. A radio that becomes selected runs its
    // handler; one that is deselected runs nothing.
    const auto setGroup = [](const std::string& text, std::initializer_list<ui::RadioButton*> g) {
        // The whole text must equal the radio's position in the list. For "xlok", "1" selects
        // tdiesel and deselects the other two; an empty text, "01" or "3" matches none and leaves
        // the group without a selection.
        int digit = 0;
        for (ui::RadioButton* radio : g) {
            if (text == std::to_string(digit++)) {
                radio->select();
            } else {
                radio->deselect();
            }
        }
    };
    // The order in these lists is the stored format and must match the lists in
    // profileControlValues. Adding a radio anywhere but at the end would change the meaning of
    // profiles already saved.
    setGroup(value("xlok"), {&telok, &tdiesel, &tdampf});
    setGroup(value("yhebel"), {&gashebel, &kombihebell, &kombihebelb, &dampf, &ubahn, &world});
    CheckBox6.setChecked(value("zhaken1") == "1");
    CheckBox1.setChecked(value("zhaken3") == "1");
    CheckBox4.setChecked(value("zhaken5") == "1");
    nullbereich.setChecked(value("zhaken7") == "1");

    // The calibration takes no profile name: it is shared by all profiles and is read again with
    // each load.
    profiles::readCalibration(store_, lever_);
    // The empty name tells loadKeySet that there is no profile to look up, which leaves the
    // built-in keys in force.
    loadKeySet(ComboBox1.itemIndex() >= 0 ? name : std::string());
}

// The same slot can give a different stroke after a change of lever mode or locomotive type, since
// both choose the table. A slot past the end gives an empty text.
std::string MainForm::keyStrokeText(std::size_t slot) const {
    if (slot >= keys::kSlotCount) {
        return {};
    }
    return keys::formatStroke(keyChoice_.current(leverMode(), steamTypeSelected())[slot]);
}

// Settles which keys apply to a profile: the set it names, if that can be found, or else the
// built-in keys. An empty profile name or a profile without a set name takes the built-in keys
// with no notice.
void MainForm::loadKeySet(const std::string& profile) {
    const auto report = [this](const std::string& line) {
        log(line);
        if (onKeySetReport) {
            onKeySetReport(line);
        }
    };
    // Kept for the comparison at the end, which catches a missing set appearing, changing its name
    // or being resolved.
    const std::string before = missingKeySet_;
    missingKeySet_.clear();
    // The previous profile's set is dropped before anything is read, so every path that finds no
    // set, including a read that throws, leaves the built-in keys and not the old ones.
    keyChoice_.setCustom(nullptr);
    const std::string setName =
        profile.empty() ? std::string() : profiles::readProfileKeySet(store_, profile);
    if (!setName.empty()) {
        // Built-in names are tried first, so a stored set with the same name is not read.
        if (const keys::KeySet* builtIn = keys::KeySet::builtInNamed(setName)) {
            // The static set itself, never freed.
            keyChoice_.setCustom(
                std::shared_ptr<const keys::KeySet>(builtIn, [](const keys::KeySet*) {}));
        } else {
            std::vector<keys::KeySetProblem> problems;
            std::optional<keys::KeySet> set;
            // A name with a backslash is not looked up at all; set stays empty and the name is
            // reported as missing below.
            if (setName.find('\\') == std::string::npos) {
                set = profiles::readKeySet(store_, setName, problems);
            }
            if (set) {
                // Problems inside a set that was found do not reject it: each is reported and the
                // set is still used.
                for (const keys::KeySetProblem& p : problems) {
                    report(keys::describe(setName, p));
                }
                keyChoice_.setCustom(std::make_shared<const keys::KeySet>(std::move(*set)));
            } else {
                missingKeySet_ = setName;
                report("the profile \"" + profile + "\" uses the key set \"" + setName +
                       "\", which does not exist: the built-in keys apply");
            }
        }
    }
    // The connection text carries the notice about the missing set, so it is rebuilt only when
    // that name has changed.
    if (missingKeySet_ != before) {
        connectionTextMayHaveChanged();
    }
}

// Checks the four factor fields and takes them over into lever_. All four are examined before
// anything is decided, so that fehlermeldung knows about both kinds of error.
void MainForm::umw() {
    for (const ui::Edit* field : {&Edit1, &Edit2, &Edit3, &edit4}) {
        switch (profiles::checkFactor(field->text())) {
            case profiles::FactorCheck::NotANumber:
                factorParseError_ = true;
                break;
            case profiles::FactorCheck::BelowHalf:
                factorRangeError_ = true;
                break;
            case profiles::FactorCheck::Valid:
                break;
        }
    }
    // On an error lever_ keeps the factors and sent notches it had. fehlermeldung reloads the
    // controls but does not run this check again.
    if (factorParseError_ || factorRangeError_) {
        fehlermeldung();
        return;
    }
    // All four together, or none.
    lever_.indSent = 0;
    // The sent notches start again from 0. selectProfile overwrites them with the targets straight
    // after this call, so its order of steps matters.
    lever_.throttleSent = 0;
    lever_.cutoffSent = 0;
    lever_.autoSent = 0;
    // The optionals are dereferenced without a test. This relies on checkFactor reporting Valid
    // only for texts that parseFactor can read, so the two must stay in step.
    lever_.brakeFactor = *profiles::parseFactor(Edit1.text());
    lever_.throttleFactor = *profiles::parseFactor(Edit2.text());
    lever_.reverserFactor = *profiles::parseFactor(Edit3.text());
    lever_.locoBrakeFactor = *profiles::parseFactor(edit4.text());
}

// Shows one message even if both flags are set: with one field that is not a number and another
// below 0.5, the operator sees only the parse error.
void MainForm::fehlermeldung() {
    // German in every language.
    const char* text = factorParseError_ ? kParseErrorText : kRangeErrorText;
    // umw only ever sets these flags. Left standing, they would make the next check fail even with
    // four valid factors.
    factorParseError_ = false;
    factorRangeError_ = false;
    dialogs_.message(text, kFactorErrorCaption, MessageButtons::Ok, MessageIcon::Error);
    // Every profile control goes back to its stored value, not just the faulty field, so other
    // unsaved changes are lost too.
    reglesenwert();
}

// The counterpart of reglesenwert: the controls as name and text pairs, used both to save a
// profile and to create one. The factor texts go out as typed, and the profile's key set is not
// among the values.
std::vector<StoredValue> MainForm::profileControlValues() const {
    std::vector<StoredValue> v = {
        {"bremse", Edit1.text()},
        {"gas", Edit2.text()},
        {"lokbremse", edit4.text()},
        {"reverser", Edit3.text()},
    };
    // The first selected radio of a group; none selected writes nothing.
    const auto addGroup = [&v](const char* name, std::initializer_list<const ui::RadioButton*> g) {
        // The digit is the radio's position in the list: with dampf selected, "yhebel" is stored
        // as "3", which setGroup turns back into dampf.
        int digit = 0;
        for (const ui::RadioButton* radio : g) {
            if (radio->checked()) {
                v.push_back({name, std::to_string(digit)});
                return;
            }
            ++digit;
        }
    };
    addGroup("xlok", {&telok, &tdiesel, &tdampf});
    addGroup("yhebel", {&gashebel, &kombihebell, &kombihebelb, &dampf, &ubahn, &world});
    const auto flag = [](const ui::CheckBox& b) { return std::string(b.checked() ? "1" : "0"); };
    v.push_back({"zhaken1", flag(CheckBox6)});
    v.push_back({"zhaken3", flag(CheckBox1)});
    v.push_back({"zhaken5", flag(CheckBox4)});
    v.push_back({"zhaken7", flag(nullbereich)});
    v.push_back({"nullwert", std::to_string(ScrollBar1.position())});
    // These three get the same fixed text with every save, whatever the store held under them.
    for (const char* reserved : {"dummy1", "dummy2", "dummy3"}) {
        v.push_back({reserved, std::string(profiles::kReservedText)});
    }
    return v;
}

void MainForm::regspeichern() {
    // Without a selected entry there is no profile path to write to, so the command ends with an
    // exception before the store is touched.
    if (ComboBox1.itemIndex() < 0) {
        throw StoreError("no profile is selected: nothing was saved");
    }
    profiles::writeValues(store_, profiles::profilePath(ComboBox1.text()), profileControlValues());
}

// ---- profile commands -------------------------------------------------------------

void MainForm::ComboBox1Change() {
    asCommand([this] { selectProfile(); });
}

// Loads the entry now selected in ComboBox1. Code that sets the item index calls this itself,
// because that does not run ComboBox1Change.
void MainForm::selectProfile() {
    reglesenwert();
    umw();
    // Switching profiles sends no catch-up pulses: the simulator's notches
    // are taken to match the levers.
    lever_.indSent = lever_.indTarget;
    lever_.autoSent = lever_.autoTarget;
    lever_.throttleSent = lever_.throttleTarget;
    lever_.cutoffSent = lever_.cutoffTarget;
}

void MainForm::BitBtn3Click() {
    asCommand([this] {
        // A failed validation has just reloaded the controls from the store,
        // so the save then writes back what is stored.
        umw();
        regspeichern();
    });
}

void MainForm::BitBtn4Click() {
    asCommand([this] {
        // A cancelled prompt and an empty name both end the command without a message; a name of
        // spaces only gets as far as the check below and is refused with a reason.
        const auto name = dialogs_.prompt(kNamePrompt, kNamePromptCaption, "");
        if (!name || name->empty()) {
            return;
        }
        // With no language selected the index is -1, which the clamp turns into 0, so the refusal
        // appears in German.
        const int language = std::clamp(ComboBox2.itemIndex(), 0, 2);
        const auto i = static_cast<std::size_t>(language);
        const char* refusal = nullptr;
        switch (profiles::checkProfileName(*name)) {
            case profiles::NameProblem::Blank:
                refusal = kBlankName[i];
                break;
            case profiles::NameProblem::Reserved:
                refusal = kReservedName[i];
                break;
            case profiles::NameProblem::BadCharacter:
                refusal = kBadCharacterName[i];
                break;
            case profiles::NameProblem::None:
                break;
        }
        if (refusal != nullptr) {
            dialogs_.message(refusal, kInfoCaption[i], MessageButtons::Ok, MessageIcon::Error);
            return;
        }
        // A copy of what the window shows, not validated; nothing is loaded.
        // The store first: a refused write adds no entry to the list.
        profiles::writeValues(store_, profiles::profilePath(*name), profileControlValues());
        std::vector<std::string> items = ComboBox1.items();
        // An existing profile of that name (the store matches names without
        // regard to case) keeps its single entry.
        auto it = std::find_if(items.begin(), items.end(),
                               [&](const std::string& item) { return sameName(item, *name); });
        if (it == items.end()) {
            // upper_bound needs the list already sorted by nameLess, and inserting at its result
            // keeps it so: "Beta" added to "Alpha" and "Delta" lands at index 1. insert returns a
            // fresh iterator, as the old ones may no longer be valid.
            it = items.insert(std::upper_bound(items.begin(), items.end(), *name,
                                               [](const std::string& a, const std::string& b) {
                                                   return nameLess(a, b);
                                               }),
                              *name);
        }
        // Worked out before the move below, after which items can no longer be used to find the
        // position.
        const int index = static_cast<int>(it - items.begin());
        ComboBox1.setItems(std::move(items));
        ComboBox1.setItemIndex(index);
    });
}

void MainForm::BitBtn2Click() {
    asCommand([this] {
        const auto i = static_cast<std::size_t>(std::clamp(ComboBox2.itemIndex(), 0, 2));
        if (dialogs_.message(kDeleteOneQuestion[i], kInfoCaption[i], MessageButtons::YesNo,
                             MessageIcon::Information) != MessageResult::Yes) {
            return;
        }
        const int index = ComboBox1.itemIndex();
        const std::string name = ComboBox1.text();
        // A built-in profile is silently kept; only the reload happens.
        if (index >= 0 && !profiles::isBuiltInProfile(name)) {
            // The store goes first: if it throws, the list still shows the profile.
            profiles::deleteProfile(store_, name);
            std::vector<std::string> items = ComboBox1.items();
            items.erase(items.begin() + index);
            ComboBox1.setItems(std::move(items));
        }
        // Also reached when nothing was deleted, so answering Yes for a built-in profile still
        // moves the selection to the first entry and loads it over unsaved changes.
        ComboBox1.setItemIndex(0);
        selectProfile();
    });
}

void MainForm::BitBtn10Click() {
    asCommand([this] {
        const auto i = static_cast<std::size_t>(std::clamp(ComboBox2.itemIndex(), 0, 2));
        if (dialogs_.message(kDeleteAllQuestion[i], kInfoCaption[i], MessageButtons::YesNo,
                             MessageIcon::Information) != MessageResult::Yes) {
            return;
        }
        profiles::deleteAddedProfiles(store_, ComboBox1.items());
        // The list is rebuilt from the built-in names and not read back from the store.
        std::vector<std::string> items(profiles::kBuiltInProfiles.begin(),
                                       profiles::kBuiltInProfiles.end());
        // Sorted with nameLess because BitBtn4Click's search for the insertion point depends on
        // that order.
        std::sort(items.begin(), items.end(),
                  [](const std::string& a, const std::string& b) { return nameLess(a, b); });
        ComboBox1.setItems(std::move(items));
        ComboBox1.setItemIndex(0);
        selectProfile();
    });
}

}  // namespace levrix
