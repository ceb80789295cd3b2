#include "app/keys/key_set.h"

#include <stdexcept>

#include "runtime/ascii.h"

namespace levrix::keys {

// ---- strokes ----------------------------------------------------------------

KeyStroke KeyStroke::key(ScanCode k) {
    KeyStroke s;
    s.count = 1;
    s.chords[0].count = 1;
    s.chords[0].keys[0] = k;
    return s;
}

KeyStroke KeyStroke::chord(ScanCode held, ScanCode k) {
    KeyStroke s;
    s.count = 1;
    s.chords[0].count = 2;
    s.chords[0].keys[0] = held;
    s.chords[0].keys[1] = k;
    return s;
}

KeyStroke KeyStroke::hold(std::initializer_list<ScanCode> keys) {
    if (keys.size() == 0 || keys.size() > KeyChord::kMaxKeys) {
        throw std::invalid_argument("a held stroke holds 1 to 4 keys");
    }
    KeyStroke s;
    s.count = 1;
    s.held = true;
    for (const ScanCode k : keys) {
        s.chords[0].keys[s.chords[0].count++] = k;
    }
    return s;
}

KeyStroke KeyStroke::sequence(const KeyStroke& first, const KeyStroke& then) {
    if (first.held || then.held || first.count + then.count > kMaxChords) {
        throw std::invalid_argument("a sequence is at most 8 strokes, none held");
    }
    KeyStroke s = first;
    for (std::size_t i = 0; i < then.count; ++i) {
        s.chords[s.count++] = then.chords[i];
    }
    return s;
}

// ---- slots ------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, kLeverSlotCount> kLeverSlotNames = {
    "throttle.up",      "throttle.down",   "trainbrake.up",     "trainbrake.down", "enginebrake.up",
    "enginebrake.down", "servicebrake.up", "servicebrake.down", "cutoff.up",       "cutoff.down",
    "reverser.forward", "reverser.back",   "bailoff",           "subway.up",       "subway.down"};

const std::array<std::string, kSlotCount>& slotNames() {
    static const std::array<std::string, kSlotCount> names = [] {
        std::array<std::string, kSlotCount> n;
        for (std::size_t i = 0; i < kLeverSlotCount; ++i) {
            n[i] = std::string(kLeverSlotNames[i]);
        }
        for (int b = 1; b <= kButtonCount; ++b) {
            n[buttonSlot(b)] = std::string("button.") + std::to_string(b);
        }
        for (int w = 1; w <= 2; ++w) {
            for (int p = 1; p <= 3; ++p) {
                n[switchSlot(w, p)] =
                    std::string("switch") + std::to_string(w) + "." + std::to_string(p);
            }
        }
        return n;
    }();
    return names;
}

}  // namespace

SlotKind slotKind(std::size_t slot) {
    if (slot == slotOf(LeverSlot::bailOff)) {
        return SlotKind::Held;
    }
    if (slot >= buttonSlot(1) && slot <= buttonSlot(kButtonCount)) {
        return SlotKind::Button;
    }
    return SlotKind::Stroke;
}

std::string_view slotName(std::size_t slot) {
    return slotNames().at(slot);
}

std::optional<std::size_t> slotByName(std::string_view name) {
    const auto& names = slotNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (equalsIgnoringAsciiCase(names[i], name)) {
            return i;
        }
    }
    return std::nullopt;
}

// ---- sets -------------------------------------------------------------------

KeySet::KeySet(std::string name) : name_(std::move(name)) {}

const KeyStroke& KeySet::switchMove(int which, int from, int to) const {
    static const KeyStroke kNothing;
    if (which < 1 || which > 2 || to < 1 || to > 3) {
        return kNothing;
    }
    if (moves_) {
        const std::size_t before = from >= 0 && from <= 3 ? static_cast<std::size_t>(from) : 0;
        return (
            *moves_)[static_cast<std::size_t>(which - 1)][before][static_cast<std::size_t>(to - 1)];
    }
    if (from < 1 || from > 3 || from == to) {
        return kNothing;
    }
    return (*this)[switchSlot(which, to)];
}

