#pragma once

// The timer rules every event loop shares (written at Timer in
// runtime/event_loop.h), as a typed test suite. A test executable
// instantiates it with a maker type that has
//   levrix::EventLoop& loop();          a fresh loop
//   static constexpr bool kExactTime;   time moves only when the loop waits
//   static constexpr bool kParks;       Timer::pause() parks a timer
// Include this header in one source file per executable.
//
// Time is driven through the port alone: delay() at the top level runs the
// loop, sleep() keeps it from running. Where time is exact every moment is
// checked to the millisecond; in real time a tick is never before its moment
// and at most kSlack after it (a loaded machine can stall a loop that long),
// and the numbers are chosen so that every other rule a loop once followed
// misses by more than that.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/event_loop.h"

namespace levrix::conformance {

template <typename Maker>
class EventLoopConformance : public ::testing::Test {
  protected:
    static constexpr Millis kSlack = 140;
    // Far above any wait of these tests, far below a hung test.
    static constexpr Millis kGenerous = 3000;

    EventLoop& loop() { return maker_.loop(); }

    struct Tick {
        std::string timer;
        Millis at;
    };
    std::vector<Tick> ticks;

    std::unique_ptr<Timer> timer(const std::string& name, Millis interval,
                                 std::function<void()> also = {}) {
        auto t = loop().createTimer([this, name, also] {
            ticks.push_back({name, loop().now()});
            if (also) {
                also();
            }
        });
        t->setInterval(interval);
        return t;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Tick& t : ticks) {
            out.push_back(t.timer);
        }
        return out;
    }
    std::vector<Millis> at(const std::string& name) const {
        std::vector<Millis> out;
        for (const Tick& t : ticks) {
            if (t.timer == name) {
                out.push_back(t.at);
            }
        }
        return out;
    }

    // Runs the loop until n ticks of name have come (or kGenerous passed).
    void runUntilTicks(const std::string& name, std::size_t n) {
        const Millis begin = loop().now();
        while (at(name).size() < n && loop().now() - begin < kGenerous) {
            loop().delay(5);
        }
        ASSERT_GE(at(name).size(), n) << name << " did not tick " << n << " times";
    }

    // A tick that should come at moment.
    void expectAt(Millis actual, Millis moment, const char* what) {
        if (Maker::kExactTime) {
            EXPECT_EQ(actual, moment) << what;
        } else {
            EXPECT_GE(actual, moment) << what << ": early";
            EXPECT_LE(actual, moment + kSlack) << what << ": late";
        }
    }

  private:
    Maker maker_;
};

TYPED_TEST_SUITE_P(EventLoopConformance);

// Due order first; timers due at the same moment in the order they were
// scheduled, not the order they were made in. Never before their moments.
TYPED_TEST_P(EventLoopConformance, TimersTickOnTheirGridsInDueThenSchedulingOrder) {
    auto made1 = this->timer("made1", 60);
    auto made2 = this->timer("made2", 60);
    auto fast = this->timer("fast", 40);
    const Millis s = this->loop().now();
    made2->start();
    made1->start();
    fast->start();
    this->runUntilTicks("made1", 2);
    const auto n = this->names();
    EXPECT_EQ(std::vector<std::string>(n.begin(), n.begin() + 3),
              (std::vector<std::string>{"fast", "made2", "made1"}));
    this->expectAt(this->at("fast")[0], s + 40, "fast, first");
    this->expectAt(this->at("made2")[0], s + 60, "made2, first");
    this->expectAt(this->at("made1")[1], s + 120, "made1, second");
}

// Slept over, a timer ticks once, late, and then goes on with its grid:
// neither a burst for the missed moments nor a grid moved by the late tick.
TYPED_TEST_P(EventLoopConformance, ALateTickTicksOnceAndTheGridStays) {
    auto t = this->timer("t", 300);
    const Millis s = this->loop().now();
    t->start();
    this->loop().sleep(450);
    this->runUntilTicks("t", 2);
    const auto ticks = this->at("t");
    EXPECT_GE(ticks[0], s + 450) << "ticked while the loop slept";
    this->expectAt(ticks[1], s + 600, "the tick after the late one");
}

// A tick waiting in a delay is not run again inside itself; the moments its
// timer misses meanwhile are skipped, and other timers go on ticking.
TYPED_TEST_P(EventLoopConformance, ATickWaitingInADelayIsNotRunAgainInsideIt) {
    int depth = 0;
    int deepest = 0;
    std::size_t otherTicksInside = 0;
    auto other = this->timer("other", 30);
    std::unique_ptr<Timer> t;
    t = this->timer("t", 80, [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        if (this->at("t").size() == 1) {
            const std::size_t before = this->at("other").size();
            this->loop().delay(170);  // from 80 to 250: 160 and 240 pass
            otherTicksInside = this->at("other").size() - before;
        }
        --depth;
    });
    const Millis s = this->loop().now();
    t->start();
    other->start();
    this->runUntilTicks("t", 2);
    EXPECT_EQ(deepest, 1) << "the tick ran inside itself";
    EXPECT_GE(otherTicksInside, 3u);
    this->expectAt(this->at("t")[1], s + 320, "the first moment after the waiting tick");
}

