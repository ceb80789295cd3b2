#pragma once

// The event loop of a control inside someone else's program.
//
// An in-process COM server owns no message loop: the host pumps messages on
// its user-interface thread. So the control's timers are kept by the rules
// written at Timer, in the TimerQueue every loop shares, and wait on one
// window timer of a message-only window made on the creating thread, armed
// for the earliest due timer (or a posted message when one is due already);
// their ticks arrive through the host's own GetMessage/DispatchMessage. The
// poll interval is 50 ms, well above the system timer's granularity (about
// 15.6 ms). A paused timer costs no wakeup, and a handle (the HID binding's
// read event) is watched through the system's thread pool, which posts to
// the same window: an idle controller costs the host nothing.
//
// Everything runs on the thread that created the loop.

#include <unknwn.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "runtime/event_loop.h"
#include "runtime/timer_queue.h"

namespace notchbox::com {

// The module's windows that exist (the loops' and the controls' own): the
// module cannot unload while a window may still call its window procedure.
extern std::atomic<long> g_windows;

class MessageWindowLoop final : public levrix::EventLoop {
  public:
    // Throws std::runtime_error naming the call when the window cannot be made.
    explicit MessageWindowLoop(HINSTANCE module);
    ~MessageWindowLoop() override;
    MessageWindowLoop(const MessageWindowLoop&) = delete;
    MessageWindowLoop& operator=(const MessageWindowLoop&) = delete;

    levrix::Millis now() const override;
    std::unique_ptr<levrix::Timer> createTimer(std::function<void()> onTick) override;
    // An event or file HANDLE (see control/bindings/windows_handle_watch.h).
    std::unique_ptr<levrix::ReadyWatch> watch(levrix::Waitable handle,
                                              std::function<void()> onReady) override;
    // Pumps the thread's messages (the host's too) until ms have passed.
    void delay(levrix::Millis ms) override;
    void sleep(levrix::Millis ms) override;
    // Stops every timer for good; running delays return.
    void quit() override;
    bool quitting() const override { return quitting_; }

    // owner (not held otherwise) is AddRef'd for the length of every tick,
    // so that a handler inside the tick that releases the owner's last
    // reference frees it only when the tick is over. nullptr: none.
    void holdDuringTicks(IUnknown* owner) { owner_ = owner; }

    // Runs fn(arg) on the loop's thread, from its messages. False when it
    // cannot be posted (the window, or its thread, is gone).
    bool post(void (*fn)(void*), void* arg);

    // Unregisters the window class; called when the module unloads.
    static void unregisterClass(HINSTANCE module);

  private:
    class WindowTimer;
    class HandleWatch;
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // One pass over the due timers, the owner held for all of it.
    void runDueTimers();
    // Arms the window timer for the earliest due timer, posts when one is
    // due already, or kills it when none is waited for.
    void schedule();

    HWND window_ = nullptr;
    ULONGLONG start_ = 0;
    bool quitting_ = false;
    bool posted_ = false;
    IUnknown* owner_ = nullptr;
    levrix::TimerQueue timers_{[this] { return now(); }};
    // The watches by number: a message for one that is gone finds nothing.
    std::map<WPARAM, std::function<void()>> watchReady_;
    WPARAM nextWatch_ = 1;
};

}  // namespace notchbox::com
