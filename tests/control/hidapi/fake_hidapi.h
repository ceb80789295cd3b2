#pragma once

// A stand-in for hidapi's hidraw backend: hidraw nodes with a report
// descriptor, a queue of raw reads (what read() on the node would return) and
// an answer to the input report request. It behaves as hidapi does where the
// binding depends on it: vendor id 0 lists every vendor, a read cuts a report
// to the room given, a failed call leaves its reason in error().

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/controller_ids.h"

#include "control/bindings/hidapi_backend.h"
#include "control/bindings/hidapi_device.h"

namespace notchbox::testing {

using Bytes = std::vector<std::uint8_t>;

// Holds a current-state request until the test opens it, as a device that
// does not answer holds the ioctl, and tells when the request's task has
// ended. Bounded in real time so that a broken test ends instead of hanging;
// never part of what is checked.
class Gate {
  public:
    void open() {
        const std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    // Called by the request: waits until the gate is opened.
    void pass() {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }
    // Called when the task that made the request has ended.
    void taskEnded() {
        const std::lock_guard lock(m_);
        ended_ = true;
        cv_.notify_all();
    }
    bool ended() {
        const std::lock_guard lock(m_);
        return ended_;
    }
    // Waits (bounded) until the task has ended; true when it did.
    bool waitUntilEnded() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [this] { return ended_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    bool ended_ = false;
};

// The ready descriptor of a node: a pipe holding one byte per report that
// arrived (or the hang-up) since it was last drained, as hidraw's second
// descriptor holds a copy of each.
class ReadyPipe {
  public:
    ReadyPipe() {
        if (::pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) {
            fds_[0] = fds_[1] = -1;
        }
    }
    ~ReadyPipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    ReadyPipe(const ReadyPipe&) = delete;
    ReadyPipe& operator=(const ReadyPipe&) = delete;
    int fd() const { return fds_[0]; }
    void signal() {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(fds_[1], &byte, 1);
    }
    void drain() {
        char bytes[64];
        while (::read(fds_[0], bytes, sizeof bytes) > 0) {
        }
    }
    bool readable() const {
        pollfd p{fds_[0], POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

  private:
    int fds_[2] = {-1, -1};
};

// Task runners for HidapiDevice. inline: the request is answered within
// SetupInterface, as by a device that answers at once. Held: the requests
// wait in `tasks` until the test runs them, as by a device that answers late
// or never.
inline HidapiDevice::TaskRunner inlineRunner() {
    return [](std::function<void()> task) { task(); };
}
struct HeldTasks {
    std::vector<std::function<void()>> tasks;
    HidapiDevice::TaskRunner runner() {
        return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
    }
    // Runs every held task (the devices answer now).
    void runAll() {
        auto now = std::move(tasks);
        tasks.clear();
        for (auto& t : now) {
            t();
        }
    }
};

struct FakeNode {
    std::string path;
    std::uint16_t vendorId = static_cast<std::uint16_t>(ControllerVendorId);
    std::uint16_t productId = static_cast<std::uint16_t>(ControllerProductId);
    std::uint16_t usagePage = 12;
    std::uint16_t usage = 1;
    std::optional<Bytes> descriptor;
    bool openFails = false;

    std::deque<Bytes> reads;  // raw reads, oldest first
    // The next read fails, as when the node is unplugged: hidapi 0.13.1's
    // hid_read_timeout sees POLLHUP/POLLERR and says so.
    bool hungUp = false;
    std::string readError = "hid_read_timeout: unexpected poll error (device disconnected)";
    std::optional<Bytes> inputReportAnswer;  // nullopt: the request fails
    // Set: the request waits at this gate before it answers.
    std::shared_ptr<Gate> answerGate;
    int writeResult = -2;  // -2: the whole report was written

    // What the binding did.
    int opened = 0;
    int live = 0;  // interfaces open right now
    int readCalls = 0;
    std::vector<Bytes> inputReportRequests;
    std::vector<Bytes> written;
    // Called at the start of each read, before the read is served.
    std::function<void()> onRead;

    // Set: interfaces of this node have a ready descriptor (arrive() and
    // hangUp() signal it), as the system's hidraw interfaces do.
    std::shared_ptr<ReadyPipe> ready;
    int drains = 0;
    // Called at the start of each drain of the ready descriptor.
    std::function<void()> onDrain;
    // Set: at most this many reports wait in `reads`, and one that comes
    // when they are full is dropped, as hidraw drops the newest (it holds 63
    // per open descriptor).
    std::size_t readsHeld = 0;
    // A report arrives: queued for reading, and the ready descriptor told.
    void arrive(Bytes report) {
        if (readsHeld == 0 || reads.size() < readsHeld) {
            reads.push_back(std::move(report));
        }
        if (ready) {
            ready->signal();
        }
    }
    void hangUp() {
        hungUp = true;
        if (ready) {
            ready->signal();
        }
    }
};

class FakeHidapi final : public HidapiBackend {
  public:
    explicit FakeHidapi(std::vector<FakeNode>* nodes) : nodes_(nodes) {}

    bool initFails = false;
    std::string globalError = "Success";
    int enumerations = 0;

    bool init() override {
        if (initFails) {
            globalError = "Couldn't initialise";
        }
        return !initFails;
    }

    std::vector<HidapiDeviceInfo> enumerate(std::uint16_t vendorId) override {
        ++enumerations;
        std::vector<HidapiDeviceInfo> out;
        for (const auto& n : *nodes_) {
            if (vendorId == 0 || vendorId == n.vendorId) {
                out.push_back({n.path, n.vendorId, n.productId, n.usagePage, n.usage, 0});
            }
        }
        return out;
    }

    std::unique_ptr<HidapiInterface> open(const std::string& path) override {
        FakeNode* node = byPath(path);
        if (node == nullptr || node->openFails) {
            globalError = "No such file or directory";
            return nullptr;
        }
        ++node->opened;
        ++node->live;
        return std::make_unique<Interface>(*node);
    }

    std::string error() override { return globalError; }

    std::optional<Bytes> reportDescriptor(const std::string& path) override {
        FakeNode* node = byPath(path);
        return node == nullptr ? std::nullopt : node->descriptor;
    }

  private:
    class Interface final : public HidapiInterface {
      public:
        explicit Interface(FakeNode& node) : node_(node) {}
        ~Interface() override { --node_.live; }

        int readNow(std::span<std::uint8_t> data) override {
            ++node_.readCalls;
            if (node_.onRead) {
                node_.onRead();
            }
            if (node_.hungUp) {
                error_ = node_.readError;
                return -1;
            }
            if (node_.reads.empty()) {
                return 0;
            }
            const Bytes report = node_.reads.front();
            node_.reads.pop_front();
            const std::size_t n = std::min(report.size(), data.size());
            std::copy_n(report.begin(), n, data.begin());
            return static_cast<int>(n);
        }
        int write(std::span<const std::uint8_t> data) override {
            node_.written.emplace_back(data.begin(), data.end());
            if (node_.writeResult == -1) {
                error_ = "Broken pipe";
            }
            return node_.writeResult == -2 ? static_cast<int>(data.size()) : node_.writeResult;
        }
        // Like the real one it outlives the interface; it reads the node, so
        // the node must outlive it (a test on threads waits for its task).
        ReportRequest currentReportRequest() override {
            FakeNode* node = &node_;
            return [node, gate = node_.answerGate](std::span<std::uint8_t> data) {
                node->inputReportRequests.emplace_back(data.begin(), data.end());
                if (gate) {
                    gate->pass();
                }
                int n = -1;
                if (node->inputReportAnswer) {
                    const Bytes& answer = *node->inputReportAnswer;
                    n = static_cast<int>(std::min(answer.size(), data.size()));
                    std::copy_n(answer.begin(), n, data.begin());
                }
                return n;
            };
        }
        std::string error() override { return error_; }
        int readyFd() override { return node_.ready ? node_.ready->fd() : -1; }
        void drainReady() override {
            ++node_.drains;
            if (node_.onDrain) {
                node_.onDrain();
            }
            if (node_.ready) {
                node_.ready->drain();
            }
        }

      private:
        FakeNode& node_;
        std::string error_ = "Success";
    };

    FakeNode* byPath(const std::string& path) {
        for (auto& n : *nodes_) {
            if (n.path == path) {
                return &n;
            }
        }
        return nullptr;
    }

    std::vector<FakeNode>* nodes_;
};

// The controller's descriptor as a device without report ids would give it:
// 13 input bytes and 8 output bytes (14 and 9 with the report number).
inline Bytes unnumberedDescriptor() {
    return {
        0x06, 0x00, 0xFF,  // Usage Page (vendor)
        0x09, 0x01,        // Usage
        0xA1, 0x01,        // Collection (Application)
        0x15, 0x00,        //   Logical Minimum 0
        0x26, 0xFF, 0x00,  //   Logical Maximum 255
        0x75, 0x08,        //   Report Size 8
        0x95, 0x0D,        //   Report Count 13
        0x09, 0x01,        //   Usage
        0x81, 0x02,        //   Input (Data, Var, Abs)
        0x95, 0x08,        //   Report Count 8
        0x09, 0x01,        //   Usage
        0x91, 0x02,        //   Output (Data, Var, Abs)
        0xC0,              // End Collection
    };
}

// Report ids 1 (4 input bytes), 2 (12 one-bit buttons + 4 bits padding) and
// 3 (6 output bytes): input length 5, output length 7.
inline Bytes numberedDescriptor() {
    return {
        0x05, 0x01,  // Usage Page (Generic Desktop)
        0x09, 0x04,  // Usage (Joystick)
        0xA1, 0x01,  // Collection (Application)
        0x85, 0x01,  //   Report ID 1
        0x75, 0x08,  //   Report Size 8
        0x95, 0x04,  //   Report Count 4
        0x81, 0x02,  //   Input
        0x85, 0x02,  //   Report ID 2
        0x75, 0x01,  //   Report Size 1
        0x95, 0x0C,  //   Report Count 12
        0x81, 0x02,  //   Input
        0x75, 0x04,  //   Report Size 4
        0x95, 0x01,  //   Report Count 1
        0x81, 0x03,  //   Input (Constant): padding
        0x85, 0x03,  //   Report ID 3
        0x75, 0x08,  //   Report Size 8
        0x95, 0x06,  //   Report Count 6
        0x91, 0x02,  //   Output
        0xC0,        // End Collection
    };
}

}  // namespace notchbox::testing
