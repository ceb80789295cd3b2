#pragma once

// Motrix: the control that owns the train-cab controller.
//
// How data moves: the host creates the control and initialises it (InitNew
// or ReadProperties); in a running host that opens the first controller that
// delivers a report and starts a 50 ms poll timer. Each poll drains every
// queued input report through the QxeHid port, decodes levers, switches and
// buttons, and raises the change events to the host's MotrixEvents, one
// report after the other. The host writes LED digits and the speaker through
// the properties; each put sends its output report at once while the device
// is open, and the next open sends the stored values. A lost device stops the
// poll and raises Unplugged; the host recovers with Restart.
//
// Where the binding can tell that input is waiting (QxeHid::WatchInput), the
// poll timer is paused after a tick that found nothing and resumed when the
// binding says a report (or the loss of the device) is waiting: it then ticks
// on the same 50 ms grid as before, so events come at the same moments, but
// an idle controller costs no wakeups.
//
// Everything runs on the host's event-loop thread. Event handlers may wait in
// EventLoop::delay(); a poll tick that falls due meanwhile does nothing.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "control/buttons.h"
#include "control/control_error.h"
#include "control/property_bag.h"
#include "control/qxe_hid.h"
#include "runtime/event_loop.h"

namespace notchbox {

// The control's events, raised synchronously on the host's thread.
class MotrixEvents {
  public:
    virtual ~MotrixEvents() = default;
    virtual void ButtonChange(std::int16_t /*index*/, std::int16_t /*state*/) {}
    virtual void ReverserChange(std::int16_t /*newVal*/) {}
    virtual void ThrottleChange(std::int16_t /*newVal*/) {}
    virtual void AutoBrakeChange(std::int16_t /*newVal*/) {}
    virtual void IndBrakeChange(std::int16_t /*newVal*/) {}
    virtual void BailOffChange(std::int16_t /*newVal*/) {}
    virtual void Switch1Change(std::int16_t /*newVal*/) {}
    virtual void Switch2Change(std::int16_t /*newVal*/) {}
    virtual void Unplugged() {}
};

// What the control asks of its container.
class ControlSite {
  public:
    virtual ~ControlSite() = default;
    // The ambient UserMode: true in a running host, false in a form designer.
    virtual bool AmbientUserMode() const = 0;
    // A persisted property changed; the container's saved state is out of date.
    virtual void PropertyChanged(std::string_view /*name*/) {}
};

// COM booleans as the control stores them.
inline constexpr std::int16_t kComTrue = -1;
inline constexpr std::int16_t kComFalse = 0;

// Segment patterns (bits 0..6 = segments a..g) of the short name "mx" that a
// freshly opened device shows: LEDSeg3 (hundreds) 'm', LEDSeg2 (tens) 'x'.
inline constexpr std::int16_t kLetterPatternM = 0x15;  // a, c, e
inline constexpr std::int16_t kLetterPatternX = 0x76;  // b, c, e, f, g

// Input report layout: byte offsets.
namespace report {
inline constexpr int kReverser = 1;
inline constexpr int kThrottle = 2;
inline constexpr int kAutoBrake = 3;
inline constexpr int kIndBrake = 4;
inline constexpr int kBailOff = 5;
inline constexpr int kSwitch1 = 6;
inline constexpr int kSwitch2 = 7;
inline constexpr int kButtons = 8;  // bytes 8..13, one bit a button
inline constexpr int kInputLength = 14;
// Button i (1 to 44) is bit (i - 1) % 8 of byte kButtons + (i - 1) / 8.
constexpr int buttonByte(int button) {
    return kButtons + (button - 1) / 8;
}
constexpr std::uint8_t buttonMask(int button) {
    return static_cast<std::uint8_t>(1u << ((button - 1) % 8));
}
// Output reports.
inline constexpr std::uint8_t kLedCommand = 0x86;
inline constexpr std::uint8_t kSpeakerCommand = 0x85;
inline constexpr int kLedLength = 5;      // bytes 0..4 carry the LED report
inline constexpr int kSpeakerLength = 8;  // bytes 0..7 carry the speaker report
}  // namespace report

// Switch positions 1, 2, 3 from the raw switch bytes.
std::int16_t DecodeSwitch1(std::uint8_t raw);
std::int16_t DecodeSwitch2(std::uint8_t raw);

class Motrix {
  public:
    // The control's fixed extent: 480 twips square (847 HIMETRIC).
    static constexpr int kExtentTwips = 480;
    static constexpr int kExtentHimetric = 847;
    static constexpr levrix::Millis kPollInterval = 50;
    static constexpr levrix::Millis kFirstReportTimeout = 1000;
    static constexpr levrix::Millis kFirstReportRetry = 100;

    // Creation. Nothing is opened until the control is initialised.
    Motrix(levrix::EventLoop& loop, QxeHid& hid, ControlSite& site);
    // Termination: stops polling and closes the device while it is open.
    ~Motrix();
    Motrix(const Motrix&) = delete;
    Motrix& operator=(const Motrix&) = delete;

    // Where the events go; nullptr raises them to nobody.
    void setEventSink(MotrixEvents* sink) { events_ = sink; }

    // Life cycle. Both initialisations open the device once in a running host;
    // an enumeration failure then leaves them as ControlError 13.
    void InitNew();
    // Reads the nine persisted properties, each with its default. A value that
    // is not a 16-bit number fails with ControlError 13 (type mismatch) or 6
    // (overflow) and opens nothing.
    void ReadProperties(const PropertyBag& bag);
    // Writes the nine persisted properties, leaving out those at their default.
    void WriteProperties(PropertyBag& bag) const;

