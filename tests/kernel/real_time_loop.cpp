/*
 * Runs timers and descriptor watches against the steady clock: a pass runs the due timers, then
 * blocks in poll until a descriptor is ready or the next due time or deadline comes. Handlers may
 * call delay(), which nests the same pass inside them, so a timer or watch can be destroyed while
 * its own callback is still on the stack. Timer and watch handles refer back to the loop and
 * unregister themselves in their destructors, so they must be destroyed before it.
 */
#include "tests/kernel/real_time_loop.h"

#include <poll.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace levrix::vmtest {

class RealTimeLoop::RtTimer final : public Timer {
  public:
    RtTimer(RealTimeLoop& loop, TimerQueue::Id id) : loop_(loop), id_(id) {}
    ~RtTimer() override {
        loop_.timers_.remove(id_);
        loop_.counts_.erase(id_);
    }
    RtTimer(const RtTimer&) = delete;
    RtTimer& operator=(const RtTimer&) = delete;

    void setInterval(Millis ms) override { loop_.timers_.setInterval(id_, ms); }
    Millis interval() const override { return loop_.timers_.interval(id_); }
    void start() override { loop_.timers_.start(id_); }
    void stop() override { loop_.timers_.stop(id_); }
    bool isActive() const override { return loop_.timers_.isActive(id_); }
    void pause() override { loop_.timers_.pause(id_); }
    void resume() override { loop_.timers_.resume(id_); }

  private:
    RealTimeLoop& loop_;
    TimerQueue::Id id_;
};

// Off while its handler runs, so that a handler waiting in a delay is not
// called inside itself; a handler may destroy its own watch.
class RealTimeLoop::RtWatch final : public ReadyWatch {
  public:
    RtWatch(RealTimeLoop& loop, int fd, std::function<void()> onReady)
        : loop_(loop), fd_(fd), onReady_(std::move(onReady)) {
        loop_.watches_.push_back(this);
    }
    ~RtWatch() override {
        *alive_ = false;
        loop_.watches_.remove(this);
    }
    RtWatch(const RtWatch&) = delete;
    RtWatch& operator=(const RtWatch&) = delete;

    void setEnabled(bool on) override { on_ = on; }
    bool isEnabled() const override { return on_; }

    int fd() const { return fd_; }
    // False during the handler, so a pass nested in it leaves this descriptor out of its poll.
    bool waiting() const { return on_ && !running_; }
    const std::shared_ptr<bool>& alive() const { return alive_; }
    void fire() {
        running_ = true;
        // Both locals outlive the watch: the handler may delete it, and then no member can be
        // touched, not even to clear running_.
        const std::shared_ptr<bool> alive = alive_;
        const std::function<void()> onReady = onReady_;
        onReady();
        if (*alive) {
            running_ = false;
        }
    }

  private:
    RealTimeLoop& loop_;
    int fd_;
    std::function<void()> onReady_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool on_ = true;
    bool running_ = false;
};

RealTimeLoop::RealTimeLoop() : start_(std::chrono::steady_clock::now()) {}

RealTimeLoop::~RealTimeLoop() = default;

// Milliseconds since construction, so never negative, which leaves negative values free to mean
// "no deadline".
Millis RealTimeLoop::now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

std::unique_ptr<Timer> RealTimeLoop::createTimer(std::function<void()> onTick) {
    // The id is known once add() returns, so the callback reads it through this shared box, filled
    // in just below.
    auto id = std::make_shared<TimerQueue::Id>(0);
    const TimerQueue::Id added = timers_.add([this, id, onTick = std::move(onTick)] {
        Count& c = counts_[*id];
        ++c.ticks;
        c.running = true;
        // Copied to the stack before the tick, since the timer's destructor erases the counts_
        // entry that c refers to.
        const TimerQueue::Id mine = *id;
        onTick();
        // The tick may have destroyed its own timer.
        if (const auto it = counts_.find(mine); it != counts_.end()) {
            it->second.running = false;
        }
    });
    *id = added;
    counts_[added];
    return std::make_unique<RtTimer>(*this, added);
}

std::unique_ptr<ReadyWatch> RealTimeLoop::watch(Waitable fd, std::function<void()> onReady) {
    return std::make_unique<RtWatch>(*this, static_cast<int>(fd), std::move(onReady));
}

// A timer with id 3, ticked 12 times, inside its tick, inactive and with interval 50 reads
// "3:12*-@50".
std::string RealTimeLoop::describeTimers() const {
    std::string out;
    for (const auto& [id, c] : counts_) {
        out += (out.empty() ? "" : " ") + std::to_string(id) + ":" + std::to_string(c.ticks) +
               (c.running ? "*" : "") + (timers_.isActive(id) ? "" : "-") + "@" +
               std::to_string(timers_.interval(id));
    }
    return out;
}

void RealTimeLoop::waitFor(Millis until) {
    std::vector<pollfd> fds;
    std::vector<std::pair<RtWatch*, std::shared_ptr<bool>>> polled;
    for (RtWatch* w : watches_) {
        if (w->waiting()) {
            fds.push_back({w->fd(), POLLIN, 0});
            // The flag is kept beside the raw pointer because an earlier handler of this batch may
            // destroy a later watch.
            polled.emplace_back(w, w->alive());
        }
    }
    int timeout = -1;
    if (until >= 0) {
        // A time already past gives 0, a poll that doesn't block: until 120 at now 135 is -15,
        // raised to 0.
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
    for (std::size_t i = 0; i < fds.size() && !quitting_; ++i) {
        auto& [w, alive] = polled[i];
        // The flag must be tested before w is used; waiting() is asked again because an earlier
        // handler may have switched this watch off.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0 && *alive &&
            w->waiting()) {
            w->fire();
        }
    }
}

void RealTimeLoop::handleUntil(Millis deadline) {
    const Millis before = deadline < 0 ? TimerQueue::kNever : deadline;
    while (!quitting_ && (deadline < 0 || now() < deadline)) {
        timers_.runPass(now(), before, [this] { return !quitting_; });
        // Ticks take time and may quit the loop, so both conditions are tested again before
        // blocking.
        if (quitting_ || (deadline >= 0 && now() >= deadline)) {
            break;
        }
        const Millis next = timers_.nextDue();
        Millis until = deadline;
        // The earlier time wins: deadline 500 and next 120 wait until 120, while a negative next
        // leaves 500.
        if (next >= 0 && (until < 0 || next < until)) {
            until = next;
        }
        waitFor(until);
    }
}

void RealTimeLoop::delay(Millis ms) {
    // Without this test, delay(-20) at time 10 would pass deadline -10, which means running until
    // quit.
    if (ms > 0) {
        handleUntil(now() + ms);
    }
}

void RealTimeLoop::run() {
    handleUntil(-1);
}

// Blocks the thread outright: unlike in delay(), no timer or watch is served meanwhile.
void RealTimeLoop::sleep(Millis ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

}  // namespace levrix::vmtest
