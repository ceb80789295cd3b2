#include "control/bindings/hidapi_device.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "control/controller_ids.h"

namespace notchbox {

namespace {

// Room for the longest report hidraw hands out in one read (the kernel's
// HID_MAX_BUFFER_SIZE); a longer read would lose the report's end.
constexpr std::size_t kReadRoom = 16384;

// Reads in one run of the watch at most: hidraw holds 63 reports, so this
// bounds only a device that sends faster than they are read. What a run
// leaves is still the control's to read: it was told, and reads until
// nothing is left.
constexpr int kReadsPerWatchRun = 1024;

// Copies report into buffer from offset `at` on, as much as fits, and zeroes
// every byte of buffer the report does not fill.
void place(std::span<std::uint8_t> buffer, std::size_t at, std::span<const std::uint8_t> report) {
    at = std::min(at, buffer.size());
    const std::size_t n = std::min(report.size(), buffer.size() - at);
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    std::copy_n(report.begin(), n, buffer.begin() + static_cast<std::ptrdiff_t>(at));
}

bool offersUsageCode(const HidapiDeviceInfo& info) {
    return offersControllerUsageCode(info.usagePage, info.usage);
}

std::string hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(v));
    return text;
}

}  // namespace

class HidapiDevice::Asking {
  public:
    // Called by the task: the answer, empty when the request failed. An
    // interface parked meanwhile is closed now, on the task's thread.
    void finish(std::vector<std::uint8_t> answer) {
        std::unique_ptr<HidapiInterface> parked;
        {
            const std::lock_guard lock(mutex_);
            answer_ = std::move(answer);
            finished_ = true;
            parked = std::move(parked_);
        }
    }
    bool finished() const {
        const std::lock_guard lock(mutex_);
        return finished_;
    }
    // The answer once the request has ended (empty when it failed), else nullopt.
    std::optional<std::vector<std::uint8_t>> take() {
        const std::lock_guard lock(mutex_);
        if (!finished_) {
            return std::nullopt;
        }
        return std::move(answer_);
    }
    // Keeps the interface open until the request ends; nullptr when it is
    // taken, else it is handed back (the request has ended: close it now).
    std::unique_ptr<HidapiInterface> park(std::unique_ptr<HidapiInterface> itf) {
        const std::lock_guard lock(mutex_);
        if (finished_) {
            return itf;
        }
        parked_ = std::move(itf);
        return nullptr;
    }
    // The parked interface, while the request still runs; else nullptr.
    std::unique_ptr<HidapiInterface> unpark() {
        const std::lock_guard lock(mutex_);
        return finished_ ? nullptr : std::move(parked_);
    }

  private:
    mutable std::mutex mutex_;
    bool finished_ = false;
    std::vector<std::uint8_t> answer_;
    std::unique_ptr<HidapiInterface> parked_;
};

void HidapiDevice::ReadAhead::push(std::span<const std::uint8_t> report) {
    if (slots_.empty()) {
        // Made at the first report; their buffers are reused from then on.
        slots_.resize(kReadAheadReports);
    }
    if (count_ == slots_.size()) {
        // Full: the oldest gives way.
        pop();
    }
    slots_[(head_ + count_) % slots_.size()].assign(report.begin(), report.end());
    ++count_;
}

void HidapiDevice::ReadAhead::pop() {
    head_ = (head_ + 1) % slots_.size();
    --count_;
}