    // Opens the device again in a running host; returns Opened afterwards.
    // An enumeration failure leaves as ControlError 13.
    bool Restart();
    std::string GetButtonName(MXButtons iButton) const { return notchbox::GetButtonName(iButton); }

    // Persisted properties.
    std::int16_t LEDSeg1() const { return ledSeg_[0]; }
    std::int16_t LEDSeg2() const { return ledSeg_[1]; }
    std::int16_t LEDSeg3() const { return ledSeg_[2]; }
    void put_LEDSeg1(std::int16_t v) { putLedSeg(0, v); }
    void put_LEDSeg2(std::int16_t v) { putLedSeg(1, v); }
    void put_LEDSeg3(std::int16_t v) { putLedSeg(2, v); }
    std::int16_t ReverserTol() const { return tol_[kReverserLever]; }
    std::int16_t ThrottleTol() const { return tol_[kThrottleLever]; }
    std::int16_t AutoBrakeTol() const { return tol_[kAutoBrakeLever]; }
    std::int16_t IndBrakeTol() const { return tol_[kIndBrakeLever]; }
    std::int16_t BailOffTol() const { return tol_[kBailOffLever]; }
    void put_ReverserTol(std::int16_t v) { putTolerance(kReverserLever, v); }
    void put_ThrottleTol(std::int16_t v) { putTolerance(kThrottleLever, v); }
    void put_AutoBrakeTol(std::int16_t v) { putTolerance(kAutoBrakeLever, v); }
    void put_IndBrakeTol(std::int16_t v) { putTolerance(kIndBrakeLever, v); }
    void put_BailOffTol(std::int16_t v) { putTolerance(kBailOffLever, v); }
    // COM boolean: non-zero switches the speaker on. Stored as given.
    std::int16_t AudioOn() const { return audioOn_; }
    void put_AudioOn(std::int16_t v);

    // Read-only properties: every put fails with 382 (running host) or 383
    // (designer) and changes nothing.
    std::int16_t Reverser() const { return lever_[kReverserLever]; }
    std::int16_t Throttle() const { return lever_[kThrottleLever]; }
    std::int16_t AutoBrake() const { return lever_[kAutoBrakeLever]; }
    std::int16_t IndBrake() const { return lever_[kIndBrakeLever]; }
    std::int16_t BailOff() const { return lever_[kBailOffLever]; }
    std::int16_t Switch1() const { return switch_[0]; }
    std::int16_t Switch2() const { return switch_[1]; }
    bool Opened() const { return opened_; }
    void put_Reverser(std::int16_t) { failReadOnly("Reverser"); }
    void put_Throttle(std::int16_t) { failReadOnly("Throttle"); }
    void put_AutoBrake(std::int16_t) { failReadOnly("AutoBrake"); }
    void put_IndBrake(std::int16_t) { failReadOnly("IndBrake"); }
    void put_BailOff(std::int16_t) { failReadOnly("BailOff"); }
    void put_Switch1(std::int16_t) { failReadOnly("Switch1"); }
    void put_Switch2(std::int16_t) { failReadOnly("Switch2"); }
    void put_Opened(bool) { failReadOnly("Opened"); }

    // Report lengths of the open device (0 before the first open).
    int readLength() const { return readLength_; }
    int writeLength() const { return writeLength_; }

  private:
    enum Lever { kReverserLever, kThrottleLever, kAutoBrakeLever, kIndBrakeLever, kBailOffLever };

    void EnumerateDevices();
    bool OpenDevice();
    bool WaitForReport(std::int32_t handle, levrix::Millis timeoutMs);
    bool SendLedReport();
    bool SendSpeakerReport();
    void ReadTmrTimer();
    // Decodes one report and raises its events; false when a handler re-opened
    // or closed the device, which ends the drain.
    bool RaiseReportEvents(const std::vector<std::uint8_t>& bytes, std::uint64_t generation);
    void watchInput();
    void unwatchInput();
    void openCheck();
    void putLedSeg(int digit, std::int16_t v);
    void putTolerance(Lever lever, std::int16_t v);
    [[noreturn]] void failReadOnly(std::string_view property) const;
    std::span<std::uint8_t> readSpan();

    levrix::EventLoop& loop_;
    QxeHid& hid_;
    ControlSite& site_;
    MotrixEvents* events_ = nullptr;
    std::unique_ptr<levrix::Timer> readTmr_;

    bool opened_ = false;
    std::int32_t deviceHandle_ = -1;
    bool openPending_ = true;
    std::vector<DeviceRecord> deviceTable_;
    int readLength_ = 0;
    int writeLength_ = 0;
    std::vector<std::uint8_t> inputReport_;
    std::vector<std::uint8_t> outputReport_;
    std::array<std::int16_t, kButtonCount> buttonStates_{};
    // Bumped whenever the device is re-opened or lost, so that a drain
    // interrupted by a handler stops reading stale buffers.
    std::uint64_t openGeneration_ = 0;
    bool polling_ = false;
    // The binding tells when input waits on deviceHandle_: the poll may pause.
    bool inputWatched_ = false;

    std::array<std::int16_t, 5> lever_{};
    std::array<std::int16_t, 2> switch_{};
    std::array<std::int16_t, 5> tol_{3, 3, 3, 3, 3};
    std::array<std::int16_t, 3> ledSeg_{0, kLetterPatternX, kLetterPatternM};
    std::int16_t audioOn_ = kComTrue;
};

}  // namespace notchbox
