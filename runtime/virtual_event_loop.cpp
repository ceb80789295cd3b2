/*
 * An event loop in virtual time: now_ moves only when the code here moves it, and nothing really
 * waits. runNext() jumps to the next scheduled moment and runs one pass there; runUntil() and
 * delay() repeat it up to their limit, the first including that moment, the second not.
 */
#include "runtime/virtual_event_loop.h"

#include <algorithm>
#include <utility>

namespace levrix {

// Holds only an id into the loop's queue, and its destructor uses the loop, so the loop must
// outlive it.
class VirtualEventLoop::VirtualTimer final : public Timer {
  public:
    VirtualTimer(VirtualEventLoop& loop, TimerQueue::Id id) : loop_(loop), id_(id) {}
    ~VirtualTimer() override { loop_.timers_.remove(id_); }

    void setInterval(Millis ms) override { loop_.timers_.setInterval(id_, ms); }
    Millis interval() const override { return loop_.timers_.interval(id_); }
    void start() override { loop_.timers_.start(id_); }
    void stop() override { loop_.timers_.stop(id_); }
    bool isActive() const override { return loop_.timers_.isActive(id_); }
    void pause() override {
        if (!loop_.timersAlwaysRun_) {
            loop_.timers_.pause(id_);
        }
    }
    void resume() override {
        if (!loop_.timersAlwaysRun_) {
            loop_.timers_.resume(id_);
        }
    }

  private:
    VirtualEventLoop& loop_;
    TimerQueue::Id id_;
};

VirtualEventLoop::~VirtualEventLoop() = default;

std::unique_ptr<Timer> VirtualEventLoop::createTimer(std::function<void()> onTick) {
    return std::make_unique<VirtualTimer>(*this, timers_.add(std::move(onTick)));
}

void VirtualEventLoop::postAt(Millis due, std::function<void()> fn) {
    timers_.post(due, std::move(fn));
}

Millis VirtualEventLoop::nextDue() const {
    return timers_.nextMoment();
}

bool VirtualEventLoop::runNext(Millis limit, bool strict) {
    const Millis next = timers_.nextMoment();
    if (next == TimerQueue::kNever || (strict ? next >= limit : next > limit)) {
        return false;
    }
    // A moment may already lie behind now_ after sleep(), and time must not run backwards.
    now_ = std::max(now_, next);
    if (strict) {
        // The limit is passed on because now_ may already be beyond it.
        ticks_ += timers_.runPass(now_, limit, [this] { return !quitting_; });
    } else {
        ticks_ += timers_.runPass(now_);
    }
    return true;
}

void VirtualEventLoop::runUntil(Millis t) {
    while (runNext(t, false)) {
    }
    now_ = std::max(now_, t);
}

void VirtualEventLoop::delay(Millis ms) {
    if (ms <= 0 || quitting_) {
        return;
    }
    // Fixed before handlers run, since they move now_ themselves.
    const Millis deadline = now_ + ms;
    ++delayDepth_;
    struct Depth {
        int& d;
        ~Depth() { --d; }
    } depth{delayDepth_};
    while (!quitting_ && runNext(deadline, true)) {
    }
    // After a quit the time stays where the last pass left it.
    if (!quitting_) {
        now_ = std::max(now_, deadline);
    }
}

void VirtualEventLoop::sleep(Millis ms) {
    // Runs no timers; moments passed over come up late, at the next runNext().
    if (ms > 0) {
        now_ += ms;
    }
}

}  // namespace levrix
