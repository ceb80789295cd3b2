#pragma once

// Key output of the Windows program: keybd_event(0, scan, 0 or
// KEYEVENTF_KEYUP, 0) with the scan byte as LEVRIX has it, no virtual key,
// no KEYEVENTF_SCANCODE and no KEYEVENTF_EXTENDEDKEY. The simulators read the
// scan byte, and the cursor and page keys' bytes (200 to 209, the set-1 code
// plus 128) are the DirectInput codes they expect. Keys still held are
// released when the sink goes (program end, controller unplugged).

#include "platform/tracking_key_sink.h"

namespace levrix {

class KeybdEventKeySink final : public TrackingKeySink {
  public:
    KeybdEventKeySink() = default;
    ~KeybdEventKeySink() override;
    KeybdEventKeySink(const KeybdEventKeySink&) = delete;
    KeybdEventKeySink& operator=(const KeybdEventKeySink&) = delete;

  private:
    void sendPress(ScanCode scan) override;
    void sendRelease(ScanCode scan) override;
};

}  // namespace levrix
