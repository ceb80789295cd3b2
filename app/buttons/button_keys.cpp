#include "app/buttons/button_keys.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace levrix {

namespace {

// A key stroke a button or switch sends at once.
struct Stroke {
    enum class Kind {
        NoEntry,  // steam column only: the key set of the mode applies
        Nothing,
        Pulse,   // press a, 50 ms, release a
        Chord,   // press a, press b, 50 ms, release b, release a
        Tab,     // Enter struck while Tab is down
        PEnter,  // P, then Enter
    };
    Kind kind = Kind::Nothing;
    ScanCode a = 0;
    ScanCode b = 0;
};

constexpr Stroke none() {
    return {Stroke::Kind::Nothing, 0, 0};
}
constexpr Stroke pulse(ScanCode key) {
    return {Stroke::Kind::Pulse, key, 0};
}
constexpr Stroke chord(ScanCode modifier, ScanCode key) {
    return {Stroke::Kind::Chord, modifier, key};
}
constexpr Stroke kNoEntry{Stroke::Kind::NoEntry, 0, 0};
constexpr Stroke kTab{Stroke::Kind::Tab, 0, 0};
constexpr Stroke kPEnter{Stroke::Kind::PEnter, 0, 0};

// The keys a held button presses on every repeat, in this order; its release
// lets them up in the reverse order.
struct Repeat {
    bool entry = true;  // false: steam column without an entry
    std::uint8_t count = 0;
    std::array<ScanCode, 2> keys{};
};

constexpr Repeat noRepeat() {
    return {true, 0, {}};
}
constexpr Repeat repeat(ScanCode key) {
    return {true, 1, {key, 0}};
}
constexpr Repeat repeat(ScanCode first, ScanCode second) {
    return {true, 2, {first, second}};
}
constexpr Repeat kRepeatNoEntry{false, 0, {}};

// Key sets of the mode columns.
enum KeySet : std::size_t { kOther, kUbahn, kWorld, kKeySets };

struct ButtonRow {
    std::int16_t index;
    const char* name;
    // Stroke on press: other modes, ubahn, world; the steam column, where it
    // holds an entry, applies whenever the steam type is selected.
    std::array<Stroke, kKeySets> press;
    Stroke pressSteam;
    // Repeat keys, chosen the same way.
    std::array<Repeat, kKeySets> repeats;
    Repeat repeatsSteam;
};

// Scan codes (set 1; cursor keys plus 128): 1 Esc, 2..8 digits 1..7, 14
// Backspace, 15 Tab, 17 W, 18 E, 19 R, 24 O, 25 P, 28 Enter, 29 Ctrl, 30 A,
// 31 S, 32 D, 33 F, 34 G, 35 H, 37 K, 38 L, 42 Shift, 44 Z, 45 X, 46 C, 47 V,
// 48 B, 49 N, 57 Space, 59..68 F1..F10, keypad 71 7, 72 8, 73 9, 74 minus,
// 75 4, 77 6, 79 1, 80 2, 87 F11, cursor 200 up, 203 left, 205 right, 208
// down.
//
// Short names for the tables: n sends nothing, x and rx mark a steam column
// without an entry, r0 repeats nothing.
constexpr auto n = none();
constexpr auto x = kNoEntry;
constexpr auto r0 = noRepeat();
constexpr auto rx = kRepeatNoEntry;

// clang-format off
constexpr std::array<ButtonRow, ButtonKeys::kButtonCount + 1> kButtons = {{
    // index, name,                 other modes       ubahn             world             steam type
    //                               repeats: other modes, ubahn, world, steam type
    {0,  "no button",             {n,               n,                n},               x,
                                   {r0, r0, r0}, rx},
    {1,  "Button 01",             {pulse(1),        pulse(1),         pulse(1)},        x,
                                   {r0, r0, r0}, rx},
    {2,  "Button 02",             {pulse(60),       pulse(60),        n},               x,
                                   {r0, r0, r0}, rx},
    {3,  "Button 03",             {pulse(61),       pulse(61),        pulse(62)},       x,
                                   {r0, r0, r0}, rx},
    {4,  "Button 04",             {pulse(62),       pulse(62),        pulse(63)},       x,
                                   {r0, r0, r0}, rx},
    {5,  "Button 05",             {pulse(64),       pulse(64),        n},               x,
                                   {r0, r0, r0}, rx},
    {6,  "Button 06",             {pulse(65),       pulse(65),        n},               x,
                                   {r0, r0, r0}, rx},
    {7,  "Button 07",             {pulse(66),       pulse(66),        pulse(66)},       x,
                                   {r0, r0, r0}, rx},
    {8,  "Button 08",             {pulse(67),       pulse(67),        pulse(65)},       x,
                                   {r0, r0, r0}, rx},
    {9,  "Button 09",             {pulse(68),       pulse(68),        pulse(64)},       x,
                                   {r0, r0, r0}, rx},
    {10, "Button 10",             {pulse(87),       pulse(87),        pulse(87)},       x,
                                   {r0, r0, r0}, rx},
    {11, "Button 11",             {chord(29, 71),   pulse(80),        chord(29, 71)},   chord(42, 38),
                                   {r0, r0, r0}, rx},
    {12, "Button 12",             {chord(29, 73),   pulse(72),        chord(29, 73)},   pulse(38),
                                   {r0, r0, r0}, rx},
    {13, "Button 13",             {pulse(34),       pulse(75),        pulse(34)},       x,
                                   {r0, r0, r0}, rx},
    {14, "Button 14",             {chord(42, 34),   pulse(77),        chord(42, 34)},   x,
                                   {r0, r0, r0}, rx},
    {15, "Button 15",             {chord(42, 44),   chord(42, 44),    chord(42, 44)},   x,
                                   {r0, r0, r0}, rx},
    {16, "Button 16",             {chord(42, 2),    chord(42, 2),     chord(42, 2)},    x,
                                   {r0, r0, r0}, rx},
    {17, "Button 17",             {pulse(2),        pulse(2),         pulse(46)},       x,
                                   {r0, r0, r0}, rx},
    {18, "Button 18",             {pulse(3),        pulse(3),         pulse(24)},       x,
                                   {r0, r0, r0}, rx},
    {19, "Button 19",             {pulse(4),        pulse(4),         pulse(19)},       x,
                                   {r0, r0, r0}, rx},
    {20, "Button 20",             {chord(29, 203),  chord(29, 203),   pulse(73)},       x,
                                   {r0, r0, r0}, rx},
    {21, "Button 21",             {chord(29, 205),  chord(29, 205),   pulse(79)},       x,
                                   {r0, r0, r0}, rx},
    {22, "Button 22",             {pulse(5),        pulse(5),         pulse(80)},       x,
                                   {r0, r0, r0}, rx},
    {23, "Button 23",             {pulse(6),        pulse(6),         pulse(49)},       x,
                                   {r0, r0, r0}, rx},
    {24, "Button 24",             {pulse(7),        pulse(7),         pulse(72)},       x,
                                   {r0, r0, r0}, rx},
    {25, "Button 25",             {pulse(8),        pulse(74),        pulse(71)},       x,
                                   {r0, r0, r0}, rx},
    {26, "Button 26",             {pulse(15),       pulse(15),        pulse(15)},       x,
                                   {r0, r0, r0}, rx},
    {27, "Button 27",             {pulse(28),       pulse(28),        pulse(59)},       x,
                                   {r0, r0, r0}, rx},
    {28, "Button 28",             {kTab,            kTab,             pulse(60)},       x,
                                   {r0, r0, r0}, rx},
    {29, "Zoom In",               {n,               n,                n},               x,
                                   {repeat(29, 200), repeat(29, 200), repeat(29, 200)}, rx},
    {30, "Zoom Out",              {n,               n,                n},               x,
                                   {repeat(29, 208), repeat(29, 208), repeat(29, 208)}, rx},
    {31, "Pan Up",                {n,               n,                n},               x,
                                   {repeat(200), repeat(200), repeat(17)}, rx},
    {32, "Pan Right",             {n,               n,                n},               x,
                                   {repeat(205), repeat(205), repeat(32)}, rx},
    {33, "Pan Down",              {n,               n,                n},               x,
                                   {repeat(208), repeat(208), repeat(31)}, rx},
    {34, "Pan Left",              {n,               n,                n},               x,
                                   {repeat(203), repeat(203), repeat(30)}, rx},
    {35, "Range Up",              {pulse(18),       pulse(18),        pulse(18)},       pulse(33),
                                   {r0, r0, r0}, rx},
    {36, "Range Down",            {chord(42, 18),   chord(42, 18),    chord(42, 18)},   chord(42, 33),
                                   {r0, r0, r0}, rx},
    {37, "Emergency Stop Up",     {pulse(14),       pulse(14),        pulse(14)},       pulse(49),
                                   {r0, r0, r0}, rx},
    {38, "Emergency Stop Down",   {n,               n,                n},               chord(42, 49),
                                   {r0, r0, r0}, rx},
    {39, "Alert",                 {pulse(44),       pulse(44),        pulse(57)},       pulse(19),
                                   {r0, r0, r0}, rx},
    {40, "Sand",                  {n,               n,                n},               x,
                                   {repeat(45), repeat(45), repeat(45)}, rx},
    {41, "Pantograph",            {kPEnter,         kPEnter,          pulse(37)},       pulse(46),
                                   {r0, r0, r0}, rx},
    {42, "Bell",                  {n,               n,                pulse(61)},       chord(42, 19),
                                   {repeat(48), repeat(48), r0}, r0},
    {43, "Horn Up",               {n,               n,                n},               x,
                                   {repeat(57), repeat(57), repeat(35)}, rx},
    {44, "Horn Down",             {n,               n,                n},               x,
                                   {repeat(57), repeat(57), repeat(35)}, rx},
}};
// clang-format on

constexpr bool rowsInIndexOrder() {
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        if (kButtons[i].index != static_cast<std::int16_t>(i)) {
            return false;
        }
    }
    return true;
}
static_assert(rowsInIndexOrder(), "the button table is read by index");

