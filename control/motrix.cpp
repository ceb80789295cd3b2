/*
 * Connects the controller's HID reports to the host's properties and events. Initialisation fills
 * the stored settings before it opens a device, because opening sends the LED and speaker reports
 * from them. After that a timer tick reads reports into a member buffer, decodes a copy and
 * compares the fields with the last reported values to decide which events to raise. Handlers run
 * in the middle of that drain and may re-open the device, so a generation counter tells the drain
 * that its connection has been replaced. LED and speaker reports are built in one shared output
 * buffer.
 */
#include "control/motrix.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "control/controller_ids.h"
#include "control/motrix_properties.h"

namespace notchbox {

namespace {

constexpr const char* kHidSource = "QX HID Control";
constexpr const char* kEnumerationFailed = "QXE Vexa HID device enumeration failed";
constexpr const char* kControlSource = "Motrix";

// Pairs a lever's byte in the input report with the event it raises. The position in kLeverEvents
// also indexes lever_ and tol_, so the entries must stay in the order of Motrix::Lever.
struct LeverEvent {
    int byte;
    void (MotrixEvents::*raise)(std::int16_t);
};

// Lever order of the poll: reverser, throttle, autobrake, indbrake, bail-off.
constexpr std::array<LeverEvent, 5> kLeverEvents = {{
    {report::kReverser, &MotrixEvents::ReverserChange},
    {report::kThrottle, &MotrixEvents::ThrottleChange},
    {report::kAutoBrake, &MotrixEvents::AutoBrakeChange},
    {report::kIndBrake, &MotrixEvents::IndBrakeChange},
    {report::kBailOff, &MotrixEvents::BailOffChange},
}};

// Tabs, line ends and the other white space count as spaces do.
constexpr std::string_view kSpace = " \t\r\n\v\f";

// Text of white space alone becomes empty. For "  5 " both b and e are 2, which leaves "5".
std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(kSpace);
    if (b == std::string_view::npos) {
        return {};
    }
    const auto e = s.find_last_not_of(kSpace);
    return std::string(s.substr(b, e - b + 1));
}

// A bad saved value as an error description shows it: its first characters
// only, control and non-ASCII bytes as \xNN, so that a huge or binary value
// makes a short, printable message.
std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 32;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The quote and the backslash are escaped too, so the closing quote and the \x marks stay
        // unambiguous. A line feed appears as \x0A.
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += text.size() > kShown ? "\"..." : "\"";
    return out;
}

// Strings of different length compare unequal. The casts matter because tolower is undefined for
// negative char values.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// A saved value as a 16-bit integer; "True"/"False" are accepted as the COM
// booleans -1 and 0, as form data may hold them.
std::int16_t toInt16(std::string_view name, std::string_view text) {
    const std::string t = trimmed(text);
    if (equalsNoCase(t, "true")) {
        return kComTrue;
    }
    if (equalsNoCase(t, "false")) {
        return kComFalse;
    }
    long long v = 0;
    const char* first = t.data();
    const char* last = t.data() + t.size();
    // One sign at most: from_chars takes '-' itself, so a '+' must be
    // followed by a digit ("+-5" is no number).
    if (first != last && *first == '+' && last - first > 1 && first[1] >= '0' && first[1] <= '9') {
        ++first;
    }
    const auto [ptr, ec] = std::from_chars(first, last, v);
    // Type mismatch is tested before overflow: "12x" stops short of the end and is error 13, while
    // "40000" parses completely and is error 6. A number too large even for long long also ends up
    // as overflow.
    if (t.empty() || ec == std::errc::invalid_argument || ptr != last) {
        throw ControlError(errors::kTypeMismatch, kControlSource,
                           "Type mismatch: " + std::string(name) + " = " + quoted(text));
    }
    if (ec == std::errc::result_out_of_range || v < INT16_MIN || v > INT16_MAX) {
        throw ControlError(errors::kOverflow, kControlSource,
                           "Overflow: " + std::string(name) + " = " + quoted(text));
    }
    return static_cast<std::int16_t>(v);
}

std::int16_t readInt16(const PropertyBag& bag, std::string_view name, std::int16_t def) {
    const auto text = bag.read(name);
    // An absent name gives the default, which is what lets writeInt16 leave default values out.
    return text ? toInt16(name, *text) : def;
}

void writeInt16(PropertyBag& bag, std::string_view name, std::int16_t v, std::int16_t def) {
    if (v != def) {
        bag.write(name, std::to_string(v));
    }
}

