/*
 * Gives each control a hidapi device binding of its own, timed by the monotonic system clock.
 */
#include "control/bindings/hidapi_device.h"
#include "notchbox/c/backing.h"

namespace notchbox::capi {

Backing makeBacking() {
    Backing b;
    b.ownedHid = std::make_unique<HidapiDevice>();
    b.hid = b.ownedHid.get();
    b.clock = std::make_shared<MonotonicClock>();
    return b;
}

}  // namespace notchbox::capi
