/*
 * Runs timers, handle watches and posted functions on one thread through a hidden message-only
 * window, so they run whenever that thread dispatches messages. A timer change leads to
 * schedule(), which arms one window timer or posts a message for the earliest due time; windowProc
 * then calls runDueTimers(), which runs the ticks and schedules again. Watches arrive as messages
 * carrying a number that is looked up in a shared table. After quit() no more ticks are started.
 */
#include "notchbox/com/message_window_loop.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "control/bindings/windows_handle_watch.h"

namespace notchbox::com {

std::atomic<long> g_windows{0};

namespace {

constexpr wchar_t kClassName[] = L"NotchboxMotrixTimerWindow";
// The window timer the due timers wait on.
constexpr UINT_PTR kWakeTimer = 1;
// Posted to the window: timers are due now.
constexpr UINT kRunTimers = WM_APP;
// Posted by the system's wait thread: the handle of watch wParam was signalled.
constexpr UINT kWatchReady = WM_APP + 1;
// Posted by post(): run function wParam with argument lParam.
constexpr UINT kRunPosted = WM_APP + 2;

// Call it straight after the failing call, since it reads the thread's last error.
std::runtime_error systemError(const char* call) {
    return std::runtime_error(std::string(call) + " failed with error " +
                              std::to_string(GetLastError()));
}

// Nothing may unwind through the host's message dispatch.
void reportUnhandled(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        OutputDebugStringA(e.what());
    } catch (...) {
        OutputDebugStringA("Notchbox: unknown error in a timer tick");
    }
}

}  // namespace

// A handle on one entry of the loop's timer queue. Starting, stopping, pausing, resuming or
// destroying it can change which timer is due first, so each of these calls schedule() again. The
// loop must outlive it.
class MessageWindowLoop::WindowTimer final : public levrix::Timer {
  public:
    WindowTimer(MessageWindowLoop& loop, levrix::TimerQueue::Id id) : loop_(loop), id_(id) {}
    ~WindowTimer() override {
        loop_.timers_.remove(id_);
        loop_.schedule();
    }
    WindowTimer(const WindowTimer&) = delete;
    WindowTimer& operator=(const WindowTimer&) = delete;

    void setInterval(levrix::Millis ms) override { loop_.timers_.setInterval(id_, ms); }
    levrix::Millis interval() const override { return loop_.timers_.interval(id_); }
    void start() override {
        loop_.timers_.start(id_);
        loop_.schedule();
    }
    void stop() override {
        loop_.timers_.stop(id_);
        loop_.schedule();
    }
    bool isActive() const override { return loop_.timers_.isActive(id_); }
    void pause() override {
        loop_.timers_.pause(id_);
        loop_.schedule();
    }
    void resume() override {
        loop_.timers_.resume(id_);
        loop_.schedule();
    }

  private:
    MessageWindowLoop& loop_;
    levrix::TimerQueue::Id id_;
};

// The shared handle watch, listed by number for the window's messages.
class MessageWindowLoop::HandleWatch final : public levrix::ReadyWatch {
  public:
    HandleWatch(MessageWindowLoop& loop, WPARAM id, HANDLE handle, std::function<void()> onReady)
        : loop_(loop), id_(id), watch_(shape(loop), id, handle, std::move(onReady)) {
        // windowProc finds the watch by this number when the signal's message is dispatched.
        loop_.watchReady_[id_] = [this] { watch_.ready(); };
    }
    // A message still queued for this number then finds no entry and is ignored.
    ~HandleWatch() override { loop_.watchReady_.erase(id_); }
    HandleWatch(const HandleWatch&) = delete;
    HandleWatch& operator=(const HandleWatch&) = delete;
    void setEnabled(bool on) override { watch_.setEnabled(on); }
    bool isEnabled() const override { return watch_.isEnabled(); }

  private:
    static WindowsHandleWatch::Loop shape(MessageWindowLoop& loop) {
        WindowsHandleWatch::Loop l;
        l.window = loop.window_;
        l.message = kWatchReady;
        l.quitting = [&loop] { return loop.quitting_; };
        l.run = [](const std::function<void()>& handler) { reportUnhandled(handler); };
        return l;
    }

    MessageWindowLoop& loop_;
    WPARAM id_;
    WindowsHandleWatch watch_;
};

// Must run on the thread that will dispatch the messages, because a window belongs to the thread
// that created it.
MessageWindowLoop::MessageWindowLoop(HINSTANCE module) : start_(GetTickCount64()) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &MessageWindowLoop::windowProc;
    wc.hInstance = module;
    wc.lpszClassName = kClassName;
    // A second loop in the same module finds the class registered already and simply uses it.
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw systemError("RegisterClassExW");
    }
    window_ =
        CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (window_ == nullptr) {
        throw systemError("CreateWindowExW");
    }
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageWindowLoop::~MessageWindowLoop() {
    // Messages still queued for the window find no loop.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
}

// Passes fn and arg inside the message itself, so it can be called from another thread. False
// means nothing was queued and fn will not run; true means only that it was queued.
bool MessageWindowLoop::post(void (*fn)(void*), void* arg) {
    return PostMessageW(window_, kRunPosted, reinterpret_cast<WPARAM>(fn),
                        reinterpret_cast<LPARAM>(arg)) != FALSE;
}

void MessageWindowLoop::unregisterClass(HINSTANCE module) {
    UnregisterClassW(kClassName, module);
}

levrix::Millis MessageWindowLoop::now() const {
    return static_cast<levrix::Millis>(GetTickCount64() - start_);
}

