#pragma once

// A window that stands in for the train-cab controller: `levrix --device
// virtual`. It draws the virtual controller's model (levers, switches,
// buttons, LED digits, speaker, plug state) and hands its actions to it; the
// model hands the program its QxeHid port, exactly as the hidapi binding
// would be handed over.

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "control/bindings/virtual_controller_model.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QSlider;

namespace levrix::gui {

// Three seven-segment digits drawn from segment patterns (bits 0..6 =
// segments a..g), with the look both programs share (gui/led_digits.h).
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
    // With a model of its own.
    explicit VirtualController(QWidget* parent = nullptr);
    // A window for model, which must outlive it: the program hands the
    // model's port to the control at once and makes the window later. The
    // window draws the model's state as it finds it.
    explicit VirtualController(notchbox::VirtualControllerModel& model, QWidget* parent = nullptr);
    ~VirtualController() override;

    // The port the control reads and writes.
    notchbox::QxeHid& device() { return model_.device(); }
    const notchbox::ScriptedDevice& scriptedDevice() const { return model_.scriptedDevice(); }
    int controllerIndex() const { return model_.controllerIndex(); }

    // The LED digits as drawn, left to right: hundreds, tens, units (the
    // control's LEDSeg3, LEDSeg2, LEDSeg1). Blank until the first LED report.
    std::array<std::uint8_t, 3> segments() const;
    // The speaker as the last speaker report set it; off until then.
    bool speakerOn() const { return model_.speakerOn(); }
    bool plugged() const { return model_.plugged(); }

    // The controller was plugged in again (the program's deviceArrived()).
    std::function<void()> onPlugged;
    // What a key-set slot sends now, as the tooltip of the button or switch
    // position that drives it shows it (asked when the tooltip opens, so it
    // follows the profile, mode and type); unset: no tooltips.
    std::function<std::string(std::size_t slot)> strokeOf;
    // The tooltip text of button 1..44, or of a switch's position: its name
    // and what it sends now.
    QString buttonToolTip(int button) const;
    QString switchToolTip(int which, int position) const;

    // Puts the window beside frame (the main window's frame on the screen):
    // to its right where the screen has room, else to its left, else below.
    void placeBeside(const QRect& frame);

    // The operator's unplug / plug buttons.
    void unplug();
    void plug();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build();
    void buildLevers(QWidget* box);
    void buildSwitches(QWidget* box);
    void buildButtons(QWidget* box);
    void buildOutputs(QWidget* box);
    void buildConnection(QWidget* box);
    // Redraws what the model says changed.
    void redraw(notchbox::VirtualControllerModel::Part part);

    std::unique_ptr<notchbox::VirtualControllerModel> ownModel_;
    notchbox::VirtualControllerModel& model_;

    std::array<QSlider*, notchbox::VirtualControllerModel::kLevers.size()> levers_{};
    std::array<QLabel*, notchbox::VirtualControllerModel::kLevers.size()> leverValues_{};
    std::array<QButtonGroup*, notchbox::VirtualControllerModel::kSwitchCount> switches_{};
    SegmentDisplay* digits_ = nullptr;
    QLabel* speaker_ = nullptr;
    QLabel* plugState_ = nullptr;
    QPushButton* unplugButton_ = nullptr;
    QPushButton* plugButton_ = nullptr;
};

}  // namespace levrix::gui
