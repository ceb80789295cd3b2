/*
 * Translates scan codes through a 256-entry table built at compile time. The plain range is filled
 * first and kSpecialRows then overrides or extends it; the sorted key list is derived from the
 * finished table, so a new row reaches all three functions without further changes.
 */
#include "platform/scan_codes.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>

namespace levrix {
namespace {

constexpr int kExtended = 128;  // cursor and page keys: set-1 code + 128

struct Row {
    int scan;
    int evdev;
};

// Keys outside 1..88, and the exceptions inside it.
constexpr Row kSpecialRows[] = {
    {84, kNoEvdevKey},  // Alt+SysRq on a keyboard, no key of its own
    {85, kNoEvdevKey},  // not on a standard keyboard
    {100, KEY_F13},     // F13..F23 as Windows numbers them
    {101, KEY_F14},
    {102, KEY_F15},
    {103, KEY_F16},
    {104, KEY_F17},
    {105, KEY_F18},
    {106, KEY_F19},
    {107, KEY_F20},
    {108, KEY_F21},
    {109, KEY_F22},
    {110, KEY_F23},
    {118, KEY_F24},
    {kExtended + 28, KEY_KPENTER},    // 156
    {kExtended + 29, KEY_RIGHTCTRL},  // 157
    {kExtended + 53, KEY_KPSLASH},    // 181
    {kExtended + 56, KEY_RIGHTALT},   // 184
    {kExtended + 71, KEY_HOME},       // 199
    {kExtended + 72, KEY_UP},         // 200
    {kExtended + 73, KEY_PAGEUP},     // 201
    {kExtended + 75, KEY_LEFT},       // 203
    {kExtended + 77, KEY_RIGHT},      // 205
    {kExtended + 79, KEY_END},        // 207
    {kExtended + 80, KEY_DOWN},       // 208
    {kExtended + 81, KEY_PAGEDOWN},   // 209
    {kExtended + 82, KEY_INSERT},     // 210
    {kExtended + 83, KEY_DELETE},     // 211
};

constexpr std::array<int, 256> buildTable() {
    std::array<int, 256> table{};
    // Equal numbers in both schemes, 1 to 88. This must come before the special rows, or it would
    // overwrite the empty entries for 84 and 85.
    for (int scan = KEY_ESC; scan <= KEY_F12; ++scan) {
        table[scan] = scan;
    }
    for (const Row& row : kSpecialRows) {
        table[row.scan] = row.evdev;
    }
    return table;
}

constexpr std::array<int, 256> kTable = buildTable();

// Counted separately because an array's size must be a constant before it can be filled.
constexpr std::size_t countKeys() {
    std::size_t n = 0;
    for (int evdev : kTable) {
        n += evdev != kNoEvdevKey ? 1 : 0;
    }
    return n;
}

constexpr auto buildKeyList() {
    std::array<int, countKeys()> keys{};
    std::size_t n = 0;
    for (int evdev : kTable) {
        if (evdev != kNoEvdevKey) {
            keys[n++] = evdev;
        }
    }
    // Scan order is not evdev order: F13 (scan 100) is 183, while keypad Enter (scan 156) is 96.
    std::sort(keys.begin(), keys.end());
    return keys;
}

constexpr auto kKeyList = buildKeyList();

}  // namespace

int evdevKeyFor(ScanCode scan) {
    return kTable[scan];
}

int xKeycodeFor(ScanCode scan) {
    const int evdev = evdevKeyFor(scan);
    // No key must stay 0 instead of becoming 8. Scan 200 gives KEY_UP, 103, and so 111.
    return evdev == kNoEvdevKey ? 0 : evdev + 8;
}

std::span<const int> evdevKeysInTable() {
    return kKeyList;
}

}  // namespace levrix
