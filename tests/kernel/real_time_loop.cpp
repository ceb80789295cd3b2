#include "tests/kernel/real_time_loop.h"

#include <poll.h>

#include <algorithm>
#include <thread>
#include <vector>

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
        s.paused = false;
        s.due = loop_.now() + std::max<Millis>(s.interval, 1);
    }
    void stop() override { slot().active = false; }
    bool isActive() const override { return loop_.timers_.at(id_).active; }
    void pause() override {
        if (slot().active) {
            slot().paused = true;
        }
    }
    void resume() override {
        Slot& s = slot();
        if (!s.active || !s.paused) {
            return;
        }
        s.paused = false;
        // The first moment of its grid not before now.
        const Millis step = std::max<Millis>(s.interval, 1);
        const Millis t = loop_.now();
        if (s.due < t) {
            s.due += (t - s.due + step - 1) / step * step;
        }
    }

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

void RealTimeLoop::watch(int fd, std::function<void()> onReady) {
    watches_[fd] = std::move(onReady);
}

std::string RealTimeLoop::describeTimers() const {
    std::string out;
    for (const auto& [id, s] : timers_) {
        out += (out.empty() ? "" : " ") + std::to_string(id) + ":" + std::to_string(s.ticks) +
               (s.running ? "*" : "") + (s.active ? "" : "-") + "@" + std::to_string(s.interval);
    }
    return out;
}

void RealTimeLoop::unwatch(int fd) {
    watches_.erase(fd);
}

Millis RealTimeLoop::nextDue() const {
    Millis next = -1;
    for (const auto& [id, s] : timers_) {
        if (s.active && !s.paused && !s.running && (next < 0 || s.due < next)) {
            next = s.due;
        }
    }
    return next;
}

bool RealTimeLoop::runOneDue() {
    const Millis t = now();
    auto best = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        const Slot& s = it->second;
        if (s.active && !s.paused && !s.running && s.due <= t &&
            (best == timers_.end() || s.due < best->second.due)) {
            best = it;
        }
    }
    if (best == timers_.end()) {
        return false;
    }
    const std::uint64_t id = best->first;
    Slot& s = best->second;
    // Next moment of the grid after now: a late tick runs once, no burst.
    const Millis step = std::max<Millis>(s.interval, 1);
    s.due += ((t - s.due) / step + 1) * step;
    s.running = true;
    ++s.ticks;
    // The tick may destroy its own timer: call a copy.
    const auto tick = s.onTick;
    tick();
    const auto it = timers_.find(id);
    if (it != timers_.end()) {
        it->second.running = false;
        // Moments that passed while the tick ran (in a nested delay) are skipped.
        const Millis after = now();
        if (it->second.due <= after) {
            const Millis st = std::max<Millis>(it->second.interval, 1);
            it->second.due += ((after - it->second.due) / st + 1) * st;
        }
    }
    return true;
}

void RealTimeLoop::waitFor(Millis until) {
    std::vector<pollfd> fds;
    fds.reserve(watches_.size());
    for (const auto& [fd, onReady] : watches_) {
        fds.push_back({fd, POLLIN, 0});
    }
    int timeout = -1;
    if (until >= 0) {
        timeout = static_cast<int>(std::max<Millis>(until - now(), 0));
    }
    if (fds.empty() && timeout < 0) {
        // Nothing can ever wake this loop: it has nothing more to do.
        quitting_ = true;
        return;
    }
    if (::poll(fds.data(), fds.size(), timeout) <= 0) {
        return;
    }
    for (const pollfd& p : fds) {
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            continue;
        }
        const auto it = watches_.find(p.fd);
        if (it != watches_.end()) {
            const auto onReady = it->second;  // may unwatch itself
            onReady();
        }
    }
}

void RealTimeLoop::handleUntil(Millis deadline) {
    while (!quitting_ && (deadline < 0 || now() < deadline)) {
        if (runOneDue()) {
            continue;
        }
        const Millis next = nextDue();
        Millis until = deadline;
        if (next >= 0 && (until < 0 || next < until)) {
            until = next;
        }
        waitFor(until);
    }
}

void RealTimeLoop::delay(Millis ms) {
    if (ms > 0) {
        handleUntil(now() + ms);
    }
}

void RealTimeLoop::run() {
    handleUntil(-1);
}

void RealTimeLoop::sleep(Millis ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

}  // namespace levrix::vmtest
