/*
 * Opens its own X connection, maps a small window on it, gives that window the focus and then
 * reads key events back from the connection's queue. The constructor returns early when the
 * display cannot be opened, so display() must be checked before takeFocus(), hasFocus(), keys() or
 * keysDown() is called. Events left over from one call of keys() stay queued for the next.
 */
#include "receiving_window.h"

#include <poll.h>

namespace levrix::testing_x {

ReceivingWindow::ReceivingWindow(const std::string& display)
    : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) {
        return;
    }
    const Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XEvent ev;
    // X answers a focus request for a window that is not yet viewable with a BadMatch error, so
    // wait for MapNotify first.
    do {
        XWindowEvent(display_, window_, StructureNotifyMask, &ev);
    } while (ev.type != MapNotify);
    takeFocus();
}

ReceivingWindow::~ReceivingWindow() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

void ReceivingWindow::takeFocus() {
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
}

bool ReceivingWindow::hasFocus() const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == window_;
}

std::vector<KeyEvent> ReceivingWindow::keys(std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<KeyEvent> got;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got.size() < count) {
        // Stops at count as well, so that later events stay queued. Events other than keys are
        // taken and dropped.
        while (XPending(display_) > 0 && got.size() < count) {
            XEvent ev;
            XNextEvent(display_, &ev);
            if (ev.type == KeyPress || ev.type == KeyRelease) {
                got.push_back({ev.type == KeyPress, ev.xkey.keycode, ev.xkey.time});
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (got.size() >= count || left.count() <= 0) {
            break;
        }
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
    }
    return got;
}

std::vector<unsigned> ReceivingWindow::keysDown() const {
    char map[32] = {};
    XQueryKeymap(display_, map);
    std::vector<unsigned> down;
    for (unsigned code = 0; code < 256; ++code) {
        // One bit per keycode, lowest bit first: keycode 50 is bit 2 of byte 6.
        if ((map[code / 8] >> (code % 8)) & 1) {
            down.push_back(code);
        }
    }
    return down;
}

}  // namespace levrix::testing_x