std::unique_ptr<levrix::Timer> MessageWindowLoop::createTimer(std::function<void()> onTick) {
    return std::make_unique<WindowTimer>(*this, timers_.add(std::move(onTick)));
}

std::unique_ptr<levrix::ReadyWatch> MessageWindowLoop::watch(levrix::Waitable handle,
                                                             std::function<void()> onReady) {
    // Numbers count up and are not handed out again, so a late message for a destroyed watch
    // cannot reach a newer one.
    return std::make_unique<HandleWatch>(*this, nextWatch_++, reinterpret_cast<HANDLE>(handle),
                                         std::move(onReady));
}

// Arms the wake-up for the earliest due timer. With next at 1500 and now() at 1480 the window
// timer is set to 20 ms; a wait of 4 is raised to the system minimum of 10; at 1500 or later a
// message is posted instead.
void MessageWindowLoop::schedule() {
    if (window_ == nullptr) {
        return;
    }
    const levrix::Millis next = timers_.nextDue();
    if (next == levrix::TimerQueue::kNever || quitting_) {
        KillTimer(window_, kWakeTimer);
        return;
    }
    const levrix::Millis wait = next - now();
    if (wait <= 0) {
        KillTimer(window_, kWakeTimer);
        // At most one run message is outstanding. If posting fails the flag stays false, so the
        // next schedule() tries again.
        if (!posted_) {
            posted_ = PostMessageW(window_, kRunTimers, 0, 0) != FALSE;
        }
        return;
    }
    // SetTimer on the running id re-arms it from now.
    const auto ms = static_cast<UINT>(std::clamp<levrix::Millis>(
        wait, USER_TIMER_MINIMUM, static_cast<levrix::Millis>(USER_TIMER_MAXIMUM)));
    SetTimer(window_, kWakeTimer, ms, nullptr);
}

void MessageWindowLoop::runDueTimers() {
    // Cleared before the ticks, so that a schedule() from inside one can post the next run.
    posted_ = false;
    IUnknown* const owner = owner_;
    if (owner != nullptr) {
        // A tick may drop the last outside reference to the owner; this one keeps the owner and
        // the loop alive until the pass is over.
        owner->AddRef();
    }
    try {
        timers_.runPass(
            now(), levrix::TimerQueue::kNever, [this] { return !quitting_; },
            [this](const std::function<void()>& onTick) {
                // Armed before the tick, so that its delays keep the others running.
                schedule();
                onTick();
            });
        schedule();
    } catch (...) {
        // A throwing tick must not leave the other timers without a wake-up, so the loop is armed
        // again before the exception goes on to the caller.
        schedule();
        if (owner != nullptr) {
            owner->Release();
        }
        throw;
    }
    // May destroy the owner and this loop with it: nothing of this is touched after.
    if (owner != nullptr) {
        owner->Release();
    }
}

// Waits while still dispatching the thread's messages, so timers, watches, posted functions and
// the host's own handlers can run inside it. Callers must expect their state to have changed on
// return.
void MessageWindowLoop::delay(levrix::Millis ms) {
    if (ms <= 0 || quitting_) {
        return;
    }
    const ULONGLONG deadline =
        GetTickCount64() + static_cast<ULONGLONG>(std::max<levrix::Millis>(ms, 0));
    while (!quitting_) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The host's loop must still see it.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const ULONGLONG t = GetTickCount64();
        // Checked after the queue is drained, because a dispatched handler may have called quit().
        // It also keeps the subtraction below from going under zero.
        if (t >= deadline || quitting_) {
            return;
        }
        // Wakes for new input or at the deadline. In a delay of 50 begun at tick 1000, a message
        // at 1020 is handled and the wait resumes for the remaining 30.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - t), QS_ALLINPUT);
    }
}

// Blocks the thread without dispatching anything, unlike delay().
void MessageWindowLoop::sleep(levrix::Millis ms) {
    if (ms > 0) {
        Sleep(static_cast<DWORD>(ms));
    }
}

// Nothing here sets the flag back. It ends a running delay() and the current timer pass, and makes
// later schedule() calls only kill the window timer.
void MessageWindowLoop::quit() {
    quitting_ = true;
    timers_.stopForGood();
    if (window_ != nullptr) {
        KillTimer(window_, kWakeTimer);
    }
}

LRESULT CALLBACK MessageWindowLoop::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        ++g_windows;
    } else if (msg == WM_NCDESTROY) {
        --g_windows;
    } else if (msg == kRunPosted) {
        // May destroy the loop and this window: nothing after it.
        const auto fn = reinterpret_cast<void (*)(void*)>(wParam);
        reportUnhandled([fn, lParam] { fn(reinterpret_cast<void*>(lParam)); });
        return 0;
    }
    if ((msg == WM_TIMER && wParam == kWakeTimer) || msg == kRunTimers || msg == kWatchReady) {
        auto* loop = reinterpret_cast<MessageWindowLoop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // Null while the window is being created and once the destructor has cleared it; such
        // messages are dropped.
        if (loop != nullptr) {
            if (msg == kWatchReady) {
                const auto it = loop->watchReady_.find(wParam);
                if (it != loop->watchReady_.end()) {
                    // Copied because the handler may destroy its own watch, which erases the table
                    // entry while the function is still running.
                    const std::function<void()> ready = it->second;
                    reportUnhandled(ready);
                }
            } else {
                // runDueTimers may free the loop: nothing after it.
                reportUnhandled([loop] { loop->runDueTimers(); });
            }
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace notchbox::com
