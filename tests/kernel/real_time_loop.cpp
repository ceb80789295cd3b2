#include "tests/kernel/real_time_loop.h"

#include <algorithm>
#include <thread>

namespace levrix::vmtest {

class RealTimeLoop::RtTimer final : public Timer {
  public:
    RtTimer(RealTimeLoop& loop, std::uint64_t id) : loop_(loop), id_(id) {}
    ~RtTimer() override { loop_.timers_.erase(id_); }
    RtTimer(const RtTimer&) = delete;
    RtTimer& operator=(const RtTimer&) = delete;

    void setInterval(Millis ms) override { slot().interval = ms; }
    Millis interval() const override { return loop_.timers_.at(id_).interval; }
    void start() override {
        Slot& s = slot();
        s.active = true;
        s.due = loop_.now() + std::max<Millis>(s.interval, 1);
    }
    void stop() override { slot().active = false; }
    bool isActive() const override { return loop_.timers_.at(id_).active; }

  private:
    Slot& slot() { return loop_.timers_.at(id_); }
    RealTimeLoop& loop_;
    std::uint64_t id_;
};

RealTimeLoop::RealTimeLoop() : start_(std::chrono::steady_clock::now()) {}

RealTimeLoop::~RealTimeLoop() = default;

Millis RealTimeLoop::now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

std::unique_ptr<Timer> RealTimeLoop::createTimer(std::function<void()> onTick) {
    const std::uint64_t id = nextId_++;
    timers_[id].onTick = std::move(onTick);
    return std::make_unique<RtTimer>(*this, id);
}

Millis RealTimeLoop::nextDue() const {
    Millis next = -1;
    for (const auto& [id, s] : timers_) {
        if (s.active && (next < 0 || s.due < next)) {
            next = s.due;
        }
    }
    return next;
}

bool RealTimeLoop::runOneDue() {
    const Millis t = now();
    auto best = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.active && it->second.due <= t &&
            (best == timers_.end() || it->second.due < best->second.due)) {
            best = it;
        }
    }
    if (best == timers_.end()) {
        return false;
    }
    Slot& s = best->second;
    s.due = t + std::max<Millis>(s.interval, 1);
    // The tick may destroy its own timer: call a copy.
    const auto tick = s.onTick;
    tick();
    return true;
}

void RealTimeLoop::delay(Millis ms) {
    const Millis deadline = now() + ms;
    while (!quitting_ && now() < deadline) {
        if (runOneDue()) {
            continue;
        }
        const Millis next = nextDue();
        const Millis until = next < 0 ? deadline : std::min(next, deadline);
        const Millis wait = std::max<Millis>(until - now(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<Millis>(wait, 5)));
    }
}

void RealTimeLoop::sleep(Millis ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

}  // namespace levrix::vmtest
