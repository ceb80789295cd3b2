/*
 * Checks a loop whose clock moves only when a test drives it, so that exact times can be expected
 * in the results. The loop first goes through the conformance suite by way of a maker type. The
 * tests after it schedule timers and posted events, advance time with runUntil, delay or sleep,
 * and mostly compare a log of time-stamped lines. runUntil and delay run due events on the way,
 * while sleep only moves the clock. The last part checks the grid arithmetic for late timers row
 * by row.
 */
#include "runtime/virtual_event_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/timer_grid.h"
#include "tests/runtime/event_loop_conformance.h"

namespace levrix::conformance {

// Owns the loop it hands out, so the reference from loop() is valid only while the maker lives.
struct VirtualLoopMaker {
    VirtualEventLoop virtualLoop;
    EventLoop& loop() { return virtualLoop; }
    static constexpr bool kExactTime = true;
    static constexpr bool kParks = true;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Virtual, EventLoopConformance, ::testing::Types<VirtualLoopMaker>);

}  // namespace levrix::conformance

namespace levrix {
namespace {

// Keeps a reference to the loop, so it must be declared after the loop. The time is read when add
// is called: a line added after a delay carries the time at which that delay ended.
struct Log {
    VirtualEventLoop& loop;
    std::vector<std::string> lines;
    void add(const std::string& what) { lines.push_back(std::to_string(loop.now()) + " " + what); }
};

TEST(VirtualEventLoop, SameMillisecondRunsInSchedulingOrder) {
    VirtualEventLoop loop;
    Log log{loop, {}};
    auto b = loop.createTimer([&] { log.add("b"); });
    auto a = loop.createTimer([&] { log.add("a"); });
    b->setInterval(100);
    a->setInterval(100);
    b->start();  // scheduled first, so it runs first although created first too
    a->start();
    // Timers and posted events share one order: also due at 100 but scheduled after both starts,
    // this one runs last.
    loop.postAt(100, [&] { log.add("posted"); });
    loop.runUntil(100);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"100 b", "100 a", "100 posted"}));
}

TEST(VirtualEventLoop, StoppedTimerDoesNotFire) {
    VirtualEventLoop loop;
    Log log{loop, {}};
    auto t = loop.createTimer([&] { log.add("tick"); });
    t->setInterval(100);
    t->start();
    t->stop();
    loop.runUntil(1000);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(t->isActive());
    // -1 means nothing is scheduled: stop() also took away the tick due at 100.
    EXPECT_EQ(loop.nextDue(), -1);
}

TEST(VirtualEventLoop, DelayRunsEventsDueBeforeItsDeadlineNestedInsideIt) {
    VirtualEventLoop loop;
    Log log{loop, {}};
    loop.postAt(10, [&] {
        log.add("press");
        loop.delay(50);
        log.add("release");
    });
    loop.postAt(30, [&] { log.add("nested"); });
    loop.postAt(60, [&] { log.add("at deadline"); });
    // Returns with the clock at 60, not 10, because the event at 10 waits 50 ms inside its own
    // callback.
    loop.runUntil(10);
    // Only the event due strictly before the deadline (60) ran inside the wait.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"10 press", "30 nested", "60 release"}));
    loop.runUntil(60);
    EXPECT_EQ(log.lines.back(), "60 at deadline");
}

TEST(VirtualEventLoop, NestedDelaysEndAtTheirOwnDeadlines) {
    VirtualEventLoop loop;
    Log log{loop, {}};
    loop.postAt(0, [&] {
        loop.delay(50);
        log.add("outer done");
    });
    loop.postAt(20, [&] {
        // The depth counts waits under way: the outer one is still open and the inner one has not
        // begun.
        EXPECT_EQ(loop.delayDepth(), 1);
        loop.delay(100);  // runs past the outer deadline
        log.add("inner done");
    });
    // The outer wait is due to end at 50, but the callback at 20 runs on top of it and waits until
    // 120. The outer delay can return only after that callback has, so both lines show 120.
    loop.runUntil(0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"120 inner done", "120 outer done"}));
}

TEST(VirtualEventLoop, DelayOfZeroOrLessReturnsAtOnceWithoutRunningAnything) {
    for (Millis ms : {Millis{0}, Millis{-5}}) {
        VirtualEventLoop loop;
        bool ran = false;
        // Already due at time 0, so a delay that ran even the due events would set the flag.
        loop.postAt(0, [&] { ran = true; });
        loop.delay(ms);
        EXPECT_FALSE(ran) << ms;
        EXPECT_EQ(loop.now(), 0) << ms;
    }
}

