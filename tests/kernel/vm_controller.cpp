#include "tests/kernel/vm_controller.h"

#include <filesystem>

namespace levrix::vmtest {

// Top-level collection Consumer (page 0x0C = 12) / Consumer Control; the data
// items on a vendor page, so that the kernel makes no input device of them.
const Bytes& controllerDescriptor() {
    static const Bytes descriptor = {
        0x05, 0x0C,        // Usage Page (Consumer)
        0x09, 0x01,        // Usage (Consumer Control)
        0xA1, 0x01,        // Collection (Application)
        0x06, 0x00, 0xFF,  //   Usage Page (vendor)
        0x09, 0x01,        //   Usage
        0x15, 0x00,        //   Logical Minimum 0
        0x26, 0xFF, 0x00,  //   Logical Maximum 255
        0x75, 0x08,        //   Report Size 8
        0x95, 0x0D,        //   Report Count 13
        0x81, 0x02,        //   Input (Data, Var, Abs)
        0x09, 0x01,        //   Usage
        0x95, 0x08,        //   Report Count 8
        0x91, 0x02,        //   Output (Data, Var, Abs)
        0xC0,              // End Collection
    };
    return descriptor;
}

std::string firstHidrawNode() {
    std::error_code ec;
    for (int i = 0; i < 16; ++i) {
        const std::string path = "/dev/hidraw" + std::to_string(i);
        if (std::filesystem::exists(path, ec)) {
            return path;
        }
    }
    return {};
}

std::string driverChain(const std::string& hidrawNode) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string name = fs::path(hidrawNode).filename().string();
    fs::path dir = fs::canonical("/sys/class/hidraw/" + name + "/device", ec);
    if (ec) {
        return name + " (no such node in /sys/class/hidraw)";
    }
    std::string chain = name;
    for (; !dir.empty() && dir != "/sys/devices" && dir != dir.root_path();
         dir = dir.parent_path()) {
        chain += " <- " + dir.filename().string();
        const fs::path driver = fs::canonical(dir / "driver", ec);
        chain += ec ? std::string(" (no driver)") : " [" + driver.filename().string() + "]";
    }
    return chain;
}

}  // namespace levrix::vmtest