// A paused timer does not tick but keeps its grid: resumed, it ticks at the
// next moment of the grid, not at once and not an interval after the resume.
// A loop that does not park keeps it ticking on its grid.
TYPED_TEST_P(EventLoopConformance, APausedTimerIsSilentAndResumesOnItsGrid) {
    std::unique_ptr<Timer> t;
    t = this->timer("t", 300, [&] {
        if (this->at("t").size() == 1) {
            t->pause();
        }
    });
    const Millis s = this->loop().now();
    t->start();
    if (!TypeParam::kParks) {
        this->runUntilTicks("t", 2);
        this->expectAt(this->at("t")[1], s + 600, "paused where pausing does nothing");
        return;
    }
    this->loop().delay(750);
    ASSERT_EQ(this->at("t").size(), 1u) << "ticked while paused";
    EXPECT_TRUE(t->isActive());
    t->resume();
    this->runUntilTicks("t", 2);
    this->expectAt(this->at("t")[1], s + 900, "the first tick after the resume");

    // A stopped timer forgets its pause, and resume() does not start it.
    t->pause();
    t->stop();
    t->resume();
    EXPECT_FALSE(t->isActive());
    this->loop().delay(400);
    EXPECT_EQ(this->at("t").size(), 2u);
    t->start();
    this->runUntilTicks("t", 3);
}

// start() on a running timer begins a fresh interval; a new interval of a
// running timer takes effect from its next tick.
TYPED_TEST_P(EventLoopConformance, RestartBeginsAFreshIntervalAndANewIntervalWaitsForTheNextTick) {
    auto t = this->timer("t", 100);
    const Millis s = this->loop().now();
    t->start();
    this->loop().sleep(60);  // nothing runs: the first arming cannot tick
    const Millis restarted = this->loop().now();
    t->start();
    t->setInterval(30);
    EXPECT_EQ(t->interval(), 30);
    this->runUntilTicks("t", 2);
    const auto ticks = this->at("t");
    this->expectAt(ticks[0], restarted + 100, "the restarted interval");
    EXPECT_GE(ticks[0], s + 160);
    // On the grid of the restart, not 30 ms after a first tick that came late.
    this->expectAt(ticks[1], restarted + 130, "the new interval");
}

// A tick may stop or destroy its own timer, also while it waits; a stopped
// timer ticks no more.
TYPED_TEST_P(EventLoopConformance, ATickMayStopOrDestroyItsOwnTimer) {
    std::unique_ptr<Timer> stopped;
    stopped = this->timer("stopped", 10, [&] { stopped->stop(); });
    std::unique_ptr<Timer> destroyed;
    destroyed = this->timer("destroyed", 10, [&] { destroyed.reset(); });
    const std::string payload = "the handler outlives its timer";
    std::string seen;
    std::unique_ptr<Timer> waiting;
    waiting = this->timer("waiting", 20, [&, copy = payload] {
        this->loop().delay(40);
        seen = copy;
    });
    auto destroyer = this->timer("destroyer", 30, [&] { waiting.reset(); });
    stopped->start();
    destroyed->start();
    waiting->start();
    destroyer->start();
    this->runUntilTicks("destroyer", 1);
    destroyer->stop();
    this->loop().delay(80);
    EXPECT_EQ(this->at("stopped").size(), 1u);
    EXPECT_FALSE(stopped->isActive());
    EXPECT_EQ(this->at("destroyed").size(), 1u);
    EXPECT_EQ(destroyed, nullptr);
    EXPECT_EQ(this->at("waiting").size(), 1u);
    EXPECT_EQ(waiting, nullptr);
    EXPECT_EQ(seen, payload);
}

TYPED_TEST_P(EventLoopConformance, ADelayOfZeroOrLessHandlesNothing) {
    auto t = this->timer("t", 0);
    t->start();  // due at once
    this->loop().delay(0);
    this->loop().delay(-5);
    EXPECT_TRUE(this->ticks.empty());
}

REGISTER_TYPED_TEST_SUITE_P(EventLoopConformance, TimersTickOnTheirGridsInDueThenSchedulingOrder,
                            ALateTickTicksOnceAndTheGridStays,
                            ATickWaitingInADelayIsNotRunAgainInsideIt,
                            APausedTimerIsSilentAndResumesOnItsGrid,
                            RestartBeginsAFreshIntervalAndANewIntervalWaitsForTheNextTick,
                            ATickMayStopOrDestroyItsOwnTimer, ADelayOfZeroOrLessHandlesNothing);

}  // namespace levrix::conformance
