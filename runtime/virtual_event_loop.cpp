#include "runtime/virtual_event_loop.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace levrix {

class VirtualEventLoop::VirtualTimer final : public Timer {
  public:
    VirtualTimer(VirtualEventLoop& loop, std::uint64_t id) : loop_(loop), id_(id) {}
    ~VirtualTimer() override { loop_.timers_.erase(id_); }

    void setInterval(Millis ms) override { state().interval = std::max<Millis>(ms, 0); }
    Millis interval() const override { return state().interval; }
    void start() override {
        state().paused = false;
        loop_.arm(id_);
    }
    void stop() override {
        auto& s = state();
        s.active = false;
        s.paused = false;
        ++s.generation;
    }
    bool isActive() const override { return state().active; }
    void pause() override {
        auto& s = state();
        if (s.active && !loop_.timersAlwaysRun_) {
            s.paused = true;
        }
    }
    void resume() override {
        if (!loop_.timersAlwaysRun_) {
            state().paused = false;
        }
    }

  private:
    TimerState& state() const { return loop_.timers_.at(id_); }

    VirtualEventLoop& loop_;
    std::uint64_t id_;
};

VirtualEventLoop::~VirtualEventLoop() = default;

std::unique_ptr<Timer> VirtualEventLoop::createTimer(std::function<void()> onTick) {
    const auto id = nextTimerId_++;
    TimerState s;
    s.onTick = std::make_shared<std::function<void()>>(std::move(onTick));
    timers_.emplace(id, std::move(s));
    return std::make_unique<VirtualTimer>(*this, id);
}

void VirtualEventLoop::arm(std::uint64_t timerId) {
    auto& s = timers_.at(timerId);
    s.active = true;
    ++s.generation;
    queue_.push(Entry{now_ + s.interval, nextSeq_++, timerId, s.generation, nullptr});
}

void VirtualEventLoop::postAt(Millis due, std::function<void()> fn) {
    queue_.push(Entry{std::max(due, now_), nextSeq_++, 0, 0,
                      std::make_shared<std::function<void()>>(std::move(fn))});
}

bool VirtualEventLoop::isLive(const Entry& e) const {
    if (e.timerId == 0) {
        return true;
    }
    const auto it = timers_.find(e.timerId);
    return it != timers_.end() && it->second.active && it->second.generation == e.generation;
}

void VirtualEventLoop::dropDead() {
    while (!queue_.empty() && !isLive(queue_.top())) {
        queue_.pop();
    }
}

Millis VirtualEventLoop::nextDue() const {
    auto copy = queue_;
    while (!copy.empty()) {
        if (isLive(copy.top())) {
            return copy.top().due;
        }
        copy.pop();
    }
    return -1;
}

bool VirtualEventLoop::runNext(Millis limit, bool strict) {
    dropDead();
    if (queue_.empty()) {
        return false;
    }
    const Entry e = queue_.top();
    if (strict ? e.due >= limit : e.due > limit) {
        return false;
    }
    queue_.pop();
    now_ = std::max(now_, e.due);
    std::shared_ptr<std::function<void()>> fn = e.fn;
    if (e.timerId != 0) {
        auto& s = timers_.at(e.timerId);
        fn = s.onTick;  // keeps the handler alive if the timer is destroyed in it
        arm(e.timerId);
        if (s.paused) {
            return true;  // on its grid, but silent
        }
    }
    (*fn)();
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
    const Millis deadline = now_ + ms;
    ++delayDepth_;
    struct Depth {
        int& d;
        ~Depth() { --d; }
    } depth{delayDepth_};
    while (!quitting_ && runNext(deadline, true)) {
    }
    if (!quitting_) {
        now_ = std::max(now_, deadline);
    }
}

void VirtualEventLoop::sleep(Millis ms) {
    if (ms > 0) {
        now_ += ms;
    }
}

}  // namespace levrix
