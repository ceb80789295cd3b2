#include "platform/qt_event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <thread>
#include <vector>

#include "runtime/timer_queue.h"

namespace levrix {

namespace {

int clampInterval(Millis ms) {
    return static_cast<int>(std::clamp<Millis>(ms, 0, std::numeric_limits<int>::max()));
}

// What the loop and its timers share.
//
// The timers are kept by the rules written at Timer, in the TimerQueue every
// loop shares; here they wait on one precise single-shot QTimer, armed for
// the earliest due time among them. Due times are whole milliseconds of the
// loop's clock, so timers due at the same millisecond (timers on a common
// grid, or started by the same handler) are handled in one pass, one wakeup
// for all of them; a paused timer is not waited for at all. A timer never
// ticks before its millisecond: the wakeup is armed for the nanosecond that
// millisecond begins.
struct LoopState {
    QElapsedTimer clock;
    bool quitting = false;
    // The QEventLoops of the running delays, outermost first.
    std::vector<QEventLoop*> delays;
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
    TimerQueue timers{[this] { return timerMoment(); }};

    // The loop's time as its timers see it.
    Millis timerMoment() const {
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

    // Arms the wakeup for the earliest due timer, or stops it.
    void schedule() {
        const Millis next = timers.nextDue();
        if (next == TimerQueue::kNever || quitting) {
            wake.stop();
            return;
        }
        constexpr qint64 kNsPerMs = 1'000'000;
        const qint64 remaining = next * kNsPerMs - clock.nsecsElapsed();
        wake.start(remaining <= 0 ? 0 : clampInterval((remaining + kNsPerMs - 1) / kNsPerMs));
    }

    void dispatch() {
        ++wakeups;
        const Millis now = this->now();
        struct Moment {
            Millis& moment;
            Millis outer;
            ~Moment() { moment = outer; }
        } moment{tickMoment, tickMoment};
        timers.runPass(
            now, TimerQueue::kNever, [this] { return !quitting; },
            [this, now](const std::function<void()>& onTick) {
                // Armed before the tick, so that its delays keep the timers running.
                schedule();
                tickMoment = now;
                try {
                    onTick();
                } catch (const std::exception& e) {
                    unhandledError(e.what());
                } catch (...) {
                    unhandledError("an exception that is not a std::exception");
                }
            });
        schedule();
    }

    // Everything quit() does except telling the application.
    void endEverything() {
        quitting = true;
        timers.stopForGood();
        wake.stop();
        for (QEventLoop* d : delays) {
            d->exit();
        }
    }
};

class QtTimer final : public Timer {
  public:
    QtTimer(LoopState& loop, std::function<void()> onTick)
        : loop_(loop), id_(loop.timers.add(std::move(onTick))) {}

    ~QtTimer() override {
        loop_.timers.remove(id_);
        loop_.schedule();
    }

    void setInterval(Millis ms) override { loop_.timers.setInterval(id_, clampInterval(ms)); }
    Millis interval() const override { return loop_.timers.interval(id_); }
    void start() override {
        loop_.timers.start(id_);
        loop_.schedule();
    }
    void stop() override {
        loop_.timers.stop(id_);
        loop_.schedule();
    }
    bool isActive() const override { return loop_.timers.isActive(id_); }
    void pause() override {
        loop_.timers.pause(id_);
        loop_.schedule();
    }
    void resume() override {
        loop_.timers.resume(id_);
        loop_.schedule();
    }

  private:
    LoopState& loop_;
    TimerQueue::Id id_;
};

// A descriptor watched by a QSocketNotifier. The notifier is off while the
// handler runs, so a handler that waits in a delay is not called inside
// itself; a handler may also destroy its own watch.
class QtReadyWatch final : public ReadyWatch {
  public:
    QtReadyWatch(LoopState& loop, Waitable fd, std::function<void()> onReady)
        : loop_(loop),
          notifier_(static_cast<qintptr>(fd), QSocketNotifier::Read),
          onReady_(std::move(onReady)) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, &notifier_, [this] { fire(); });
    }
    ~QtReadyWatch() override { *alive_ = false; }
    QtReadyWatch(const QtReadyWatch&) = delete;
    QtReadyWatch& operator=(const QtReadyWatch&) = delete;

    void setEnabled(bool on) override {
        on_ = on;
        if (!running_) {
            notifier_.setEnabled(on && !loop_.quitting);
        }
    }
    bool isEnabled() const override { return on_; }

  private:
    void fire() {
        if (running_ || !on_ || loop_.quitting) {
            notifier_.setEnabled(false);
            return;
        }
        running_ = true;
        notifier_.setEnabled(false);
        // Copies: the handler may destroy this watch, and its function with it.
        const std::shared_ptr<bool> alive = alive_;
        const std::function<void()> onReady = onReady_;
        try {
            onReady();
        } catch (const std::exception& e) {
            loop_.unhandledError(e.what());
        } catch (...) {
            loop_.unhandledError("an exception that is not a std::exception");
        }
        if (!*alive) {
            return;
        }
        running_ = false;
        notifier_.setEnabled(on_ && !loop_.quitting);
    }

    LoopState& loop_;
    QSocketNotifier notifier_;
    std::function<void()> onReady_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool on_ = true;
    bool running_ = false;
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

std::unique_ptr<ReadyWatch> QtEventLoop::watch(Waitable w, std::function<void()> onReady) {
    return std::make_unique<QtReadyWatch>(*impl_, w, std::move(onReady));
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
        if (remaining < kNsPerMs) {
            // Qt's wakeups come at whole milliseconds and up to one late: the
            // last part of a millisecond is slept here, so that a key pulse
            // ends at its deadline and not up to two milliseconds after it.
            std::this_thread::sleep_for(std::chrono::nanoseconds(remaining));
            continue;
        }
        woke = false;
        // Armed for the whole milliseconds left, as the wakeup may come up
        // to one millisecond after the time asked; the rest is slept above.
        wake.start(clampInterval(remaining / kNsPerMs));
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
