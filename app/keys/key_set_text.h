#pragma once

// Key sets as text: a slot's stored value, and a whole set from the values
// of its key in the settings store.
//
// A value is empty (the slot sends nothing) or strokes separated by ","
// (struck one after another, 50 ms apart; at most 8). A stroke is keys joined
// by "+": the last is struck, the ones before it are held while it is (at
// most 4 keys; "Shift+F2", "Ctrl+Alt+Num5", "Tab+Enter"). A button's value
// may start with "hold:" and then names one chord that stays down while the
// button does ("hold:Ctrl+Up"). Key names: key_names.h. Spaces around names
// are allowed; names are matched without regard to case. Written values use
// the names of the key table and no spaces, so reading what was written gives
// the same strokes.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/keys/key_set.h"

namespace levrix::keys {

// The stroke of a slot's value, or why it cannot be read (one line).
std::variant<KeyStroke, std::string> parseStroke(std::string_view text, SlotKind kind);
// The value that parseStroke reads back as stroke.
std::string formatStroke(const KeyStroke& stroke);

// A value of a stored set that cannot be used: the slot sends nothing.
struct KeySetProblem {
    std::string slot;  // the value's name as stored
    std::string text;
    std::string reason;
    bool operator==(const KeySetProblem&) const = default;
};

struct SlotText {
    std::string slot;
    std::string text;
};

// A custom set named name from its stored values. A value that does not
// parse, or whose name is no slot, is left out and named in problems; every
// other value is used.
KeySet keySetFromTexts(std::string name, const std::vector<SlotText>& values,
                       std::vector<KeySetProblem>& problems);
// Every slot's value, in slot order; slots that send nothing give "".
std::vector<SlotText> keySetTexts(const KeySet& set);

// "key set NAME, slot SLOT: cannot use "TEXT": REASON" for the log (which
// makes it printable).
std::string describe(const std::string& setName, const KeySetProblem& problem);

}  // namespace levrix::keys
