/*
 * Turns the system's device-arrival messages into arrived() calls for one vendor's HID devices.
 * create() builds a watcher, a hidden window and a notification registration in that order. The
 * window keeps a pointer to its watcher, through which WatcherWindow::procedure passes
 * WM_DEVICECHANGE to deviceChanged(). That method reads the interface name from the message and
 * lets interfaceMayBeVendor() decide. The destructor undoes whatever part of create() succeeded.
 */
#include "platform/win32_device_watcher.h"

// windows.h first: the other headers need its types.
// clang-format off
#include <windows.h>
#include <dbt.h>
// MinGW's hidsdi.h and hidpi.h declare hid.dll's C functions without extern "C".
extern "C" {
#include <hidsdi.h>
}
// clang-format on

#include <cstddef>
#include <cwctype>

#include "control/bindings/windows_text.h"

namespace levrix {

namespace {

constexpr const wchar_t* kWindowClass = L"LevrixDeviceWatcher";

std::string lastSystemError() {
    return notchbox::systemErrorText(static_cast<std::uint32_t>(GetLastError()));
}

int hexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    // Lower-casing first lets A-F and a-f share one range check; -1 tells the caller that the
    // character is no hex digit.
    c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return c >= L'a' && c <= L'f' ? c - L'a' + 10 : -1;
}

}  // namespace

bool interfaceMayBeVendor(std::wstring_view name, std::int32_t vendorId) {
    // The bound leaves room for the tag and four digits, so name[i + k] stays in range. A name
    // shorter than eight characters skips the loop and counts as a possible match.
    for (std::size_t i = 0; i + 8 <= name.size(); ++i) {
        const std::wstring_view tag = name.substr(i, 4);
        if ((tag[0] != L'v' && tag[0] != L'V') || (tag[1] != L'i' && tag[1] != L'I') ||
            (tag[2] != L'd' && tag[2] != L'D') || tag[3] != L'_') {
            continue;
        }
        std::int32_t vendor = 0;
        bool hex = true;
        for (std::size_t k = 4; k < 8 && hex; ++k) {
            // For "vid_1234" vendor runs 0x1, 0x12, 0x123, 0x1234. A non-digit adds -1, but it
            // also clears hex, so that value is never compared.
            const int d = hexDigit(name[i + k]);
            hex = d >= 0;
            vendor = vendor * 16 + d;
        }
        // The first tag with four hex digits decides; a malformed one lets the search go on.
        if (hex) {
            return vendor == vendorId;
        }
    }
    return true;
}

// The window procedure's way into the watcher.
struct WatcherWindow {
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            // The create parameter is the watcher passed to CreateWindowExW, stored here before
            // that call returns.
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        } else if (message == WM_DEVICECHANGE) {
            if (const auto* watcher = reinterpret_cast<const Win32DeviceWatcher*>(
                    GetWindowLongPtrW(window, GWLP_USERDATA))) {
                watcher->deviceChanged(wParam, lParam);
            }
            return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

std::unique_ptr<Win32DeviceWatcher> Win32DeviceWatcher::create(std::int32_t vendorId,
                                                               std::string* error) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &WatcherWindow::procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    // The class stays registered for the process, so a second watcher finds it there and uses it.
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        *error = "RegisterClassExW: " + lastSystemError();
        return nullptr;
    }
    std::unique_ptr<Win32DeviceWatcher> watcher(new Win32DeviceWatcher(vendorId));
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance, watcher.get());
    if (window == nullptr) {
        *error = "CreateWindowExW: " + lastSystemError();
        return nullptr;
    }
    // Stored before the registration is tried: if that fails, the watcher's destructor destroys
    // the window.
    watcher->window_ = window;

    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    watcher->notification_ =
        RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (watcher->notification_ == nullptr) {
        *error = "RegisterDeviceNotificationW: " + lastSystemError();
        return nullptr;
    }
    return watcher;
}

Win32DeviceWatcher::~Win32DeviceWatcher() {
    // Notifications end before their target window goes. Either member may still be null when
    // create() gave up early.
    if (notification_ != nullptr) {
        UnregisterDeviceNotification(notification_);
    }
    if (window_ != nullptr) {
        DestroyWindow(static_cast<HWND>(window_));
    }
}

void Win32DeviceWatcher::deviceChanged(std::uintptr_t event, std::intptr_t data) const {
    // Some device events carry no data block, so data is checked before it is read as a pointer.
    if (event != DBT_DEVICEARRIVAL || data == 0) {
        return;
    }
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    // Every broadcast block starts with this header; its type must be known before the cast to the
    // interface layout below.
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        return;
    }
    // The name runs to its terminator, but never past the size the message declares.
    constexpr std::size_t nameAt = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    std::wstring_view name;
    if (header->dbch_size > nameAt) {
        const auto* itf = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
        // With the name at offset 28, a declared size of 48 leaves room for (48 - 28) / 2 = 10
        // characters.
        const std::size_t room = (header->dbch_size - nameAt) / sizeof(wchar_t);
        std::size_t length = 0;
        while (length < room && itf->dbcc_name[length] != L'\0') {
            ++length;
        }
        name = std::wstring_view(itf->dbcc_name, length);
    }
    // A block without a name leaves name empty, which passes the test and still reports an
    // arrival.
    if (interfaceMayBeVendor(name, vendorId_)) {
        arrived();
    }
}

}  // namespace levrix