HidapiDevice::TaskRunner HidapiDevice::detachedThreads() {
    return [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

HidapiDevice::HidapiDevice() : HidapiDevice(makeSystemHidapiBackend()) {}

HidapiDevice::HidapiDevice(std::unique_ptr<HidapiBackend> backend, TaskRunner runner)
    : backend_(std::move(backend)), runner_(std::move(runner)) {}

HidapiDevice::~HidapiDevice() {
    for (auto& [handle, itf] : interfaces_) {
        closeOpen(itf);
    }
}

void HidapiDevice::closeOpen(Interface& itf) {
    // The watch goes first: it watches a descriptor of the interface.
    itf.watch.reset();
    itf.readAhead.clear();
    itf.lossPending.reset();
    itf.told = false;
    auto open = std::move(itf.open);
    // While a current-state request of the node waits, the kernel lets no
    // hidraw node be opened or closed (the request holds hidraw's lock): the
    // node is closed when the request ends, by the request's thread.
    if (open && itf.asking) {
        open = itf.asking->park(std::move(open));
    }
}

HidapiDevice::Interface* HidapiDevice::find(std::int32_t handle) {
    const auto it = interfaces_.find(handle);
    return it == interfaces_.end() ? nullptr : &it->second;
}

std::string HidapiDevice::pathOf(std::int32_t handle) const {
    const auto it = interfaces_.find(handle);
    return it == interfaces_.end() ? std::string() : it->second.path;
}

void HidapiDevice::setError(const std::string& what, std::string reason) {
    lastError_ = reason.empty() ? what : what + ": " + reason;
}

std::int32_t HidapiDevice::EnumerateQXE(std::int32_t vendorId, std::span<DeviceRecord> records,
                                        std::int32_t& count) {
    passedOver_.clear();
    // hidapi takes vendor id 0 for "every vendor"; no device has it.
    if (vendorId < 1 || vendorId > 0xFFFF) {
        return qxe::kNoDevice;
    }
    if (!backend_->init()) {
        setError("hid_init failed", backend_->error());
        return qxe::kFailed;
    }
    bool any = false;
    bool controllerOffersUsageCode = false;
    std::string controllerOffered;
    std::size_t filled = 0;
    for (const auto& info : backend_->enumerate(static_cast<std::uint16_t>(vendorId))) {
        if (info.vendorId != vendorId || info.path.empty()) {
            continue;
        }
        any = true;
        if (info.vendorId == ControllerVendorId && info.productId == ControllerProductId) {
            controllerOffersUsageCode = controllerOffersUsageCode || offersUsageCode(info);
            controllerOffered += (controllerOffered.empty() ? "" : "; ") + info.path +
                                 " usage page " + hex4(info.usagePage) + " usage " +
                                 hex4(info.usage);
        }
        if (filled == records.size()) {
            break;
        }
        const Key key{info.path, info.usagePage, info.usage};
        auto [it, added] = handles_.try_emplace(key, nextHandle_);
        if (added) {
            interfaces_[nextHandle_++].path = info.path;
        }
        const std::int32_t usageCode = offersUsageCode(info) ? ControllerUsageCode : info.usagePage;
        records[filled++] = DeviceRecord::make(info.productId, info.usage, usageCode, it->second);
    }
    passedOver_ = controllerOffersUsageCode ? std::string() : controllerOffered;
    if (!any) {
        return qxe::kNoDevice;
    }
    count = static_cast<std::int32_t>(filled);
    return qxe::kOk;
}

const ReportLayout& HidapiDevice::layoutOf(Interface& itf) {
    if (!itf.layoutRead) {
        itf.layoutRead = true;
        std::string why = "cannot be read";
        std::optional<ReportLayout> parsed;
        if (const auto descriptor = backend_->reportDescriptor(itf.path)) {
            parsed = parseReportDescriptor(*descriptor, &why);
        }
        if (parsed) {
            itf.layout = *parsed;
        } else {
            itf.layout = ReportLayout{false, kFallbackReadLength, kFallbackWriteLength, 0};
            setError("report descriptor of " + itf.path + " " + why +
                         "; taking 14-byte input and 9-byte output reports without report ids",
                     {});
        }
    }
    return itf.layout;
}

void HidapiDevice::askForCurrentReport(Interface& itf) {
    itf.answerWanted = true;
    // A request still running (the device did not answer an earlier open)
    // is waited for again rather than joined by a second one; its answer is
    // the device's state all the same.
    if (itf.asking && !itf.asking->finished()) {
        return;
    }
    itf.asking.reset();
    const ReportLayout& layout = itf.layout;
    // Nothing to ask for without an input report, or without its id.
    if (layout.inputLength <= 1 || (layout.numbered && layout.firstInputReportId == 0)) {
        itf.answerWanted = false;
        return;
    }
    std::vector<std::uint8_t> report(static_cast<std::size_t>(layout.inputLength), 0);
    report[0] = layout.firstInputReportId;
    auto asking = std::make_shared<Asking>();
    auto task = [asking, request = itf.open->currentReportRequest(),
                 report = std::move(report)]() mutable {
        const int n = request ? request(report) : -1;
        // A device that does not answer (or a kernel without the request)
        // simply has no first report: the control then waits for one to arrive.
        report.resize(n > 0 ? std::min(static_cast<std::size_t>(n), report.size()) : 0);
        asking->finish(std::move(report));
    };
    try {
        runner_(std::move(task));
        itf.asking = std::move(asking);
    } catch (const std::exception&) {
        // No thread to be had: the open goes on without the request.
        itf.answerWanted = false;
    }
}

std::int32_t HidapiDevice::SetupInterface(std::int32_t handle) {
    Interface* itf = find(handle);
    if (itf == nullptr) {
        setError("SetupInterface: unknown handle " + std::to_string(handle), {});
        return qxe::kFailed;
    }
    // With its current-state request still waiting the node cannot be opened
    // again before the request ends: the open it was asked on is taken back.
    // (Not a lost one: its node is gone.)
    std::unique_ptr<HidapiInterface> opened;
    if (!itf->lost && itf->asking && !itf->asking->finished()) {
        opened = itf->open ? std::move(itf->open) : itf->asking->unpark();
    }
    closeOpen(*itf);
    itf->lost = false;
    itf->answerWanted = false;
    // The node may be another device since the last open: read its descriptor again.
    itf->layoutRead = false;

    if (!opened) {
        opened = backend_->open(itf->path);
    }
    if (!opened) {
        setError("hid_open_path(" + itf->path + ") failed", backend_->error());
        return qxe::kFailed;
    }
    itf->open = std::move(opened);
    // An earlier failure (a lost device, a refused open) is over now; what the
    // descriptor reading finds below is this open's own.
    lastError_.clear();
    const ReportLayout& layout = layoutOf(*itf);
    itf->scratch.assign(std::max(kReadRoom, static_cast<std::size_t>(layout.inputLength) + 1), 0);
    askForCurrentReport(*itf);
    return qxe::kOk;
}

std::int32_t HidapiDevice::GetReadLength(std::int32_t handle) {
    Interface* itf = find(handle);
    return itf == nullptr ? 0 : layoutOf(*itf).inputLength;
}

std::int32_t HidapiDevice::GetWriteLength(std::int32_t handle) {
    Interface* itf = find(handle);
    return itf == nullptr ? 0 : layoutOf(*itf).outputLength;
}

std::int32_t HidapiDevice::ReadData(std::int32_t handle, std::span<std::uint8_t> buffer) {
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
    if (itf->answerWanted && itf->asking) {
        if (auto answer = itf->asking->take()) {
            itf->answerWanted = false;
            itf->asking.reset();
            if (!answer->empty()) {
                // Its report number is already in byte 0, numbered device or not.
                place(buffer, 0, *answer);
                return qxe::kOk;
            }
        }
    }

    // What the watch read ahead comes first: it is older than what hidapi still holds.
    if (!itf->readAhead.empty()) {
        itf->answerWanted = false;
        place(buffer, itf->layout.numbered ? 0 : 1, itf->readAhead.front());
        itf->readAhead.pop();
        return qxe::kOk;
    }
    if (itf->lossPending) {
        lose(*itf, std::move(*itf->lossPending));
        return qxe::kDeviceGone;
    }
    const int n = itf->open->readNow(itf->scratch);
    if (n == 0) {
        // Read empty: the watch tells of the next report again. One that
        // comes from now on makes the ready descriptor readable (the watch
        // empties it only before it reads hidapi's queue itself).
        itf->told = false;
        return qxe::kNothingQueued;
    }
    if (n < 0) {
        lose(*itf, failureReason(*itf->open));
        return qxe::kDeviceGone;
    }
    // A report came the normal way: a later answer to the request may be older.
    itf->answerWanted = false;
    const auto got = std::span<const std::uint8_t>(itf->scratch)
                         .first(std::min(static_cast<std::size_t>(n), itf->scratch.size()));
    // hidraw gives numbered reports with their id first and the others bare.
    place(buffer, itf->layout.numbered ? 0 : 1, got);
    return qxe::kOk;
}

std::int32_t HidapiDevice::WriteData(std::int32_t handle, std::span<const std::uint8_t> report) {
    Interface* itf = find(handle);
    if (itf == nullptr || !itf->open) {
        setError("WriteData: handle " + std::to_string(handle) + " is not open", {});
        return qxe::kFailed;
    }
    if (report.empty()) {
        setError("WriteData: empty report", {});
        return qxe::kFailed;
    }
    const int n = itf->open->write(report);
    if (n >= 0 && static_cast<std::size_t>(n) == report.size()) {
        return qxe::kOk;
    }
    if (n < 0) {
        setError("writing to " + itf->path + " failed", itf->open->error());
    } else {
        setError("writing to " + itf->path + " failed",
                 std::to_string(n) + " of " + std::to_string(report.size()) + " bytes written");
    }
    return qxe::kFailed;
}

std::string HidapiDevice::failureReason(HidapiInterface& open) {
    std::string reason = open.error();
    // hidapi names the failure, also a hang-up ("hid_read_timeout:
    // unexpected poll error (device disconnected)"); "Success" is what a
    // failure without a reason of its own would leave behind.
    if (reason.empty() || reason == "Success") {
        reason = "no reason given";
    }
    return reason;
}

void HidapiDevice::lose(Interface& itf, std::string reason) {
    setError("reading " + itf.path + " failed", std::move(reason));
    closeOpen(itf);
    itf.lost = true;
}

bool HidapiDevice::fillReadAhead(Interface& itf) {
    bool found = false;
    for (int i = 0; i < kReadsPerWatchRun && !itf.lossPending; ++i) {
        const int n = itf.open->readNow(itf.scratch);
        if (n == 0) {
            break;
        }
        found = true;
        if (n < 0) {
            // The reason as hidapi gave it now; the control hears of the loss
            // after the reports read before it.
            itf.lossPending = failureReason(*itf.open);
            break;
        }
        itf.readAhead.push(std::span<const std::uint8_t>(itf.scratch)
                               .first(std::min(static_cast<std::size_t>(n), itf.scratch.size())));
    }
    return found;
}

bool HidapiDevice::WatchInput(std::int32_t handle, levrix::EventLoop& loop,
                              std::function<void()> onInput) {
    Interface* itf = find(handle);
    if (itf == nullptr) {
        return false;
    }
    itf->watch.reset();
    itf->told = false;
    if (!onInput) {
        return true;
    }
    if (!itf->open || itf->lost || itf->open->readyFd() < 0) {
        return false;
    }
    // Interfaces are never erased from the map: itf stays valid.
    itf->watch = loop.watch(itf->open->readyFd(), [this, itf, onInput = std::move(onInput)] {
        // The copies go first, then hidapi's queue is read empty: a report
        // whose copy is thrown away here is read below (hidraw queues each
        // report for every open descriptor at once), and one that comes
        // later makes the descriptor readable again. So it runs again for
        // every report, also nested in a handler of the control that waits,
        // and hidraw's small queue never fills while the loop runs.
        itf->open->drainReady();
        const bool found = fillReadAhead(*itf);
        if (itf->lossPending) {
            // A hang-up stays readable: nothing more to read until ReadData gives 307.
            itf->watch->setEnabled(false);
        }
        if (found && !itf->told) {
            // The control reads until nothing is left; until then it need not hear more.
            itf->told = true;
            onInput();
        }
    });
    return itf->watch != nullptr;
}

void HidapiDevice::CloseInterface(std::int32_t handle) {
    if (Interface* itf = find(handle)) {
        closeOpen(*itf);
        itf->lost = false;
        itf->answerWanted = false;
        // A finished request's answer belonged to this open; a running one is
        // kept only to know that the device has not answered yet.
        if (itf->asking && itf->asking->finished()) {
            itf->asking.reset();
        }
    }
}

}  // namespace notchbox
