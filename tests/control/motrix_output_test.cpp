/*
 * Compares the output reports, as decimal text, with what the property puts should send. Byte 1
 * tells the two kinds apart: 134 carries the three digits in bytes 2 to 4, 133 the speaker switch
 * in byte 7. The fixture opens a controller and clears the log, so a test sees its own reports
 * alone.
 */
#include <gtest/gtest.h>

#include "motrix_fixture.h"

namespace notchbox::testing {
namespace {

using Writes = std::vector<std::string>;

class MotrixOutput : public ::testing::Test {
  protected:
    MotrixOutput() {
        dev = h.addController();
        h.createAndInit();
        h.writes.clear();
    }
    Motrix& m() { return *h.motrix; }
    MotrixHarness h;
    int dev = 0;
};

TEST_F(MotrixOutput, EachDigitPutSendsAllThreeDigits) {
    m().put_LEDSeg1(6);
    m().put_LEDSeg2(91);
    m().put_LEDSeg3(79);
    // The first put already sent all three digits, with 118 and 21 still in place from the start.
    // By the third put each has been replaced.
    EXPECT_EQ(h.writes.back(), "0 134 6 91 79 0 0 0 0");
    EXPECT_EQ(h.writes.size(), 3u);
}

struct DigitRow {
    const char* name;
    std::int16_t put;
    std::int16_t stored;
};

class DigitClamp : public MotrixOutput, public ::testing::WithParamInterface<DigitRow> {};

TEST_P(DigitClamp, OutOfRangeDigitsAreClampedNotRejected) {
    m().put_LEDSeg2(GetParam().put);
    EXPECT_EQ(m().LEDSeg2(), GetParam().stored);
    // The neighbours 0 and 21 are the starting digits. For a put of 300 the report reads 0 134 0
    // 255 21 and four zeros.
    EXPECT_EQ(h.writes, (Writes{"0 134 0 " + std::to_string(GetParam().stored) + " 21 0 0 0 0"}));
}

INSTANTIATE_TEST_SUITE_P(Digits, DigitClamp,
                         ::testing::Values(DigitRow{"Minus1_Stores0", -1, 0},
                                           DigitRow{"300_Stores255", 300, 255},
                                           DigitRow{"255_Stores255", 255, 255},
                                           DigitRow{"0_Stores0", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MotrixOutput, SpeakerReportCarriesTheSwitchInByte7) {
    m().put_AudioOn(kComFalse);
    m().put_AudioOn(5);
    // A value other than zero goes out as 1 in the report, while the property gives back the 5 it
    // was given.
    EXPECT_EQ(m().AudioOn(), 5) << "stored unchanged";
    m().put_AudioOn(kComFalse);
    m().put_AudioOn(kComFalse);  // every put sends, also without a change
    EXPECT_EQ(h.writes, (Writes{"0 133 0 0 0 0 0 0 0", "0 133 0 0 0 0 0 1 0", "0 133 0 0 0 0 0 0 0",
                                "0 133 0 0 0 0 0 0 0"}));
}

TEST_F(MotrixOutput, PutsWhileClosedOnlyStoreAndTheNextOpenSendsThem) {
    h.device.unplug(dev);
    // The control counts as open until the poll tick at 50 finds the device gone. Without this
    // step the puts would not meet a closed control.
    h.advance(50);
    m().put_LEDSeg1(6);
    m().put_AudioOn(kComFalse);
    EXPECT_TRUE(h.writes.empty());
    h.device.plug(dev);
    EXPECT_TRUE(m().Restart());
    EXPECT_EQ(h.writes, (Writes{"0 134 6 118 21 0 0 0 0", "0 133 0 0 0 0 0 0 0"}));
}

TEST_F(MotrixOutput, PutsNotifyTheContainerUnderThePropertyName) {
    h.site.changed.clear();
    m().put_LEDSeg3(1);
    m().put_AudioOn(0);
    m().put_BailOffTol(2);
    EXPECT_EQ(h.site.changed, (std::vector<std::string>{"LEDSeg3", "AudioOn", "BailOffTol"}));
}

struct LengthRow {
    const char* name;
    std::int32_t writeLength;
    Writes sent;
};

class ShortOutputReport : public ::testing::TestWithParam<LengthRow> {};

TEST_P(ShortOutputReport, AReportThatCannotHoldItsContentIsNotSent) {
    MotrixHarness h;
    auto hardware = controllerHardware();
    hardware.writeLength = GetParam().writeLength;
    h.device.addDevice(hardware);
    h.createAndInit();
    EXPECT_TRUE(h.motrix->Opened());
    EXPECT_EQ(h.writes, GetParam().sent);
}

// A report is sent if it reaches its last meaningful byte. The digits end at byte 4 and need a
// length of 5, the speaker switch sits in byte 7 and needs 8. At length 7 the digits therefore go
// out, cut to 7 bytes, and the speaker report does not. The device opens in every row.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ShortOutputReport,
    ::testing::Values(
        LengthRow{"Length8_BothReports", 8, {"0 134 0 118 21 0 0 0", "0 133 0 0 0 0 0 1"}},
        LengthRow{"Length7_DigitsOnly", 7, {"0 134 0 118 21 0 0"}},
        LengthRow{"Length5_DigitsOnly", 5, {"0 134 0 118 21"}}, LengthRow{"Length4_Nothing", 4, {}},
        LengthRow{"Length0_Nothing", 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace notchbox::testing
