/*
 * Presents the controller as a USB gadget built in configfs and exchanges reports with the host
 * through the gadget's character device. The first successful plug() builds the gadget tree; later
 * ones only bind it to the device controller again, since unplug() unbinds it but leaves the tree
 * standing. sendState() and handleEvents() share a flag for a report still to be written: the
 * first sets it and tries at once, the second tries again when the caller's poll reports the
 * descriptor ready.
 */
#include "tests/kernel/usb_gadget_controller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "control/controller_ids.h"

namespace levrix::vmtest {

namespace {

namespace fs = std::filesystem;

const char* const kGadget = "/sys/kernel/config/usb_gadget/levrix";
const char* const kDevice = "/dev/hidg0";

// Writes text (or bytes) to a configfs or sysfs attribute; false with why.
bool writeAttribute(const std::string& path, const void* data, std::size_t size, std::string& why) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        why = "open " + path + ": " + std::strerror(errno);
        return false;
    }
    const ssize_t n = ::write(fd, data, size);
    // Saved before close(), which may overwrite errno; it is only used when the write returned a
    // negative count.
    const int err = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(size)) {
        why = "write " + path + ": " + (n < 0 ? std::strerror(err) : "short write");
        return false;
    }
    return true;
}

bool writeText(const std::string& path, const std::string& text, std::string& why) {
    return writeAttribute(path, text.data(), text.size(), why);
}

// A directory that already exists counts as success, for example one left by an earlier run.
bool makeDir(const std::string& path, std::string& why) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        why = "mkdir " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Keeps the low 16 bits, so 255 gives "0x00ff" and -1 gives "0xffff". Six characters and the
// terminator fit the 8 bytes.
std::string hex4(std::int32_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(v) & 0xffffu);
    return text;
}

}  // namespace

UsbGadgetController::UsbGadgetController() = default;

// Unbinds the gadget if it is plugged in; its configfs directories stay.
UsbGadgetController::~UsbGadgetController() {
    unplug();
}

bool UsbGadgetController::makeGadget() {
    const std::string g = kGadget;
    const std::string f = g + "/functions/hid.usb0";
    const std::string c = g + "/configs/c.1";
    const Bytes& desc = controllerDescriptor();
    // The chain stops at the first failure, with the reason in why_. Its order matters: making a
    // directory in configfs is what creates the attribute files in it, so each makeDir() precedes
    // the writes below that directory. The report descriptor is binary and goes through
    // writeAttribute() with its explicit size.
    const bool ok =
        makeDir(g, why_) && writeText(g + "/idVendor", hex4(notchbox::ControllerVendorId), why_) &&
        writeText(g + "/idProduct", hex4(notchbox::ControllerProductId), why_) &&
        writeText(g + "/bcdUSB", "0x0200", why_) && writeText(g + "/bcdDevice", "0x0100", why_) &&
        makeDir(g + "/strings/0x409", why_) &&
        writeText(g + "/strings/0x409/manufacturer", "LEVRIX", why_) &&
        writeText(g + "/strings/0x409/product", "LEVRIX test controller", why_) &&
        writeText(g + "/strings/0x409/serialnumber", "vm-1", why_) && makeDir(c, why_) &&
        makeDir(c + "/strings/0x409", why_) &&
        writeText(c + "/strings/0x409/configuration", "controller", why_) &&
        writeText(c + "/MaxPower", "100", why_) && makeDir(f, why_) &&
        writeText(f + "/protocol", "0", why_) && writeText(f + "/subclass", "0", why_) &&
        writeText(f + "/report_length", std::to_string(state.size()), why_) &&
        writeAttribute(f + "/report_desc", desc.data(), desc.size(), why_);
    if (!ok) {
        return false;
    }
    // The link adds the function to the configuration. It follows the attribute writes because the
    // HID function refuses changes to them once it is linked.
    if (::symlink(f.c_str(), (c + "/hid.usb0").c_str()) != 0 && errno != EEXIST) {
        why_ = std::string("link the HID function into the configuration: ") + std::strerror(errno);
        return false;
    }
    std::error_code ec;
    // Takes the first controller listed. With the error code overload a missing directory yields
    // no entries instead of an exception, and the empty name is reported below.
    for (const auto& entry : fs::directory_iterator("/sys/class/udc", ec)) {
        udc_ = entry.path().filename().string();
        break;
    }
    if (udc_.empty()) {
        why_ = "no USB device controller in /sys/class/udc (dummy_hcd not loaded?)";
        return false;
    }
    made_ = true;
    return true;
}

bool UsbGadgetController::plug() {
    unplug();
    if (!made_ && !makeGadget()) {
        return false;
    }
    // Writing the controller's name to UDC binds the gadget, which is when the host sees the
    // device arrive.
    if (!writeText(std::string(kGadget) + "/UDC", udc_, why_)) {
        return false;
    }
    // The function's character device comes with the binding.
    std::error_code ec;
    // Waits up to about 3 s (300 x 10 ms). Running out is not handled separately: the open below
    // then fails and supplies the message.
    for (int i = 0; i < 300 && !fs::exists(kDevice, ec); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fd_ = ::open(kDevice, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        why_ = std::string("open ") + kDevice + ": " + std::strerror(errno);
        // unplug() returns early without a descriptor, so the binding has to be undone here. The
        // separate string keeps the open's error in why_.
        std::string ignored;
        writeText(std::string(kGadget) + "/UDC", "\n", ignored);
        return false;
    }
    outputs.clear();
    written = heldBack = 0;
    unsent_ = false;
    return true;
}

void UsbGadgetController::unplug() {
    if (fd_ < 0) {
        return;
    }
    // Closed first: the character device goes away with the binding.
    ::close(fd_);
    fd_ = -1;
    unsent_ = false;
    std::string ignored;
    // An empty name unbinds the gadget. made_ and udc_ stay set, so the next plug() only has to
    // bind again.
    writeText(std::string(kGadget) + "/UDC", "\n", ignored);
}

void UsbGadgetController::handleEvents() {
    while (fd_ >= 0) {
        std::uint8_t buffer[64];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        outputs.emplace_back(buffer, buffer + n);
    }
    // Tried on every call, whether or not the descriptor was reported writable; if the host is
    // still behind, the write gives EAGAIN and the flag stays set.
    if (unsent_) {
        writeState();
    }
}

bool UsbGadgetController::sendState() {
    if (fd_ < 0) {
        return false;
    }
    // The waiting report is replaced, not queued. If A was written, B is refused with EAGAIN and C
    // follows, heldBack becomes 1 and only C goes out, so written ends at 2.
    if (unsent_) {
        ++heldBack;
    }
    unsent_ = true;
    return writeState();
}

// Sends whatever `state` holds at this moment, so a change made while a report is waiting goes out
// with it. Callers make sure the descriptor is open.
bool UsbGadgetController::writeState() {
    const ssize_t n = ::write(fd_, state.data(), state.size());
    if (n == static_cast<ssize_t>(state.size())) {
        ++written;
        unsent_ = false;
        return true;
    }
    // Not a failure: unsent_ stays set, which makes pollEvents() ask for POLLOUT and
    // handleEvents() try again.
    if (n < 0 && errno == EAGAIN) {
        return true;  // the host has not taken the previous report yet
    }
    why_ = std::string("write ") + kDevice + ": " + (n < 0 ? std::strerror(errno) : "short write");
    // The report is dropped, so that handleEvents() does not repeat a failing write.
    unsent_ = false;
    return false;
}

}  // namespace levrix::vmtest