std::uint8_t clampToByte(std::int16_t v) {
    return static_cast<std::uint8_t>(std::clamp<int>(v, 0, 255));
}

}  // namespace

// Raw 0 to 120 is position 1, 121 to 155 is position 2 and 156 to 255 is position 3.
std::int16_t DecodeSwitch1(std::uint8_t raw) {
    return raw <= 120 ? 1 : raw <= 155 ? 2 : 3;
}

// The first threshold is lower than for the other switch: raw 110 is position 2 here but position
// 1 in DecodeSwitch1.
std::int16_t DecodeSwitch2(std::uint8_t raw) {
    return raw <= 103 ? 1 : raw <= 155 ? 2 : 3;
}

Motrix::Motrix(levrix::EventLoop& loop, QxeHid& hid, ControlSite& site)
    : loop_(loop), hid_(hid), site_(site) {
    // The callback captures this, hence the destructor stops the timer. It is started in
    // OpenDevice, once a device has answered.
    readTmr_ = loop_.createTimer([this] { ReadTmrTimer(); });
}

Motrix::~Motrix() {
    readTmr_->stop();
    // The watch is withdrawn by device handle, so this comes before the handle is closed.
    unwatchInput();
    if (opened_) {
        hid_.CloseInterface(deviceHandle_);
    }
}

// ---- life cycle and persistence ------------------------------------------

void Motrix::openCheck() {
    // In a designer the pending flag stays set and nothing is opened. In a running host it is
    // cleared even if no device was found; only an exception sets it again, so later attempts go
    // through Restart.
    if (site_.AmbientUserMode() && openPending_) {
        openPending_ = false;
        try {
            OpenDevice();
        } catch (...) {
            // The initialisation failed as a whole: the next one opens.
            openPending_ = true;
            throw;
        }
    }
}

// The settings must be in place before openCheck, since a successful open sends the digits and the
// speaker state straight away.
void Motrix::InitNew() {
    tol_.fill(3);
    ledSeg_ = {0, kLetterPatternX, kLetterPatternM};
    audioOn_ = kComTrue;
    openCheck();
}

void Motrix::ReadProperties(const PropertyBag& bag) {
    // Converted into locals first, in type-library order: a value that does
    // not convert changes nothing.
    std::array<std::int16_t, kSavedPropertyCount> values{};
    for (const MotrixProperty& p : kMotrixProperties) {
        // Slots count from 1, and 0 marks a property that is not saved. Slot n lands in values[n -
        // 1], which must agree with the order of kSavedProperties used below.
        if (p.saveSlot != 0) {
            values[static_cast<std::size_t>(p.saveSlot - 1)] =
                readInt16(bag, p.name, p.defaultValue);
        }
    }
    // Where each saved property is kept: taken as read, without the output
    // and notification of a put (a hand-edited digit outside 0..255 is
    // clamped only when sent).
    const std::array<std::pair<std::string_view, std::int16_t*>, kSavedPropertyCount> fields = {{
        {"LEDSeg1", &ledSeg_[0]},
        {"LEDSeg2", &ledSeg_[1]},
        {"LEDSeg3", &ledSeg_[2]},
        {"ReverserTol", &tol_[kReverserLever]},
        {"ThrottleTol", &tol_[kThrottleLever]},
        {"AutoBrakeTol", &tol_[kAutoBrakeLever]},
        {"IndBrakeTol", &tol_[kIndBrakeLever]},
        {"BailOffTol", &tol_[kBailOffLever]},
        {"AudioOn", &audioOn_},
    }};
    std::array<std::int16_t*, kSavedPropertyCount> targets{};
    // Finds the member for each saved property by name, still without changing any. A property
    // added to the table but not to fields ends in the logic_error rather than in a lost value.
    for (std::size_t i = 0; i < kSavedPropertyCount; ++i) {
        for (const auto& [name, field] : fields) {
            if (name == kSavedProperties[i]->name) {
                targets[i] = field;
            }
        }
        if (targets[i] == nullptr) {
            throw std::logic_error("Motrix keeps no field for the saved property " +
                                   std::string(kSavedProperties[i]->name));
        }
    }
    // Past this point nothing can fail until openCheck, so the settings change together or not at
    // all.
    for (std::size_t i = 0; i < kSavedPropertyCount; ++i) {
        *targets[i] = values[i];
    }
    openCheck();
}

