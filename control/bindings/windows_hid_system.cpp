#include "control/bindings/windows_hid_system.h"

// windows.h first: the HID headers need its types.
// clang-format off
#include <windows.h>
#include <hidclass.h>
// MinGW's hidsdi.h and hidpi.h declare hid.dll's C functions without extern "C".
extern "C" {
#include <hidsdi.h>
}
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <vector>

#include "control/bindings/windows_text.h"

namespace notchbox {

namespace {

// How long the device may take to answer the request for its current input
// report before it is cancelled; the control waits a second for a first
// report anyway.
constexpr DWORD kInputReportTimeoutMs = 1000;

std::string lastSystemError() {
    return systemErrorText(static_cast<std::uint32_t>(GetLastError()));
}

// Attributes and capabilities of one interface; false when they cannot be
// read (another program holds the device exclusively, it went meanwhile).
bool describe(const std::wstring& path, WindowsHidInfo& info) {
    // No access rights needed for attributes and capabilities, so also
    // keyboards and mice, which Windows keeps to itself, can be looked at.
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool ok = false;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (HidD_GetAttributes(file, &attributes) && HidD_GetPreparsedData(file, &preparsed)) {
        HIDP_CAPS caps{};
        if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
            info.path = path;
            info.vendorId = attributes.VendorID;
            info.productId = attributes.ProductID;
            info.usagePage = caps.UsagePage;
            info.usage = caps.Usage;
            info.inputLength = caps.InputReportByteLength;
            info.outputLength = caps.OutputReportByteLength;
            ok = true;
        }
        HidD_FreePreparsedData(preparsed);
    }
    CloseHandle(file);
    return ok;
}

class SystemWindowsHid final : public WindowsHidSystem {
  public:
    std::optional<std::vector<WindowsHidInfo>> enumerate(std::string* error) override {
        GUID hidGuid;
        HidD_GetHidGuid(&hidGuid);
        HDEVINFO set =
            SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE) {
            *error = "SetupDiGetClassDevsW: " + lastSystemError();
            return std::nullopt;
        }
        std::vector<WindowsHidInfo> found;
        SP_DEVICE_INTERFACE_DATA itf{};
        itf.cbSize = sizeof itf;
        for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, i, &itf); ++i) {
            DWORD size = 0;
            SetupDiGetDeviceInterfaceDetailW(set, &itf, nullptr, 0, &size, nullptr);
            if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
                continue;
            }
            // DWORD-aligned room for the variable-length structure.
            std::vector<DWORD> room((size + sizeof(DWORD) - 1) / sizeof(DWORD));
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(room.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (!SetupDiGetDeviceInterfaceDetailW(set, &itf, detail, size, nullptr, nullptr)) {
                continue;
            }
            // The path ends at its terminator or at the end of the room given.
            const auto* begin = detail->DevicePath;
            const auto* end =
                reinterpret_cast<const wchar_t*>(reinterpret_cast<const char*>(room.data()) + size);
            std::wstring path(begin, std::find(begin, end, L'\0'));
            WindowsHidInfo info;
            if (!path.empty() && describe(path, info)) {
                found.push_back(std::move(info));
            }
        }
        SetupDiDestroyDeviceInfoList(set);
        return found;
    }

    void* open(const std::wstring& path, std::string* error) override {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            *error = "CreateFileW: " + lastSystemError();
            return nullptr;
        }
        return file;
    }

    int getInputReport(void* file, std::span<std::uint8_t> data) override {
        // HidD_GetInputReport would wait for as long as the device takes: the
        // request is made overlapped and given up after a while instead.
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (event == nullptr) {
            return -1;
        }
        OVERLAPPED ov{};
        ov.hEvent = event;
        const auto size = static_cast<DWORD>(data.size());
        DWORD n = 0;
        BOOL ok = DeviceIoControl(file, IOCTL_HID_GET_INPUT_REPORT, data.data(), size, data.data(),
                                  size, nullptr, &ov);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            if (WaitForSingleObject(event, kInputReportTimeoutMs) != WAIT_OBJECT_0) {
                CancelIoEx(file, &ov);
            }
            ok = TRUE;
        }
        if (ok) {
            ok = GetOverlappedResult(file, &ov, &n, TRUE);
        }
        CloseHandle(event);
        return ok ? static_cast<int>(std::min<DWORD>(n, size)) : -1;
    }

    bool setOutputReport(void* file, std::span<const std::uint8_t> data) override {
        // HidD_SetOutputReport does not change the report; its parameter is not const.
        std::vector<std::uint8_t> copy(data.begin(), data.end());
        return HidD_SetOutputReport(file, copy.data(), static_cast<ULONG>(copy.size()));
    }
};

}  // namespace

std::unique_ptr<WindowsHidSystem> makeSystemWindowsHid() {
    return std::make_unique<SystemWindowsHid>();
}

}  // namespace notchbox
