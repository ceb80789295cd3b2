#pragma once

// Key sink that creates a virtual keyboard through the kernel's uinput device
// and types on it: every program reading keyboards (the X server, a Wayland
// compositor, a game under Wine) sees the keys as from a real keyboard. The
// keyboard has exactly the keys of the scan code table; a scan code without a
// key sends nothing.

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
    void sendRelease(ScanCode scan) override { send(scan, 0); }
    void send(ScanCode scan, int value);

    std::unique_ptr<Device> device_;
};

// The message for a failed open of the uinput device node with errno err.
std::string uinputOpenErrorMessage(const std::string& path, int err);

}  // namespace levrix
