/*
 * Keeps a list of set names and one loaded key set, turns that set into display rows and writes
 * changes back to the settings store. refresh() rebuilds the names and select() loads the chosen
 * set, so commands that alter the list call them in that order after writing. Assigning, clearing
 * and holding end in assign(), as does a captured key: beginCapture() remembers the slot and
 * keyPressed() builds its stroke. Store access runs inside asCommand(), which turns exceptions
 * into an error report. Built-in sets come first in the list, so an index below kBuiltInCount
 * marks a read-only set.
 */
#include "app/ui/key_set_editor.h"

#include <algorithm>
#include <array>
#include <map>

#include "app/keys/key_names.h"
#include "app/keys/key_set_file.h"
#include "app/keys/key_set_text.h"
#include "app/profiles/keyset_store.h"
#include "control/buttons.h"
#include "runtime/ascii.h"

namespace levrix {

namespace {

using Texts = std::array<std::string_view, 3>;  // German, English, Spanish

// The lever slots' labels, in slot order.
constexpr std::array<Texts, keys::kLeverSlotCount> kLeverLabels = {{
    {"Fahrhebel: Stufe hoch", "Throttle: notch up", "Acelerador: punto arriba"},
    {"Fahrhebel: Stufe runter", "Throttle: notch down", "Acelerador: punto abajo"},
    {"Zugbremse: Stufe hoch", "Train brake: notch up", "Freno de tren: punto arriba"},
    {"Zugbremse: Stufe runter", "Train brake: notch down", "Freno de tren: punto abajo"},
    {"Lokbremse: Stufe hoch", "Engine brake: notch up", "Freno de locomotora: punto arriba"},
    {"Lokbremse: Stufe runter", "Engine brake: notch down", "Freno de locomotora: punto abajo"},
    {"Betriebsbremse: Stufe hoch", "Service brake: notch up", "Freno de servicio: punto arriba"},
    {"Betriebsbremse: Stufe runter", "Service brake: notch down", "Freno de servicio: punto abajo"},
    {"F\xC3\xBCllung: Stufe hoch", "Cut-off: notch up", "Admisi\xC3\xB3n: punto arriba"},
    {"F\xC3\xBCllung: Stufe runter", "Cut-off: notch down", "Admisi\xC3\xB3n: punto abajo"},
    {"Richtung: vorw\xC3\xA4rts", "Reverser: forward", "Inversor: adelante"},
    {"Richtung: r\xC3\xBC"
     "ckw\xC3\xA4rts",
     "Reverser: back", "Inversor: atr\xC3\xA1s"},
    {"L\xC3\xB6sen (Lokbremse)", "Bail-off", "Afloje (freno de locomotora)"},
    {"U-Bahn: schneller", "Subway: speed step up", "Metro: velocidad arriba"},
    {"U-Bahn: langsamer", "Subway: speed step down", "Metro: velocidad abajo"},
}};

// The modes in which each lever slot can send (bits: Train Simulator's
// throttle modes, kombihebell, kombihebelb, steam, subway), so that two slots
// with one stroke count as a conflict only when both can act at once.
enum : unsigned { kGas = 1, kKombiL = 2, kKombiB = 4, kSteam = 8, kSubway = 16, kAll = 31 };
// One entry per lever slot, in the same order as kLeverLabels. A slot added without an entry here
// would get 0, share no bit with any other slot and so never count as a conflict. Example: the
// throttle has 1+2+4+8 = 15 and the subway steps have 16; 15 & 16 is 0, so both may use one
// stroke.
constexpr std::array<unsigned, keys::kLeverSlotCount> kLeverModes = {
    kGas | kKombiL | kKombiB | kSteam,
    kGas | kKombiL | kKombiB | kSteam,  // throttle
    kAll,
    kAll,  // train brake
    kKombiL | kSteam,
    kKombiL | kSteam,  // engine brake
    kKombiB,
    kKombiB,  // service brake
    kSteam,
    kSteam,  // cut-off
    kGas | kKombiL | kKombiB | kSubway,
    kGas | kKombiL | kKombiB | kSubway,  // reverser
    kGas | kKombiL | kKombiB | kSteam,   // bail-off
    kSubway,
    kSubway,  // subway steps
};

// Button and switch slots lie after the lever slots and have no table entry. They get kAll, so the
// same stroke on one of them conflicts with whatever other slot carries it, in whatever mode that
// slot sends.
unsigned slotModes(std::size_t slot) {
    return slot < keys::kLeverSlotCount ? kLeverModes[slot] : kAll;
}

// A stroke's keys without the "hold:" mark: a held button and a slot that
// strikes the same keys conflict too.
std::string keysOf(const keys::KeyStroke& stroke) {
    // Works on a copy, so the set's own stroke keeps its mark. The formatted text serves as the
    // map key in rows().
    keys::KeyStroke k = stroke;
    k.held = false;
    return keys::formatStroke(k);
}

// The table is built once, on the first call. Its keys and texts are views of string literals, so
// they stay valid for the whole run.
const std::map<std::string_view, Texts>& captions() {
    static const std::map<std::string_view, Texts> texts = {
        {"caption", {"Tasten", "Keys", "Teclas"}},
        {"new", {"Neu...", "New...", "Nuevo..."}},
        {"copy", {"Kopieren...", "Copy...", "Copiar..."}},
        {"rename", {"Umbenennen...", "Rename...", "Renombrar..."}},
        {"delete", {"L\xC3\xB6schen", "Delete", "Borrar"}},
        {"clear", {"Leeren", "Clear", "Vaciar"}},
        {"held", {"Halten", "Hold", "Mantener"}},
        {"capture",
         {"Taste dr\xC3\xBC"
          "cken...",
          "Press a key...", "Pulse una tecla..."}},
        {"readonly",
         {"Eingebauter Tastensatz: zum \xC3\x84ndern kopieren",
          "Built-in key set: copy it to change it",
          "Juego de teclas incorporado: c\xC3\xB3pielo para cambiarlo"}},
        {"levers", {"Hebel", "Levers", "Palancas"}},
        {"buttons", {"Kn\xC3\xB6pfe", "Buttons", "Botones"}},
        {"switches", {"Schalter", "Switches", "Interruptores"}},
        {"switch", {"Schalter", "Switch", "Interruptor"}},
        {"position", {"Stellung", "position", "posici\xC3\xB3n"}},
        {"namePrompt",
         {"Name des Tastensatzes:", "Name of the key set:", "Nombre del juego de teclas:"}},
        {"nameTaken",
         {"Diesen Namen hat schon ein Tastensatz.", "A key set already has this name.",
          "Ya hay un juego de teclas con este nombre."}},
        {"deleteQuestion",
         {"Tastensatz l\xC3\xB6schen?", "Delete the key set?",
          "\xC2\xBF"
          "Borrar el juego de teclas?"}},
        {"newName", {"Neu", "New", "Nuevo"}},
    };
    return texts;
}

std::string_view text(std::string_view what, int language) {
    // at() throws std::out_of_range for a name that is not in the table, so a new caption needs
    // its entry in captions() before it is used. A language outside 0 to 2 falls back to German.
    const Texts& t = captions().at(what);
    return t.at(static_cast<std::size_t>(language >= 0 && language < 3 ? language : 0));
}

}  // namespace

KeySetEditor::KeySetEditor(SettingsStore& store, Dialogs& dialogs, std::function<int()> language,
                           const KeyLabels* labels)
    : store_(store), dialogs_(dialogs), language_(std::move(language)), labels_(labels) {
    // The list must exist before select() can check its index against it. onChanged is still empty
    // at this point, so the first selection notifies nobody; a view draws itself once after it has
    // set the listener.
    refresh();
    select(0);
}

std::string KeySetEditor::caption(std::string_view what) const {
    return std::string(text(what, language_()));
}

std::string KeySetEditor::groupCaption(Group g) const {
    switch (g) {
        case Group::Levers:
            return caption("levers");
        case Group::Buttons:
            return caption("buttons");
        case Group::Switches:
            break;
    }
    return caption("switches");
}

// Runs one command and keeps its failure from reaching the caller. DialogsAbort passes through
// unreported, and its handler stands first so that the std::exception one cannot take it. Commands
// may nest: refresh() and select() report their own store failures and return normally, so the
// command that called them goes on.
template <typename F>
void KeySetEditor::asCommand(F&& command) {
    try {
        command();
    } catch (const DialogsAbort&) {
        throw;
    } catch (const std::exception& e) {
        dialogs_.errorReport(e.what());
    }
}

void KeySetEditor::refresh() {
    // The name is remembered rather than the index, because sets added or removed in the store
    // shift the positions. The list is empty only on the constructor's call.
    const std::string current = names_.empty() ? std::string() : names_.at(selected_);
    names_.clear();
    for (std::size_t i = 0; i < keys::KeySet::kBuiltInCount; ++i) {
        names_.push_back(keys::KeySet::builtInAt(i).name());
    }
    // If the store cannot be read, the failure is reported and the list keeps the built-in sets
    // alone.
    asCommand([&] {
        for (std::string& n : profiles::readKeySetNames(store_)) {
            // A stored name that breaks the naming rules is left out, so it can be neither
            // selected nor edited here.
            if (keys::keySetNameProblem(n).empty()) {
                names_.push_back(std::move(n));
            }
        }
    });
    const auto at = std::find(names_.begin(), names_.end(), current);
    // A name that has gone selects the first entry. Only the index is set here; set_ is loaded by
    // select(), which the constructor and the set commands call next.
    selected_ = at == names_.end() ? 0 : static_cast<int>(at - names_.begin());
}

// An index outside the list is ignored without a notification. The set commands rely on this: when
// std::find misses the name, the index equals names_.size() and the selection stays as refresh()
// left it.
void KeySetEditor::select(int index) {
    if (index < 0 || index >= static_cast<int>(names_.size())) {
        return;
    }
    selected_ = index;
    // A waiting capture belongs to the set shown before. Kept, it would put the next key into the
    // newly selected set, possibly a built-in one, since keyPressed() does not check for that
    // again.
    capture_.reset();
    if (static_cast<std::size_t>(index) < keys::KeySet::kBuiltInCount) {
        set_ = keys::KeySet::builtInAt(static_cast<std::size_t>(index));
    } else {
        // Starts from an empty set with the right name, so a failed read or a set missing from the
        // store still leaves set_ matching the selection.
        set_ = keys::KeySet(names_[static_cast<std::size_t>(index)]);
        asCommand([&] {
            std::vector<keys::KeySetProblem> problems;
            if (auto stored = profiles::readKeySet(store_, set_.name(), problems)) {
                set_ = std::move(*stored);
            }
            // A value that cannot be used shows as nothing; assigning the
            // slot again replaces it.
        });
    }
    changed();
}

bool KeySetEditor::selectedBuiltIn() const {
    return static_cast<std::size_t>(selected_) < keys::KeySet::kBuiltInCount;
}

// Joins the keys of a chord with "+" and the chords with ", ": a chord of keys a and b followed by
// a chord of key c gives "a+b, c". An empty stroke gives an empty text. The hold mark is not part
// of the text; Row::held carries it.
std::string KeySetEditor::strokeText(const keys::KeyStroke& stroke) const {
    std::string out;
    for (std::size_t i = 0; i < stroke.count; ++i) {
        if (i > 0) {
            out += ", ";
        }
        const keys::KeyChord& chord = stroke.chords[i];
        for (std::size_t k = 0; k < chord.count; ++k) {
            if (k > 0) {
                out += "+";
            }
            std::string label = labels_ != nullptr ? labels_->label(chord.keys[k]) : std::string();
            out += label.empty() ? keys::keyName(chord.keys[k]) : label;
        }
    }
    return out;
}

std::vector<KeySetEditor::Row> KeySetEditor::rows() const {
    const int language = language_();
    const std::size_t lang = static_cast<std::size_t>(language >= 0 && language < 3 ? language : 0);
    // Per stroke, the modes of the slots it stands on so far; a second slot
    // whose modes meet them is a conflict, and so is the first.
    std::map<std::string, std::vector<std::size_t>> slotsOf;
    // First pass: collects the slot numbers for each distinct stroke, so that the second pass can
    // mark both partners of a conflict, also the one that comes first. Empty slots stay out.
    for (std::size_t slot = 0; slot < keys::kSlotCount; ++slot) {
        if (!set_[slot].empty()) {
            slotsOf[keysOf(set_[slot])].push_back(slot);
        }
    }
    const auto conflicts = [&](std::size_t slot) {
        for (const std::size_t other : slotsOf[keysOf(set_[slot])]) {
            // The test is symmetric, so both slots get the mark. Example: the engine brake has 2+8
            // = 10 and the service brake 4; 10 & 4 is 0, so equal strokes on them are no conflict.
            if (other != slot && (slotModes(other) & slotModes(slot)) != 0) {
                return true;
            }
        }
        return false;
    };
    std::vector<Row> rows;
    for (std::size_t slot = 0; slot < keys::kSlotCount; ++slot) {
        Row r;
        r.slot = slot;
        const keys::SlotKind kind = keys::slotKind(slot);
        if (slot < keys::kLeverSlotCount) {
            r.group = Group::Levers;
            r.label = std::string(kLeverLabels[slot][lang]);
        } else if (kind == keys::SlotKind::Button) {
            r.group = Group::Buttons;
            // buttonSlot(1) is the slot of button 1, so the slot four places after it gives 4 + 1
            // = button 5.
            const int button = static_cast<int>(slot - keys::buttonSlot(1)) + 1;
            r.label = std::to_string(button) + ": " + notchbox::GetButtonName(button);
        } else {
            r.group = Group::Switches;
            // Each switch takes three neighbouring slots, one per position. Example: n = 7 gives 7
            // / 3 + 1 = switch 3 and 7 % 3 + 1 = position 2.
            const std::size_t n = slot - keys::switchSlot(1, 1);
            r.label = caption("switch") + " " + std::to_string(n / 3 + 1) + ", " +
                      caption("position") + " " + std::to_string(n % 3 + 1);
        }
        const keys::KeyStroke& stroke = set_[slot];
        r.stroke = strokeText(stroke);
        r.held = stroke.held;
        // The check for an empty stroke comes first: unassigned slots all look alike but are no
        // conflict.
        r.conflict = !stroke.empty() && conflicts(slot);
        rows.push_back(std::move(r));
    }
    return rows;
}

void KeySetEditor::changed() {
    if (onChanged) {
        onChanged();
    }
}

// Changes the slot in memory, then writes the whole set. The callers must have checked that the
// set is the operator's own and the slot is in range. The inner catch restores the slot for every
// kind of exception and rethrows, so asCommand() still reports it. Listeners are told after a
// reported failure too, as the row may need redrawing.
void KeySetEditor::assign(std::size_t slot, const keys::KeyStroke& stroke) {
    const keys::KeyStroke before = set_[slot];
    set_.set(slot, stroke);
    asCommand([&] {
        try {
            profiles::writeKeySet(store_, set_);
        } catch (...) {
            set_.set(slot, before);  // the window shows what the store holds
            throw;
        }
    });
    changed();
}

// Refuses an out-of-range slot as well as a built-in set, and then leaves a running capture alone.
// A second successful call moves the capture to the new slot.
bool KeySetEditor::beginCapture(std::size_t slot) {
    if (selectedBuiltIn() || slot >= keys::kSlotCount) {
        return false;
    }
    capture_ = slot;
    changed();
    return true;
}

void KeySetEditor::cancelCapture() {
    capture_.reset();
    changed();
}

void KeySetEditor::keyPressed(ScanCode code, bool shift, bool ctrl, bool alt) {
    if (!capture_ || keys::isModifier(code) || code == 0) {
        return;  // a modifier alone: the key is still to come
    }
    const std::size_t slot = *capture_;
    // The capture ends before assign() runs, so the listener it notifies already sees capturing()
    // empty.
    capture_.reset();
    keys::KeyStroke stroke;
    stroke.count = 1;
    keys::KeyChord& chord = stroke.chords[0];
    // Modifiers go in the fixed order Ctrl, Alt, Shift, with the key last, so the same combination
    // gives the same stroke whichever was pressed first. With Ctrl and Shift down, the chord is
    // kCtrl, kShift, code and its count is 3.
    for (const auto& [down, key] : {std::pair{ctrl, keys::kCtrl}, std::pair{alt, keys::kAlt},
                                    std::pair{shift, keys::kShift}}) {
        if (down) {
            chord.keys[chord.count++] = key;
        }
    }
    chord.keys[chord.count++] = code;
    // The hold mark survives a new key only on a button slot, the one kind that setHeld() lets
    // carry it.
    stroke.held = set_[slot].held && keys::slotKind(slot) == keys::SlotKind::Button;
    assign(slot, stroke);
}

void KeySetEditor::clearSlot(std::size_t slot) {
    if (selectedBuiltIn() || slot >= keys::kSlotCount) {
        return;
    }
    assign(slot, keys::KeyStroke());
}

// Holding a stroke of several chords cuts it down: with three chords, the second and third are
// blanked and the count becomes 1. Switching the hold off later does not bring them back, because
// the shortened stroke has been stored.
void KeySetEditor::setHeld(std::size_t slot, bool held) {
    if (selectedBuiltIn() || slot >= keys::kSlotCount ||
        keys::slotKind(slot) != keys::SlotKind::Button) {
        return;
    }
    keys::KeyStroke stroke = set_[slot];
    if (held && stroke.count > 1) {
        // A held stroke is one chord: the first stays.
        std::fill(stroke.chords.begin() + 1, stroke.chords.end(), keys::KeyChord{});
        stroke.count = 1;
    }
    stroke.held = held;
    assign(slot, stroke);
}

// Returns the trimmed name, or std::nullopt when the operator cancels or the name is refused; a
// refusal has already been shown, so callers simply return.
std::optional<std::string> KeySetEditor::askName(std::string_view initial) {
    std::optional<std::string> name =
        dialogs_.prompt(caption("namePrompt"), caption("caption"), initial);
    if (!name) {
        return std::nullopt;
    }
    const std::string trimmed(trimBlanks(*name));
    if (std::string why = keys::keySetNameProblem(trimmed); !why.empty()) {
        dialogs_.message(why, caption("caption"), MessageButtons::Ok, MessageIcon::Error);
        return std::nullopt;
    }
    for (const std::string& n : names_) {
        // The comparison covers built-in names too and ignores case for ASCII letters only. When
        // renaming, the set's present name is in the list as well, so an accepted name differs
        // from it by more than ASCII case. renameSet() needs that: it deletes the old name after
        // writing the new one.
        if (equalsIgnoringAsciiCase(n, trimmed)) {
            dialogs_.message(caption("nameTaken"), caption("caption"), MessageButtons::Ok,
                             MessageIcon::Error);
            return std::nullopt;
        }
    }
    return trimmed;
}

void KeySetEditor::newSet() {
    const std::optional<std::string> name = askName(caption("newName"));
    if (!name) {
        return;
    }
    asCommand([&] {
        profiles::writeKeySet(store_, keys::KeySet(*name));
        refresh();
        // The new set's place depends on the order of the list, so it is looked up by name after
        // refresh().
        select(static_cast<int>(std::find(names_.begin(), names_.end(), *name) - names_.begin()));
    });
}

void KeySetEditor::copySet() {
    const std::optional<std::string> name = askName(set_.name() + " 2");
    if (!name) {
        return;
    }
    asCommand([&] {
        // Through the text of every slot, as a set from the store reads:
        // a copy of a built-in set is a set like any other.
        std::vector<keys::KeySetProblem> problems;
        profiles::writeKeySet(store_,
                              keys::keySetFromTexts(*name, keys::keySetTexts(set_), problems));
        refresh();
        select(static_cast<int>(std::find(names_.begin(), names_.end(), *name) - names_.begin()));
    });
}

void KeySetEditor::renameSet() {
    if (selectedBuiltIn()) {
        return;
    }
    // Taken as a copy, since the old name is still needed for the deletion after the new set is
    // written.
    const std::string old = set_.name();
    const std::optional<std::string> name = askName(old);
    if (!name) {
        return;
    }
    asCommand([&] {
        keys::KeySet renamed = set_;
        renamed.setName(*name);
        // The new key first: a failure then leaves the old set as it was.
        profiles::writeKeySet(store_, renamed);
        profiles::deleteKeySet(store_, old);
        refresh();
        select(static_cast<int>(std::find(names_.begin(), names_.end(), *name) - names_.begin()));
    });
}

void KeySetEditor::deleteSet() {
    if (selectedBuiltIn()) {
        return;
    }
    if (dialogs_.message(caption("deleteQuestion"), caption("caption"), MessageButtons::YesNo,
                         MessageIcon::Question) != MessageResult::Yes) {
        return;
    }
    asCommand([&] {
        profiles::deleteKeySet(store_, set_.name());
        // Saved before refresh(), which no longer finds the deleted name and resets selected_ to
        // 0. The selection then moves to the set that followed or, at the end, to the one before:
        // with six names and index 5 deleted, min(5, 4) selects index 4.
        const int at = selected_;
        refresh();
        select(std::min(at, static_cast<int>(names_.size()) - 1));
    });
}

}  // namespace levrix
