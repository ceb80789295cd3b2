#pragma once

// The QxeHid port on hidapi (Linux, hidraw backend).
//
// EnumerateQXE lists every top-level collection of every hidraw node of the
// vendor. Each gets a handle of this binding's own (1, 2, ...), kept for the
// same node and collection across enumerations; the record holds the product
// id (word 0), the collection's usage (word 1), the usage code the control
// looks for (word 2) and the handle (word 3). The usage code is 12 when the
// collection's usage page or its usage is 12, since which of the two a
// controller carries is not settled and the ids already single it out;
// otherwise it is the usage page. When this build's controller ids are listed
// without any collection offering 12, passedOver() says what they offered.
//
// SetupInterface opens the node and reads its report descriptor from sysfs
// for the report lengths and for whether reports are numbered; without a
// readable descriptor the controller's own lengths (14 in, 9 out, no report
// ids) are assumed. It then asks the device for its current input report, so
// that a controller that reports only on change still answers the control's
// wait for a first report.
//
// That request is an ioctl that a device which neither answers nor refuses
// holds for the kernel's timeout (about 5 s), longer than the control waits
// for a first report (1 s) and at every open. So it runs on a worker thread
// and SetupInterface does not wait for it: ReadData delivers its answer as
// the first report once it has come, unless a report arrived by the normal
// way first (the answer may then be older than what was read). The control's
// own wait bounds the open; a request still running then is left to end by
// itself, and while it runs no second one is made for the same node, so
// repeated opens of a silent device do not pile up threads. While such a
// request waits, the kernel opens and closes no hidraw node (the request
// holds hidraw's lock): an interface closed meanwhile stays open until the
// request ends and is then closed by the request's thread, and an open of
// the same node meanwhile takes it back instead of opening the node again.
//
// ReadData never blocks. Byte 0 of every report handed on is the report
// number: hidraw delivers numbered reports with their id first, and a 0 is
// put in front of a report of a device without report ids. A lost device
// reads as 307 from then on, and lastError() says why. A successful
// SetupInterface clears lastError().
//
// hidraw keeps at most 63 reports per open node and drops the NEWEST when
// that is full, and the control's poll can be held for seconds by a handler
// that waits (the loop runs nested meanwhile). So while the control watches
// the input (WatchInput), each run of the watch, nested runs too, reads every
// report hidapi holds into a queue of the binding's own, which keeps the
// newest kReadAheadReports and drops the oldest; ReadData takes from that
// queue first, then from hidapi. A loss the watch meets is kept and read as
// 307 once the queue is empty.
//
// Not thread-safe: every call comes from the control's thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "control/bindings/hidapi_backend.h"
#include "control/bindings/report_descriptor.h"
#include "control/qxe_hid.h"

namespace notchbox {

class HidapiDevice final : public QxeHid {
  public:
    // Lengths taken when the report descriptor cannot be read or parsed: the
    // controller's input and output reports, report number included.
    static constexpr std::int32_t kFallbackReadLength = 14;
    static constexpr std::int32_t kFallbackWriteLength = 9;
    // Reports the watch keeps for the control, the newest. At 1,000 reports a
    // second (a full-speed device's limit) that is the last quarter second:
    // four times what hidraw itself holds, room for a burst while the control
    // is held, and a backlog the control works off in one poll when it is not.
    // A longer one only makes the control replay older states after a hold.
    static constexpr std::size_t kReadAheadReports = 256;

    // Runs a task away from the control's thread; may throw when it cannot.
    using TaskRunner = std::function<void(std::function<void()> task)>;
    // The runner of the program: each task on a detached thread of its own.
    static TaskRunner detachedThreads();

    // On the system's hidapi.
    HidapiDevice();
    explicit HidapiDevice(std::unique_ptr<HidapiBackend> backend,
                          TaskRunner runner = detachedThreads());
    ~HidapiDevice() override;
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;