void Motrix::WriteProperties(PropertyBag& bag) const {
    for (const MotrixProperty* p : kSavedProperties) {
        writeInt16(bag, p->name, p->get(*this), p->defaultValue);
    }
}

// ---- device connection ---------------------------------------------------

void Motrix::EnumerateDevices() {
    std::array<DeviceRecord, qxe::kMaxDevices> list{};
    std::int32_t count = 0;
    const std::int32_t r = hid_.EnumerateQXE(ControllerVendorId, list, count);
    // No device is an ordinary result that empties the table. Any other failure throws before the
    // table is touched, and OpenDevice calls this first, so an open connection has not been closed
    // by then.
    if (r == qxe::kNoDevice) {
        deviceTable_.clear();
        return;
    }
    if (r != qxe::kOk) {
        throw ControlError(errors::kEnumerationFailed, kHidSource, kEnumerationFailed);
    }
    deviceTable_.clear();
    // The count indexes the fixed-size list, so it is held to the list's bounds.
    const int n = std::clamp<std::int32_t>(count, 0, qxe::kMaxDevices);
    for (int i = 0; i < n; ++i) {
        const auto& rec = list[static_cast<std::size_t>(i)];
        if (rec.usageCode() == ControllerUsageCode && rec.productId() == ControllerProductId) {
            deviceTable_.push_back(rec);
        }
    }
}

bool Motrix::WaitForReport(std::int32_t handle, levrix::Millis timeoutMs) {
    if (handle == -1) {
        return false;
    }
    // With a 1000 ms timeout and a 100 ms retry this makes ten attempts, at 0, 100 and so on up to
    // 900 ms. The time spent inside ReadData is not counted. OpenDevice must have sized
    // inputReport_ beforehand.
    for (levrix::Millis elapsed = 0; elapsed < timeoutMs; elapsed += kFirstReportRetry) {
        if (hid_.ReadData(handle, readSpan()) == qxe::kOk) {
            return true;
        }
        loop_.sleep(kFirstReportRetry);
    }
    return false;
}

bool Motrix::OpenDevice() {
    EnumerateDevices();
    // Marks any drain further up the call stack as outdated, because the buffers and the handle
    // are about to change. The watch goes next, while deviceHandle_ still names the old device.
    ++openGeneration_;
    unwatchInput();
    if (opened_) {
        readTmr_->stop();
        hid_.CloseInterface(deviceHandle_);
    }
    bool kept = false;
    for (const auto& entry : deviceTable_) {
        if (entry.productId() != ControllerProductId) {
            continue;
        }
        deviceHandle_ = entry.handle();
        if (hid_.SetupInterface(deviceHandle_) != qxe::kOk) {
            deviceHandle_ = -1;
            opened_ = false;
            return false;
        }
        // The length is taken as a signed 16-bit number and negative results become 0, so 0xFFFF
        // counts as no length at all.
        readLength_ =
            std::max<int>(0, static_cast<std::int16_t>(hid_.GetReadLength(deviceHandle_)));
        writeLength_ =
            std::max<int>(0, static_cast<std::int16_t>(hid_.GetWriteLength(deviceHandle_)));
        // The buffers have one element more than the report length, so they are never empty. Reads
        // and writes still cover just the report length.
        inputReport_.assign(static_cast<std::size_t>(readLength_) + 1, 0);
        outputReport_.assign(static_cast<std::size_t>(writeLength_) + 1, 0);
        if (WaitForReport(deviceHandle_, kFirstReportTimeout)) {
            kept = true;
            break;
        }
        // A device that stays silent for the whole timeout is closed again and the next table
        // entry gets its turn.
        hid_.CloseInterface(deviceHandle_);
    }
    if (!kept) {
        deviceHandle_ = -1;
        opened_ = false;
        return false;
    }
    std::fill(inputReport_.begin(), inputReport_.end(), 0);
    std::fill(outputReport_.begin(), outputReport_.end(), 0);
    // Buttons start as released, so one held down during the open raises ButtonChange with state 1
    // on the first poll that reports it. Levers and switches keep their last reported values
    // across a re-open.
    buttonStates_.fill(0);
    // Must be set before the two sends, which do nothing while the device is not open.
    opened_ = true;
    SendLedReport();
    SendSpeakerReport();
    readTmr_->setInterval(kPollInterval);
    readTmr_->start();
    watchInput();
    return true;
}

void Motrix::watchInput() {
    // If the binding cannot watch, the flag stays false and the timer is never paused, so polling
    // goes on at its fixed interval.
    inputWatched_ = hid_.WatchInput(deviceHandle_, loop_, [this] { readTmr_->resume(); });
}

