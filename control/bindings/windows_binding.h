#pragma once

// Which QxeHid binding the Windows program talks to the controller through.

#include <memory>
#include <string>

#include "control/bindings/qxehid_library.h"
#include "control/qxe_hid.h"

namespace notchbox {

// The maker's library QXEHid.dll when it is installed (the driver disk's
// library knows its own device best), else our own binding on Windows' HID
// API, which needs no driver disk. *which, when given, says which one was
// taken, for the log and --version: "QXEHid.dll (C:\...\QXEHid.dll)" or
// "Windows HID API (QXEHid.dll cannot be loaded: ...)".
// libraryName is the name the maker's library is looked for by.
std::unique_ptr<QxeHid> openWindowsControllerBinding(
    std::string* which, const wchar_t* libraryName = QxeHidLibrary::kLibraryName);

}  // namespace notchbox