// The row of button index, or nullptr outside 1..44.
const ButtonRow* row(std::int32_t index) {
    if (index < 1 || index > ButtonKeys::kButtonCount) {
        return nullptr;
    }
    return &kButtons[static_cast<std::size_t>(index)];
}

KeySet keySet(LeverMode mode) {
    switch (mode) {
        case LeverMode::ubahn:
            return kUbahn;
        case LeverMode::world:
            return kWorld;
        default:
            return kOther;
    }
}

Stroke pressStroke(const ButtonRow& r, const ButtonWindow& w) {
    if (w.steamTypeSelected() && r.pressSteam.kind != Stroke::Kind::NoEntry) {
        return r.pressSteam;
    }
    return r.press[keySet(w.leverMode())];
}

Repeat repeatKeys(const ButtonRow& r, const ButtonWindow& w) {
    if (w.steamTypeSelected() && r.repeatsSteam.entry) {
        return r.repeatsSteam;
    }
    return r.repeats[keySet(w.leverMode())];
}

void send(KeyOutput& keys, const Stroke& s) {
    switch (s.kind) {
        case Stroke::Kind::NoEntry:
        case Stroke::Kind::Nothing:
            return;
        case Stroke::Kind::Pulse:
            keys.pulse(s.a);
            return;
        case Stroke::Kind::Chord:
            keys.chord(s.a, s.b);
            return;
        case Stroke::Kind::Tab:
            if (keys.silenced()) {
                return;
            }
            keys.press(15);
            keys.Delay(KeyOutput::kPulseMillis);
            keys.press(28);
            keys.Delay(KeyOutput::kPulseMillis);
            keys.release(28);
            keys.release(15);
            return;
        case Stroke::Kind::PEnter:
            if (keys.silenced()) {
                return;
            }
            keys.press(25);
            keys.Delay(KeyOutput::kPulseMillis);
            keys.release(25);
            keys.Delay(KeyOutput::kPulseMillis);
            keys.press(28);
            keys.Delay(KeyOutput::kPulseMillis);
            keys.release(28);
            return;
    }
}