void Motrix::unwatchInput() {
    if (inputWatched_) {
        inputWatched_ = false;
        // An empty callback ends the watch. The handle must still be the one that watchInput
        // passed.
        hid_.WatchInput(deviceHandle_, loop_, {});
    }
}

bool Motrix::Restart() {
    // Ignores openPending_, so the host can try again as often as it likes. In a designer nothing
    // is opened.
    if (site_.AmbientUserMode()) {
        OpenDevice();
    }
    return opened_;
}

std::span<std::uint8_t> Motrix::readSpan() {
    // The span points into inputReport_ and goes stale when OpenDevice resizes it, so it is made
    // anew for each read.
    return std::span<std::uint8_t>(inputReport_.data(), static_cast<std::size_t>(readLength_));
}

// ---- input polling -------------------------------------------------------

void Motrix::ReadTmrTimer() {
    // A tick that falls due while a handler of the previous one waits does nothing.
    if (!opened_ || polling_) {
        return;
    }
    polling_ = true;
    // Clears polling_ on every way out, including an exception from an event handler; otherwise
    // later ticks would all return at once.
    struct Busy {
        bool& flag;
        ~Busy() { flag = false; }
    } busy{polling_};

    const std::uint64_t generation = openGeneration_;
    std::int32_t r = hid_.ReadData(deviceHandle_, readSpan());
    while (r == qxe::kOk) {
        // Decoded from a copy: a handler may re-open the device and resize the buffer.
        const std::vector<std::uint8_t> bytes(inputReport_.begin(),
                                              inputReport_.begin() + readLength_);
        if (!RaiseReportEvents(bytes, generation)) {
            // Leaves at once because the handler's re-open has already set up the timer and the
            // watch, and r describes the old connection.
            return;
        }
        r = hid_.ReadData(deviceHandle_, readSpan());
    }
    if (r == qxe::kDeviceGone || r == qxe::kDeviceRemoved) {
        // The closed state is complete before Unplugged is raised, because the handler may call
        // Restart. Done afterwards, these steps would stop the timer of the newly opened device.
        readTmr_->stop();
        unwatchInput();
        opened_ = false;
        ++openGeneration_;
        if (events_ != nullptr) {
            events_->Unplugged();
        }
    } else if (inputWatched_) {
        // Nothing waits: the next tick comes when the binding says so. No
        // handler ran since that last read, so no notification was missed.
        readTmr_->pause();
    }
}

bool Motrix::RaiseReportEvents(const std::vector<std::uint8_t>& bytes, std::uint64_t generation) {
    // A report shorter than the layout carries only some fields: the others
    // keep their last reported values and raise nothing.
    const auto has = [&](int offset) { return offset < static_cast<int>(bytes.size()); };
    const auto stillCurrent = [&] { return openGeneration_ == generation; };

    for (std::size_t i = 0; i < kLeverEvents.size(); ++i) {
        const auto& lever = kLeverEvents[i];
        if (!has(lever.byte)) {
            continue;
        }
        const std::int16_t v = bytes[static_cast<std::size_t>(lever.byte)];
        // The comparison is with the last reported value, not the last one read, so slow movement
        // adds up. With 100 reported and a tolerance of 3, 102 is ignored and 103 raises the event
        // and becomes the new reference. A tolerance of 0 raises the event for every report.
        if (std::abs(lever_[i] - v) >= tol_[i]) {
            // Stored before the event, so a handler that reads the property sees the new value.
            lever_[i] = v;
            if (events_ != nullptr) {
                (events_->*lever.raise)(v);
            }
            if (!stillCurrent()) {
                return false;
            }
        }
    }

    const std::array<std::pair<int, std::int16_t (*)(std::uint8_t)>, 2> switches = {{
        {report::kSwitch1, &DecodeSwitch1},
        {report::kSwitch2, &DecodeSwitch2},
    }};
    for (std::size_t s = 0; s < switches.size(); ++s) {
        if (!has(switches[s].first)) {
            continue;
        }
        const std::int16_t pos =
            switches[s].second(bytes[static_cast<std::size_t>(switches[s].first)]);
        // switch_ starts at 0, which no decoder returns, so the first report carrying a switch
        // byte raises its event.
        if (pos != switch_[s]) {
            switch_[s] = pos;
            if (events_ != nullptr) {
                s == 0 ? events_->Switch1Change(pos) : events_->Switch2Change(pos);
            }
            if (!stillCurrent()) {
                return false;
            }
        }
    }

    for (int i = 1; i <= kButtonCount; ++i) {
        const int byte = report::buttonByte(i);
        if (!has(byte)) {
            // Button bytes ascend with the index, so the first missing one ends the loop. A report
            // of 10 bytes covers buttons 1 to 16; button 10 is mask 0x02 in byte 9.
            break;
        }
        const std::int16_t state =
            (report::buttonMask(i) & bytes[static_cast<std::size_t>(byte)]) != 0 ? 1 : 0;
        auto& known = buttonStates_[static_cast<std::size_t>(i - 1)];
        if (state != known) {
            known = state;
            if (events_ != nullptr) {
                events_->ButtonChange(static_cast<std::int16_t>(i), state);
            }
            if (!stillCurrent()) {
                return false;
            }
        }
    }
    return true;
}

