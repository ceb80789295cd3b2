/*
 * Checks the translation from scan codes to evdev keys and X keycodes, first row by row against
 * the kernel's key names, then by sweeping whole ranges. The sweeps tie the translation to its
 * users: the keys that key sets can name must all translate, and evdevKeysInTable() must list
 * exactly the keys that evdevKeyFor() can return.
 */
#include "platform/scan_codes.h"

#include "app/keys/key_names.h"
#include "app/keys/key_set.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <set>

namespace levrix {
namespace {

struct Row {
    const char* name;
    int scan;
    int evdev;  // kNoEvdevKey: no key
};

// googletest finds this overload by the argument's type and prints the row's name in a failure in
// place of its raw bytes.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class ScanCodeTable : public testing::TestWithParam<Row> {};

TEST_P(ScanCodeTable, TranslatesToEvdevAndX) {
    const Row& row = GetParam();
    const auto scan = static_cast<ScanCode>(row.scan);
    EXPECT_EQ(evdevKeyFor(scan), row.evdev);
    // An X keycode is the evdev number plus 8, so KEY_A, 30, becomes 38. A code without a key must
    // give 0 and not kNoEvdevKey plus 8.
    EXPECT_EQ(xKeycodeFor(scan), row.evdev == kNoEvdevKey ? 0 : row.evdev + 8);
}

// The row names become part of the test names, so they must be unique and hold just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, ScanCodeTable,
    testing::Values(
        Row{"Esc_1", 1, KEY_ESC}, Row{"A_30", 30, KEY_A}, Row{"Slash_53_BailOff", 53, KEY_SLASH},
        Row{"LeftCtrl_29", 29, KEY_LEFTCTRL}, Row{"LeftShift_42", 42, KEY_LEFTSHIFT},
        Row{"Keypad7_71", 71, KEY_KP7}, Row{"KeypadMinus_74", 74, KEY_KPMINUS},
        Row{"Keypad2_80", 80, KEY_KP2}, Row{"KeypadDot_83", 83, KEY_KPDOT},
        Row{"Iso102nd_86", 86, KEY_102ND}, Row{"F11_87", 87, KEY_F11}, Row{"F12_88", 88, KEY_F12},
        Row{"Home_199", 199, KEY_HOME}, Row{"CursorUp_200", 200, KEY_UP},
        Row{"PageUp_201", 201, KEY_PAGEUP}, Row{"CursorLeft_203", 203, KEY_LEFT},
        Row{"CursorRight_205", 205, KEY_RIGHT}, Row{"End_207", 207, KEY_END},
        Row{"CursorDown_208", 208, KEY_DOWN}, Row{"PageDown_209", 209, KEY_PAGEDOWN},
        Row{"Insert_210", 210, KEY_INSERT}, Row{"Delete_211", 211, KEY_DELETE},
        // No key: never a wrong one.
        Row{"Zero_NoKey", 0, kNoEvdevKey}, Row{"SysRq_84_NoKey", 84, kNoEvdevKey},
        Row{"Unused_85_NoKey", 85, kNoEvdevKey}, Row{"F13_89_NoKey", 89, kNoEvdevKey},
        Row{"ExtendedZero_128_NoKey", 128, kNoEvdevKey},
        Row{"ExtendedEsc_129_NoKey", 129, kNoEvdevKey}, Row{"F13_100", 100, KEY_F13},
        Row{"F23_110", 110, KEY_F23}, Row{"F24_118", 118, KEY_F24},
        Row{"KeypadEnter_156", 156, KEY_KPENTER}, Row{"KeypadDivide_181", 181, KEY_KPSLASH},
        Row{"Unused_111_NoKey", 111, kNoEvdevKey},
        Row{"ExtendedKeypad5_204_NoKey", 204, kNoEvdevKey}, Row{"Byte255_NoKey", 255, kNoEvdevKey}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(ScanCodeTableRange, CodesUpTo88AreTheSameEvdevNumbers) {
    for (int scan = 1; scan <= 88; ++scan) {
        // These two codes have no key, as the rows SysRq_84_NoKey and Unused_85_NoKey require.
        if (scan == 84 || scan == 85) {
            continue;
        }
        EXPECT_EQ(evdevKeyFor(static_cast<ScanCode>(scan)), scan) << "scan code " << scan;
    }
}

// Every key a key set can name, and so every key of the built-in sets, must
// have a key on Linux, or that function would be silently dead there.
TEST(ScanCodeTableRange, EveryNamedKeyHasAKey) {
    for (const keys::NamedKey& k : keys::namedKeys()) {
        EXPECT_NE(evdevKeyFor(k.code), kNoEvdevKey) << k.name;
    }
    for (std::size_t i = 0; i < keys::KeySet::kBuiltInCount; ++i) {
        const keys::KeySet& set = keys::KeySet::builtInAt(i);
        for (std::size_t slot = 0; slot < keys::kSlotCount; ++slot) {
            // The slot and the chord each carry their own count; entries past it are not looked
            // at.
            for (std::size_t c = 0; c < set[slot].count; ++c) {
                const keys::KeyChord& chord = set[slot].chords[c];
                for (std::size_t k = 0; k < chord.count; ++k) {
                    EXPECT_NE(evdevKeyFor(chord.keys[k]), kNoEvdevKey)
                        << set.name() << " " << keys::slotName(slot);
                }
            }
        }
    }
}

// The uinput keyboard enables exactly this list; a key missing from it would
// be dropped by the kernel without a word.
TEST(ScanCodeTableRange, KeyListHoldsEveryTranslatedKeyOnce) {
    const auto keys = evdevKeysInTable();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Sorting alone would let equal neighbours pass; a set drops them, so equal sizes mean no
    // duplicates.
    EXPECT_EQ(std::set<int>(keys.begin(), keys.end()).size(), keys.size());

    std::set<int> translated;
    // Covers each value a byte can hold, so a stray entry anywhere in the table shows up.
    for (int scan = 0; scan <= 255; ++scan) {
        const int evdev = evdevKeyFor(static_cast<ScanCode>(scan));
        if (evdev != kNoEvdevKey) {
            // insert() reports false for a key already present, which catches two scan codes
            // sharing one key.
            EXPECT_TRUE(translated.insert(evdev).second) << "two scan codes give key " << evdev;
        }
    }
    // Equality works both ways: a key missing from the list fails, and so does a listed key that
    // no scan code gives.
    EXPECT_EQ(std::set<int>(keys.begin(), keys.end()), translated);
}

}  // namespace
}  // namespace levrix
