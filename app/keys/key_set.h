#pragma once

// Key sets: which keys each function of the controller sends. Every key the
// program types comes from a KeySet; the lever and button code asks the set
// for a slot's stroke and keeps every rule of its own (notch counting, the
// reverse boxes, the doubled pulse at the end of travel, held buttons).
//
// Slots are functions, not modes: the mode decides which lever drives which
// function. "X.up" is the stroke for one notch while the lever's notch number
// rises (towards its upper calibration bound), "X.down" while it falls; a
// ticked reverse box swaps the two, as it always did.
//
// The built-in sets hold the fixed keys of the simulators LEVRIX was made
// for; the mode (Train Simulator's modes, subway, World of Subways) and the
// steam locomotive type choose among them. A custom set is one text value
// per slot in the settings store (key_set_text.h has the syntax); the
// profile value "keyset" names it and it then applies in every mode.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/keys/scan_code.h"

namespace levrix::keys {

// Keys struck together: every key but the last is held while the last is
// struck. Shift, Ctrl and Alt go down with the key; any other held key goes
// down 50 ms ahead, so the simulator sees it held before the next one.
struct KeyChord {
    static constexpr std::size_t kMaxKeys = 4;
    std::array<ScanCode, kMaxKeys> keys{};
    std::uint8_t count = 0;

    bool operator==(const KeyChord&) const = default;
};

// What one slot sends: nothing, or a short sequence of chords struck one
// after another, 50 ms apart. A held stroke (buttons only) is one chord whose
// keys go down again on every repeat while the button is down and come up,
// in reverse order, when it is released.
struct KeyStroke {
    static constexpr std::size_t kMaxChords = 8;
    std::array<KeyChord, kMaxChords> chords{};
    std::uint8_t count = 0;
    bool held = false;

    bool empty() const { return count == 0; }
    bool operator==(const KeyStroke&) const = default;

    // One key: press, 50 ms, release.
    static KeyStroke key(ScanCode k);
    // held + k: press held, press k, 50 ms, release k, release held.
    static KeyStroke chord(ScanCode held, ScanCode k);
    // Keys to hold down while a button is down (buttons only).
    static KeyStroke hold(std::initializer_list<ScanCode> keys);
    // first, 50 ms, then.
    static KeyStroke sequence(const KeyStroke& first, const KeyStroke& then);
};

// ---- slots ------------------------------------------------------------------

enum class LeverSlot : std::uint8_t {
    throttleUp,
    throttleDown,
    trainBrakeUp,
    trainBrakeDown,
    engineBrakeUp,
    engineBrakeDown,
    serviceBrakeUp,  // the independent brake lever as service brake
    serviceBrakeDown,
    cutoffUp,
    cutoffDown,
    reverserForward,
    reverserBack,
    bailOff,
    subwayUp,  // subway speed step rises
    subwayDown,
};
inline constexpr std::size_t kLeverSlotCount = 15;
inline constexpr int kButtonCount = 44;
inline constexpr std::size_t kSlotCount = kLeverSlotCount + kButtonCount + 6;

// Slot numbers: the lever slots, then button.1..button.44, then
// switch1.1..switch1.3 and switch2.1..switch2.3.
constexpr std::size_t slotOf(LeverSlot s) {
    return static_cast<std::size_t>(s);
}
// button: 1..44.
constexpr std::size_t buttonSlot(int button) {
    return kLeverSlotCount + static_cast<std::size_t>(button - 1);
}
// which: 1 or 2; position: 1..3.
constexpr std::size_t switchSlot(int which, int position) {
    return kLeverSlotCount + kButtonCount +
           static_cast<std::size_t>((which - 1) * 3 + position - 1);
}

enum class SlotKind {
    Stroke,  // levers, direction, subway steps, switches: no held strokes
    Held,    // bail-off: one key or chord, down while the lever is high
    Button,  // a stroke, or held
};
SlotKind slotKind(std::size_t slot);

// "throttle.up", "button.7", "switch2.3", ...
std::string_view slotName(std::size_t slot);
// The slot of a name, matched without regard to case.
std::optional<std::size_t> slotByName(std::string_view name);

// ---- sets -------------------------------------------------------------------

enum class BuiltInKeys { TrainSimulator, Subway, WorldOfSubways };

class KeySet {
  public:
    // A custom set: every slot sends nothing until assigned.
    explicit KeySet(std::string name = {});

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    bool builtIn() const { return moves_.has_value(); }

    const KeyStroke& operator[](std::size_t slot) const { return slots_.at(slot); }
    const KeyStroke& operator[](LeverSlot slot) const { return slots_.at(slotOf(slot)); }
    void set(std::size_t slot, const KeyStroke& stroke) { slots_.at(slot) = stroke; }

    // The stroke switch `which` (1, 2) sends when it moves from position
    // `from` (0: the first report, no position before) to `to` (1..3). A
    // custom set sends the slot of the new position for a move from another
    // position and nothing for the first report; a built-in set keeps the
    // keys of its simulator, which depend on where the switch came from.
    const KeyStroke& switchMove(int which, int from, int to) const;

    // The built-in set of a simulator, with the steam locomotive's button
    // keys where it has its own or without.
    static const KeySet& builtIn(BuiltInKeys keys, bool steamType);
    // The built-in set of that name (KeySet::name()), matched without regard
    // to case; nullptr for none.
    static const KeySet* builtInNamed(std::string_view name);
    static constexpr std::size_t kBuiltInCount = 6;
    static const KeySet& builtInAt(std::size_t i);

    bool operator==(const KeySet&) const = default;

  private:
    using Moves = std::array<std::array<std::array<KeyStroke, 3>, 4>, 2>;
    static KeySet makeBuiltIn(BuiltInKeys keys, bool steamType);

    std::string name_;
    std::array<KeyStroke, kSlotCount> slots_{};
    // Built-in sets only: the switch strokes by switch, position before and
    // new position.
    std::optional<Moves> moves_;
};

}  // namespace levrix::keys
