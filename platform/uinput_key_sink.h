#pragma once

// Key sink that creates a virtual keyboard through the kernel's uinput device
// and types on it: every program reading keyboards (the X server, a Wayland
// compositor, a game under Wine) sees the keys as from a real keyboard. The
// keyboard has exactly the keys of the scan code table; a scan code without a
// key sends nothing.
//
// Each key stroke is an EV_KEY event and a SYN_REPORT: value 1 for a press,
// 0 for a release, and 2 for a press of a key that is already down. The
// kernel drops a value 1 for a key it has down, so a held button's key sent
// again every 50 ms would otherwise arrive as one press; value 2 is what the
// kernel's own autorepeat sends, and readers that honour it see the repeats.
// A release and press pair is never sent for it: a simulator would take that
// as two presses.

#include <functional>
#include <memory>
#include <string>

#include "platform/tracking_key_sink.h"

namespace levrix {

inline constexpr const char* kDefaultUinputPath = "/dev/uinput";

class UinputKeySink final : public TrackingKeySink {
  public:
    // Opens uinputPath and creates the virtual keyboard. Throws KeySinkError
    // with a message that says how to fix it (module not loaded, no
    // permission, ...).
    explicit UinputKeySink(const std::string& uinputPath = kDefaultUinputPath);
    // Writes one input event (type, code, value), as libevdev_uinput_write_event.
    using EventWriter = std::function<void(unsigned type, unsigned code, int value)>;
    // A sink that hands its events to write instead of a virtual keyboard
    // (devnode() is empty): the events of each key stroke without a kernel.
    explicit UinputKeySink(EventWriter write);
    // Releases the held keys, then removes the virtual keyboard.
    ~UinputKeySink() override;
    UinputKeySink(const UinputKeySink&) = delete;
    UinputKeySink& operator=(const UinputKeySink&) = delete;

    // The event device of the virtual keyboard (/dev/input/eventN), or empty
    // when the kernel does not say.
    std::string devnode() const;

  private:
    struct Device;

    void sendPress(ScanCode scan) override { send(scan, 1); }
    void sendRepeat(ScanCode scan) override { send(scan, 2); }
    void sendRelease(ScanCode scan) override { send(scan, 0); }
    void send(ScanCode scan, int value);

    std::unique_ptr<Device> device_;
    EventWriter write_;
};

// The message for a failed open of the uinput device node with errno err.
std::string uinputOpenErrorMessage(const std::string& path, int err);

}  // namespace levrix
