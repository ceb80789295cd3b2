/*
 * Types key strokes on a virtual keyboard made through libevdev and uinput, or passes the same
 * events to a caller's writer. The path constructor opens the device node, describes the keyboard
 * in a prototype and creates it from that. From then on send maps each scan code to an evdev key
 * and writes through write_, whichever constructor set it.
 */
#include "platform/uinput_key_sink.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/key_sink_error.h"
#include "platform/scan_codes.h"

namespace levrix {

namespace {

constexpr const char* kPermissionsHint = "see the README, section \"Linux permissions\"";

}  // namespace

std::string uinputOpenErrorMessage(const std::string& path, int err) {
    const std::string what = "cannot open " + path + ": ";
    switch (err) {
        case ENOENT:
            return what +
                   "no such file or directory (the kernel has no uinput module; try `modprobe "
                   "uinput`)";
        case ENODEV:
        case ENXIO:
            return what + "no such device (the uinput module is not loaded; try `modprobe uinput`)";
        case EACCES:
        case EPERM:
            return what + "permission denied; " + kPermissionsHint;
        default:
            return what + std::strerror(err);
    }
}

struct UinputKeySink::Device {
    int fd = -1;
    libevdev* prototype = nullptr;
    libevdev_uinput* uinput = nullptr;

    // Undoes the construction in reverse: destroying the uinput device still needs the descriptor,
    // which libevdev leaves to its caller to close. The checks let this also clean up after a
    // constructor that threw half way.
    ~Device() {
        if (uinput != nullptr) {
            libevdev_uinput_destroy(uinput);
        }
        if (prototype != nullptr) {
            libevdev_free(prototype);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
};

UinputKeySink::UinputKeySink(const std::string& uinputPath) : device_(std::make_unique<Device>()) {
    device_->fd = open(uinputPath.c_str(), O_RDWR | O_CLOEXEC);
    if (device_->fd < 0) {
        throw KeySinkError(uinputOpenErrorMessage(uinputPath, errno));
    }

    device_->prototype = libevdev_new();
    if (device_->prototype == nullptr) {
        throw KeySinkError("cannot create the virtual keyboard: out of memory");
    }
    libevdev* dev = device_->prototype;
    libevdev_set_name(dev, "LEVRIX virtual keyboard");
    libevdev_set_id_bustype(dev, BUS_VIRTUAL);
    libevdev_enable_event_type(dev, EV_SYN);
    libevdev_enable_event_type(dev, EV_KEY);
    // The kernel drops events for codes the device did not declare, so every key that send may
    // write has to be enabled before the device is created.
    for (int key : evdevKeysInTable()) {
        libevdev_enable_event_code(dev, EV_KEY, static_cast<unsigned>(key), nullptr);
    }

    const int rc = libevdev_uinput_create_from_device(dev, device_->fd, &device_->uinput);
    if (rc < 0) {
        throw KeySinkError("cannot create the virtual keyboard through " + uinputPath + ": " +
                           std::strerror(-rc) + " (is it the uinput device?)");
    }
    // Writes to a uinput device we created only fail if the kernel runs out
    // of memory; the port offers no way to report it, and the next key may
    // well get through, so a failure is not kept.
    write_ = [uinput = device_->uinput](unsigned type, unsigned code, int value) {
        (void)libevdev_uinput_write_event(uinput, type, code, value);
    };
}

UinputKeySink::UinputKeySink(EventWriter write) : write_(std::move(write)) {}

UinputKeySink::~UinputKeySink() {
    // Must run in this destructor: sendRelease and device_ still exist here, but are gone by the
    // time the base destructor runs.
    releaseAll();
}

std::string UinputKeySink::devnode() const {
    // Null only when the sink was built from an EventWriter.
    if (!device_) {
        return "";
    }
    const char* node = libevdev_uinput_get_devnode(device_->uinput);
    return node != nullptr ? node : "";
}

void UinputKeySink::send(ScanCode scan, int value) {
    const int key = evdevKeyFor(scan);
    if (key == kNoEvdevKey) {
        return;
    }
    // Readers treat events up to SYN_REPORT as one packet, so each key event is closed at once. A
    // press gives (EV_KEY, key, 1), then (EV_SYN, SYN_REPORT, 0).
    write_(EV_KEY, static_cast<unsigned>(key), value);
    write_(EV_SYN, SYN_REPORT, 0);
}

}  // namespace levrix
