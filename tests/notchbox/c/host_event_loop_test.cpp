/*
 * Runs the host event loop through the shared conformance suites, then checks its own timing and
 * descriptor behaviour directly. Most tests follow one path: start timers, advance a manual clock,
 * call poll(), then compare the log of ticks and the timeout() left until the next one. Advancing
 * the clock runs no callback by itself; ticks come from poll() or from a delay() that is waiting.
 * The descriptor tests check that fd() tells an outside poll(2) when calling loop.poll() has work
 * to do. The last test repeats this against real time.
 */
#include "notchbox/c/host_event_loop.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/runtime/event_loop_conformance.h"
#include "tests/runtime/pipe_ready_source.h"

namespace levrix::conformance {

// On a clock that moves only while the loop waits.
struct HostLoopMaker {
    std::shared_ptr<notchbox::capi::ManualClock> clock =
        std::make_shared<notchbox::capi::ManualClock>();
    // Declared after the clock because members initialise in declaration order and the loop is
    // built from it.
    notchbox::capi::HostEventLoop hostLoop{clock};
    EventLoop& loop() { return hostLoop; }
    static constexpr bool kExactTime = true;
    static constexpr bool kParks = true;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Host, EventLoopConformance, ::testing::Types<HostLoopMaker>);

// Watches on the system's clock: a delay waits in real time there, and
// looks at the watches each time it wakes.
struct HostWatchMaker {
    notchbox::capi::HostEventLoop hostLoop{std::make_shared<notchbox::capi::MonotonicClock>()};
    EventLoop& loop() { return hostLoop; }
    std::unique_ptr<ReadySource> source() { return std::make_unique<PipeReadySource>(); }
};

// The prefix Host can be used again because the suite name differs, which keeps the generated
// names distinct.
INSTANTIATE_TYPED_TEST_SUITE_P(Host, ReadyWatchConformance, ::testing::Types<HostWatchMaker>);

}  // namespace levrix::conformance

namespace notchbox::capi {
namespace {

// A loop on a clock the test moves, with every tick logged as "TIME name".
class HostLoop : public ::testing::Test {
  protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Shares the clock with the fixture, so advancing it in a test moves the loop's now(). It must
    // stay below the clock it is built from.
    HostEventLoop loop{clock};
    std::vector<std::string> log;

