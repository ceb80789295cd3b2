/*
 * Prefers the maker's library and falls back to the HID API binding, so the caller gets a binding
 * either way; the reason the library was not taken ends up in *which.
 */
#include "control/bindings/windows_binding.h"

#include "control/bindings/windows_hid_device.h"

namespace notchbox {

std::unique_ptr<QxeHid> openWindowsControllerBinding(std::string* which,
                                                     const wchar_t* libraryName) {
    std::string why;
    if (auto library = QxeHidLibrary::openInstalled(&why, libraryName)) {
        if (which != nullptr) {
            *which = "QXEHid.dll (" + library->path() + ")";
        }
        return library;
    }
    if (which != nullptr) {
        *which = "Windows HID API (" + why + ")";
    }
    return std::make_unique<WindowsHidDevice>();
}

}  // namespace notchbox