TEST(VirtualEventLoop, SleepMovesTimeWithoutRunningEventsAndLateTimersTickOnce) {
    VirtualEventLoop loop;
    Log log{loop, {}};
    auto t = loop.createTimer([&] { log.add("tick"); });
    t->setInterval(50);
    t->start();
    loop.sleep(1000);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(loop.now(), 1000);
    // The twenty moments from 50 to 1000 collapse into a single tick at 1000. The next is 1050,
    // back on the grid, and 1100 lies beyond the end.
    loop.runUntil(1060);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"1000 tick", "1050 tick"}));
}

TEST(VirtualEventLoop, RunUntilNeverMovesTimeBackwards) {
    VirtualEventLoop loop;
    loop.postAt(100, [&] { loop.delay(500); });
    // The event at 100 waits until 600, so the clock ends past the 200 asked for; the later call
    // for 300 must leave it there.
    loop.runUntil(200);
    EXPECT_EQ(loop.now(), 600);
    loop.runUntil(300);
    EXPECT_EQ(loop.now(), 600);
}

TEST(VirtualEventLoop, QuitEndsARunningDelayAtOnce) {
    VirtualEventLoop loop;
    Log log{loop, {}};
    loop.postAt(0, [&] {
        loop.delay(50);
        log.add("first wait over");
        loop.delay(50);
        log.add("second wait over");
    });
    loop.postAt(20, [&] { loop.quit(); });
    // The quit at 20 ends the first wait 30 ms early, and it still holds for the second, which
    // returns without moving the clock.
    loop.runUntil(0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"20 first wait over", "20 second wait over"}));
}

// Paused, a timer keeps its place among timers due at the same moment: the
// virtual loop passes its silent moments as if it ticked, so a run with
// paused timers differs from one without only by the paused ticks.
TEST(VirtualEventLoop, PausedTimerKeepsItsGridAndItsOrderAmongTimersDueTogether) {
    for (const bool alwaysRun : {false, true}) {
        VirtualEventLoop loop;
        // With this set, a paused timer's callback still runs, which gives the reference run for
        // the order of ticks.
        loop.setTimersAlwaysRun(alwaysRun);
        std::vector<std::string> log;
        auto poll = loop.createTimer([&] { log.push_back(std::to_string(loop.now()) + " poll"); });
        auto other =
            loop.createTimer([&] { log.push_back(std::to_string(loop.now()) + " other"); });
        poll->setInterval(50);
        other->setInterval(100);
        poll->start();   // 50, 100, ...
        other->start();  // 100, 200, ...
        loop.runUntil(50);
        poll->pause();
        // Unlike stop(), pause() leaves the timer active.
        EXPECT_TRUE(poll->isActive());
        // Slept over, both tick late at 120 (poll silently) and stay on their grids.
        loop.sleep(70);
        loop.runUntil(180);
        // poll passed its moments at 120 and 150 after other's: at 200 it is
        // due after other, as it would be had it ticked.
        loop.postAt(180, [&] { poll->resume(); });
        loop.runUntil(250);
        // At 120 other comes first because its tick for 100 was scheduled at 0, and poll's only at
        // 50.
        const std::vector<std::string> paused = {"50 poll", "120 other", "200 other", "200 poll",
                                                 "250 poll"};
        const std::vector<std::string> running = {"50 poll",   "120 other", "120 poll", "150 poll",
                                                  "200 other", "200 poll",  "250 poll"};
        EXPECT_EQ(log, alwaysRun ? running : paused) << "alwaysRun " << alwaysRun;
    }
}

// Rows are filled by position. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct GridRow {
    const char* name;
    Millis due, interval, now, next;
};

class TimerGrid : public ::testing::TestWithParam<GridRow> {};

TEST_P(TimerGrid, NextOnGridIsTheFirstGridMomentNotBeforeNow) {
    const GridRow& r = GetParam();
    EXPECT_EQ(nextOnGrid(r.due, r.interval, r.now), r.next);
}

// The grid is due plus whole multiples of interval: from 150 in steps of 50, the first moment not
// before 1234 is 150 + 22 * 50 = 1250. With interval 0 there are no steps to take, and now itself
// is the answer.
INSTANTIATE_TEST_SUITE_P(
    Rows, TimerGrid,
    ::testing::Values(GridRow{"DueStillAhead_IsKept", 150, 50, 120, 150},
                      GridRow{"DueNow_IsNow", 150, 50, 150, 150},
                      GridRow{"OneMomentPast_GoesToTheNext", 150, 50, 151, 200},
                      GridRow{"ManyIntervalsPast_StaysInPhase", 150, 50, 1234, 1250},
                      GridRow{"ExactlyOnALaterMoment_IsThatMoment", 150, 50, 1250, 1250},
                      GridRow{"IntervalZero_IsNow", 150, 0, 170, 170}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace levrix
