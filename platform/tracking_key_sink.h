#pragma once

// Base of every key sink: it remembers which keys are down so that whatever
// is still held can be released (releaseAll) when the program ends, the
// controller is unplugged or the sink is replaced. A simulator must never be
// left with a key held down.
//
// A key pressed twice is one key down; one release lets it go. Every press
// and release is sent on, also a release of a key that is not down. A press
// of a key that is already down (a held button's key sent again) goes to
// sendRepeat, which sends a plain press unless the output has a repeat of
// its own.

#include <vector>

#include "app/levers/key_sink.h"

namespace levrix {

class TrackingKeySink : public KeySink {
  public:
    void press(ScanCode scan) final;
    void release(ScanCode scan) final;
    // Releases the held keys, the most recently pressed first (so a modifier
    // of a chord goes up after its key).
    void releaseAll() final;

    bool isHeld(ScanCode scan) const;
    // The held keys in the order they went down.
    const std::vector<ScanCode>& heldKeys() const { return held_; }

  protected:
    // Derived destructors call releaseAll() while they can still send.
    ~TrackingKeySink() override = default;

    virtual void sendPress(ScanCode scan) = 0;
    virtual void sendRepeat(ScanCode scan) { sendPress(scan); }
    virtual void sendRelease(ScanCode scan) = 0;

  private:
    std::vector<ScanCode> held_;
};

}  // namespace levrix
