#pragma once

// What a control of the C interface runs on: a device binding and a clock.
// Each build of the library links exactly one definition of makeBacking():
// the shipped one the hidapi binding on the system clock, the test build the
// scripted device on a clock the tests move.

#include <memory>

#include "control/qxe_hid.h"
#include "notchbox/c/host_event_loop.h"

namespace notchbox::capi {

struct Backing {
    // Keeps alive whatever hid and clock belong to (the test build's world).
    std::shared_ptr<void> keepAlive;
    std::unique_ptr<QxeHid> ownedHid;
    QxeHid* hid = nullptr;
    std::shared_ptr<HostClock> clock;
};

// Throws std::bad_alloc or std::system_error.
Backing makeBacking();

}  // namespace notchbox::capi