    // 0: count records filled (at most records.size()); 102: nothing of the
    // vendor found (also for a vendor id outside 1..0xFFFF); 2: hid_init
    // failed (lastError() says why; records and count untouched).
    std::int32_t EnumerateQXE(std::int32_t vendorId, std::span<DeviceRecord> records,
                              std::int32_t& count) override;
    // 0: opened, lastError() cleared (or, without a readable descriptor, saying
    // which lengths were taken); 2: unknown handle or hid_open_path failed
    // (lastError()). An interface of the handle that is still open is closed first.
    std::int32_t SetupInterface(std::int32_t handle) override;
    // Report lengths from the descriptor, or the fallback; 0 for an unknown handle.
    std::int32_t GetReadLength(std::int32_t handle) override;
    std::int32_t GetWriteLength(std::int32_t handle) override;
    // 0: a report was placed in buffer (cut to the buffer, the rest zeroed);
    // 1: nothing queued; 307: the device is lost (lastError()); 2: the handle
    // is not open.
    std::int32_t ReadData(std::int32_t handle, std::span<std::uint8_t> buffer) override;
    // 0: hid_write took the whole report; 2 otherwise (lastError()).
    std::int32_t WriteData(std::int32_t handle, std::span<const std::uint8_t> report) override;
    // Closes the handle's interface; unknown or closed handles are ignored.
    void CloseInterface(std::int32_t handle) override;
    // Through a second descriptor of the open node (HidapiInterface::readyFd)
    // watched by the loop: false when the interface is not open, has no such
    // descriptor, or the loop cannot watch one. Each time the loop runs the
    // watch it empties that descriptor and then reads every report hidapi
    // holds into the binding's queue (see above). It calls onInput when that
    // found a report or the loss, and once it has called onInput it calls
    // again only after ReadData has answered "nothing queued".
    bool WatchInput(std::int32_t handle, levrix::EventLoop& loop,
                    std::function<void()> onInput) override;

    // The reason of the latest failure, for a person to read; empty when none.
    const std::string& lastError() const { return lastError_; }
    // After an enumeration: empty, or, when this build's vendor and product id
    // were listed but none of their collections has usage page or usage 12,
    // what each offered ("/dev/hidraw3 usage page 0xff00 usage 0x0001").
    const std::string& passedOver() const { return passedOver_; }
    // Device path a handle stands for; empty for an unknown handle.
    std::string pathOf(std::int32_t handle) const;

  private:
    // One current-state request, shared with the task that makes it.
    class Asking;
    // Reports as hidapi read them, oldest first: the newest kReadAheadReports.
    class ReadAhead {
      public:
        bool empty() const { return count_ == 0; }
        std::size_t size() const { return count_; }
        // Drops the oldest report when full.
        void push(std::span<const std::uint8_t> report);
        const std::vector<std::uint8_t>& front() const { return slots_[head_]; }
        void pop();
        void clear() { head_ = count_ = 0; }

      private:
        // A ring whose slots are made as needed and then reused.
        std::vector<std::vector<std::uint8_t>> slots_;
        std::size_t head_ = 0;
        std::size_t count_ = 0;
    };
    struct Interface {
        std::string path;
        bool layoutRead = false;
        ReportLayout layout;
        std::unique_ptr<HidapiInterface> open;
        bool lost = false;
        // The latest current-state request for this node, also one made for
        // an earlier open that is still running.
        std::shared_ptr<Asking> asking;
        // Its answer is to be the first report of this open.
        bool answerWanted = false;
        std::vector<std::uint8_t> scratch;
        // The loop's watch of open's ready descriptor, while the control wants one.
        std::unique_ptr<levrix::ReadyWatch> watch;
        // What the watch read ahead of the control.
        ReadAhead readAhead;
        // A read failure the watch met (its reason), given as 307 after readAhead.
        std::optional<std::string> lossPending;
        // The control was told that input waits and has not read it all since.
        bool told = false;
    };
    using Key = std::tuple<std::string, std::uint16_t, std::uint16_t>;

    Interface* find(std::int32_t handle);
    const ReportLayout& layoutOf(Interface& itf);
    // Closes itf's open interface, or parks it with a request that still waits.
    void closeOpen(Interface& itf);
    void askForCurrentReport(Interface& itf);
    // The watch's work: every report hidapi holds into itf.readAhead, or the
    // failure into itf.lossPending. True when it found either.
    bool fillReadAhead(Interface& itf);
    // hidapi's reason of open's last failure.
    static std::string failureReason(HidapiInterface& open);
    // Ends the interface as lost: lastError() says why, and ReadData gives 307.
    void lose(Interface& itf, std::string reason);
    void setError(const std::string& what, std::string reason);

    std::unique_ptr<HidapiBackend> backend_;
    TaskRunner runner_;
    std::map<std::int32_t, Interface> interfaces_;
    std::map<Key, std::int32_t> handles_;
    std::int32_t nextHandle_ = 1;
    std::string lastError_;
    std::string passedOver_;
};

}  // namespace notchbox
