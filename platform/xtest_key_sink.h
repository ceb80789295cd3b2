#pragma once

// Key sink that types into the X display through the XTest extension, as if
// the keys were pressed on the keyboard: the window with the focus (the
// simulator) receives them. X keycode = evdev code + 8 (the evdev keymap of
// every current X server); a scan code without a key sends nothing.
//
// XTest has no repeat of its own: a press of a key already down is sent as a
// press, and the X server drops it. While a key stays down, the desktop's
// autorepeat (when on) makes the repeats the focused window sees.

#include <memory>
#include <string>

#include "platform/tracking_key_sink.h"

namespace levrix {

class XTestKeySink final : public TrackingKeySink {
  public:
    // Connects to displayName, or to $DISPLAY when it is empty. Throws
    // KeySinkError when there is no display, it cannot be opened or it has no
    // XTest extension.
    explicit XTestKeySink(const std::string& displayName = {});
    // Releases the held keys, then closes the connection.
    ~XTestKeySink() override;
    XTestKeySink(const XTestKeySink&) = delete;
    XTestKeySink& operator=(const XTestKeySink&) = delete;

  private:
    struct Connection;

    void sendPress(ScanCode scan) override { send(scan, true); }
    void sendRelease(ScanCode scan) override { send(scan, false); }
    void send(ScanCode scan, bool down);

    std::unique_ptr<Connection> connection_;
};

}  // namespace levrix
