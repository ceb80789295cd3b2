/*
 * Translates between key names and scan codes by searching one table from the front in both
 * directions. The table is built on first use, and every lookup and outside caller shares that
 * same vector. A code from 1 to 255 without a table entry still survives a round trip, since
 * keyName writes it as "#N" and scanCodeOf parses that form back.
 */
#include "app/keys/key_names.h"

#include <charconv>

#include "runtime/ascii.h"

namespace levrix::keys {

namespace {

std::vector<NamedKey> makeTable() {
    // The names are views of string literals, so they stay valid after this vector is moved or
    // copied.
    std::vector<NamedKey> t = {
        {"Esc", 1},
        {"1", 2},
        {"2", 3},
        {"3", 4},
        {"4", 5},
        {"5", 6},
        {"6", 7},
        {"7", 8},
        {"8", 9},
        {"9", 10},
        {"0", 11},
        {"Minus", 12},
        {"Equals", 13},
        {"Backspace", 14},
        {"Tab", 15},
        {"Q", 16},
        {"W", 17},
        {"E", 18},
        {"R", 19},
        {"T", 20},
        {"Y", 21},
        {"U", 22},
        {"I", 23},
        {"O", 24},
        {"P", 25},
        {"BracketLeft", 26},
        {"BracketRight", 27},
        {"Enter", 28},
        {"Ctrl", kCtrl},
        {"A", 30},
        {"S", 31},
        {"D", 32},
        {"F", 33},
        {"G", 34},
        {"H", 35},
        {"J", 36},
        {"K", 37},
        {"L", 38},
        {"Semicolon", 39},
        {"Apostrophe", 40},
        {"Grave", 41},
        {"Shift", kShift},
        {"Backslash", 43},
        {"Z", 44},
        {"X", 45},
        {"C", 46},
        {"V", 47},
        {"B", 48},
        {"N", 49},
        {"M", 50},
        {"Comma", 51},
        {"Period", 52},
        {"Slash", 53},
        {"NumMultiply", 55},
        {"Alt", kAlt},
        {"Space", 57},
        {"Num7", 71},
        {"Num8", 72},
        {"Num9", 73},
        {"NumMinus", 74},
        {"Num4", 75},
        {"Num5", 76},
        {"Num6", 77},
        {"NumPlus", 78},
        {"Num1", 79},
        {"Num2", 80},
        {"Num3", 81},
        {"Num0", 82},
        {"NumPeriod", 83},
        {"NumEnter", 156},
        {"NumDivide", 181},
        {"Home", 199},
        {"Up", 200},
        {"PageUp", 201},
        {"Left", 203},
        {"Right", 205},
        {"End", 207},
        {"Down", 208},
        {"PageDown", 209},
        {"Insert", 210},
        {"Delete", 211},
    };
    // F1..F10 are 59..68, F11 and F12 87 and 88, F13..F23 100..110, F24 118.
    static constexpr std::string_view kF[] = {
        "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
        "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
    for (int i = 0; i < 24; ++i) {
        // i is the F number less one: i = 10 gives 87 (F11), i = 12 gives 100 (F13), i = 22 gives
        // 110 (F23).
        const int code = i < 10 ? 59 + i : i < 12 ? 87 + (i - 10) : i < 23 ? 100 + (i - 12) : 118;
        t.push_back({kF[i], static_cast<ScanCode>(code)});
    }
    return t;
}

}  // namespace

const std::vector<NamedKey>& namedKeys() {
    // Initialised once, even with concurrent first calls; the reference stays good until the
    // program exits.
    static const std::vector<NamedKey> table = makeTable();
    return table;
}

std::optional<ScanCode> scanCodeOf(std::string_view name) {
    // A lone "#" goes on to the table search and finds nothing there.
    if (name.size() > 1 && name.front() == '#') {
        const std::string_view digits = name.substr(1);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Checking end rejects trailing characters, as in "#12x", which from_chars alone would
        // accept as 12. A number too large for unsigned sets ec.
        if (ec != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 255) {
            return std::nullopt;
        }
        return static_cast<ScanCode>(value);
    }
    for (const NamedKey& k : namedKeys()) {
        if (equalsIgnoringAsciiCase(k.name, name)) {
            return k.code;
        }
    }
    return std::nullopt;
}

std::string keyName(ScanCode code) {
    // Each code is listed once. If a second name were added for a code, scanCodeOf would accept
    // both, but this would return only the earlier one.
    for (const NamedKey& k : namedKeys()) {
        if (k.code == code) {
            return std::string(k.name);
        }
    }
    // Appended, not prefixed: GCC 12 warns (-Wrestrict) about "#" + a
    // temporary string at -O3.
    std::string name = "#";
    name += std::to_string(code);
    return name;
}

bool isModifier(ScanCode code) {
    // Other held keys give false, such as Tab (15) in the built-in Tab and Enter chord.
    return code == kShift || code == kCtrl || code == kAlt;
}

}  // namespace levrix::keys
