/*
 * Maps the QxeHid calls onto overlapped file I/O, with one OpenFile for each opened handle.
 * EnumerateQXE gives out the handles the other calls need and refreshes what is known of each
 * interface; SetupInterface turns a handle into an OpenFile; ReadData drives its collect(), where
 * reads are started and finished. No thread is started here, so reports enter the queue only
 * during a call. A watch waits on an event that the OpenFile owns, so wherever both are dropped
 * the watch goes first.
 */
#include "control/bindings/windows_hid_device.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "control/bindings/windows_text.h"
#include "control/controller_ids.h"

namespace notchbox {

namespace {

// Copies report into buffer, as much as fits, and zeroes the rest of buffer.
void place(std::span<std::uint8_t> buffer, std::span<const std::uint8_t> report) {
    // A 5-byte report in an 8-byte buffer leaves bytes 5 to 7 zero; a 10-byte report loses its
    // last two.
    const std::size_t n = std::min(report.size(), buffer.size());
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    std::copy_n(report.begin(), n, buffer.begin());
}

bool offersUsageCode(const WindowsHidInfo& info) {
    return offersControllerUsageCode(info.usagePage, info.usage);
}

std::string hex4(std::uint16_t v) {
    // "0x", four digits and the terminator take 7 of the 8 characters, as a 16-bit value never
    // needs a fifth digit.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(v));
    return text;
}

// Has to be called right after the failing system call, before another one replaces the thread's
// error code.
std::string lastSystemError() {
    return systemErrorText(static_cast<std::uint32_t>(GetLastError()));
}

}  // namespace

// One opened interface: the device file with its pending read and the
// reports read so far. Closing cancels what is pending and waits for the
// cancellation, so the system never writes into freed memory.
class WindowsHidDevice::OpenFile {
  public:
    // Takes over file and closes it even when an event could not be created, which usable()
    // reports. Both events are manual-reset and start unsignalled; no read is started until the
    // first collect(). An inputLength of 0 leaves the buffer empty, which turns reading off.
    OpenFile(HANDLE file, std::size_t inputLength)
        : file_(file),
          readEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          writeEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          readBuffer_(inputLength) {}
    ~OpenFile() {
        // Cancelling is only a request, so a pending read is waited for before readOv_ and
        // readBuffer_ go. A write needs no such wait, because write() returns only once its own
        // request has ended.
        CancelIoEx(file_, nullptr);
        if (reading_) {
            DWORD n = 0;
            GetOverlappedResult(file_, &readOv_, &n, TRUE);
        }
        CloseHandle(file_);
        closeEvent(readEvent_);
        closeEvent(writeEvent_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    bool usable() const { return readEvent_ != nullptr && writeEvent_ != nullptr; }
    // Signalled when the pending read has completed (a report came, or the
    // read failed); reset by the next read collect() starts.
    HANDLE readEvent() const { return readEvent_; }
    bool canRead() const { return !readBuffer_.empty(); }
    HANDLE file() const { return file_; }
    std::deque<std::vector<std::uint8_t>>& queue() { return queue_; }
    // The reason reading stopped; empty while it goes on.
    const std::string& failure() const { return failure_; }

    // Moves every completed read into the queue and keeps one read pending.
    void collect() {
        // Each round starts a read if none is pending, then tries to finish it. If one report has
        // come, the first round queues it and the second starts the next read and returns while
        // that is incomplete. At kQueueLimit the loop stops without starting another read; taking
        // one report out lets the next call go on.
        while (failure_.empty() && !readBuffer_.empty() && queue_.size() < kQueueLimit) {
            if (!reading_) {
                readOv_ = OVERLAPPED{};
                readOv_.hEvent = readEvent_;
                // ERROR_IO_PENDING is the normal start of an overlapped read. A read that
                // completes at once takes the same way through GetOverlappedResult below, which
                // supplies the byte count.
                if (!ReadFile(file_, readBuffer_.data(), static_cast<DWORD>(readBuffer_.size()),
                              nullptr, &readOv_) &&
                    GetLastError() != ERROR_IO_PENDING) {
                    failure_ = "ReadFile: " + lastSystemError();
                    return;
                }
                reading_ = true;
            }
            DWORD n = 0;
            if (!GetOverlappedResult(file_, &readOv_, &n, FALSE)) {
                // Still under way: reading_ stays true, so the next call asks about this same read
                // instead of starting a second one into the same buffer.
                if (GetLastError() == ERROR_IO_INCOMPLETE) {
                    return;
                }
                reading_ = false;
                failure_ = "ReadFile: " + lastSystemError();
                return;
            }
            reading_ = false;
            n = std::min<DWORD>(n, static_cast<DWORD>(readBuffer_.size()));
            // An empty read is not a report and queues nothing; the loop simply starts the next
            // read.
            if (n > 0) {
                queue_.emplace_back(readBuffer_.begin(), readBuffer_.begin() + n);
            }
        }
    }

    // WriteFile of the whole report, waiting at most kWriteTimeoutMs; empty
    // on success, else why not.
    std::string write(std::span<const std::uint8_t> report) {
        // The system uses ov and the report's bytes until the request ends, and ov lives on this
        // stack, so no path may return while the write is pending.
        OVERLAPPED ov{};
        ov.hEvent = writeEvent_;
        ResetEvent(writeEvent_);
        DWORD n = 0;
        if (!WriteFile(file_, report.data(), static_cast<DWORD>(report.size()), nullptr, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                return "WriteFile: " + lastSystemError();
            }
            if (WaitForSingleObject(writeEvent_, kWriteTimeoutMs) != WAIT_OBJECT_0) {
                CancelIoEx(file_, &ov);
                // Waits for the cancelled request to end, since CancelIoEx does not; only then may
                // ov go out of scope.
                GetOverlappedResult(file_, &ov, &n, TRUE);
                return "WriteFile: no answer within " + std::to_string(kWriteTimeoutMs) + " ms";
            }
        }
        if (!GetOverlappedResult(file_, &ov, &n, TRUE)) {
            return "WriteFile: " + lastSystemError();
        }
        if (n != report.size()) {
            return "WriteFile: " + std::to_string(n) + " of " + std::to_string(report.size()) +
                   " bytes written";
        }
        return {};
    }

  private:
    static void closeEvent(HANDLE event) {
        if (event != nullptr) {
            CloseHandle(event);
        }
    }

    HANDLE file_;
    HANDLE readEvent_;
    HANDLE writeEvent_;
    OVERLAPPED readOv_{};
    // True while a started read has not been seen to finish; until then readOv_ and readBuffer_
    // belong to the system and must not be moved or changed.
    bool reading_ = false;
    std::vector<std::uint8_t> readBuffer_;
    std::deque<std::vector<std::uint8_t>> queue_;
    std::string failure_;
};

WindowsHidDevice::WindowsHidDevice() : WindowsHidDevice(makeSystemWindowsHid()) {}

WindowsHidDevice::WindowsHidDevice(std::unique_ptr<WindowsHidSystem> system)
    : system_(std::move(system)) {}

// Defined here because destroying an Interface needs the complete OpenFile, which the header only
// declares.
WindowsHidDevice::~WindowsHidDevice() = default;

// The pointer stays valid across later enumerations, as inserting into a std::map does not move
// its elements.
WindowsHidDevice::Interface* WindowsHidDevice::find(std::int32_t handle) {
    const auto it = interfaces_.find(handle);
    return it == interfaces_.end() ? nullptr : &it->second;
}

std::int32_t WindowsHidDevice::EnumerateQXE(std::int32_t vendorId, std::span<DeviceRecord> records,
                                            std::int32_t& count) {
    // Cleared before the early returns, so a refused vendor id or a failed listing leaves no text
    // from an earlier enumeration.
    passedOver_.clear();
    if (vendorId < 1 || vendorId > 0xFFFF) {
        return qxe::kNoDevice;
    }
    std::string why;
    const auto listed = system_->enumerate(&why);
    if (!listed) {
        lastError_ = "listing the HID devices failed: " + why;
        return qxe::kFailed;
    }
    bool any = false;
    bool controllerOffersUsageCode = false;
    std::string controllerOffered;
    std::size_t filled = 0;
    for (const auto& info : *listed) {
        if (info.vendorId != vendorId || info.path.empty()) {
            continue;
        }
        any = true;
        // Gathered before the check for a full records span, so passedOver_ also accounts for
        // collections that get no record.
        if (info.vendorId == ControllerVendorId && info.productId == ControllerProductId) {
            controllerOffersUsageCode = controllerOffersUsageCode || offersUsageCode(info);
            controllerOffered += (controllerOffered.empty() ? "" : "; ") + narrow(info.path) +
                                 " usage page " + hex4(info.usagePage) + " usage " +
                                 hex4(info.usage);
        }
        // Keeps looping for the sake of passedOver_, but an interface beyond the span gets no new
        // handle in this call.
        if (filled == records.size()) {
            continue;
        }
        const Key key{info.path, info.usagePage, info.usage};
        // A known path and collection keeps its handle and uses up no number: if two interfaces
        // got 1 and 2, a third appearing later gets 3 even when it is listed first.
        auto [it, added] = handles_.try_emplace(key, nextHandle_);
        if (added) {
            ++nextHandle_;
        }
        // The lengths are refreshed; an open interface keeps reading with its own.
        interfaces_[it->second].info = info;
        // For example, usage page 0xff00 with usage 0x0001 gives the usage page itself, 65280.
        const std::int32_t usageCode = offersUsageCode(info) ? ControllerUsageCode : info.usagePage;
        records[filled++] = DeviceRecord::make(info.productId, info.usage, usageCode, it->second);
    }
    passedOver_ = controllerOffersUsageCode ? std::string() : controllerOffered;
    // Decided by matches, not by records filled: three matches with room for two give kOk and a
    // count of 2. Without a match count is left untouched.
    if (!any) {
        return qxe::kNoDevice;
    }
    count = static_cast<std::int32_t>(filled);
    return qxe::kOk;
}

std::int32_t WindowsHidDevice::SetupInterface(std::int32_t handle) {
    Interface* itf = find(handle);
    if (itf == nullptr) {
        lastError_ = "SetupInterface: unknown handle " + std::to_string(handle);
        return qxe::kFailed;
    }
    // Drops the old state before opening, so after a failure the handle is closed and ReadData
    // gives kFailed, no longer kDeviceGone.
    itf->watch.reset();
    itf->open.reset();
    itf->lost = false;

    std::string why;
    HANDLE file = system_->open(itf->info.path, &why);
    if (file == nullptr || file == INVALID_HANDLE_VALUE) {
        lastError_ = "opening " + narrow(itf->info.path) + " failed: " + why;
        return qxe::kFailed;
    }
    // From here on the OpenFile owns file, so the return below closes it too.
    auto opened = std::make_unique<OpenFile>(file, itf->info.inputLength);
    if (!opened->usable()) {
        lastError_ =
            "opening " + narrow(itf->info.path) + " failed: CreateEventW: " + lastSystemError();
        return qxe::kFailed;
    }
    lastError_.clear();

    // A controller may report only on change: its current report answers the
    // control's wait for a first one. Without report numbers the number is 0;
    // a device with numbered reports refuses it and simply has no first report.
    if (itf->info.inputLength > 1) {
        std::vector<std::uint8_t> report(itf->info.inputLength, 0);
        const int n = system_->getInputReport(file, report);
        if (n > 0) {
            // Cuts the report to the bytes the device returned, so 5 of 9 bytes are queued as 5;
            // ReadData zeroes the rest of the caller's buffer.
            report.resize(std::min(static_cast<std::size_t>(n), report.size()));
            opened->queue().push_back(std::move(report));
        }
    }
    itf->open = std::move(opened);
    return qxe::kOk;
}

std::int32_t WindowsHidDevice::GetReadLength(std::int32_t handle) {
    const Interface* itf = find(handle);
    return itf == nullptr ? 0 : itf->info.inputLength;
}

std::int32_t WindowsHidDevice::GetWriteLength(std::int32_t handle) {
    const Interface* itf = find(handle);
    return itf == nullptr ? 0 : itf->info.outputLength;
}

// The order of checks matters: queued reports are handed out before a read failure is acted on, so
// the last input before an unplug is not lost. Once the failure is reported the file is closed,
// and lost keeps the answer at kDeviceGone until SetupInterface or CloseInterface clears it.
std::int32_t WindowsHidDevice::ReadData(std::int32_t handle, std::span<std::uint8_t> buffer) {
    Interface* itf = find(handle);
    if (itf == nullptr) {
        return qxe::kFailed;
    }
    if (itf->lost) {
        return qxe::kDeviceGone;
    }
    if (!itf->open) {
        return qxe::kFailed;
    }
    OpenFile& open = *itf->open;
    open.collect();
    if (!open.queue().empty()) {
        place(buffer, open.queue().front());
        open.queue().pop_front();
        return qxe::kOk;
    }
    if (!open.failure().empty()) {
        lastError_ = "reading " + narrow(itf->info.path) + " failed: " + open.failure();
        itf->watch.reset();
        itf->open.reset();
        itf->lost = true;
        return qxe::kDeviceGone;
    }
    if (itf->watch) {
        // A read is pending again: its completion is the next news.
        itf->watch->setEnabled(true);
    }
    return qxe::kNothingQueued;
}

std::int32_t WindowsHidDevice::WriteData(std::int32_t handle,
                                         std::span<const std::uint8_t> report) {
    Interface* itf = find(handle);
    if (itf == nullptr || !itf->open) {
        lastError_ = "WriteData: handle " + std::to_string(handle) + " is not open";
        return qxe::kFailed;
    }
    const std::size_t length = itf->info.outputLength;
    // An output length of 0 refuses every report, since an empty one is refused as well.
    if (report.empty() || report.size() > length) {
        lastError_ = "WriteData: a report of " + std::to_string(report.size()) +
                     " bytes does not fit the device's output report of " + std::to_string(length) +
                     " bytes";
        return qxe::kFailed;
    }
    // Windows takes only whole output reports.
    std::vector<std::uint8_t> whole(length, 0);
    // With an output length of 8, a 3-byte report goes out with bytes 3 to 7 zero.
    std::copy(report.begin(), report.end(), whole.begin());
    const std::string why = itf->open->write(whole);
    if (why.empty()) {
        return qxe::kOk;
    }
    // A device without an interrupt OUT endpoint refuses WriteFile but takes
    // the report as a control transfer.
    if (system_->setOutputReport(itf->open->file(), whole)) {
        return qxe::kOk;
    }
    // The text carries WriteFile's reason only, because setOutputReport returns just a bool.
    lastError_ = "writing to " + narrow(itf->info.path) + " failed: " + why +
                 "; HidD_SetOutputReport refused it too";
    return qxe::kFailed;
}

bool WindowsHidDevice::WatchInput(std::int32_t handle, levrix::EventLoop& loop,
                                  std::function<void()> onInput) {
    Interface* itf = find(handle);
    if (itf == nullptr) {
        return false;
    }
    // A new call replaces the previous watch. An empty onInput ends watching and succeeds for any
    // known handle, open or not.
    itf->watch.reset();
    if (!onInput) {
        return true;
    }
    // Without an input report no read is ever started, so the event would never be signalled.
    if (!itf->open || itf->lost || !itf->open->canRead()) {
        return false;
    }
    // Interfaces are never erased from the map: itf stays valid.
    itf->watch = loop.watch(reinterpret_cast<levrix::Waitable>(itf->open->readEvent()),
                            [itf, onInput = std::move(onInput)] {
                                // Off until a read finds nothing: the control
                                // reads everything queued.
                                itf->watch->setEnabled(false);
                                // Nothing may use itf->watch after this call: the control may
                                // close the interface or replace the watch from inside it, and a
                                // ReadData that finds the device gone drops the watch as well.
                                onInput();
                            });
    return itf->watch != nullptr;
}

// The map entry and its handle stay, so SetupInterface can open the interface again without a new
// enumeration.
void WindowsHidDevice::CloseInterface(std::int32_t handle) {
    if (Interface* itf = find(handle)) {
        itf->watch.reset();
        itf->open.reset();
        itf->lost = false;
    }
}

}  // namespace notchbox
