#pragma once

// Which program's window has the input focus on an X display (Linux).
//
// The window manager names the focused top-level window in the root window's
// _NET_ACTIVE_WINDOW; the window's WM_CLASS names its program (a Wine window:
// the program file, "train.exe"). The watcher has a connection of its own and
// asks for property changes of the root window and of the active window (a
// window may get its WM_CLASS only after it became active). The loop watches
// the connection's descriptor, so nothing runs while nobody changes those
// properties.
//
// A window may vanish between the notice and the question about it. The X
// errors that follow on the watcher's connection are taken by an error
// handler that passes every error of any other connection on to the handler
// it replaced (Xlib's, which ends the program, or the toolkit's): the process
// has one handler for all its connections.

#include <memory>
#include <string>

#include "app/ui/focus_watcher.h"
#include "runtime/event_loop.h"

namespace levrix {

class X11FocusWatcher final : public FocusWatcher {
  public:
    // In a Wayland session (XDG_SESSION_TYPE "wayland" or WAYLAND_DISPLAY
    // set, also with an Xwayland DISPLAY) connects to nothing: X windows do
    // not tell which window has the focus there. Otherwise connects to
    // displayName, or $DISPLAY when it is empty; without a display, or on a
    // loop that cannot watch a descriptor, support() is NoWindowSystem.
    explicit X11FocusWatcher(EventLoop& loop, const std::string& displayName = {});
    ~X11FocusWatcher() override;
    X11FocusWatcher(const X11FocusWatcher&) = delete;
    X11FocusWatcher& operator=(const X11FocusWatcher&) = delete;

    FocusSupport support() const override { return support_; }
    // Does nothing (never calls onChange) unless support() is Available.
    void watch(std::string programName, std::function<void(bool)> onChange) override;
    void stop() override;

  private:
    struct Connection;

    // Reads the active window and its class again while the events the
    // connection has received ask for it; true when it belongs to the
    // program watched.
    bool settle(bool readNow);
    bool readFocus();
    void connectionReady();

    EventLoop& loop_;
    FocusSupport support_ = FocusSupport::NoWindowSystem;
    std::unique_ptr<Connection> x_;
    std::unique_ptr<ReadyWatch> ready_;
    std::string programName_;
    std::function<void(bool)> onChange_;
    // What onChange was last told.
    bool told_ = false;
};

}  // namespace levrix
