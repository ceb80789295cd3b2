#include "platform/xtest_key_sink.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

#include "platform/key_sink_error.h"
#include "platform/scan_codes.h"

namespace levrix {

struct XTestKeySink::Connection {
    Display* display = nullptr;
    int minKeycode = 0;
    int maxKeycode = 0;
    ~Connection() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
};

XTestKeySink::XTestKeySink(const std::string& displayName)
    : connection_(std::make_unique<Connection>()) {
    std::string name = displayName;
    if (name.empty()) {
        const char* env = std::getenv("DISPLAY");
        if (env == nullptr || *env == '\0') {
            throw KeySinkError(
                "cannot send keys through X: no display (DISPLAY is not set); start LEVRIX "
                "inside your X session, or use the uinput key output");
        }
        name = env;
    }
    connection_->display = XOpenDisplay(name.c_str());
    if (connection_->display == nullptr) {
        throw KeySinkError("cannot open display \"" + name +
                           "\" to send keys: is the X server running, and may this user "
                           "connect to it (DISPLAY, XAUTHORITY)?");
    }
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(connection_->display, &eventBase, &errorBase, &major, &minor)) {
        throw KeySinkError("display \"" + name +
                           "\" has no XTest extension, so keys cannot be sent to it; use the "
                           "uinput key output");
    }
    XDisplayKeycodes(connection_->display, &connection_->minKeycode, &connection_->maxKeycode);
}

XTestKeySink::~XTestKeySink() {
    releaseAll();
}

void XTestKeySink::send(ScanCode scan, bool down) {
    const int keycode = xKeycodeFor(scan);
    // A keycode the server does not have would be a protocol error, which
    // Xlib answers by ending the program.
    if (keycode == 0 || keycode < connection_->minKeycode || keycode > connection_->maxKeycode) {
        return;
    }
    XTestFakeKeyEvent(connection_->display, static_cast<unsigned>(keycode), down ? True : False,
                      CurrentTime);
    // Each key goes out now, and the sink returns once the server has taken
    // it (and given it its time stamp): a wait that follows a press then
    // counts from the moment the press reached the simulator, so a press the
    // server takes late does not make the pulse short. A flush alone only
    // hands the key to the socket.
    XSync(connection_->display, False);
}

}  // namespace levrix
