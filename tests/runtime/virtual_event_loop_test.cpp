#include "runtime/virtual_event_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/timer_grid.h"

namespace levrix {
namespace {

struct Log {
    VirtualEventLoop& loop;
    std::vector<std::string> lines;
    void add(const std::string& what) { lines.push_back(std::to_string(loop.now()) + " " + what); }
};

TEST(VirtualEventLoop, TimersFireAtTheirDueTimesAndRepeat) {
    VirtualEventLoop loop;
    Log log{loop, {}};
    auto t = loop.createTimer([&] { log.add("tick"); });
    t->setInterval(500);
    t->start();
    loop.runUntil(1600);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"500 tick", "1000 tick", "1500 tick"}));
    EXPECT_EQ(loop.now(), 1600);
}

TEST(VirtualEventLoop, SameMillisecondRunsInSchedulingOrder) {
    VirtualEventLoop loop;
    Log log{loop, {}};
    auto b = loop.createTimer([&] { log.add("b"); });
    auto a = loop.createTimer([&] { log.add("a"); });
    b->setInterval(100);
    a->setInterval(100);
    b->start();  // scheduled first, so it runs first although created first too
    a->start();
    loop.postAt(100, [&] { log.add("posted"); });
    loop.runUntil(100);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"100 b", "100 a", "100 posted"}));
}

TEST(VirtualEventLoop, RestartingATimerBeginsAFreshInterval) {
    VirtualEventLoop loop;
    Log log{loop, {}};
    auto t = loop.createTimer([&] { log.add("tick"); });
    t->setInterval(500);
    t->start();
    loop.runUntil(300);
    t->start();
    loop.runUntil(1000);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"800 tick"}));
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
        EXPECT_EQ(loop.delayDepth(), 1);
        loop.delay(100);  // runs past the outer deadline
        log.add("inner done");
    });
    loop.runUntil(0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"120 inner done", "120 outer done"}));
}

TEST(VirtualEventLoop, DelayOfZeroOrLessReturnsAtOnceWithoutRunningAnything) {
    for (Millis ms : {Millis{0}, Millis{-5}}) {
        VirtualEventLoop loop;
        bool ran = false;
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
    loop.runUntil(1060);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"1000 tick", "1050 tick"}));
}

TEST(VirtualEventLoop, RunUntilNeverMovesTimeBackwards) {
    VirtualEventLoop loop;
    loop.postAt(100, [&] { loop.delay(500); });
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
    loop.runUntil(0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"20 first wait over", "20 second wait over"}));
}

TEST(VirtualEventLoop, TimerMayBeDestroyedInsideItsOwnTick) {
    VirtualEventLoop loop;
    int ticks = 0;
    std::unique_ptr<Timer> t;
    t = loop.createTimer([&] {
        ++ticks;
        t.reset();
    });
    t->setInterval(10);
    t->start();
    loop.runUntil(100);
    EXPECT_EQ(ticks, 1);
}

// A paused timer is silent but keeps its place: resumed, it ticks exactly
// when and in the order a timer that never paused would have.
TEST(VirtualEventLoop, PausedTimerIsSilentAndResumesOnItsGridInItsOrder) {
    for (const bool alwaysRun : {false, true}) {
        VirtualEventLoop loop;
        loop.setTimersAlwaysRun(alwaysRun);
        std::vector<std::string> log;
        auto poll = loop.createTimer([&] { log.push_back(std::to_string(loop.now()) + " poll"); });
        auto other =
            loop.createTimer([&] { log.push_back(std::to_string(loop.now()) + " other"); });
        poll->setInterval(50);
        other->setInterval(100);
        poll->start();   // 50, 100, ... and at 100 before `other`, scheduled later
        other->start();  // 100, 200, ...
        loop.runUntil(50);
        poll->pause();
        EXPECT_TRUE(poll->isActive());
        // Slept over, both tick late at 120, which moves their grids.
        loop.sleep(70);
        loop.runUntil(180);
        loop.postAt(180, [&] { poll->resume(); });
        loop.runUntil(300);
        const std::vector<std::string> paused = {"50 poll", "120 other", "220 other", "220 poll",
                                                 "270 poll"};
        const std::vector<std::string> running = {"50 poll",   "120 other", "120 poll", "170 poll",
                                                  "220 other", "220 poll",  "270 poll"};
        EXPECT_EQ(log, alwaysRun ? running : paused) << "alwaysRun " << alwaysRun;
    }
}

TEST(VirtualEventLoop, PauseAndResumeLeaveAStoppedTimerStoppedAndStartEndsAPause) {
    VirtualEventLoop loop;
    int ticks = 0;
    auto t = loop.createTimer([&] { ++ticks; });
    t->setInterval(10);
    t->pause();
    t->resume();
    loop.runUntil(100);
    EXPECT_FALSE(t->isActive());
    EXPECT_EQ(ticks, 0);
    t->start();
    t->pause();
    t->stop();
    t->start();  // a fresh start ticks again
    loop.runUntil(130);
    EXPECT_EQ(ticks, 3);
}

struct GridRow {
    const char* name;
    Millis due, interval, now, next;
};

class TimerGrid : public ::testing::TestWithParam<GridRow> {};

TEST_P(TimerGrid, NextOnGridIsTheFirstGridMomentNotBeforeNow) {
    const GridRow& r = GetParam();
    EXPECT_EQ(nextOnGrid(r.due, r.interval, r.now), r.next);
}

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