    // The timer comes back not yet started, and the caller must keep the pointer, since destroying
    // it cancels its ticks. The name is captured by copy because the reference may not outlive
    // this call.
    std::unique_ptr<levrix::Timer> timer(const std::string& name, Millis interval) {
        auto t = loop.createTimer([this, name] { note(name); });
        t->setInterval(interval);
        return t;
    }
    // Records the time at which the callback runs, not when it was due: a timer due at 20 but
    // polled at 30 logs 30.
    void note(const std::string& what) { log.push_back(std::to_string(loop.now()) + " " + what); }
    bool fdReadable() {
        pollfd p{loop.fd(), POLLIN, 0};
        // A zero timeout makes this a pure check that never blocks.
        return ::poll(&p, 1, 0) == 1;
    }
};

TEST_F(HostLoop, PollRunsDueTimersInDueOrderThenSchedulingOrder) {
    auto late = timer("late", 30);
    auto a = timer("a", 20);
    auto b = timer("b", 20);
    late->start();
    a->start();
    b->start();
    clock->advance(19);
    loop.poll();
    EXPECT_TRUE(log.empty());
    clock->advance(11);
    loop.poll();
    EXPECT_EQ(log, (std::vector<std::string>{"30 a", "30 b", "30 late"}));
}

TEST_F(HostLoop, ALatePollTicksOnceAndSchedulesFromTheTick) {
    auto t = timer("t", 50);
    t->start();
    clock->advance(1000);
    loop.poll();
    EXPECT_EQ(log, (std::vector<std::string>{"1000 t"}));
    // The next tick is due at 1050, counted from the late one. The 19 other intervals missed by
    // then are dropped, not caught up.
    EXPECT_EQ(loop.timeout(), 50);
}

// A timer that is due again at once must not keep a single poll() looping forever.
TEST_F(HostLoop, AnIntervalOfZeroRunsOncePerPoll) {
    auto t = timer("t", 0);
    t->start();
    loop.poll();
    loop.poll();
    EXPECT_EQ(log, (std::vector<std::string>{"0 t", "0 t"}));
}

TEST_F(HostLoop, StoppedRestartedAndDestroyedTimersLeaveNothingBehind) {
    auto stopped = timer("stopped", 10);
    auto restarted = timer("restarted", 10);
    auto destroyed = timer("destroyed", 10);
    stopped->start();
    restarted->start();
    destroyed->start();
    stopped->stop();
    clock->advance(5);
    restarted->start();  // a fresh interval from now: due at 15, not 10
    destroyed.reset();
    clock->advance(5);
    loop.poll();
    EXPECT_TRUE(log.empty());
    // The time is 10 and only the restarted timer is left, due at 15.
    EXPECT_EQ(loop.timeout(), 5);
    clock->advance(5);
    loop.poll();
    EXPECT_EQ(log, (std::vector<std::string>{"15 restarted"}));
    EXPECT_FALSE(stopped->isActive());
}

TEST_F(HostLoop, ATickMayStopItsOwnTimer) {
    // Declared before the callback is made, since the lambda refers to the variable that will own
    // its timer.
    std::unique_ptr<levrix::Timer> t;
    t = loop.createTimer([&] {
        note("t");
        t->stop();
    });
    t->setInterval(10);
    t->start();
    clock->advance(100);
    loop.poll();
    clock->advance(100);
    loop.poll();
    EXPECT_EQ(log, (std::vector<std::string>{"100 t"}));
    // -1 means that no timer is waiting, so the host may block without a limit.
    EXPECT_EQ(loop.timeout(), -1);
}

TEST_F(HostLoop, DelayRunsWhatFallsDueBeforeItsDeadlineNested) {
    auto t = timer("t", 40);
    t->start();
    std::unique_ptr<levrix::Timer> outer;
    outer = loop.createTimer([&] {
        // Without this stop, the 10 ms timer would fall due again inside its own delay.
        outer->stop();
        note("outer in");
        loop.delay(100);
        note("outer out");
    });
    outer->setInterval(10);
    outer->start();
    clock->advance(10);
    loop.poll();
    // t is due at 40, 80 and 120; the delay ends at 110.
    EXPECT_EQ(log, (std::vector<std::string>{"10 outer in", "40 t", "80 t", "110 outer out"}));
    EXPECT_EQ(loop.timeout(), 10);
}

TEST_F(HostLoop, SleepRunsNothingAndQuitEndsADelay) {
    auto t = timer("t", 10);
    t->start();
    // Time passes the due times of t without a tick, unlike in delay().
    loop.sleep(50);
    EXPECT_EQ(loop.now(), 50);
    EXPECT_TRUE(log.empty());
    auto quitter = loop.createTimer([&] { loop.quit(); });
    quitter->setInterval(5);
    quitter->start();
    loop.delay(1000);
    EXPECT_TRUE(loop.quitting());
    // The delay began at 50 and would have run to 1050, so a time below 1000 shows that quit() cut
    // it short.
    EXPECT_LT(loop.now(), 1000);
}

TEST_F(HostLoop, TheFdIsReadableExactlyWhileATimerIsDue) {
    auto t = timer("t", 20);
    EXPECT_FALSE(fdReadable());
    t->start();
    EXPECT_FALSE(fdReadable());
    clock->advance(20);
    pollfd p{loop.fd(), POLLIN, 0};
    // Waits in real time for the descriptor, though the manual clock has already moved; 10000 ms
    // is only an upper limit.
    EXPECT_EQ(::poll(&p, 1, 10000), 1);  // armed to expire at once
    loop.poll();
    EXPECT_FALSE(fdReadable());
    clock->advance(20);
    EXPECT_EQ(::poll(&p, 1, 10000), 1);
    t->stop();
    // Stopping the due timer clears the readiness without a poll() in between.
    EXPECT_FALSE(fdReadable());
}

TEST_F(HostLoop, TheFdIsReadableWhileAWatchedDescriptorIsReadyAndTheWatchIsOn) {
    // The host waits on the one descriptor for timers and input alike; a
    // paused timer (the control's idle poll) makes it wait for input only.
    levrix::conformance::PipeReadySource source;
    int calls = 0;
    auto t = timer("t", 20);
    t->start();
    t->pause();
    auto w = loop.watch(source.waitable(), [&] {
        ++calls;
        // Empties the source; left raised, it would keep the loop's descriptor readable after the
        // poll.
        source.clear();
        t->resume();
    });
    ASSERT_NE(w, nullptr);
    // Neither the paused timer nor the watch counts towards the timeout; input is reported through
    // the descriptor alone.
    EXPECT_EQ(loop.timeout(), -1);
    clock->advance(100);
    EXPECT_FALSE(fdReadable());

    source.raise();
    EXPECT_TRUE(fdReadable());
    loop.poll();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(loop.timeout(), 20);  // the timer's grid: 120
    EXPECT_FALSE(fdReadable());

    w->setEnabled(false);
    source.raise();
    EXPECT_FALSE(fdReadable());
    // The source was raised while the watch was off, and enabling it shows that readiness without
    // a new raise.
    w->setEnabled(true);
    EXPECT_TRUE(fdReadable());
    w.reset();
    EXPECT_FALSE(fdReadable());
}

TEST(MonotonicHostLoop, TheFdWakesTheHostWhenTheTimerIsDue) {
    auto clock = std::make_shared<MonotonicClock>();
    HostEventLoop loop(clock);
    int ticks = 0;
    auto t = loop.createTimer([&] { ++ticks; });
    t->setInterval(20);
    t->start();
    pollfd p{loop.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    // The fd fires at the due instant, never before: the tick runs at once.
    loop.poll();
    // Had the descriptor fired early, this poll would have found nothing due and the count would
    // be 0.
    EXPECT_EQ(ticks, 1);
    EXPECT_GE(loop.now(), 20);
}

}  // namespace
}  // namespace notchbox::capi
