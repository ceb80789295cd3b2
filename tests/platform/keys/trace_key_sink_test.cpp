/*
 * Drives the trace sink from a virtual loop, so the time at the head of a line is exactly what
 * runUntil() has set. Both tests compare the stream after the inner block, when the sink's
 * destructor has run.
 */
#include "platform/trace_key_sink.h"

#include <gtest/gtest.h>

#include <sstream>

#include "runtime/virtual_event_loop.h"

namespace levrix {
namespace {

TEST(TraceKeySink, WritesTimedLinesWithTheScanCodeAsGiven) {
    VirtualEventLoop loop;
    std::ostringstream out;
    {
        TraceKeySink sink(loop, out);
        sink.press(30);
        loop.runUntil(50);
        sink.release(30);
        sink.press(209);  // no translation: 209, not the Linux key
        loop.runUntil(1234567);
        sink.release(209);
        sink.release(0);  // a release of a key that is not down is written too
        sink.press(255);
        sink.release(255);
    }
    EXPECT_EQ(out.str(),
              "0 down 30\n50 up 30\n50 down 209\n1234567 up 209\n1234567 up 0\n"
              "1234567 down 255\n1234567 up 255\n");
}

// The second press of 53 writes another down line, but closing writes one up for it. The releases
// go newest key first, 53 before 29, and 200 is already up.
TEST(TraceKeySink, ClosingReleasesTheKeysStillHeld) {
    VirtualEventLoop loop;
    std::ostringstream out;
    {
        TraceKeySink sink(loop, out);
        loop.runUntil(10);
        sink.press(29);
        sink.press(200);
        sink.press(53);
        sink.press(53);
        sink.release(200);
        loop.runUntil(20);
    }
    EXPECT_EQ(out.str(),
              "10 down 29\n10 down 200\n10 down 53\n10 down 53\n10 up 200\n"
              "20 up 53\n20 up 29\n");
}

}  // namespace
}  // namespace levrix
