#pragma once

// Which program's window has the input focus on an X display (Linux).
//
// The window manager names the focused top-level window in the root window's
// _NET_ACTIVE_WINDOW; the window's WM_CLASS names its program (a Wine window:
// the program file, "train.exe"). The watcher has two connections of its
// own: one hears of property changes of the root window and is never asked
// anything, the other asks for the active window and its class and hears of
// property changes of the active window (a window may get its WM_CLASS only
// after it became active). The loop watches both descriptors, so nothing runs
// while nobody changes those properties.
//
// A reply comes after every event the server has queued for its connection
// before it: asked on the connection that hears of the root window, a client
// that rewrites _NET_ACTIVE_WINDOW as fast as it can would hold each question
// up for seconds. Each wakeup takes the events that have come and, if one of
// them may have changed the answer, asks once, then returns to the loop: the
// flood costs a question per pass of the loop, and timers and other
// descriptors run between them. Events that came in with a reply wait inside
// Xlib, where the watch of the descriptor does not see them; a timer of
// interval 0 takes them on the next pass.
//
// A window may vanish between the notice and the question about it. The X
// errors that follow on the watcher's connections are taken by an error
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
    // One read of _NET_ACTIVE_WINDOW; the class is asked for only when the
    // active window is another than at the last look.
    bool focusedNow() override;

  private:
    struct Connection;

    // Takes the events received by now; when one of them may have changed
    // the answer (or readNow), reads the active window and its class once.
    // True when it belongs to the program watched.
    bool settle(bool readNow);
    bool readFocus();
    // Takes the events left (more), and those that came in with replies, on
    // the loop's next pass.
    void takeQueuedLater(bool more);
    void connectionReady();

    EventLoop& loop_;
    FocusSupport support_ = FocusSupport::NoWindowSystem;
    std::unique_ptr<Connection> x_;
    // The watches of the two connections' descriptors.
    std::unique_ptr<ReadyWatch> ready_;
    std::unique_ptr<ReadyWatch> asked_;
    // Interval 0: the next pass of the loop, for events queued inside Xlib.
    std::unique_ptr<Timer> queued_;
    std::string programName_;
    std::function<void(bool)> onChange_;
    // What onChange was last told (or focusedNow answered): the answer for
    // the active window at the last look.
    bool told_ = false;
};

}  // namespace levrix
