/*
 * These tests drive the Motrix control through MotrixHarness, which supplies a scripted device, a
 * recording site and a clock moved by hand. They check property puts, saving to and reading from a
 * property bag, the control's fixed size and its button names. Results are read back through the
 * getters, the site's list of changed properties and the device's recorded calls and writes.
 * Controllers are added and the site's mode is set before the control is initialised or reads its
 * bag, since that step may open the device.
 */
#include <gtest/gtest.h>

#include "motrix_fixture.h"

namespace notchbox::testing {
namespace {

TEST(MotrixProperties, TolerancesStoreNegativeAsZeroAndHaveNoUpperBound) {
    MotrixHarness h;
    auto& m = h.createAndInit();
    m.put_ThrottleTol(-4);
    EXPECT_EQ(m.ThrottleTol(), 0);
    m.put_ThrottleTol(500);
    EXPECT_EQ(m.ThrottleTol(), 500);
    // The clamped put is notified like the other one: the value goes from its default 3 to 0, then
    // to 500, with one entry for each put.
    EXPECT_EQ(h.site.changed, (std::vector<std::string>{"ThrottleTol", "ThrottleTol"}));
}

struct ReadOnlyRow {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*put)(Motrix&);
};

class ReadOnlyPut : public ::testing::TestWithParam<ReadOnlyRow> {};

TEST_P(ReadOnlyPut, FailsWith382WhenRunningAnd383InADesignerAndChangesNothing) {
    for (bool userMode : {true, false}) {
        // Each mode gets a fresh harness, so nothing from the running round reaches the designer
        // round.
        MotrixHarness h;
        const int dev = h.addController();
        h.site.userMode = userMode;
        auto& m = h.createAndInit();
        if (userMode) {
            // Moves the values away from zero, so a put that reset a property would show as well
            // as one that stored its argument: the levers stand at 9 and the puts try 10.
            h.device.queueReport(dev, {0, 9, 9, 9, 9, 9, 200, 200});
            h.advance(50);
        }
        const auto before =
            std::vector<std::int16_t>{m.Reverser(), m.Throttle(), m.AutoBrake(), m.IndBrake(),
                                      m.BailOff(),  m.Switch1(),  m.Switch2(),   m.Opened()};
        // Initialising and the report may have notified changes already; only those of the put
        // count below.
        h.site.changed.clear();
        try {
            GetParam().put(m);
            // FAIL returns from the test, so the comparisons after the catch run only when the put
            // threw.
            FAIL() << "the put did not fail";
        } catch (const ControlError& e) {
            EXPECT_EQ(e.number(), userMode ? 382 : 383);
            // The HRESULT is 0x800A0000 plus the error number: 382 is 0x17E and 383 is 0x17F.
            EXPECT_EQ(e.hresult(), userMode ? 0x800A017Eu : 0x800A017Fu);
        }
        const auto after =
            std::vector<std::int16_t>{m.Reverser(), m.Throttle(), m.AutoBrake(), m.IndBrake(),
                                      m.BailOff(),  m.Switch1(),  m.Switch2(),   m.Opened()};
        EXPECT_EQ(before, after);
        EXPECT_TRUE(h.site.changed.empty()) << "read-only properties are never notified";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Properties, ReadOnlyPut,
    ::testing::Values(ReadOnlyRow{"Reverser", [](Motrix& m) { m.put_Reverser(10); }},
                      ReadOnlyRow{"Throttle", [](Motrix& m) { m.put_Throttle(10); }},
                      ReadOnlyRow{"AutoBrake", [](Motrix& m) { m.put_AutoBrake(10); }},
                      ReadOnlyRow{"IndBrake", [](Motrix& m) { m.put_IndBrake(10); }},
                      ReadOnlyRow{"BailOff", [](Motrix& m) { m.put_BailOff(10); }},
                      ReadOnlyRow{"Switch1", [](Motrix& m) { m.put_Switch1(1); }},
                      ReadOnlyRow{"Switch2", [](Motrix& m) { m.put_Switch2(1); }},
                      ReadOnlyRow{"Opened", [](Motrix& m) { m.put_Opened(false); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MotrixPersistence, AnEmptyBagGivesTheDefaultsAndTheDefaultsWriteNothing) {
    MotrixHarness h;
    auto& m = h.create();
    MemoryPropertyBag in;
    m.ReadProperties(in);
    EXPECT_EQ(m.LEDSeg1(), 0);
    EXPECT_EQ(m.LEDSeg2(), kLetterPatternX);
    EXPECT_EQ(m.LEDSeg3(), kLetterPatternM);
    EXPECT_EQ(m.ThrottleTol(), 3);
    EXPECT_EQ(m.BailOffTol(), 3);
    EXPECT_EQ(m.AudioOn(), kComTrue);
    MemoryPropertyBag out;
    m.WriteProperties(out);
    // WriteProperties leaves out a value equal to its default, so a bag written from defaults
    // stays empty.
    EXPECT_TRUE(out.values().empty());
}

TEST(MotrixPersistence, ChangedValuesRoundTripThroughTheBag) {
    MotrixHarness h;
    auto& a = h.create();
    a.InitNew();
    a.put_AutoBrakeTol(7);
    a.put_LEDSeg1(6);
    a.put_AudioOn(kComFalse);
    MemoryPropertyBag bag;
    a.WriteProperties(bag);
    EXPECT_EQ(bag.values(), (std::map<std::string, std::string>{
                                {"AudioOn", "0"}, {"AutoBrakeTol", "7"}, {"LEDSeg1", "6"}}));
    // A second harness makes sure that the values of b can come only from the bag.
    MotrixHarness h2;
    auto& b = h2.create();
    b.ReadProperties(bag);
    EXPECT_EQ(b.AutoBrakeTol(), 7);
    EXPECT_EQ(b.LEDSeg1(), 6);
    EXPECT_EQ(b.AudioOn(), kComFalse);
    // ThrottleTol was not in the bag, so reading it falls back to the default.
    EXPECT_EQ(b.ThrottleTol(), 3);
}

TEST(MotrixPersistence, HandEditedDigitIsKeptAsReadAndClampedWhenSent) {
    MotrixHarness h;
    h.addController();
    MemoryPropertyBag bag;
    bag.write("LEDSeg1", "300");
    bag.write("LEDSeg2", "-7");
    bag.write("AudioOn", "True");
    auto& m = h.create();
    m.ReadProperties(bag);
    EXPECT_EQ(m.LEDSeg1(), 300);
    EXPECT_EQ(m.LEDSeg2(), -7);
    // Clamping happens only in the report: 300 goes out as 255 and -7 as 0, while the getters keep
    // the saved numbers. Byte 1 is 134, or 0x86, the LED command, and 21 is the default of
    // LEDSeg3.
    EXPECT_EQ(h.writes.front(), "0 134 255 0 21 0 0 0 0");
}

struct BadValueRow {
    const char* name;
    const char* text;
    int error;
};

class BadSavedValue : public ::testing::TestWithParam<BadValueRow> {};

TEST_P(BadSavedValue, FailsTheReadChangesNothingAndOpensNothing) {
    MotrixHarness h;
    h.addController();
    MemoryPropertyBag bag;
    // This entry is valid, yet it must not be applied either: ReverserTol is still 3 afterwards
    // because one bad value rejects the whole bag.
    bag.write("ReverserTol", "9");
    bag.write("ThrottleTol", GetParam().text);
    auto& m = h.create();
    try {
        m.ReadProperties(bag);
        FAIL() << "the read did not fail";
    } catch (const ControlError& e) {
        EXPECT_EQ(e.number(), GetParam().error);
    }
    EXPECT_EQ(m.ReverserTol(), 3);
    EXPECT_FALSE(m.Opened());
    EXPECT_TRUE(h.device.calls.empty());
}

// Error 13 is a type mismatch and 6 an overflow. 40000 and -40000 are numbers but lie outside the
// 16-bit range of -32768 to 32767; 2.5 is refused, not rounded.
INSTANTIATE_TEST_SUITE_P(Values, BadSavedValue,
                         ::testing::Values(BadValueRow{"Letters", "abc", 13},
                                           BadValueRow{"Empty", "", 13},
                                           BadValueRow{"Fraction", "2.5", 13},
                                           BadValueRow{"TooLarge", "40000", 6},
                                           BadValueRow{"TooSmall", "-40000", 6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MotrixPersistence, ReadingInADesignerOpensNothing) {
    MotrixHarness h;
    h.addController();
    h.site.userMode = false;
    MemoryPropertyBag bag;
    // An empty bag reads without error, so it is the designer mode and not a failed read that
    // keeps the device closed.
    h.create().ReadProperties(bag);
    EXPECT_FALSE(h.motrix->Opened());
    EXPECT_TRUE(h.device.calls.empty());
}

TEST(MotrixExtent, IsAFixedSmallSquare) {
    EXPECT_EQ(Motrix::kExtentTwips, 480);
    // 480 twips at 1440 to the inch are a third of an inch; 2540 / 3 HIMETRIC units is 846.67,
    // rounded to 847.
    EXPECT_EQ(Motrix::kExtentHimetric, 847);
}

struct NameRow {
    std::int32_t button;
    const char* name;
};

class ButtonNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(ButtonNames, GetButtonName) {
    MotrixHarness h;
    EXPECT_EQ(h.create().GetButtonName(static_cast<MXButtons>(GetParam().button)), GetParam().name);
}

// 0, -1 and 45 lie just outside the buttons 1 to 44. Numbers up to 28 are padded to two digits;
// from 29 on the buttons have names of their own.
INSTANTIATE_TEST_SUITE_P(
    Names, ButtonNames,
    ::testing::Values(NameRow{0, "Unknown Button"}, NameRow{-1, "Unknown Button"},
                      NameRow{45, "Unknown Button"}, NameRow{1, "Button 01"},
                      NameRow{9, "Button 09"}, NameRow{28, "Button 28"}, NameRow{29, "Zoom In"},
                      NameRow{32, "Pan Right"}, NameRow{36, "Range Down"},
                      NameRow{37, "Emergency Stop Up"}, NameRow{38, "Emergency Stop Down"},
                      NameRow{41, "Pantograph"}, NameRow{44, "Horn Down"}),
    [](const auto& info) {
        // GoogleTest allows no minus sign in a test name, so -1 becomes 999. A second negative row
        // would get the same name and clash.
        return "Button" + std::to_string(info.param.button < 0 ? 999 : info.param.button);
    });

}  // namespace
}  // namespace notchbox::testing
