#pragma once

// A window that stands in for the train-cab controller: `levrix --device
// virtual`. It owns a scripted device with one controller of the build's
// model and hands the program its QxeHid port, exactly as the hidapi binding
// would be handed over. Moving a lever, setting a switch or holding a button
// changes the controller's state and queues one report of it, the same
// report a scenario line produces; the output reports the control writes
// light the LED digits and switch the speaker shown in the window.

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "control/bindings/scripted_device.h"

class QLabel;
class QPushButton;

namespace levrix::gui {

// Three seven-segment digits drawn from segment patterns (bits 0..6 =
// segments a..g: top, upper right, lower right, bottom, lower left, upper
// left, middle).
class SegmentDisplay : public QWidget {
    Q_OBJECT
  public:
    explicit SegmentDisplay(QWidget* parent = nullptr);

    // Left to right.
    void setSegments(const std::array<std::uint8_t, 3>& segments);
    const std::array<std::uint8_t, 3>& segments() const { return segments_; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::array<std::uint8_t, 3> segments_{};
};

class VirtualController : public QWidget {
    Q_OBJECT
  public:
    // Raw switch bytes the radio buttons give for positions 1, 2 and 3; each
    // decodes to that position on both switches.
    static constexpr std::array<std::uint8_t, 3> kSwitchBytes = {0, 128, 255};
    // Lever step of Page Up / Page Down.
    static constexpr int kLeverPageStep = 16;

    explicit VirtualController(QWidget* parent = nullptr);
    ~VirtualController() override;

    // The port the control reads and writes.
    notchbox::QxeHid& device() { return device_; }
    const notchbox::ScriptedDevice& scriptedDevice() const { return device_; }
    int controllerIndex() const { return controller_; }

    // The LED digits as shown, left to right: hundreds, tens, units (the
    // control's LEDSeg3, LEDSeg2, LEDSeg1). Blank until the first LED report.
    std::array<std::uint8_t, 3> segments() const;
    // The speaker as the last speaker report set it; off until then.
    bool speakerOn() const { return speakerOn_; }
    bool plugged() const { return plugged_; }

    // The controller was plugged in again (the program's deviceArrived()).
    std::function<void()> onPlugged;

    // The operator's unplug / plug buttons.
    void unplug();
    void plug();

  private:
    void buildLevers(QWidget* box);
    void buildSwitches(QWidget* box);
    void buildButtons(QWidget* box);
    void buildOutputs(QWidget* box);
    void buildConnection(QWidget* box);
    void setButton(int button, bool down);
    void outputReport(std::span<const std::uint8_t> report);
    void showPlugState();

    notchbox::ScriptedDevice device_;
    int controller_ = 0;
    bool plugged_ = true;
    bool speakerOn_ = false;

    SegmentDisplay* digits_ = nullptr;
    QLabel* speaker_ = nullptr;
    QLabel* plugState_ = nullptr;
    QPushButton* unplugButton_ = nullptr;
    QPushButton* plugButton_ = nullptr;
};

}  // namespace levrix::gui