namespace {

// The built-in button keys. Scan codes (set 1; cursor keys plus 128): 1 Esc,
// 2..8 digits 1..7, 14 Backspace, 15 Tab, 17 W, 18 E, 19 R, 24 O, 25 P, 28
// Enter, 29 Ctrl, 30 A, 31 S, 32 D, 33 F, 34 G, 35 H, 37 K, 38 L, 42 Shift,
// 44 Z, 45 X, 46 C, 47 V, 48 B, 49 N, 57 Space, 59..68 F1..F10, keypad 71 7,
// 72 8, 73 9, 74 minus, 75 4, 77 6, 79 1, 80 2, 87 F11, cursor 200 up, 203
// left, 205 right, 208 down.
//
// Per button: the stroke of Train Simulator's modes, of the subway mode and
// of World of Subways; the steam type's stroke where it has one of its own
// (it then applies in every mode).
struct ButtonRow {
    KeyStroke other, ubahn, world;
    std::optional<KeyStroke> steam;
};

KeyStroke p(ScanCode k) {
    return KeyStroke::key(k);
}
KeyStroke c(ScanCode held, ScanCode k) {
    return KeyStroke::chord(held, k);
}
KeyStroke h(std::initializer_list<ScanCode> keys) {
    return KeyStroke::hold(keys);
}

// Enter struck while Tab is down; P, then Enter.
KeyStroke tabEnter() {
    return c(15, 28);
}
KeyStroke pEnter() {
    return KeyStroke::sequence(p(25), p(28));
}

std::array<ButtonRow, kButtonCount> buttonRows() {
    const KeyStroke n;
    const std::optional<KeyStroke> x;
    return {{
        /*  1 */ {p(1), p(1), p(1), x},
        /*  2 */ {p(60), p(60), n, x},
        /*  3 */ {p(61), p(61), p(62), x},
        /*  4 */ {p(62), p(62), p(63), x},
        /*  5 */ {p(64), p(64), n, x},
        /*  6 */ {p(65), p(65), n, x},
        /*  7 */ {p(66), p(66), p(66), x},
        /*  8 */ {p(67), p(67), p(65), x},
        /*  9 */ {p(68), p(68), p(64), x},
        /* 10 */ {p(87), p(87), p(87), x},
        /* 11 */ {c(29, 71), p(80), c(29, 71), c(42, 38)},
        /* 12 */ {c(29, 73), p(72), c(29, 73), p(38)},
        /* 13 */ {p(34), p(75), p(34), x},
        /* 14 */ {c(42, 34), p(77), c(42, 34), x},
        /* 15 */ {c(42, 44), c(42, 44), c(42, 44), x},
        /* 16 */ {c(42, 2), c(42, 2), c(42, 2), x},
        /* 17 */ {p(2), p(2), p(46), x},
        /* 18 */ {p(3), p(3), p(24), x},
        /* 19 */ {p(4), p(4), p(19), x},
        /* 20 */ {c(29, 203), c(29, 203), p(73), x},
        /* 21 */ {c(29, 205), c(29, 205), p(79), x},
        /* 22 */ {p(5), p(5), p(80), x},
        /* 23 */ {p(6), p(6), p(49), x},
        /* 24 */ {p(7), p(7), p(72), x},
        /* 25 */ {p(8), p(74), p(71), x},
        /* 26 */ {p(15), p(15), p(15), x},
        /* 27 */ {p(28), p(28), p(59), x},
        /* 28 */ {tabEnter(), tabEnter(), p(60), x},
        /* 29 Zoom In */ {h({29, 200}), h({29, 200}), h({29, 200}), x},
        /* 30 Zoom Out */ {h({29, 208}), h({29, 208}), h({29, 208}), x},
        /* 31 Pan Up */ {h({200}), h({200}), h({17}), x},
        /* 32 Pan Right */ {h({205}), h({205}), h({32}), x},
        /* 33 Pan Down */ {h({208}), h({208}), h({31}), x},
        /* 34 Pan Left */ {h({203}), h({203}), h({30}), x},
        /* 35 Range Up */ {p(18), p(18), p(18), p(33)},
        /* 36 Range Down */ {c(42, 18), c(42, 18), c(42, 18), c(42, 33)},
        /* 37 Emergency Stop Up */ {p(14), p(14), p(14), p(49)},
        /* 38 Emergency Stop Down */ {n, n, n, c(42, 49)},
        /* 39 Alert */ {p(44), p(44), p(57), p(19)},
        /* 40 Sand */ {h({45}), h({45}), h({45}), x},
        /* 41 Pantograph */ {pEnter(), pEnter(), p(37), p(46)},
        /* 42 Bell */ {h({48}), h({48}), p(61), c(42, 19)},
        /* 43 Horn Up */ {h({57}), h({57}), h({35}), x},
        /* 44 Horn Down */ {h({57}), h({57}), h({35}), x},
    }};
}

}  // namespace

