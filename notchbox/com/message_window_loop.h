#pragma once

// The event loop of a control inside someone else's program.
//
// An in-process COM server owns no message loop: the host pumps messages on
// its user-interface thread. So the control's timers are window timers of a
// message-only window made on the creating thread, and their ticks arrive
// through the host's own GetMessage/DispatchMessage. The poll interval is
// 50 ms, well above the system timer's granularity (about 15.6 ms).
//
// Everything runs on the thread that created the loop.

#include <unknwn.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <unordered_map>

#include "runtime/event_loop.h"

namespace notchbox::com {

class MessageWindowLoop final : public levrix::EventLoop {
  public:
    // Throws std::runtime_error naming the call when the window cannot be made.
    explicit MessageWindowLoop(HINSTANCE module);
    ~MessageWindowLoop() override;
    MessageWindowLoop(const MessageWindowLoop&) = delete;
    MessageWindowLoop& operator=(const MessageWindowLoop&) = delete;

    levrix::Millis now() const override;
    std::unique_ptr<levrix::Timer> createTimer(std::function<void()> onTick) override;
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

    // Unregisters the window class; called when the module unloads.
    static void unregisterClass(HINSTANCE module);

  private:
    class WindowTimer;
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void tick(UINT_PTR id);

    HWND window_ = nullptr;
    ULONGLONG start_ = 0;
    bool quitting_ = false;
    IUnknown* owner_ = nullptr;
    UINT_PTR nextId_ = 1;
    // Shared, so a timer destroyed inside its own tick finishes the tick.
    std::unordered_map<UINT_PTR, std::shared_ptr<std::function<void()>>> timers_;
};

}  // namespace notchbox::com