// Switch 2, by new position (rows 1..3) and the position before (columns
// 0..3, 0 before the first event): the stroke in World of Subways and in
// every other mode.
struct SwitchStroke {
    Stroke world;
    Stroke other;
};
// clang-format off
constexpr std::array<std::array<SwitchStroke, 4>, 3> kSwitch2 = {{
    //             before: 0                         1                          2                          3
    /* to 1 */ {{{pulse(38), chord(42, 35)}, {pulse(38), chord(42, 35)}, {pulse(38), chord(42, 35)}, {pulse(38), chord(42, 35)}}},
    /* to 2 */ {{{n, n},                     {pulse(38), pulse(35)},     {n, n},                     {n, chord(42, 35)}}},
    /* to 3 */ {{{n, pulse(35)},             {n, pulse(35)},             {n, pulse(35)},             {n, pulse(35)}}},
}};
// clang-format on

constexpr ScanCode kSwitch1Key = 47;       // V
constexpr ScanCode kSwitch1WorldKey = 48;  // B

}  // namespace

ButtonKeys::ButtonKeys(KeyOutput& keys, const ButtonWindow& window, Timer& timer6)
    : keys_(keys), window_(window), timer6_(timer6) {}

void ButtonKeys::Motrix1ButtonChange(std::int16_t index, std::int16_t state) {
    if (state == 1) {
        if (!buttonHeld_) {
            heldButton_ = index;
            repeatedDown_.clear();
        }
        buttonHeld_ = true;
        // Before the stroke: its waits may already span a tick.
        if (pauseTimer6_) {
            timer6_.resume();
        }
        etasten();
        return;
    }
    sendRelease();
    heldButton_ = 0;
    buttonHeld_ = false;
    repeatedDown_.clear();
}