KeySet KeySet::makeBuiltIn(BuiltInKeys keys, bool steamType) {
    const bool world = keys == BuiltInKeys::WorldOfSubways;
    static constexpr std::array<const char*, 3> kNames = {"Train Simulator", "Subway",
                                                          "World of Subways 1"};
    std::string name = kNames[static_cast<std::size_t>(keys)];
    if (steamType) {
        name += ", steam";
    }
    KeySet set(std::move(name));

    auto lever = [&set](LeverSlot s, KeyStroke k) { set.set(slotOf(s), k); };
    // Levers: World of Subways takes cursor and page keys for its throttle,
    // brake and direction.
    lever(LeverSlot::throttleUp, p(world ? 208 : 30));
    lever(LeverSlot::throttleDown, p(world ? 200 : 32));
    lever(LeverSlot::trainBrakeUp, p(world ? 203 : 39));
    lever(LeverSlot::trainBrakeDown, p(world ? 205 : 40));
    lever(LeverSlot::engineBrakeUp, p(26));
    lever(LeverSlot::engineBrakeDown, p(27));
    lever(LeverSlot::serviceBrakeUp, p(51));
    lever(LeverSlot::serviceBrakeDown, p(52));
    lever(LeverSlot::cutoffUp, p(31));
    lever(LeverSlot::cutoffDown, p(17));
    lever(LeverSlot::reverserForward, p(world ? 201 : 17));
    lever(LeverSlot::reverserBack, p(world ? 209 : 31));
    lever(LeverSlot::bailOff, p(53));
    lever(LeverSlot::subwayUp, p(32));
    lever(LeverSlot::subwayDown, p(30));

    const auto rows = buttonRows();
    for (int b = 1; b <= kButtonCount; ++b) {
        const ButtonRow& r = rows[static_cast<std::size_t>(b - 1)];
        if (steamType && r.steam) {
            set.set(buttonSlot(b), *r.steam);
        } else {
            set.set(buttonSlot(b), keys == BuiltInKeys::Subway ? r.ubahn
                                   : world                     ? r.world
                                                               : r.other);
        }
    }

    // Switch 1 sends one key for a move between positions 1 and 2, either
    // way. Switch 2 steps the simulator's lights: Shift+H into position 1, H
    // into 3, and into 2 the key of the direction it came from (nothing for
    // the first report); World of Subways takes L into 1, and into 2 from 1.
    Moves moves{};
    const KeyStroke s1 = p(world ? 48 : 47);
    moves[0][2][0] = s1;  // 2 -> 1
    moves[0][1][1] = s1;  // 1 -> 2
    const KeyStroke down = world ? p(38) : c(42, 35);
    const KeyStroke up = world ? KeyStroke() : p(35);
    for (std::size_t before = 0; before < 4; ++before) {
        moves[1][before][0] = down;
        moves[1][before][2] = up;
    }
    moves[1][1][1] = world ? p(38) : p(35);
    moves[1][3][1] = world ? KeyStroke() : c(42, 35);
    set.moves_ = moves;
    // The slots show the key each position is entered with (into 2: from 1),
    // which is what a copy of the set keeps.
    set.set(switchSlot(1, 1), s1);
    set.set(switchSlot(1, 2), s1);
    set.set(switchSlot(2, 1), down);
    set.set(switchSlot(2, 2), moves[1][1][1]);
    set.set(switchSlot(2, 3), up);
    return set;
}

const KeySet& KeySet::builtInAt(std::size_t i) {
    static const std::array<KeySet, kBuiltInCount> sets = {
        makeBuiltIn(BuiltInKeys::TrainSimulator, false),
        makeBuiltIn(BuiltInKeys::TrainSimulator, true),
        makeBuiltIn(BuiltInKeys::Subway, false),
        makeBuiltIn(BuiltInKeys::Subway, true),
        makeBuiltIn(BuiltInKeys::WorldOfSubways, false),
        makeBuiltIn(BuiltInKeys::WorldOfSubways, true),
    };
    return sets.at(i);
}

const KeySet& KeySet::builtIn(BuiltInKeys keys, bool steamType) {
    return builtInAt(static_cast<std::size_t>(keys) * 2 + (steamType ? 1 : 0));
}

const KeySet* KeySet::builtInNamed(std::string_view name) {
    for (std::size_t i = 0; i < kBuiltInCount; ++i) {
        if (equalsIgnoringAsciiCase(builtInAt(i).name(), name)) {
            return &builtInAt(i);
        }
    }
    return nullptr;
}

}  // namespace levrix::keys
