#pragma once

// Port: which program's window has the input focus, for the option that sends
// keys only into the simulator.
//
// A program is named by its program file name ("train.exe"), compared without
// regard to ASCII case. What a window system tells of its focused window:
// - X11: the root window's _NET_ACTIVE_WINDOW and that window's WM_CLASS; a
//   Wine window's class is its program's file name, so a simulator under Wine
//   matches by the same name as on Windows;
// - Windows: the image file name of the process that owns the foreground
//   window;
// - Wayland: nothing; a program cannot learn which window has the focus.
//
// Watching costs nothing while the focus stays where it is: an adapter
// learns of a change from the window system's own notification (a property
// change on the root window, a foreground event), never by polling. The
// look before a key goes down (focusedNow) costs one question to the window
// system per key.

#include <functional>
#include <string>

namespace levrix {

enum class FocusSupport {
    Available,
    // A Wayland session: the focused window cannot be known.
    Wayland,
    // No window system reachable (no display).
    NoWindowSystem,
};

class FocusWatcher {
  public:
    virtual ~FocusWatcher() = default;

    // Whether the focus can be told here; an adapter that answers anything
    // but Available never calls back.
    virtual FocusSupport support() const = 0;

    // Starts telling whether the focused window belongs to the program named
    // programName: onChange(true) when such a window gets the focus,
    // onChange(false) when the focus goes to any other window (or to none).
    // Calls onChange once from within watch() with the state now, then only
    // on changes, always on the event loop's thread and never from inside
    // onChange itself. A second watch() replaces the first.
    virtual void watch(std::string programName, std::function<void(bool)> onChange) = 0;

    // Stops watching; no call of onChange follows. Idempotent.
    virtual void stop() = 0;

    // While watching: looks at the focus now, for a key about to go down,
    // and answers whether the watched program has it. A notice of a change
    // comes some time after the change (the window system's round trip, or
    // a poll); this asks the window system once and never waits for a
    // notice. An answer that differs from what onChange was last told
    // counts as told: the caller acts on it, and onChange follows only for
    // a change from there. Never calls onChange itself.
    virtual bool focusedNow() = 0;
};

}  // namespace levrix