void ButtonKeys::etasten() {
    if (const ButtonRow* r = row(heldButton_)) {
        send(keys_, pressStroke(*r, window_));
    }
}

void ButtonKeys::sendRelease() {
    std::vector<ScanCode> released;
    if (const ButtonRow* r = row(heldButton_)) {
        const Repeat rep = repeatKeys(*r, window_);
        for (std::size_t i = rep.count; i > 0; --i) {
            keys_.release(rep.keys[i - 1]);
            released.push_back(rep.keys[i - 1]);
        }
    }
    // Keys a repeat pressed under a key set that is no longer selected would
    // otherwise stay down in the simulator.
    for (auto it = repeatedDown_.rbegin(); it != repeatedDown_.rend(); ++it) {
        if (std::find(released.begin(), released.end(), *it) == released.end()) {
            keys_.release(*it);
        }
    }
}

void ButtonKeys::Timer6Timer() {
    timer6_.stop();
    if (const ButtonRow* r = row(heldButton_)) {
        const Repeat rep = repeatKeys(*r, window_);
        for (std::size_t i = 0; i < rep.count && !keys_.silenced(); ++i) {
            const ScanCode k = rep.keys[i];
            keys_.press(k);
            if (std::find(repeatedDown_.begin(), repeatedDown_.end(), k) == repeatedDown_.end()) {
                repeatedDown_.push_back(k);
            }
        }
    }
    // Once the program is ending the timer stays off.
    if (!keys_.ending()) {
        timer6_.start();
        // With no button followed the ticks do nothing until the next press,
        // which resumes the timer on the grid this start set. (While any
        // button is followed it runs: the key set chosen at the tick decides
        // whether that button repeats.)
        if (pauseTimer6_ && !buttonHeld_) {
            timer6_.pause();
        }
    }
}

void ButtonKeys::endFollowing() {
    heldButton_ = 0;
    buttonHeld_ = false;
    repeatedDown_.clear();
}

void ButtonKeys::Motrix1Switch1Change(std::int16_t newVal) {
    const bool toggles = (newVal == 1 && switch1Last_ == 2) || (newVal == 2 && switch1Last_ == 1);
    // The position is taken before the key goes out: a switch event handled
    // inside the key's wait compares with this one.
    switch1Last_ = newVal;
    if (toggles) {
        keys_.pulse(window_.leverMode() == LeverMode::world ? kSwitch1WorldKey : kSwitch1Key);
    }
}

void ButtonKeys::Motrix1Switch2Change(std::int16_t newVal) {
    const std::int32_t before = switch2Last_;
    switch2Last_ = newVal;
    if (newVal < 1 || newVal > 3) {
        return;
    }
    const std::size_t column = before >= 0 && before <= 3 ? static_cast<std::size_t>(before) : 0;
    const SwitchStroke& s = kSwitch2[static_cast<std::size_t>(newVal - 1)][column];
    send(keys_, window_.leverMode() == LeverMode::world ? s.world : s.other);
}

}  // namespace levrix
