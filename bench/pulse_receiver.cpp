// The receiving end of the pulse-timing benchmark: an X client that waits
// until a window of the given name is shown, then maps its own window, takes
// the keyboard focus (again whenever it loses it; there is no window manager)
// and prints every key event it receives with the X server's timestamp,
// in levrix-replay's trace format:
//
//     SERVER_MS down KEYCODE
//     SERVER_MS up KEYCODE
//
// It stops after COUNT events, QUIET_MS after the last event, or TIMEOUT_MS
// after it took the focus, whichever comes first.
//
// usage: levrix_bench_pulse_receiver WINDOW_NAME COUNT QUIET_MS TIMEOUT_MS

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool viewableWindowNamed(Display* display, const std::string& name) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return false;
    }
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* title = nullptr;
        if (XFetchName(display, children[i], &title) != 0 && title != nullptr) {
            if (name == title) {
                XWindowAttributes attributes;
                found = XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                        attributes.map_state == IsViewable;
            }
            XFree(title);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

struct Key {
    bool down;
    unsigned keycode;
    Time time;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s WINDOW_NAME COUNT QUIET_MS TIMEOUT_MS\n", argv[0]);
        return 2;
    }
    const std::string name = argv[1];
    const std::size_t count = std::strtoul(argv[2], nullptr, 10);
    const auto quiet = std::chrono::milliseconds(std::strtol(argv[3], nullptr, 10));
    const auto timeout = std::chrono::milliseconds(std::strtol(argv[4], nullptr, 10));

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "pulse receiver: cannot open the display\n");
        return 1;
    }
    const auto waitUntil = Clock::now() + timeout;
    while (!viewableWindowNamed(display, name)) {
        if (Clock::now() > waitUntil) {
            std::fprintf(stderr, "pulse receiver: no window \"%s\"\n", name.c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(display, window,
                 KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(display, window);
    XEvent ev;
    do {
        XWindowEvent(display, window, StructureNotifyMask, &ev);
    } while (ev.type != MapNotify);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    std::fprintf(stderr, "pulse receiver: focus taken\n");

    std::vector<Key> keys;
    keys.reserve(count);
    const auto deadline = Clock::now() + timeout;
    auto lastKey = Clock::time_point::max();
    int focusLost = 0;
    while (keys.size() < count) {
        while (XPending(display) > 0 && keys.size() < count) {
            XNextEvent(display, &ev);
            if (ev.type == KeyPress || ev.type == KeyRelease) {
                keys.push_back({ev.type == KeyPress, ev.xkey.keycode, ev.xkey.time});
                lastKey = Clock::now();
            } else if (ev.type == FocusOut && ev.xfocus.mode == NotifyNormal) {
                ++focusLost;
                XSetInputFocus(display, window, RevertToParent, CurrentTime);
                XFlush(display);
            }
        }
        const auto now = Clock::now();
        auto until = deadline;
        if (lastKey != Clock::time_point::max() && lastKey + quiet < until) {
            until = lastKey + quiet;
        }
        if (keys.size() >= count || now >= until) {
            break;
        }
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        poll(&p, 1,
             static_cast<int>(
                 std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) +
                 1);
    }
    for (const Key& k : keys) {
        std::printf("%lu %s %u\n", static_cast<unsigned long>(k.time), k.down ? "down" : "up",
                    k.keycode);
    }
    if (focusLost > 0) {
        std::fprintf(stderr, "pulse receiver: took the focus back %d times\n", focusLost);
    }
    XCloseDisplay(display);
    return 0;
}
