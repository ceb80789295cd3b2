/*
 * Emulates the controller through /dev/uhid, where requests and notifications alike travel as one
 * uhid_event struct. plug() creates the device and keeps the descriptor, which stands for it until
 * unplug() destroys it. In between the caller polls that descriptor, handleEvents() drains what
 * the kernel has queued and answers report requests, and sendState() injects the current state as
 * input. The counts and recorded outputs grow only in handleEvents(), so they stand still unless
 * it is called.
 */
#include "tests/kernel/uhid_controller.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "control/controller_ids.h"

namespace levrix::vmtest {

namespace {

bool writeEvent(int fd, const uhid_event& ev) {
    return ::write(fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev);
}

}  // namespace

UhidController::UhidController() = default;

UhidController::~UhidController() {
    unplug();
}

bool UhidController::plug() {
    unplug();
    // Counts and outputs restart here and not in unplug(): they can still be read after
    // unplugging, and after a re-plug they belong to the new device alone.
    opens = getReports = 0;
    open = false;
    outputs.clear();
    // Non-blocking, because handleEvents() reads until nothing is left and would otherwise hang on
    // an empty queue.
    fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        why_ = std::string("open /dev/uhid: ") + std::strerror(errno);
        return false;
    }
    // Zeroed, so that the strncpy calls, which stop one byte short of each field, leave a
    // terminating null.
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    std::strncpy(reinterpret_cast<char*>(ev.u.create2.name), "LEVRIX test controller",
                 sizeof ev.u.create2.name - 1);
    std::strncpy(reinterpret_cast<char*>(ev.u.create2.uniq), "vm-1", sizeof ev.u.create2.uniq - 1);
    ev.u.create2.rd_size = static_cast<std::uint16_t>(controllerDescriptor().size());
    ev.u.create2.bus = BUS_USB;
    ev.u.create2.vendor = static_cast<std::uint32_t>(notchbox::ControllerVendorId);
    ev.u.create2.product = static_cast<std::uint32_t>(notchbox::ControllerProductId);
    std::copy(controllerDescriptor().begin(), controllerDescriptor().end(), ev.u.create2.rd_data);
    if (!writeEvent(fd_, ev)) {
        // The message is built before close(), which may change errno.
        why_ = std::string("UHID_CREATE2: ") + std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

// Does nothing without a device, so plug() and the destructor can call it unconditionally.
void UhidController::unplug() {
    if (fd_ < 0) {
        return;
    }
    uhid_event ev{};
    ev.type = UHID_DESTROY;
    writeEvent(fd_, ev);
    ::close(fd_);
    fd_ = -1;
    open = false;
}

bool UhidController::sendState() {
    if (fd_ < 0) {
        return false;
    }
    uhid_event ev{};
    ev.type = UHID_INPUT2;
    ev.u.input2.size = static_cast<std::uint16_t>(state.size());
    std::copy(state.begin(), state.end(), ev.u.input2.data);
    return writeEvent(fd_, ev);
}

void UhidController::handleEvents() {
    while (fd_ >= 0) {
        uhid_event ev{};
        const ssize_t n = ::read(fd_, &ev, sizeof ev);
        // An empty queue ends the loop here too: the non-blocking read then fails with EAGAIN.
        if (n <= 0) {
            return;
        }
        switch (ev.type) {
            case UHID_OPEN:
                ++opens;
                open = true;
                break;
            case UHID_CLOSE:
                open = false;
                break;
            case UHID_OUTPUT: {
                // uhid_event is packed: copy out rather than bind to its fields.
                const std::uint16_t size = std::min<std::uint16_t>(ev.u.output.size, UHID_DATA_MAX);
                Bytes data(size);
                std::memcpy(data.data(), &ev.u.output.data[0], size);
                outputs.push_back(std::move(data));
            } break;
            case UHID_GET_REPORT: {
                // Counted before the mode is looked at, so a test can tell that a request arrived
                // even though it was left unanswered.
                ++getReports;
                if (mode_ == GetReport::Ignore) {
                    break;
                }
                uhid_event reply{};
                reply.type = UHID_GET_REPORT_REPLY;
                // The id pairs the reply with the request the kernel is holding open. With 13
                // state bytes the reply is 14 long.
                reply.u.get_report_reply.id = ev.u.get_report.id;
                reply.u.get_report_reply.err = 0;
                // Report number 0 first, as usbhid puts it for a device without ids.
                reply.u.get_report_reply.size = static_cast<std::uint16_t>(state.size() + 1);
                reply.u.get_report_reply.data[0] = 0;
                std::copy(state.begin(), state.end(), reply.u.get_report_reply.data + 1);
                writeEvent(fd_, reply);
                break;
            }
            // Refused with an error rather than ignored, so that the requester need not wait for
            // the kernel's timeout.
            case UHID_SET_REPORT: {
                uhid_event reply{};
                reply.type = UHID_SET_REPORT_REPLY;
                reply.u.set_report_reply.id = ev.u.set_report.id;
                reply.u.set_report_reply.err = EIO;
                writeEvent(fd_, reply);
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace levrix::vmtest
