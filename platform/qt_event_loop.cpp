#include "platform/qt_event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>
#include <limits>
#include <thread>
#include <vector>

namespace levrix {

namespace {

int clampInterval(Millis ms) {
    return static_cast<int>(std::clamp<Millis>(ms, 0, std::numeric_limits<int>::max()));
}

// What the loop and its timers share.
struct LoopState {
    QElapsedTimer clock;
    bool quitting = false;
    // The QEventLoops of the running delays, outermost first.
    std::vector<QEventLoop*> delays;
    // Parent of every QTimer of this loop: a timer whose owner let go of it
    // during its own tick is deleted later, and at the latest with the loop.
    QObject timers;
    std::function<void(const std::string&)> unhandledError = [](const std::string& what) {
        std::cerr << "levrix: unhandled error in a timer: " << what << '\n';
    };

    // Everything quit() does except telling the application.
    void endEverything() {
        quitting = true;
        for (QTimer* t : timers.findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
            t->stop();
        }
        for (QEventLoop* d : delays) {
            d->exit();
        }
    }
};

// What the tick handler shares with the Timer it belongs to; it outlives the
// Timer when the Timer is destroyed inside its own tick.
struct TickState {
    QTimer* timer;
    std::function<void()> onTick;
    // The port's interval; a change made while the timer runs takes effect
    // from its next tick, so a running timer is not restarted by it.
    int interval = 0;
    int ticking = 0;
};

class QtTimer final : public Timer {
  public:
    QtTimer(LoopState& loop, std::function<void()> onTick)
        : loop_(loop), state_(std::make_shared<TickState>()) {
        state_->timer = new QTimer(&loop.timers);
        state_->onTick = std::move(onTick);
        state_->timer->setTimerType(Qt::PreciseTimer);
        state_->timer->setSingleShot(false);
        state_->timer->setInterval(0);
        QObject::connect(state_->timer, &QTimer::timeout, state_->timer,
                         [&loop, state = state_] { tick(loop, *state); });
    }

    ~QtTimer() override {
        QTimer* t = state_->timer;
        t->stop();
        QObject::disconnect(t, nullptr, nullptr, nullptr);
        if (state_->ticking > 0) {
            // Qt is still inside this timer's event.
            t->deleteLater();
        } else {
            delete t;
        }
    }

    void setInterval(Millis ms) override {
        state_->interval = clampInterval(ms);
        if (!state_->timer->isActive()) {
            state_->timer->setInterval(state_->interval);
        }
    }
    Millis interval() const override { return state_->interval; }
    void start() override {
        if (!loop_.quitting) {
            state_->timer->start(state_->interval);
        }
    }
    void stop() override { state_->timer->stop(); }
    bool isActive() const override { return state_->timer->isActive(); }

  private:
    static void tick(LoopState& loop, TickState& s) {
        if (loop.quitting) {
            s.timer->stop();
            return;
        }
        if (s.timer->interval() != s.interval) {
            s.timer->setInterval(s.interval);  // restarts: next tick one interval from now
        }
        ++s.ticking;
        struct Done {
            int& n;
            ~Done() { --n; }
        } done{s.ticking};
        try {
            s.onTick();
        } catch (const std::exception& e) {
            loop.unhandledError(e.what());
        } catch (...) {
            loop.unhandledError("an exception that is not a std::exception");
        }
    }

    LoopState& loop_;
    std::shared_ptr<TickState> state_;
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

}  // namespace levrix
