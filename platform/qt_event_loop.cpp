#include "platform/qt_event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <thread>
#include <vector>

#include "runtime/timer_grid.h"

namespace levrix {

namespace {

int clampInterval(Millis ms) {
    return static_cast<int>(std::clamp<Millis>(ms, 0, std::numeric_limits<int>::max()));
}

// One timer of the port as the loop keeps it; it outlives the Timer when the
// Timer is destroyed inside its own tick.
struct TimerEntry {
    std::function<void()> onTick;
    // The port's interval; a change made while the timer runs takes effect
    // from its next tick, so a running timer is not restarted by it.
    Millis interval = 0;
    Millis armedInterval = 0;
    bool active = false;
    bool paused = false;
    // The next moment of the timer's grid, in the loop's milliseconds.
    Millis due = 0;
    // Order among timers due at the same millisecond: the order they were
    // scheduled in, as in the virtual loop.
    std::uint64_t seq = 0;
    // A tick still running (waiting in a delay) is not run again inside
    // itself, as Qt never re-enters a timer's event: the timer ticks once,
    // late, after it.
    int ticking = 0;

    bool waiting() const { return active && !paused && ticking == 0; }
};

// What the loop and its timers share.
//
// Every timer of the loop runs on one precise single-shot QTimer, armed for
// the earliest due time among the running timers. Due times are whole
// milliseconds of the loop's clock, so timers due at the same millisecond
// (timers on a common grid, or started by the same handler) are handled in
// one pass, one wakeup for all of them; a paused timer is not waited for at
// all. A timer never ticks before its millisecond: the wakeup is armed for
// the nanosecond that millisecond begins.
struct LoopState {
    QElapsedTimer clock;
    bool quitting = false;
    // The QEventLoops of the running delays, outermost first.
    std::vector<QEventLoop*> delays;
    std::vector<std::shared_ptr<TimerEntry>> timers;
    std::uint64_t nextSeq = 0;
    QTimer wake;
    std::uint64_t wakeups = 0;
    // The millisecond of the pass whose tick is running, until the tick
    // waits in a delay; -1 otherwise. A timer the tick starts counts its
    // interval from there, as in the virtual loop, where a tick's time stands
    // still until it waits: timers that restart themselves in one pass stay
    // due together when the pass crosses into the next millisecond. Only
    // within kTickMomentSlack: a tick that runs a modal dialog without a
    // delay has not stood still.
    Millis tickMoment = -1;
    static constexpr Millis kTickMomentSlack = 10;

    // Where an interval started now counts from.
    Millis startMoment() const {
        const Millis t = now();
        return tickMoment >= 0 && t - tickMoment <= kTickMomentSlack ? tickMoment : t;
    }
    std::function<void(const std::string&)> unhandledError = [](const std::string& what) {
        std::cerr << "levrix: unhandled error in a timer: " << what << '\n';
    };

    LoopState() {
        wake.setTimerType(Qt::PreciseTimer);
        wake.setSingleShot(true);
        QObject::connect(&wake, &QTimer::timeout, &wake, [this] { dispatch(); });
    }

    Millis now() const { return clock.elapsed(); }

    // Arms the wakeup for the earliest running timer, or stops it.
    void schedule() {
        const TimerEntry* next = nullptr;
        for (const auto& t : timers) {
            if (t->waiting() && (next == nullptr || t->due < next->due)) {
                next = t.get();
            }
        }
        if (next == nullptr || quitting) {
            wake.stop();
            return;
        }
        constexpr qint64 kNsPerMs = 1'000'000;
        const qint64 remaining = next->due * kNsPerMs - clock.nsecsElapsed();
        wake.start(remaining <= 0 ? 0 : clampInterval((remaining + kNsPerMs - 1) / kNsPerMs));
    }

    // The running timer due first at or before now and scheduled before this
    // pass began, or nothing.
    std::shared_ptr<TimerEntry> firstDue(Millis now, std::uint64_t passSeq) const {
        std::shared_ptr<TimerEntry> first;
        for (const auto& t : timers) {
            if (t->waiting() && t->due <= now && t->seq < passSeq &&
                (!first || t->due < first->due || (t->due == first->due && t->seq < first->seq))) {
                first = t;
            }
        }
        return first;
    }

    void dispatch() {
        ++wakeups;
        const Millis now = this->now();
        struct Moment {
            Millis& moment;
            Millis outer;
            ~Moment() { moment = outer; }
        } moment{tickMoment, tickMoment};
        // A timer scheduled during this pass (one with interval 0, or started
        // by a tick) waits for the next pass.
        const std::uint64_t passSeq = nextSeq;
        while (!quitting) {
            const std::shared_ptr<TimerEntry> t = firstDue(now, passSeq);
            if (!t) {
                break;
            }
            // Scheduled again before the tick runs, on its grid as Qt keeps a
            // precise timer's: one interval on from the due time, or from now
            // when a whole interval was missed or the interval changed.
            if (t->armedInterval != t->interval) {
                t->armedInterval = t->interval;
                t->due = now + t->interval;
            } else {
                t->due += t->interval;
                if (t->due <= now) {
                    t->due = now + t->interval;
                }
            }
            t->seq = nextSeq++;
            // Armed before the tick, so that its delays keep the timers running.
            ++t->ticking;
            schedule();
            tickMoment = now;
            struct Done {
                int& n;
                ~Done() { --n; }
            } done{t->ticking};
            try {
                t->onTick();
            } catch (const std::exception& e) {
                unhandledError(e.what());
            } catch (...) {
                unhandledError("an exception that is not a std::exception");
            }
        }
        schedule();
    }

