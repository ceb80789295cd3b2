#include "platform/x11_focus_watcher.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <cstdint>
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

// At most this many events are taken from a connection in one pass of the
// loop (well under a millisecond of work); the rest wait for the next pass.
constexpr int kMostEventsAtOnce = 4096;

struct X11FocusWatcher::Connection {
    // Hears of changes of the root window's properties, and is never asked
    // anything: a reply comes after every event the server has queued for
    // its connection before it. XCB, not Xlib: Xlib takes in every event
    // that keeps coming before it returns, XCB one read at a time.
    xcb_connection_t* events = nullptr;
    // Asks for the active window and its class, and hears of changes of the
    // active window's properties (a class given later): selected on the
    // connection that asks, a change after a question comes after its reply.
    Display* questions = nullptr;
    Window root = 0;
    Atom activeWindowAtom = 0;
    // The active window whose properties are watched; 0 for none.
    Window active = 0;
    // The root window's property changes are heard of.
    bool hearing = false;

    ~Connection() {
        if (events != nullptr) {
            xcb_disconnect(events);
        }
        if (questions != nullptr) {
            removeWatcherDisplay(questions);
            XCloseDisplay(questions);
        }
    }

    // Opens both connections to the display name; false when one cannot be.
    bool open(const std::string& name) {
        questions = XOpenDisplay(name.c_str());
        if (questions == nullptr) {
            return false;
        }
        addWatcherDisplay(questions);
        events = xcb_connect(name.c_str(), nullptr);
        if (xcb_connection_has_error(events) != 0) {
            return false;
        }
        root = DefaultRootWindow(questions);
        activeWindowAtom = XInternAtom(questions, "_NET_ACTIVE_WINDOW", False);
        return true;
    }

    // Whether the root window's property changes are heard of; after it
    // returns, every change is.
    void hearRoot(bool on) {
        if (on == hearing) {
            // A second watch: waiting would mean waiting behind every event
            // queued for this connection.
            return;
        }
        hearing = on;
        const std::uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
        const xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(
            events, static_cast<xcb_window_t>(root), XCB_CW_EVENT_MASK, &mask);
        if (on) {
            // Waits for the change to be made; nothing is heard of yet.
            std::free(xcb_request_check(events, cookie));
        } else {
            xcb_discard_reply(events, cookie.sequence);
            xcb_flush(events);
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
        if (XGetWindowProperty(questions, root, activeWindowAtom, 0, 1, False, XA_WINDOW, &type,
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
            XSelectInput(questions, active, NoEventMask);
        }
        active = window;
        if (active != 0 && active != root) {
            XSelectInput(questions, active, PropertyChangeMask);
        }
    }

    // Whether window's WM_CLASS names programName (its instance or its class
    // name); false for a window without one or that is gone.
    bool belongsTo(Window window, std::string_view programName) const {
        if (window == 0) {
            return false;
        }
        XClassHint hint{};
        if (XGetClassHint(questions, window, &hint) == 0) {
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

    // Whether a property change may have changed which program has the
    // focus.
    bool concernsFocus(Window window, Atom atom) const {
        return (window == root && atom == activeWindowAtom) ||
               (window == active && active != 0 && atom == XA_WM_CLASS);
    }

    // Takes up to kMostEventsAtOnce events of each connection; true when
    // one of them may have changed which program has the focus. more: some
    // were left.
    bool takeEvents(bool& more) const {
        bool concerns = false;
        more = true;
        for (int n = 0; n < kMostEventsAtOnce; ++n) {
            // One read of the socket when XCB holds no event.
            xcb_generic_event_t* ev = xcb_poll_for_event(events);
            if (ev == nullptr) {
                more = false;
                break;
            }
            if ((ev->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
                concerns = concerns || concernsFocus(p->window, p->atom);
            }
            std::free(ev);
        }
        for (int n = 0; n < kMostEventsAtOnce && XPending(questions) > 0; ++n) {
            XEvent ev;
            XNextEvent(questions, &ev);
            concerns = concerns || (ev.type == PropertyNotify &&
                                    concernsFocus(ev.xproperty.window, ev.xproperty.atom));
        }
        more = more || XQLength(questions) > 0;
        return concerns;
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
    x_ = std::make_unique<Connection>();
    if (!x_->open(name)) {
        x_.reset();
        return;
    }
    const auto ready = [this] { connectionReady(); };
    ready_ = loop_.watch(xcb_get_file_descriptor(x_->events), ready);
    asked_ = loop_.watch(ConnectionNumber(x_->questions), ready);
    if (!ready_ || !asked_) {
        // Without a watch only polling would notice a change.
        ready_.reset();
        asked_.reset();
        x_.reset();
        return;
    }
    ready_->setEnabled(false);
    asked_->setEnabled(false);
    queued_ = loop_.createTimer([this] {
        queued_->stop();
        connectionReady();
    });
    support_ = FocusSupport::Available;
}

X11FocusWatcher::~X11FocusWatcher() {
    queued_.reset();
    asked_.reset();
    ready_.reset();
}

void X11FocusWatcher::watch(std::string programName, std::function<void(bool)> onChange) {
    if (support_ != FocusSupport::Available) {
        return;
    }
    programName_ = std::move(programName);
    onChange_ = std::move(onChange);
    // Heard of before the first question: a change after it is told.
    x_->hearRoot(true);
    told_ = settle(true);
    ready_->setEnabled(true);
    asked_->setEnabled(true);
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
    asked_->setEnabled(false);
    queued_->stop();
    x_->followActiveWindow(0);
    XFlush(x_->questions);
    x_->hearRoot(false);
}

bool X11FocusWatcher::readFocus() {
    const Window active = x_->readActiveWindow();
    // Watched before its class is read: a class given later is a change.
    x_->followActiveWindow(active);
    return x_->belongsTo(active, programName_);
}

bool X11FocusWatcher::settle(bool readNow) {
    // Only so many events in one pass: those left, and those that come
    // later, are taken on a later pass, after the loop has run what else is
    // due.
    bool more = false;
    bool focused = told_;
    if (x_->takeEvents(more) || readNow) {
        focused = readFocus();
    }
    takeQueuedLater(more);
    return focused;
}

void X11FocusWatcher::takeQueuedLater(bool more) {
    // Events that came in with a reply wait inside Xlib, where the watch of
    // the descriptor does not see them.
    if (more || XQLength(x_->questions) > 0) {
        queued_->start();
    }
}

bool X11FocusWatcher::focusedNow() {
    if (support_ != FocusSupport::Available || !onChange_) {
        return told_;
    }
    const Window active = x_->readActiveWindow();
    if (active != x_->active) {
        // Moved since the last look, and not told yet.
        x_->followActiveWindow(active);
        told_ = x_->belongsTo(active, programName_);
    }
    takeQueuedLater(false);
    return told_;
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
