#include "platform/x11_focus_watcher.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/ascii.h"

namespace levrix {

namespace {

// ---- X errors ---------------------------------------------------------------

// The watchers' connections, and the handler that was in place before the
// first of them came.
std::vector<Display*>& watcherDisplays() {
    static std::vector<Display*> displays;
    return displays;
}
XErrorHandler replacedHandler = nullptr;

// Errors on a watcher's connection come from a window that went away under
// it (BadWindow): its questions then simply find no window. Any other
// connection's errors go where they went before.
int takeWatcherErrors(Display* display, XErrorEvent* error) {
    const auto& displays = watcherDisplays();
    if (std::find(displays.begin(), displays.end(), display) != displays.end()) {
        return 0;
    }
    return replacedHandler != nullptr ? replacedHandler(display, error) : 0;
}

void addWatcherDisplay(Display* display) {
    auto& displays = watcherDisplays();
    if (displays.empty()) {
        replacedHandler = XSetErrorHandler(takeWatcherErrors);
    }
    displays.push_back(display);
}

void removeWatcherDisplay(Display* display) {
    auto& displays = watcherDisplays();
    displays.erase(std::remove(displays.begin(), displays.end(), display), displays.end());
    if (displays.empty()) {
        // Put the replaced handler back, unless another one came since.
        const XErrorHandler current = XSetErrorHandler(replacedHandler);
        if (current != takeWatcherErrors) {
            XSetErrorHandler(current);
        }
        replacedHandler = nullptr;
    }
}

bool isWaylandSession() {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (session != nullptr && equalsIgnoringAsciiCase(session, "wayland")) ||
           (wayland != nullptr && *wayland != '\0');
}

}  // namespace

struct X11FocusWatcher::Connection {
    Display* display = nullptr;
    Window root = 0;
    Atom activeWindowAtom = 0;
    // The active window whose properties are watched; 0 for none.
    Window active = 0;

    ~Connection() {
        if (display != nullptr) {
            removeWatcherDisplay(display);
            XCloseDisplay(display);
        }
    }

    // The root window's _NET_ACTIVE_WINDOW; 0 when there is none.
    Window readActiveWindow() const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        Window window = 0;
        if (XGetWindowProperty(display, root, activeWindowAtom, 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success &&
            data != nullptr && type == XA_WINDOW && format == 32 && count == 1) {
            // Xlib hands 32-bit items over as longs.
            window = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        }
        if (data != nullptr) {
            XFree(data);
        }
        return window;
    }

    // Watches the properties of window (0: of none) instead of the last one.
    void followActiveWindow(Window window) {
        if (window == active) {
            return;
        }
        if (active != 0 && active != root) {
            XSelectInput(display, active, NoEventMask);
        }
        active = window;
        if (active != 0 && active != root) {
            XSelectInput(display, active, PropertyChangeMask);
        }
    }

    // Whether window's WM_CLASS names programName (its instance or its class
    // name); false for a window without one or that is gone.
    bool belongsTo(Window window, std::string_view programName) const {
        if (window == 0) {
            return false;
        }
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint) == 0) {
            return false;
        }
        const bool matches =
            (hint.res_name != nullptr && equalsIgnoringAsciiCase(hint.res_name, programName)) ||
            (hint.res_class != nullptr && equalsIgnoringAsciiCase(hint.res_class, programName));
        if (hint.res_name != nullptr) {
            XFree(hint.res_name);
        }
        if (hint.res_class != nullptr) {
            XFree(hint.res_class);
        }
        return matches;
    }

    // Whether ev may have changed which program has the focus.
    bool concernsFocus(const XEvent& ev) const {
        if (ev.type != PropertyNotify) {
            return false;
        }
        const XPropertyEvent& p = ev.xproperty;
        return (p.window == root && p.atom == activeWindowAtom) ||
               (p.window == active && active != 0 && p.atom == XA_WM_CLASS);
    }
};

X11FocusWatcher::X11FocusWatcher(EventLoop& loop, const std::string& displayName) : loop_(loop) {
    if (isWaylandSession()) {
        support_ = FocusSupport::Wayland;
        return;
    }
    std::string name = displayName;
    if (name.empty()) {
        const char* env = std::getenv("DISPLAY");
        if (env == nullptr || *env == '\0') {
            return;
        }
        name = env;
    }
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        return;
    }
    x_ = std::make_unique<Connection>();
    x_->display = display;
    addWatcherDisplay(display);
    x_->root = DefaultRootWindow(display);
    x_->activeWindowAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    ready_ = loop_.watch(ConnectionNumber(display), [this] { connectionReady(); });
    if (!ready_) {
        // Without a watch only polling would notice a change.
        x_.reset();
        return;
    }
    ready_->setEnabled(false);
    support_ = FocusSupport::Available;
}

X11FocusWatcher::~X11FocusWatcher() {
    ready_.reset();
}

void X11FocusWatcher::watch(std::string programName, std::function<void(bool)> onChange) {
    if (support_ != FocusSupport::Available) {
        return;
    }
    programName_ = std::move(programName);
    onChange_ = std::move(onChange);
    XSelectInput(x_->display, x_->root, PropertyChangeMask);
    told_ = settle(true);
    ready_->setEnabled(true);
    if (onChange_) {
        // A copy: onChange may replace itself with another watch().
        const auto tell = onChange_;
        tell(told_);
    }
}

void X11FocusWatcher::stop() {
    onChange_ = nullptr;
    if (support_ != FocusSupport::Available) {
        return;
    }
    ready_->setEnabled(false);
    x_->followActiveWindow(0);
    XSelectInput(x_->display, x_->root, NoEventMask);
    XFlush(x_->display);
}

bool X11FocusWatcher::readFocus() {
    const Window active = x_->readActiveWindow();
    // Watched before its class is read: a class given later is a change.
    x_->followActiveWindow(active);
    return x_->belongsTo(active, programName_);
}

bool X11FocusWatcher::settle(bool readNow) {
    bool focused = told_;
    bool stale = readNow;
    for (;;) {
        if (stale) {
            focused = readFocus();
            stale = false;
        }
        // Waiting for replies queues events inside Xlib, where the loop's
        // watch of the descriptor cannot see them: take every one now.
        while (XPending(x_->display) > 0) {
            XEvent ev;
            XNextEvent(x_->display, &ev);
            stale = stale || x_->concernsFocus(ev);
        }
        if (!stale) {
            return focused;
        }
    }
}

void X11FocusWatcher::connectionReady() {
    const bool focused = settle(false);
    if (focused == told_ || !onChange_) {
        return;
    }
    told_ = focused;
    const auto tell = onChange_;
    tell(focused);
}

}  // namespace levrix