    // Everything quit() does except telling the application.
    void endEverything() {
        quitting = true;
        for (const auto& t : timers) {
            t->active = false;
        }
        wake.stop();
        for (QEventLoop* d : delays) {
            d->exit();
        }
    }
};

class QtTimer final : public Timer {
  public:
    QtTimer(LoopState& loop, std::function<void()> onTick)
        : loop_(loop), entry_(std::make_shared<TimerEntry>()) {
        entry_->onTick = std::move(onTick);
        loop_.timers.push_back(entry_);
    }

    ~QtTimer() override {
        entry_->active = false;
        auto& timers = loop_.timers;
        timers.erase(std::remove(timers.begin(), timers.end(), entry_), timers.end());
        loop_.schedule();
    }

    void setInterval(Millis ms) override {
        entry_->interval = clampInterval(ms);
        if (!entry_->active) {
            entry_->armedInterval = entry_->interval;
        }
    }
    Millis interval() const override { return entry_->interval; }
    void start() override {
        if (loop_.quitting) {
            return;
        }
        entry_->active = true;
        entry_->paused = false;
        entry_->armedInterval = entry_->interval;
        entry_->due = loop_.startMoment() + entry_->interval;
        entry_->seq = loop_.nextSeq++;
        loop_.schedule();
    }
    void stop() override {
        entry_->active = false;
        entry_->paused = false;
        loop_.schedule();
    }
    bool isActive() const override { return entry_->active; }
    void pause() override {
        if (entry_->active && !entry_->paused) {
            entry_->paused = true;
            loop_.schedule();
        }
    }
    void resume() override {
        if (entry_->active && entry_->paused) {
            entry_->paused = false;
            entry_->due = nextOnGrid(entry_->due, entry_->armedInterval, loop_.now());
            loop_.schedule();
        }
    }

  private:
    LoopState& loop_;
    std::shared_ptr<TimerEntry> entry_;
};

}  // namespace

struct QtEventLoop::Impl : LoopState {};

QtEventLoop::QtEventLoop() : impl_(std::make_unique<Impl>()) {
    impl_->clock.start();
}

QtEventLoop::~QtEventLoop() = default;

Millis QtEventLoop::now() const {
    return impl_->clock.elapsed();
}

std::unique_ptr<Timer> QtEventLoop::createTimer(std::function<void()> onTick) {
    return std::make_unique<QtTimer>(*impl_, std::move(onTick));
}

void QtEventLoop::delay(Millis ms) {
    if (ms <= 0 || impl_->quitting) {
        return;
    }
    constexpr qint64 kNsPerMs = 1'000'000;
    // Nanoseconds, so that a caller measuring in whole milliseconds never
    // sees the wait end before ms have passed.
    const qint64 deadline = impl_->clock.nsecsElapsed() + ms * kNsPerMs;
    // Time moves on from here: what the waiting tick starts later counts
    // from the moment it starts it.
    impl_->tickMoment = -1;

    QEventLoop nested;
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    bool woke = false;
    QObject::connect(&wake, &QTimer::timeout, &nested, [&] {
        woke = true;
        nested.exit();
    });

    impl_->delays.push_back(&nested);
    struct Pop {
        std::vector<QEventLoop*>& delays;
        ~Pop() { delays.pop_back(); }
    } pop{impl_->delays};

    for (;;) {
        if (impl_->quitting) {
            return;
        }
        const qint64 remaining = deadline - impl_->clock.nsecsElapsed();
        if (remaining <= 0) {
            return;
        }
        woke = false;
        wake.start(clampInterval((remaining + kNsPerMs - 1) / kNsPerMs));
        nested.exec();
        wake.stop();
        if (!woke && !impl_->quitting) {
            // Only QCoreApplication::exit() ends this loop from outside: the
            // application is ending (its last window closed), and a nested
            // exec() would now return at once.
            impl_->endEverything();
            return;
        }
    }
}

void QtEventLoop::sleep(Millis ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void QtEventLoop::quit() {
    impl_->endEverything();
    QCoreApplication::quit();
}

bool QtEventLoop::quitting() const {
    return impl_->quitting;
}

void QtEventLoop::setUnhandledError(std::function<void(const std::string&)> report) {
    impl_->unhandledError = std::move(report);
}

std::uint64_t QtEventLoop::timerWakeups() const {
    return impl_->wakeups;
}

}  // namespace levrix
