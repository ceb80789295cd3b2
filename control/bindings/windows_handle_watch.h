#pragma once

// A Windows handle watched for a window's message loop (Windows only): the
// loops of LEVRIX.exe and of the ActiveX control watch the HID binding's read
// event with it.
//
// The system's thread pool waits for the handle (RegisterWaitForSingleObject,
// once per arming) and posts one message to the loop's window when it is
// signalled, so it is seen also inside the system's own message loops (a
// message box, a window being dragged). The window's procedure hands that
// message to ready() on the loop's thread, which checks that the handle is
// still signalled and runs the handler. The watch is not armed while off or
// while its handler runs, so a handler waiting in a nested loop is not
// called inside itself; it is armed again after the handler while on, so a
// handle left signalled is reported again: readiness is a level.

#include <windows.h>

#include <functional>
#include <memory>

#include "runtime/event_loop.h"

namespace notchbox {

class WindowsHandleWatch final : public levrix::ReadyWatch {
  public:
    // What the watch needs of its loop.
    struct Loop {
        HWND window = nullptr;
        // Posted to window with the watch's id as wParam.
        UINT message = 0;
        std::function<bool()> quitting;
        // Runs a handler the way the loop runs its timers' ticks (required).
        std::function<void(const std::function<void()>&)> run;
    };

    // Throws std::runtime_error when the system refuses the wait.
    WindowsHandleWatch(Loop loop, WPARAM id, HANDLE handle, std::function<void()> onReady);
    ~WindowsHandleWatch() override;
    WindowsHandleWatch(const WindowsHandleWatch&) = delete;
    WindowsHandleWatch& operator=(const WindowsHandleWatch&) = delete;

    void setEnabled(bool on) override;
    bool isEnabled() const override { return on_; }

    // For the loop's message: the handle was signalled.
    void ready();

  private:
    struct Post {
        HWND window = nullptr;
        UINT message = 0;
        WPARAM id = 0;
    };
    static VOID CALLBACK signalled(PVOID context, BOOLEAN timedOut);
    void arm();
    void disarm();

    Loop loop_;
    HANDLE handle_;
    std::function<void()> onReady_;
    Post post_;
    HANDLE wait_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool on_ = true;
    bool running_ = false;
};

}  // namespace notchbox
