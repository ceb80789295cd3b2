#pragma once

// KeySetEditor: the "Keys..." window without widgets. It lists the key sets
// (the built-in ones, read-only, then the operator's own from the settings
// store), shows the slots of the selected set in three groups with each
// slot's stroke, marks strokes that stand on more than one slot, and edits
// the operator's sets: a slot is assigned by pressing the key (its place on
// the keyboard, whatever the layout), cleared, or, for a button, held; sets
// are made new or as a copy, renamed and deleted. Every change is written to
// the store at once; a store failure ends the command and is reported.
//
// Views draw the model (rows(), setNames(), captions) and forward the
// operator's actions; they call onChanged's listener to redraw. Key labels
// come from a KeyLabels port, so a view shows the key at the US "Z" place as
// "Y" on a German keyboard while the set stores the place.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/keys/key_set.h"
#include "app/profiles/settings_store.h"
#include "app/ui/dialogs.h"

namespace levrix {

// What the operator's keyboard layout prints on a key; the view supplies it.
class KeyLabels {
  public:
    virtual ~KeyLabels() = default;
    // The label of the key at this place; empty: the key's US name is shown.
    virtual std::string label(ScanCode code) const = 0;
};

class KeySetEditor {
  public:
    enum class Group { Levers, Buttons, Switches };
    struct Row {
        std::size_t slot;
        Group group;
        std::string label;   // in the window's language
        std::string stroke;  // as the operator's keyboard labels it; empty: nothing
        bool held = false;
        bool conflict = false;  // the same stroke stands on another slot
    };

    // language: 0 German, 1 English, 2 Spanish, read at each use; labels may
    // be nullptr (US names).
    KeySetEditor(SettingsStore& store, Dialogs& dialogs, std::function<int()> language,
                 const KeyLabels* labels = nullptr);

    // Built-in sets first, then the stored ones ordered by name.
    const std::vector<std::string>& setNames() const { return names_; }
    int selected() const { return selected_; }
    // Selects a set by its index in setNames(); reads it from the store.
    void select(int index);
    bool selectedBuiltIn() const;
    const keys::KeySet& set() const { return set_; }
    std::vector<Row> rows() const;
    std::string groupCaption(Group g) const;
    // The window's caption and the captions of its buttons, by name
    // ("caption", "new", "copy", "rename", "delete", "clear", "held",
    // "capture", "readonly").
    std::string caption(std::string_view what) const;

    // Reads the set list again (another program may have changed the store)
    // and keeps the selection by name.
    void refresh();

    // ---- editing (the operator's own sets only) --------------------------------
    // The next key pressed goes to slot; false for a built-in set.
    bool beginCapture(std::size_t slot);
    std::optional<std::size_t> capturing() const { return capture_; }
    void cancelCapture();
    // A key went down on the operator's keyboard (its place as a set-1 scan
    // code, with the modifiers held). While capturing it becomes the slot's
    // stroke (a held button stays held); a modifier alone waits for the key.
    void keyPressed(ScanCode code, bool shift, bool ctrl, bool alt);
    void clearSlot(std::size_t slot);
    // Buttons only: held (repeats while down) or a stroke.
    void setHeld(std::size_t slot, bool held);

    // The set commands: a name is asked for (new, copy, rename) or the
    // deletion confirmed; a name that cannot be a set's, or that another set
    // has, is refused with a message and nothing changes.
    void newSet();
    void copySet();
    void renameSet();
    void deleteSet();

    std::function<void()> onChanged;

  private:
    void changed();
    // The slot's new stroke, written to the store; on a failure the slot keeps
    // its stroke and the failure is reported.
    void assign(std::size_t slot, const keys::KeyStroke& stroke);
    std::optional<std::string> askName(std::string_view initial);
    std::string strokeText(const keys::KeyStroke& stroke) const;
    template <typename F>
    void asCommand(F&& command);

    SettingsStore& store_;
    Dialogs& dialogs_;
    std::function<int()> language_;
    const KeyLabels* labels_;
    std::vector<std::string> names_;
    int selected_ = 0;
    keys::KeySet set_;
    std::optional<std::size_t> capture_;
};

}  // namespace levrix
