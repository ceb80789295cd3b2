/*
 * Turns udev events for hidraw nodes into arrival reports. create builds the udev context and
 * monitor, sets the filter before it starts receiving, makes the socket non-blocking and hands
 * both references to the new object, or releases them and returns null. readArrivals then drains
 * the socket, checks the HID parent of each added or changed node through hidIdHasVendor, and
 * calls arrived at most once per drain.
 */
#include "platform/udev_monitor.h"

#include <fcntl.h>
#include <libudev.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace levrix {

namespace {

// One hexadecimal field of exactly digits characters.
bool hexField(std::string_view field, std::size_t digits, std::uint32_t& value) {
    if (field.size() != digits) {
        return false;
    }
    // from_chars stops at the first character that is not a hex digit, so the check on end rejects
    // a field such as "12G4". It accepts no "0x" prefix and, for an unsigned value, no minus sign.
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value, 16);
    return ec == std::errc() && end == field.data() + field.size();
}

std::string reason(const char* call, int err) {
    return std::string("cannot watch for the controller being plugged in: ") + call +
           " failed: " + (err != 0 ? std::strerror(err) : "no reason given");
}

}  // namespace

bool hidIdHasVendor(std::string_view hidId, std::int32_t vendorId) {
    const auto first = hidId.find(':');
    if (first == std::string_view::npos) {
        return false;
    }
    const auto second = hidId.find(':', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    std::uint32_t bus = 0;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    // In "0003:00001234:00000042" the colons are at 4 and 13, so the vendor field is the 8
    // characters from 5: 0x1234, which matches vendorId 4660. Without the test for a negative
    // vendorId, -1 would be cast to 0xFFFFFFFF and could match.
    return hexField(hidId.substr(0, first), 4, bus) &&
           hexField(hidId.substr(first + 1, second - first - 1), 8, vendor) &&
           hexField(hidId.substr(second + 1), 8, product) && vendorId >= 0 &&
           vendor == static_cast<std::uint32_t>(vendorId);
}

std::unique_ptr<UdevMonitor> UdevMonitor::create(std::int32_t vendorId, std::string* error) {
    const auto fail = [&](const char* call, int err) -> std::unique_ptr<UdevMonitor> {
        if (error != nullptr) {
            *error = reason(call, err);
        }
        return nullptr;
    };
    // Cleared so that a failure that sets no errno reads "no reason given" instead of showing a
    // stale error.
    errno = 0;
    udev* context = udev_new();
    if (context == nullptr) {
        return fail("udev_new", errno);
    }
    errno = 0;
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr) {
        // Saved first, because udev_unref may change errno.
        const int err = errno;
        udev_unref(context);
        return fail("udev_monitor_new_from_netlink", err);
    }
    // A non-null call marks failure: the first step that fails names itself, the later ones are
    // skipped, and one block below cleans up. r holds a negative errno value, hence the -r passed
    // to fail.
    const char* call = nullptr;
    int r = udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr);
    if (r < 0) {
        call = "udev_monitor_filter_add_match_subsystem_devtype";
    } else if ((r = udev_monitor_enable_receiving(monitor)) < 0) {
        call = "udev_monitor_enable_receiving";
    }
    const int fd = call == nullptr ? udev_monitor_get_fd(monitor) : -1;
    if (call == nullptr && fd < 0) {
        call = "udev_monitor_get_fd";
        r = fd;
    }
    // readArrivals drains until nothing is left; it must never block.
    if (call == nullptr) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            call = "fcntl(O_NONBLOCK)";
            r = -errno;
        }
    }
    if (call != nullptr) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        return fail(call, -r);
    }
    return std::unique_ptr<UdevMonitor>(new UdevMonitor(context, monitor, fd, vendorId));
}

UdevMonitor::UdevMonitor(udev* context, udev_monitor* monitor, int fd, std::int32_t vendorId)
    : udev_(context), monitor_(monitor), fd_(fd), vendorId_(vendorId) {}

UdevMonitor::~UdevMonitor() {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
}

bool UdevMonitor::readArrivals() {
    bool found = false;
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(device);
        const bool added = action != nullptr &&
                           (std::strcmp(action, "add") == 0 || std::strcmp(action, "change") == 0);
        if (added) {
            // The hidraw node carries no ids itself; its HID parent does.
            udev_device* hid =
                udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
            const char* hidId =
                hid != nullptr ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
            if (hidId != nullptr && hidIdHasVendor(hidId, vendorId_)) {
                found = true;
            }
        }
        // The parent belongs to device and goes with it.
        udev_device_unref(device);
    }
    if (found) {
        // Called after the loop, so several matching events make one report and every device
        // reference is already released.
        arrived();
    }
    return found;
}

}  // namespace levrix