// ---- output reports ------------------------------------------------------

bool Motrix::SendLedReport() {
    // A device whose output report cannot hold the three digits gets nothing.
    if (!opened_ || writeLength_ < report::kLedLength) {
        return false;
    }
    // Clears what an earlier speaker report left in the shared buffer.
    std::fill(outputReport_.begin(), outputReport_.end(), 0);
    outputReport_[1] = report::kLedCommand;
    // Clamped here as well as in putLedSeg, because ReadProperties stores digits unclamped.
    outputReport_[2] = clampToByte(ledSeg_[0]);
    outputReport_[3] = clampToByte(ledSeg_[1]);
    outputReport_[4] = clampToByte(ledSeg_[2]);
    return hid_.WriteData(deviceHandle_, std::span<const std::uint8_t>(
                                             outputReport_.data(),
                                             static_cast<std::size_t>(writeLength_))) == qxe::kOk;
}

bool Motrix::SendSpeakerReport() {
    // A report shorter than 8 bytes has no room for the on/off byte: nothing is sent.
    if (!opened_ || writeLength_ < report::kSpeakerLength) {
        return false;
    }
    std::fill(outputReport_.begin(), outputReport_.end(), 0);
    outputReport_[1] = report::kSpeakerCommand;
    // Any non-zero value switches on, so the COM true of -1 is sent as 1.
    outputReport_[7] = audioOn_ != 0 ? 1 : 0;
    return hid_.WriteData(deviceHandle_, std::span<const std::uint8_t>(
                                             outputReport_.data(),
                                             static_cast<std::size_t>(writeLength_))) == qxe::kOk;
}

// ---- property puts -------------------------------------------------------

void Motrix::putLedSeg(int digit, std::int16_t v) {
    static constexpr std::array<std::string_view, 3> kNames = {"LEDSeg1", "LEDSeg2", "LEDSeg3"};
    // Out-of-range digits are stored clamped, 300 as 255 and -5 as 0, so the property reads back
    // what is sent. The send result is not needed: with the device closed, the stored digit goes
    // out at the next open.
    ledSeg_[static_cast<std::size_t>(digit)] = std::clamp<std::int16_t>(v, 0, 255);
    SendLedReport();
    site_.PropertyChanged(kNames[static_cast<std::size_t>(digit)]);
}

void Motrix::putTolerance(Lever lever, std::int16_t v) {
    static constexpr std::array<std::string_view, 5> kNames = {
        "ReverserTol", "ThrottleTol", "AutoBrakeTol", "IndBrakeTol", "BailOffTol"};
    // A negative tolerance is stored as 0. It takes effect with the next report decoded.
    tol_[lever] = std::max<std::int16_t>(v, 0);
    site_.PropertyChanged(kNames[lever]);
}

void Motrix::put_AudioOn(std::int16_t v) {
    // Stored before the send, since SendSpeakerReport builds its byte from audioOn_.
    audioOn_ = v;
    site_.PropertyChanged("AudioOn");
    SendSpeakerReport();
}

void Motrix::failReadOnly(std::string_view property) const {
    // The same put gives error 382 in a running host and 383 in a designer.
    if (site_.AmbientUserMode()) {
        throw ControlError(
            errors::kSetNotSupportedAtRuntime, kControlSource,
            "Set not supported at runtime: " + std::string(property) + " is read-only");
    }
    throw ControlError(errors::kSetNotSupported, kControlSource,
                       "Set not supported (read-only property): " + std::string(property));
}

}  // namespace notchbox
