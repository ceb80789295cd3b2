#include "notchbox/c/host_event_loop.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace notchbox::capi {

namespace {

constexpr long kNanosPerMilli = 1000000;
constexpr long kNanosPerSecond = 1000000000;

timespec monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

}  // namespace

// ---- clocks ----------------------------------------------------------------

MonotonicClock::MonotonicClock() : start_(monotonicNow()) {}

Millis MonotonicClock::now() const {
    const timespec t = monotonicNow();
    const long long nanos = static_cast<long long>(t.tv_sec - start_.tv_sec) * kNanosPerSecond +
                            (t.tv_nsec - start_.tv_nsec);
    return static_cast<Millis>(nanos / kNanosPerMilli);
}

bool MonotonicClock::monotonicTime(Millis t, timespec& out) const {
    const long long nanos = static_cast<long long>(start_.tv_nsec) + (t % 1000) * kNanosPerMilli;
    out.tv_sec = start_.tv_sec + static_cast<time_t>(t / 1000) +
                 static_cast<time_t>(nanos / kNanosPerSecond);
    out.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
    return true;
}

void MonotonicClock::waitUntil(Millis t) {
    // now() rounds down, so waiting for the exact instant of t is enough.
    timespec until{};
    monotonicTime(t, until);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void ManualClock::waitUntil(Millis t) {
    now_ = std::max(now_, t);
}

void ManualClock::attach(HostEventLoop* loop) {
    loops_.push_back(loop);
}

void ManualClock::detach(HostEventLoop* loop) {
    loops_.erase(std::remove(loops_.begin(), loops_.end(), loop), loops_.end());
}

void ManualClock::advance(Millis ms) {
    now_ += std::max<Millis>(ms, 0);
    for (HostEventLoop* loop : loops_) {
        loop->rearm();
    }
}

// ---- timers ----------------------------------------------------------------

class HostEventLoop::HostTimer final : public levrix::Timer {
  public:
    HostTimer(HostEventLoop& loop, std::uint64_t id) : loop_(loop), id_(id) {}
    ~HostTimer() override {
        loop_.timers_.erase(id_);
        loop_.rearm();
    }
    void setInterval(Millis ms) override { state().interval = std::max<Millis>(ms, 0); }
    Millis interval() const override { return loop_.timers_.at(id_).interval; }
    void start() override {
        state().active = true;
        loop_.arm(id_);
        loop_.rearm();
    }
    void stop() override {
        auto& s = state();
        s.active = false;
        ++s.generation;
        loop_.rearm();
    }
    bool isActive() const override { return loop_.timers_.at(id_).active; }

  private:
    TimerState& state() { return loop_.timers_.at(id_); }

    HostEventLoop& loop_;
    std::uint64_t id_;
};

HostEventLoop::HostEventLoop(std::shared_ptr<HostClock> clock) : clock_(std::move(clock)) {
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "timerfd_create");
    }
    clock_->attach(this);
}

HostEventLoop::~HostEventLoop() {
    clock_->detach(this);
    close(fd_);
}

std::unique_ptr<levrix::Timer> HostEventLoop::createTimer(std::function<void()> onTick) {
    const std::uint64_t id = nextTimerId_++;
    TimerState s;
    s.onTick = std::make_shared<std::function<void()>>(std::move(onTick));
    timers_.emplace(id, std::move(s));
    return std::make_unique<HostTimer>(*this, id);
}

void HostEventLoop::arm(std::uint64_t timerId) {
    auto& s = timers_.at(timerId);
    ++s.generation;
    queue_.push(Entry{now() + s.interval, nextSeq_++, timerId, s.generation});
}

void HostEventLoop::dropDead() {
    while (!queue_.empty()) {
        const Entry& e = queue_.top();
        const auto it = timers_.find(e.timerId);
        if (it != timers_.end() && it->second.active && it->second.generation == e.generation) {
            return;
        }
        queue_.pop();
    }
}

Millis HostEventLoop::nextDue() {
    dropDead();
    return queue_.empty() ? -1 : queue_.top().due;
}

bool HostEventLoop::runNext(std::uint64_t seqLimit, Millis deadline) {
    dropDead();
    if (queue_.empty()) {
        return false;
    }
    const Entry e = queue_.top();
    if (e.due > now() || e.seq >= seqLimit || (deadline >= 0 && e.due >= deadline)) {
        return false;
    }
    queue_.pop();
    // The handler may stop, restart or destroy its own timer: keep what runs.
    const auto onTick = timers_.at(e.timerId).onTick;
    arm(e.timerId);
    (*onTick)();
    return true;
}

void HostEventLoop::poll() {
    // Only what was scheduled before this poll: a timer re-armed while it
    // runs waits for the next poll, so an interval of 0 cannot spin here.
    const std::uint64_t seqLimit = nextSeq_;
    while (!quitting_ && runNext(seqLimit, -1)) {
    }
    rearm();
}

void HostEventLoop::delay(Millis ms) {
    if (ms <= 0 || quitting_) {
        return;
    }
    const Millis deadline = now() + ms;
    while (!quitting_) {
        const std::uint64_t seqLimit = nextSeq_;
        while (!quitting_ && runNext(seqLimit, deadline)) {
        }
        if (quitting_ || now() >= deadline) {
            break;
        }
        const Millis next = nextDue();
        // At least one millisecond on, so that a timer due again at once
        // cannot hold a test clock still.
        const Millis wake = next < 0 ? deadline : std::min(deadline, std::max(next, now() + 1));
        clock_->waitUntil(wake);
    }
    rearm();
}

void HostEventLoop::sleep(Millis ms) {
    if (ms > 0) {
        clock_->waitUntil(now() + ms);
    }
}

Millis HostEventLoop::timeout() {
    const Millis next = nextDue();
    return next < 0 ? -1 : std::max<Millis>(next - now(), 0);
}

void HostEventLoop::rearm() {
    // Take back an expiry the host has not read, so the fd is readable only
    // while something is due.
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = read(fd_, &expirations, sizeof expirations);

    itimerspec spec{};  // all zero: disarmed
    int flags = 0;
    const Millis next = nextDue();
    if (next >= 0) {
        if (clock_->monotonicTime(next, spec.it_value)) {
            flags = TFD_TIMER_ABSTIME;
        } else if (next <= now()) {
            spec.it_value.tv_nsec = 1;  // a test clock's due timer: readable at once
        }
    }
    timerfd_settime(fd_, flags, &spec, nullptr);
}

}  // namespace notchbox::capi
