#pragma once

// What every event loop that can watch (EventLoop::watch) does with a watch,
// as a typed test suite. A test executable instantiates it with a maker type
// that has
//   levrix::EventLoop& loop();                     a fresh loop
//   std::unique_ptr<ReadySource> source();         something it can watch
// Include this header in one source file per executable.
//
// The loops wait in real time: a handler must come within kGenerous of the
// moment its source became ready, and "not called" is checked over a wait
// several times longer than any loop takes to notice.

#include <gtest/gtest.h>

#include <memory>

#include "runtime/event_loop.h"

namespace levrix::conformance {

// Something a loop can watch that a test makes ready and not ready: a pipe
// on POSIX systems, an event on Windows.
class ReadySource {
  public:
    virtual ~ReadySource() = default;
    virtual Waitable waitable() const = 0;
    virtual void raise() = 0;
    virtual void clear() = 0;
};

template <typename Maker>
class ReadyWatchConformance : public ::testing::Test {
  protected:
    static constexpr Millis kQuiet = 60;
    static constexpr Millis kGenerous = 3000;

    EventLoop& loop() { return maker_.loop(); }

    // Runs the loop until pred() holds or kGenerous have passed.
    template <typename Pred>
    bool runUntil(Pred pred) {
        const Millis begin = loop().now();
        while (!pred() && loop().now() - begin < kGenerous) {
            loop().delay(5);
        }
        return pred();
    }

    Maker maker_;
};

TYPED_TEST_SUITE_P(ReadyWatchConformance);

TYPED_TEST_P(ReadyWatchConformance, CallsTheHandlerWhileReadyAndOnOnly) {
    auto source = this->maker_.source();
    int calls = 0;
    auto watch = this->loop().watch(source->waitable(), [&] {
        ++calls;
        source->clear();
    });
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->isEnabled());

    this->loop().delay(this->kQuiet);
    EXPECT_EQ(calls, 0) << "called before the source was ready";

    source->raise();
    EXPECT_TRUE(this->runUntil([&] { return calls == 1; }));
    this->loop().delay(this->kQuiet);
    EXPECT_EQ(calls, 1) << "called again after the handler took what made it ready";

    // Off: readiness waits for the watch to be on again.
    watch->setEnabled(false);
    EXPECT_FALSE(watch->isEnabled());
    source->raise();
    this->loop().delay(this->kQuiet);
    EXPECT_EQ(calls, 1) << "called while off";
    watch->setEnabled(true);
    EXPECT_TRUE(this->runUntil([&] { return calls == 2; }));

    // Gone: nothing more.
    watch.reset();
    source->raise();
    this->loop().delay(this->kQuiet);
    EXPECT_EQ(calls, 2);
}

TYPED_TEST_P(ReadyWatchConformance, ReadinessIsALevelNotAnEdge) {
    // A handler that leaves its source ready is called again (and turns
    // itself off after three calls, so the test ends).
    auto source = this->maker_.source();
    int calls = 0;
    std::unique_ptr<ReadyWatch> watch;
    watch = this->loop().watch(source->waitable(), [&] {
        if (++calls == 3) {
            watch->setEnabled(false);
        }
    });
    ASSERT_NE(watch, nullptr);
    source->raise();
    EXPECT_TRUE(this->runUntil([&] { return calls == 3; }));
    this->loop().delay(this->kQuiet);
    EXPECT_EQ(calls, 3);
}

TYPED_TEST_P(ReadyWatchConformance, AHandlerWaitingInADelayIsNotCalledInsideItself) {
    auto source = this->maker_.source();
    int depth = 0;
    int deepest = 0;
    int calls = 0;
    std::unique_ptr<ReadyWatch> watch;
    watch = this->loop().watch(source->waitable(), [&] {
        ++calls;
        deepest = std::max(deepest, ++depth);
        // Still ready while it waits.
        this->loop().delay(this->kQuiet);
        --depth;
        source->clear();
    });
    ASSERT_NE(watch, nullptr);
    source->raise();
    EXPECT_TRUE(this->runUntil([&] { return calls == 1 && depth == 0; }));
    EXPECT_EQ(deepest, 1);
    this->loop().delay(this->kQuiet);
    EXPECT_EQ(calls, 1);
}

TYPED_TEST_P(ReadyWatchConformance, AHandlerMayDestroyItsOwnWatch) {
    auto source = this->maker_.source();
    int calls = 0;
    std::unique_ptr<ReadyWatch> watch;
    watch = this->loop().watch(source->waitable(), [&] {
        ++calls;
        watch.reset();
    });
    ASSERT_NE(watch, nullptr);
    source->raise();
    EXPECT_TRUE(this->runUntil([&] { return calls == 1; }));
    this->loop().delay(this->kQuiet);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(watch, nullptr);
}

TYPED_TEST_P(ReadyWatchConformance, TimersAndWatchesRunSideBySide) {
    // A watch's handler resumes a paused timer, as the control's poll is
    // woken by its input; the timer ticks on its grid afterwards.
    auto source = this->maker_.source();
    int ticks = 0;
    auto timer = this->loop().createTimer([&] { ++ticks; });
    timer->setInterval(20);
    timer->start();
    timer->pause();
    auto watch = this->loop().watch(source->waitable(), [&] {
        source->clear();
        timer->resume();
    });
    ASSERT_NE(watch, nullptr);
    this->loop().delay(this->kQuiet);
    const int whilePaused = ticks;
    source->raise();
    EXPECT_TRUE(this->runUntil([&] { return ticks > whilePaused; }));
}

REGISTER_TYPED_TEST_SUITE_P(ReadyWatchConformance, CallsTheHandlerWhileReadyAndOnOnly,
                            ReadinessIsALevelNotAnEdge,
                            AHandlerWaitingInADelayIsNotCalledInsideItself,
                            AHandlerMayDestroyItsOwnWatch, TimersAndWatchesRunSideBySide);

}  // namespace levrix::conformance
