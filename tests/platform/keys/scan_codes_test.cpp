#include "platform/scan_codes.h"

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

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class ScanCodeTable : public testing::TestWithParam<Row> {};

TEST_P(ScanCodeTable, TranslatesToEvdevAndX) {
    const Row& row = GetParam();
    const auto scan = static_cast<ScanCode>(row.scan);
    EXPECT_EQ(evdevKeyFor(scan), row.evdev);
    EXPECT_EQ(xKeycodeFor(scan), row.evdev == kNoEvdevKey ? 0 : row.evdev + 8);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ScanCodeTable,
    testing::Values(Row{"Esc_1", 1, KEY_ESC}, Row{"A_30", 30, KEY_A},
                    Row{"Slash_53_BailOff", 53, KEY_SLASH}, Row{"LeftCtrl_29", 29, KEY_LEFTCTRL},
                    Row{"LeftShift_42", 42, KEY_LEFTSHIFT}, Row{"Keypad7_71", 71, KEY_KP7},
                    Row{"KeypadMinus_74", 74, KEY_KPMINUS}, Row{"Keypad2_80", 80, KEY_KP2},
                    Row{"KeypadDot_83", 83, KEY_KPDOT}, Row{"Iso102nd_86", 86, KEY_102ND},
                    Row{"F11_87", 87, KEY_F11}, Row{"F12_88", 88, KEY_F12},
                    Row{"Home_199", 199, KEY_HOME}, Row{"CursorUp_200", 200, KEY_UP},
                    Row{"PageUp_201", 201, KEY_PAGEUP}, Row{"CursorLeft_203", 203, KEY_LEFT},
                    Row{"CursorRight_205", 205, KEY_RIGHT}, Row{"End_207", 207, KEY_END},
                    Row{"CursorDown_208", 208, KEY_DOWN}, Row{"PageDown_209", 209, KEY_PAGEDOWN},
                    Row{"Insert_210", 210, KEY_INSERT}, Row{"Delete_211", 211, KEY_DELETE},
                    // No key: never a wrong one.
                    Row{"Zero_NoKey", 0, kNoEvdevKey}, Row{"SysRq_84_NoKey", 84, kNoEvdevKey},
                    Row{"Unused_85_NoKey", 85, kNoEvdevKey}, Row{"F13_89_NoKey", 89, kNoEvdevKey},
                    Row{"ExtendedZero_128_NoKey", 128, kNoEvdevKey},
                    Row{"ExtendedEsc_129_NoKey", 129, kNoEvdevKey},
                    Row{"KeypadEnter_156_NoKey", 156, kNoEvdevKey},
                    Row{"ExtendedKeypad5_204_NoKey", 204, kNoEvdevKey},
                    Row{"Byte255_NoKey", 255, kNoEvdevKey}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(ScanCodeTableRange, CodesUpTo88AreTheSameEvdevNumbers) {
    for (int scan = 1; scan <= 88; ++scan) {
        if (scan == 84 || scan == 85) {
            continue;
        }
        EXPECT_EQ(evdevKeyFor(static_cast<ScanCode>(scan)), scan) << "scan code " << scan;
    }
}

// Every key the lever, button and switch tables send must have a key on
// Linux, or that function would be silently dead there.
TEST(ScanCodeTableRange, EveryKeyTheProgramSendsHasAKey) {
    const int sent[] = {1,  2,  3,  4,  5,  6,  7,  8,  14,  15,  17,  18,  19,  24, 25, 26, 27,
                        28, 29, 30, 31, 32, 33, 34, 35, 37,  38,  39,  40,  42,  44, 45, 46, 47,
                        48, 49, 51, 52, 53, 57, 59, 60, 61,  62,  63,  64,  65,  66, 67, 68, 71,
                        72, 73, 74, 75, 77, 79, 80, 87, 200, 201, 203, 205, 208, 209};
    for (int scan : sent) {
        EXPECT_NE(evdevKeyFor(static_cast<ScanCode>(scan)), kNoEvdevKey) << "scan code " << scan;
    }
}

// The uinput keyboard enables exactly this list; a key missing from it would
// be dropped by the kernel without a word.
TEST(ScanCodeTableRange, KeyListHoldsEveryTranslatedKeyOnce) {
    const auto keys = evdevKeysInTable();
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(std::set<int>(keys.begin(), keys.end()).size(), keys.size());

    std::set<int> translated;
    for (int scan = 0; scan <= 255; ++scan) {
        const int evdev = evdevKeyFor(static_cast<ScanCode>(scan));
        if (evdev != kNoEvdevKey) {
            EXPECT_TRUE(translated.insert(evdev).second) << "two scan codes give key " << evdev;
        }
    }
    EXPECT_EQ(std::set<int>(keys.begin(), keys.end()), translated);
}

}  // namespace
}  // namespace levrix
