// The Qt event loop against the port's rules, in real time on a
// QCoreApplication. Time checks hold lower bounds strictly and upper bounds
// loosely, so a loaded machine cannot make them fail.

#include "platform/qt_event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/runtime/event_loop_conformance.h"
#include "tests/runtime/pipe_ready_source.h"

namespace levrix::conformance {

struct QtLoopMaker {
    QtEventLoop qtLoop;
    EventLoop& loop() { return qtLoop; }
    static constexpr bool kExactTime = false;
    static constexpr bool kParks = true;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, EventLoopConformance, ::testing::Types<QtLoopMaker>);

struct QtWatchMaker {
    QtEventLoop qtLoop;
    EventLoop& loop() { return qtLoop; }
    std::unique_ptr<ReadySource> source() { return std::make_unique<PipeReadySource>(); }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, ReadyWatchConformance, ::testing::Types<QtWatchMaker>);

}  // namespace levrix::conformance

namespace levrix {
namespace {

// Far above any real wait of these tests, far below a hung test.
constexpr Millis kGenerous = 3000;

// Handles events until done() or kGenerous have passed; the result of done().
bool waitFor(QtEventLoop& loop, const std::function<bool()>& done) {
    const Millis start = loop.now();
    while (!done() && loop.now() - start < kGenerous) {
        loop.delay(5);
    }
    return done();
}

// Runs Qt's loop for ms without the adapter (for a loop that has quit).
void pumpRaw(int ms) {
    QEventLoop raw;
    QTimer::singleShot(ms, &raw, &QEventLoop::quit);
    raw.exec();
}

// A paused timer is not waited for at all: no tick and no wakeup until it
// resumes. (Where on its grid it resumes the conformance suite shows.)
TEST(QtEventLoop, PausedTimerCostsNoWakeupUntilItResumes) {
    QtEventLoop loop;
    std::vector<Millis> ticks;
    auto t = loop.createTimer([&] { ticks.push_back(loop.now()); });
    t->setInterval(20);
    t->start();
    ASSERT_TRUE(waitFor(loop, [&] { return !ticks.empty(); }));
    t->pause();
    const auto wakeups = loop.timerWakeups();
    loop.delay(120);
    EXPECT_TRUE(t->isActive());
    EXPECT_EQ(ticks.size(), 1u);
    EXPECT_EQ(loop.timerWakeups(), wakeups);
    const Millis resumed = loop.now();
    t->resume();
    ASSERT_TRUE(waitFor(loop, [&] { return ticks.size() >= 2; }));
    EXPECT_GE(ticks[1], resumed);
}

TEST(QtEventLoop, TimersDueAtTheSameMillisecondShareOneWakeup) {
    QtEventLoop loop;
    int a = 0;
    int b = 0;
    auto ta = loop.createTimer([&] { ++a; });
    auto tb = loop.createTimer([&] { ++b; });
    ta->setInterval(20);
    tb->setInterval(20);
    // Started in the same millisecond (again, in the rare case that the
    // clock moved on between the two).
    for (int tries = 0;; ++tries) {
        ASSERT_LT(tries, 100);
        const Millis m = loop.now();
        ta->start();
        tb->start();
        if (loop.now() == m) {
            break;
        }
    }
    const auto before = loop.timerWakeups();
    ASSERT_TRUE(waitFor(loop, [&] { return a >= 5; }));
    EXPECT_EQ(a, b);
    EXPECT_EQ(loop.timerWakeups() - before, static_cast<std::uint64_t>(a));
}

TEST(QtEventLoop, TimerStoppedInItsTickTicksNoMore) {
    QtEventLoop loop;
    int ticks = 0;
    std::unique_ptr<Timer> t;
    t = loop.createTimer([&] {
        if (++ticks == 3) {
            t->stop();
        }
    });
    t->start();  // interval 0: ticks whenever the loop is idle
    ASSERT_TRUE(waitFor(loop, [&] { return ticks >= 3; }));
    loop.delay(30);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(t->isActive());
}

TEST(QtEventLoop, DelayEndsAtItsDeadlineWithTimersTickingInside) {
    QtEventLoop loop;
    bool inDelay = false;
    int ticksInside = 0;
    auto t = loop.createTimer([&] { ticksInside += inDelay; });
    t->setInterval(10);
    t->start();
    const Millis start = loop.now();
    inDelay = true;
    loop.delay(50);
    inDelay = false;
    const Millis waited = loop.now() - start;
    EXPECT_GE(waited, 50);
    EXPECT_LT(waited, 1000);
    EXPECT_GE(ticksInside, 1);
}

TEST(QtEventLoop, NestedDelayRunsInsideTheOuterOne) {
    QtEventLoop loop;
    std::vector<std::string> order;
    Millis innerWaited = -1;
    std::unique_ptr<Timer> t;
    t = loop.createTimer([&] {
        t->stop();
        order.push_back("inner start");
        const Millis begin = loop.now();
        loop.delay(30);
        innerWaited = loop.now() - begin;
        order.push_back("inner end");
    });
    t->setInterval(10);
    t->start();
    const Millis start = loop.now();
    loop.delay(100);
    order.push_back("outer end");
    EXPECT_EQ(order, (std::vector<std::string>{"inner start", "inner end", "outer end"}));
    EXPECT_GE(innerWaited, 30);
    EXPECT_GE(loop.now() - start, 100);
}

TEST(QtEventLoop, QuitEndsEveryRunningDelayLaterDelaysAndTheTimers) {
    QtEventLoop loop;
    int background = 0;
    auto ticking = loop.createTimer([&] { ++background; });
    ticking->setInterval(5);
    ticking->start();

    bool innerReturned = false;
    std::unique_ptr<Timer> nest;
    nest = loop.createTimer([&] {
        nest->stop();
        loop.delay(10 * kGenerous);
        innerReturned = true;
    });
    nest->setInterval(10);
    nest->start();
    auto quitter = loop.createTimer([&] { loop.quit(); });
    quitter->setInterval(40);
    quitter->start();

    const Millis start = loop.now();
    loop.delay(10 * kGenerous);
    EXPECT_TRUE(innerReturned);
    EXPECT_LT(loop.now() - start, kGenerous);
    EXPECT_TRUE(loop.quitting());

    const Millis later = loop.now();
    loop.delay(10 * kGenerous);
    EXPECT_LT(loop.now() - later, kGenerous);

    EXPECT_FALSE(ticking->isActive());
    ticking->start();
    EXPECT_FALSE(ticking->isActive());
    const int ticksAtQuit = background;
    pumpRaw(50);
    EXPECT_EQ(background, ticksAtQuit);
}

// Who ends the program: the loop's quit(), or Qt itself (the last window
// closed, which calls QCoreApplication::quit()).
struct Ending {
    const char* name;
    void (*end)(QtEventLoop&);
};

void PrintTo(const Ending& e, std::ostream* os) {
    *os << e.name;
}

class QtEventLoopEnding : public testing::TestWithParam<Ending> {};

TEST_P(QtEventLoopEnding, EndsTheApplicationLoopAndARunningDelay) {
    QtEventLoop loop;
    auto ender = loop.createTimer([&] { GetParam().end(loop); });
    ender->setInterval(20);
    bool delayReturned = false;
    Millis waited = -1;
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        const Millis begin = loop.now();
        ender->start();
        loop.delay(10 * kGenerous);
        waited = loop.now() - begin;
        delayReturned = true;
    });
    // Should the ending fail, the test still ends (and fails below).
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(3 * kGenerous);

    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(delayReturned);
    EXPECT_GE(waited, 20);
    EXPECT_LT(waited, kGenerous);
    EXPECT_TRUE(loop.quitting());
}

INSTANTIATE_TEST_SUITE_P(QtEventLoop, QtEventLoopEnding,
                         testing::Values(Ending{"LoopQuit", [](QtEventLoop& loop) { loop.quit(); }},
                                         Ending{"ApplicationQuit",
                                                [](QtEventLoop&) { QCoreApplication::quit(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QtEventLoop, ExceptionFromATickIsReportedAndTheLoopGoesOn) {
    QtEventLoop loop;
    std::vector<std::string> reported;
    loop.setUnhandledError([&](const std::string& what) { reported.push_back(what); });
    int ticks = 0;
    auto t = loop.createTimer([&] {
        if (++ticks == 1) {
            throw std::runtime_error("cannot write to /dev/uinput");
        }
    });
    t->setInterval(5);
    t->start();
    ASSERT_TRUE(waitFor(loop, [&] { return ticks >= 2; }));
    EXPECT_EQ(reported, (std::vector<std::string>{"cannot write to /dev/uinput"}));
}

}  // namespace
}  // namespace levrix

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
