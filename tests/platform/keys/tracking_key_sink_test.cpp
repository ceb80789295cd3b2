/*
 * Tests the bookkeeping of held keys through a subclass that records what would be sent as text. A
 * repeated press and a release of a key that is not down are still passed on, while heldKeys()
 * lists a key once, in the order it first went down.
 */
#include "platform/tracking_key_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace levrix {
namespace {

class RecordingSink final : public TrackingKeySink {
  public:
    std::vector<std::string> sent;

  private:
    void sendPress(ScanCode scan) override { sent.push_back("down " + std::to_string(scan)); }
    void sendRelease(ScanCode scan) override { sent.push_back("up " + std::to_string(scan)); }
};

using Lines = std::vector<std::string>;
using Keys = std::vector<ScanCode>;

TEST(TrackingKeySink, KeyPressedTwiceIsOneKeyDownAndOneReleaseLetsItGo) {
    RecordingSink sink;
    sink.press(53);
    sink.press(53);
    EXPECT_EQ(sink.heldKeys(), Keys{53});
    sink.release(53);
    EXPECT_FALSE(sink.isHeld(53));
    // Nothing is held any more, so this must not add a second "up 53".
    sink.releaseAll();
    EXPECT_EQ(sink.sent, (Lines{"down 53", "down 53", "up 53"}));
}

TEST(TrackingKeySink, ReleaseAllLetsGoNewestFirstAndOnlyOnce) {
    RecordingSink sink;
    sink.press(29);   // chord modifier
    sink.press(200);  // its key
    sink.press(57);
    sink.release(57);
    sink.press(29);  // again: stays where it first went down
    // Drops the lines so far, so that the check below sees what releaseAll() sends and nothing
    // else.
    sink.sent.clear();

    sink.releaseAll();
    EXPECT_EQ(sink.sent, (Lines{"up 200", "up 29"}));
    EXPECT_TRUE(sink.heldKeys().empty());
    sink.releaseAll();
    EXPECT_EQ(sink.sent.size(), 2u);
}

TEST(TrackingKeySink, ReleaseOfAKeyNotDownIsSentAndLeavesTheOthersHeld) {
    RecordingSink sink;
    sink.press(42);
    sink.release(30);
    EXPECT_EQ(sink.sent, (Lines{"down 42", "up 30"}));
    EXPECT_EQ(sink.heldKeys(), Keys{42});
}

}  // namespace
}  // namespace levrix
