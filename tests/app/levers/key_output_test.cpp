/*
 * Runs KeyOutput on a virtual clock and compares the log of its sink, whose entries give the time
 * in milliseconds, the direction and the scan code. Output and sink share one loop, so the waits
 * inside a pulse or chord advance the very clock that stamps the entries. Once that loop has quit,
 * presses are dropped but releases still pass.
 */
#include "app/levers/key_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lever_test_support.h"

namespace levrix::testing {
namespace {

using ::testing::ElementsAre;

class KeyOutputTest : public ::testing::Test {
  protected:
    VirtualEventLoop loop;
    RecordingKeySink sink{loop};
    KeyOutput out{sink, loop};
};

TEST_F(KeyOutputTest, PulseReleasesFiftyMillisecondsAfterThePress) {
    loop.runUntil(100);
    out.pulse(30);
    EXPECT_THAT(sink.log, ElementsAre("100 down 30", "150 up 30"));
    EXPECT_EQ(loop.now(), 150);
}

TEST_F(KeyOutputTest, ChordHoldsTheModifierAroundTheKey) {
    out.chord(42, 19);
    EXPECT_THAT(sink.log, ElementsAre("0 down 42", "0 down 19", "50 up 19", "50 up 42"));
}

TEST_F(KeyOutputTest, DelayOfZeroOrLessReturnsAtOnceWithoutRunningDueEvents) {
    bool ran = false;
    // Already due at 0, so it would run if Delay entered the loop even once.
    loop.postAt(0, [&] { ran = true; });
    out.Delay(0);
    out.Delay(-5);
    EXPECT_FALSE(ran);
    EXPECT_EQ(loop.now(), 0);
}

TEST_F(KeyOutputTest, DelayRunsDueEventsNestedAndEndsAtItsDeadline) {
    std::vector<Millis> ran;
    loop.postAt(10, [&] { ran.push_back(loop.now()); });
    loop.postAt(49, [&] { ran.push_back(loop.now()); });
    // Due exactly at the deadline, so it stays waiting: Delay(50) runs the events at 10 and 49
    // only.
    loop.postAt(50, [&] { ran.push_back(loop.now()); });
    out.Delay(50);
    EXPECT_THAT(ran, ElementsAre(10, 49));
    EXPECT_EQ(loop.now(), 50);
}

TEST_F(KeyOutputTest, DelayEndsWhenTheProgramEnds) {
    loop.postAt(20, [&] { loop.quit(); });
    out.Delay(50);
    EXPECT_EQ(loop.now(), 20);
    out.Delay(50);
    EXPECT_EQ(loop.now(), 20);
}

TEST_F(KeyOutputTest, NoKeyGoesDownOnceTheProgramEndsButReleasesStillGo) {
    // Pressed before the quit, so its release must still get through.
    out.press(53);
    loop.quit();
    out.press(30);
    out.pulse(31);
    out.chord(42, 19);
    out.release(53);
    EXPECT_THAT(sink.log, ElementsAre("0 down 53", "0 up 53"));
}

TEST_F(KeyOutputTest, ReleaseAllReleasesWhatIsHeld) {
    out.press(53);
    out.press(29);
    out.releaseAll();
    EXPECT_FALSE(sink.isDown(53));
    EXPECT_FALSE(sink.isDown(29));
    EXPECT_EQ(sink.releaseAllCalls, 1);
}

}  // namespace
}  // namespace levrix::testing
