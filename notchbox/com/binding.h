#pragma once

// What the control inside Notchbox.dll talks to the controller through. Each
// build of the DLL links exactly one definition: the shipped one the Windows
// bindings (the maker's library when installed, else the HID API), the test
// build the scripted controller of notchbox_test.h.

#include <memory>

#include "control/qxe_hid.h"

namespace notchbox::com {

// Throws std::bad_alloc or std::runtime_error.
std::shared_ptr<QxeHid> makeBinding();

}  // namespace notchbox::com
