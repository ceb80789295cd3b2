/*
 * Drives the virtual controller's window with key and mouse events and checks both what its
 * widgets show and what its device holds and queues. The fixture keeps a second scripted device
 * beside the window: a test acts on the window, repeats the change on that reference, then
 * compares state and reports. Comparing the reports empties both queues, so it comes last in a
 * test. Other tests go the opposite way and write output reports, through a Motrix control or
 * directly, to see digits and speaker follow. The last one builds the model before its window.
 */
#include "gui/qt/virtual_controller.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QToolTip>
#include <string>
#include <vector>

#include "app/keys/key_set.h"
#include "app/keys/key_set_text.h"
#include "app/levers/key_choice.h"
#include "control/controller_ids.h"
#include "control/motrix.h"
#include "runtime/virtual_event_loop.h"

namespace levrix::gui {
namespace {

using Bytes = std::vector<std::uint8_t>;
using notchbox::ScriptedDevice;
namespace report = notchbox::report;

// Every report the device has queued, as a control opening it now reads them.
std::vector<Bytes> drain(notchbox::QxeHid& hid, std::int32_t handle) {
    std::vector<Bytes> reports;
    // The function returns a value, so ASSERT cannot be used in it. The failure is recorded and an
    // empty list returned, which lets the caller's comparison go on.
    if (hid.SetupInterface(handle) != notchbox::qxe::kOk) {
        ADD_FAILURE() << "the interface does not open";
        return reports;
    }
    Bytes buffer(report::kInputLength);
    // Any status other than kOk ends the reading, an empty queue as well as a device that is gone.
    // The buffer is reused, so each report is stored as a copy.
    while (hid.ReadData(handle, buffer) == notchbox::qxe::kOk) {
        reports.push_back(buffer);
    }
    return reports;
}

// The window next to a scripted device driven directly: whatever the
// operator does in the window must leave the same state and queue the same
// reports as the matching calls on the scripted device.
class VirtualControllerTest : public ::testing::Test {
  protected:
    // The reference gets the product id and usage code of the controller, and nothing is changed
    // on it before the test body. If the window is not exposed, the fatal failure in SetUp keeps
    // the body from running, so no events are sent to a window that is not up.
    void SetUp() override {
        ScriptedDevice::Hardware hardware;
        hardware.productId = notchbox::ControllerProductId;
        hardware.usageCode = notchbox::ControllerUsageCode;
        ref = reference.addDevice(hardware);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Looks a control up by object name and type. A control that is absent, or is of another type,
    // is recorded as a failure and comes back as null; the test itself goes on, so a caller that
    // needs the pointer has to assert it.
    template <class W>
    W* find(const QString& name) {
        auto* w = window.findChild<W*>(name);
        if (w == nullptr) {
            ADD_FAILURE() << "no control " << name.toStdString();
        }
        return w;
    }

    // Buttons count from 1 and lie eight to a byte, lowest bit first. Button 11 gives (11 - 1) / 8
    // = 1, the second button byte, and 10 % 8 = 2, so mask 4; button 8 is still in the first byte,
    // with mask 0x80. The old byte is read first so that the other seven buttons keep their bits.
    void setReferenceButton(int button, bool down) {
        const int offset = report::kButtons + (button - 1) / 8;
        const auto mask = static_cast<std::uint8_t>(1u << ((button - 1) % 8));
        const std::uint8_t old = reference.state(ref)[static_cast<std::size_t>(offset)];
        reference.setStateByte(ref, offset, down ? old | mask : old & ~mask);
    }

    // Compares the current state and the number of reports waiting without reading any, so it can
    // be used in the middle of a test, for example while a button is held down.
    void expectSameAsReference() {
        const int c = window.controllerIndex();
        EXPECT_EQ(window.scriptedDevice().state(c), reference.state(ref));
        EXPECT_EQ(window.scriptedDevice().queued(c), reference.queued(ref));
    }
    // Compares the reports one by one, and so also the order in which the changes were made. The
    // state and count are compared first because draining takes the reports out of both queues.
    void expectSameReportsAsReference() {
        expectSameAsReference();
        EXPECT_EQ(
            drain(window.device(), window.scriptedDevice().handleOf(window.controllerIndex())),
            drain(reference, reference.handleOf(ref)));
    }

    VirtualController window;
    ScriptedDevice reference;
    int ref = 0;
};

TEST_F(VirtualControllerTest, WindowHasItsTitleAndANameOnEveryControl) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("LEVRIX virtual controller"));
    // findChildren searches the whole tree, so labels and containers need both names too, not only
    // the controls an operator can use. The tests find their widgets by object name; the
    // accessible name is what assistive tools such as screen readers announce.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        EXPECT_FALSE(w->objectName().isEmpty()) << w->metaObject()->className();
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
}

// One lever: the suffix of the test's name, the slider's object name, and the place of its byte in
// the input report. The label with the value is found by adding "_value" to the object name.
struct LeverRow {
    const char* name;
    const char* objectName;
    int offset;
};

class VirtualControllerLever : public VirtualControllerTest,
                               public ::testing::WithParamInterface<LeverRow> {};

TEST_P(VirtualControllerLever, KeyboardMovesTheLeverByteAndShowsTheValue) {
    auto* slider = find<QSlider>(QString::fromLatin1(GetParam().objectName));
    auto* value = find<QLabel>(QString::fromLatin1(GetParam().objectName) + "_value");
    ASSERT_TRUE(slider && value);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 255);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_PageUp);
    // Each key press is repeated as a write of its own: Right takes the lever from 0 to 1, PageUp
    // from 1 to 1 plus the page step. Writing only the final value would leave the reference one
    // report short.
    reference.setStateByte(ref, GetParam().offset, 1);
    reference.setStateByte(ref, GetParam().offset,
                           1 + notchbox::VirtualControllerModel::kLeverPageStep);
    EXPECT_EQ(value->text(), QString::number(1 + notchbox::VirtualControllerModel::kLeverPageStep));
    // End jumps to the maximum in one step, so the reference gets a single write of 255 and no
    // values in between.
    QTest::keyClick(slider, Qt::Key_End);
    reference.setStateByte(ref, GetParam().offset, 255);
    EXPECT_EQ(value->text(), QStringLiteral("255"));
    expectSameReportsAsReference();
}

// The name function supplies the last part of each test's name. GoogleTest accepts only letters,
// digits and underscores there and requires the names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Levers, VirtualControllerLever,
    ::testing::Values(LeverRow{"Reverser", "lever_reverser", report::kReverser},
                      LeverRow{"Throttle", "lever_throttle", report::kThrottle},
                      LeverRow{"AutoBrake", "lever_autobrake", report::kAutoBrake},
                      LeverRow{"IndBrake", "lever_indbrake", report::kIndBrake},
                      LeverRow{"BailOff", "lever_bailoff", report::kBailOff}),
    [](const auto& info) { return std::string(info.param.name); });

// One series of clicks on one switch. A click that queues no report has no entry in reportedAs, so
// that list can be shorter than clicks.
struct SwitchRow {
    const char* name;
    int which;                    // 1 or 2
    std::vector<int> clicks;      // positions clicked, in order
    std::vector<int> reportedAs;  // the byte each click queues, decoded by the control
};

class VirtualControllerSwitch : public VirtualControllerTest,
                                public ::testing::WithParamInterface<SwitchRow> {};

TEST_P(VirtualControllerSwitch, RadioButtonGivesTheByteOfItsPosition) {
    const SwitchRow& row = GetParam();
    const int offset = row.which == 1 ? report::kSwitch1 : report::kSwitch2;
    const auto decode = row.which == 1 ? &notchbox::DecodeSwitch1 : &notchbox::DecodeSwitch2;
    std::vector<int> decoded;
    for (int pos : row.clicks) {
        auto* radio =
            find<QRadioButton>(QStringLiteral("switch%1_position%2").arg(row.which).arg(pos));
        ASSERT_NE(radio, nullptr);
        // The queue length before and after the click tells whether the click produced a report; a
        // click on the position already set must not.
        const std::size_t before = window.scriptedDevice().queued(window.controllerIndex());
        QTest::mouseClick(radio, Qt::LeftButton);
        ASSERT_TRUE(radio->isChecked());
        if (window.scriptedDevice().queued(window.controllerIndex()) > before) {
            // The raw byte is taken from the window's device and copied to the reference, so the
            // comparison at the end cannot judge the byte itself. That is done by decoding it:
            // clicks 3 and 1 must decode to 3 and 1. The comparison then shows that nothing else
            // in the reports changed.
            const auto raw = window.scriptedDevice().state(window.controllerIndex())[offset];
            decoded.push_back(decode(raw));
            reference.setStateByte(ref, offset, raw);
        }
    }
    EXPECT_EQ(decoded, row.reportedAs);
    expectSameReportsAsReference();
}

INSTANTIATE_TEST_SUITE_P(
    Switches, VirtualControllerSwitch,
    ::testing::Values(SwitchRow{"Switch1_Position2", 1, {2}, {2}},
                      SwitchRow{"Switch1_Position3ThenBackTo1", 1, {3, 1}, {3, 1}},
                      SwitchRow{"Switch2_Position2", 2, {2}, {2}},
                      SwitchRow{"Switch2_Position3", 2, {3}, {3}},
                      // Position 1 is where the controller starts: no new report.
                      SwitchRow{"Switch2_Position1_AlreadySet", 2, {1}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// One button and the way it is pressed. The number counts from 1 and serves three purposes: the
// object name, the expected caption and the bit in the report.
struct ButtonRow {
    const char* name;
    int button;
    bool spaceBar;  // else the mouse
};

class VirtualControllerButton : public VirtualControllerTest,
                                public ::testing::WithParamInterface<ButtonRow> {};

TEST_P(VirtualControllerButton, HeldButtonSetsItsBitUntilReleased) {
    const ButtonRow& row = GetParam();
    // The number is padded with zeros to two digits, so button 1 is looked up as "button_01" and
    // button 44 as "button_44".
    auto* button =
        find<QPushButton>(QStringLiteral("button_%1").arg(row.button, 2, 10, QChar('0')));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), notchbox::GetButtonName(row.button));
    button->setFocus();
    // Press and release are sent separately: a click would do both at once, and the state with the
    // button held could not be compared in between.
    if (row.spaceBar) {
        QTest::keyPress(button, Qt::Key_Space);
    } else {
        QTest::mousePress(button, Qt::LeftButton);
    }
    setReferenceButton(row.button, true);
    expectSameAsReference();
    if (row.spaceBar) {
        QTest::keyRelease(button, Qt::Key_Space);
    } else {
        QTest::mouseRelease(button, Qt::LeftButton);
    }
    setReferenceButton(row.button, false);
    expectSameReportsAsReference();
}

// The numbers are spread over the button bytes: 1 and 8 are the lowest and highest bit of the
// first byte, 29 is bit 4 of the fourth (28 / 8 = 3, 28 % 8 = 4), and 44 is bit 3 of the sixth.
// Mouse and space bar each get two of them.
INSTANTIATE_TEST_SUITE_P(Buttons, VirtualControllerButton,
                         ::testing::Values(ButtonRow{"Button01_Mouse", 1, false},
                                           ButtonRow{"Button08_SpaceBar", 8, true},
                                           ButtonRow{"ZoomIn29_Mouse", 29, false},
                                           ButtonRow{"HornDown44_SpaceBar", 44, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualControllerTest, HeldButtonKeepsItsBitWhileALeverMovesAndLetsGoWithTheFocus) {
    auto* b11 = find<QPushButton>(QStringLiteral("button_11"));
    auto* b4 = find<QPushButton>(QStringLiteral("button_04"));
    auto* throttle = find<QSlider>(QStringLiteral("lever_throttle"));
    ASSERT_TRUE(b11 && b4 && throttle);
    b11->setFocus();
    QTest::keyPress(b11, Qt::Key_Space);
    // setValue moves the lever without giving it the keyboard focus, so button 11 stays held. A
    // key press sent to the slider after setFocus would already have let the button go.
    throttle->setValue(90);  // a second hand on the lever
    // The space bar held a button that no longer has the focus: it is let go,
    // never left stuck down.
    b4->setFocus();
    // The order matters, as the reports are compared one by one: the button goes down, the lever
    // moves to 90 with the button's bit still set, and only then does the bit clear.
    setReferenceButton(11, true);
    reference.setStateByte(ref, report::kThrottle, 90);
    setReferenceButton(11, false);
    expectSameReportsAsReference();
}

// Keeps nothing of what the control does; its one override answers true to AmbientUserMode. A site
// is needed only because Motrix takes one when it is constructed.
struct RecordingSite : notchbox::ControlSite {
    bool AmbientUserMode() const override { return true; }
};

TEST_F(VirtualControllerTest, OutputReportsOfTheControlShowOnTheDigitsAndSpeaker) {
    using Digits = std::array<std::uint8_t, 3>;
    EXPECT_EQ(window.segments(), (Digits{0, 0, 0}));
    EXPECT_FALSE(window.speakerOn());
    // Loop and site are declared outside the block because the control is given both and must be
    // destroyed before them. The end of the block destroys the control, and the checks after it
    // depend on that.
    levrix::VirtualEventLoop loop;
    RecordingSite site;
    {
        notchbox::Motrix control(loop, window.device(), site);
        control.InitNew();
        ASSERT_TRUE(control.Opened());
        // A freshly opened device shows "mx" and the speaker on.
        EXPECT_EQ(window.segments(),
                  (Digits{notchbox::kLetterPatternM, notchbox::kLetterPatternX, 0}));
        EXPECT_TRUE(window.speakerOn());
        EXPECT_EQ(find<QLabel>(QStringLiteral("speaker"))->text(), QStringLiteral("Speaker on"));

        // The digits are numbered from the right, while segments() lists them from the left:
        // LEDSeg1 is the last entry. Writing 6, 91 and 0xCF to segments 1, 2 and 3 therefore reads
        // back as {0xCF, 91, 6}. 0xCF is 0x4F, the pattern of a 3, plus 0x80.
        control.put_LEDSeg1(6);     // units: "1"
        control.put_LEDSeg2(91);    // tens: "2"
        control.put_LEDSeg3(0xCF);  // hundreds: "3" with bit 7 kept
        control.put_AudioOn(notchbox::kComFalse);
        EXPECT_EQ(window.segments(), (Digits{0xCF, 91, 6}));
        EXPECT_FALSE(window.speakerOn());
        EXPECT_EQ(find<QLabel>(QStringLiteral("speaker"))->text(), QStringLiteral("Speaker off"));
        // Drawing lit digits (under the sanitizers too).
        window.grab();
    }
    // The control closed the interface: what is written now is not shown.
    const std::int32_t handle = window.scriptedDevice().handleOf(window.controllerIndex());
    // 127 would light all seven segments of each digit, so a report that got through would change
    // the display. The write has to fail and the digits have to stay as the control left them.
    const Bytes led = {0, report::kLedCommand, 127, 127, 127, 0, 0, 0, 0};
    EXPECT_NE(window.device().WriteData(handle, led), notchbox::qxe::kOk);
    EXPECT_EQ(window.segments(), (Digits{0xCF, 91, 6}));
}

TEST_F(VirtualControllerTest, ReportsTooShortForTheirCommandChangeNothing) {
    const std::int32_t handle = window.scriptedDevice().handleOf(window.controllerIndex());
    ASSERT_EQ(window.device().SetupInterface(handle), notchbox::qxe::kOk);
    // Two digit patterns where three are needed, then a speaker report one byte short of its
    // value, then a report without even a command byte.
    window.device().WriteData(handle, Bytes{0, report::kLedCommand, 6, 6});
    window.device().WriteData(handle, Bytes{0, report::kSpeakerCommand, 0, 0, 0, 0, 0});
    window.device().WriteData(handle, Bytes{0});
    EXPECT_EQ(window.segments(), (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_FALSE(window.speakerOn());
    // The same speaker command with its eighth byte present takes effect. This shows that the
    // interface was open all along and that the earlier reports were ignored for their length.
    window.device().WriteData(handle, Bytes{0, report::kSpeakerCommand, 0, 0, 0, 0, 0, 1});
    EXPECT_TRUE(window.speakerOn());
}

TEST_F(VirtualControllerTest, UnplugDrainsThenGoneAndPlugGivesANewHandle) {
    auto* unplug = find<QPushButton>(QStringLiteral("unplug"));
    auto* plug = find<QPushButton>(QStringLiteral("plug"));
    auto* state = find<QLabel>(QStringLiteral("plug_state"));
    ASSERT_TRUE(unplug && plug && state);
    int plugged = 0;
    window.onPlugged = [&] { ++plugged; };
    EXPECT_FALSE(plug->isEnabled());
    EXPECT_EQ(state->text(), QStringLiteral("Plugged in"));

    auto& hid = window.device();
    const std::int32_t oldHandle = window.scriptedDevice().handleOf(window.controllerIndex());
    ASSERT_EQ(hid.SetupInterface(oldHandle), notchbox::qxe::kOk);
    // Moved before the unplugging, so that a report is still waiting when the device goes. The
    // reads below must deliver the start report and this one before kDeviceGone appears.
    find<QSlider>(QStringLiteral("lever_throttle"))->setValue(40);
    QTest::mouseClick(unplug, Qt::LeftButton);
    EXPECT_FALSE(window.plugged());
    EXPECT_EQ(state->text(), QStringLiteral("Unplugged"));
    EXPECT_FALSE(unplug->isEnabled());
    Bytes buffer(report::kInputLength);
    EXPECT_EQ(hid.ReadData(oldHandle, buffer), notchbox::qxe::kOk);  // the start report
    EXPECT_EQ(hid.ReadData(oldHandle, buffer), notchbox::qxe::kOk);  // throttle 40
    EXPECT_EQ(buffer[report::kThrottle], 40);
    EXPECT_EQ(hid.ReadData(oldHandle, buffer), notchbox::qxe::kDeviceGone);
    std::array<notchbox::DeviceRecord, notchbox::qxe::kMaxDevices> records{};
    std::int32_t count = 0;
    EXPECT_EQ(hid.EnumerateQXE(notchbox::ControllerVendorId, records, count),
              notchbox::qxe::kNoDevice);
    // Unplugging must not call onPlugged; the count rises only with the click on the plug button
    // below.
    EXPECT_EQ(plugged, 0);

    QTest::mouseClick(plug, Qt::LeftButton);
    EXPECT_EQ(plugged, 1);
    EXPECT_TRUE(window.plugged());
    EXPECT_EQ(state->text(), QStringLiteral("Plugged in"));
    ASSERT_EQ(hid.EnumerateQXE(notchbox::ControllerVendorId, records, count), notchbox::qxe::kOk);
    ASSERT_EQ(count, 1);
    // The device comes back under a new handle, and the old one stays dead. Whoever held the old
    // handle has to enumerate again to reach the controller.
    EXPECT_NE(records[0].handle(), oldHandle);
    EXPECT_EQ(hid.ReadData(oldHandle, buffer), notchbox::qxe::kDeviceGone);
    // The new attachment delivers the state the levers are in.
    const auto reports = drain(hid, records[0].handle());
    // Exactly one report: the new attachment starts from the present state, with the throttle
    // still at 40, and does not replay the earlier movement.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][report::kThrottle], 40);
}

// The tooltip of a button or a switch position names what it sends now:
// asked when the tooltip opens, so a change of key set shows at once.
TEST_F(VirtualControllerTest, ToolTipsNameWhatTheButtonOrPositionSendsNow) {
    levrix::KeyChoice choice;
    bool world = false;
    // The callback captures the choice and the flag by reference, so the changes made to them
    // further down reach the next tooltip without the callback being set again.
    window.strokeOf = [&](std::size_t slot) {
        const auto mode = world ? levrix::LeverMode::world : levrix::LeverMode::gashebel;
        return levrix::keys::formatStroke(choice.current(mode, false)[slot]);
    };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Sends the help event straight to the widget, so the test does not depend on the pointer's
    // position or the hover delay. QToolTip holds one text for the whole application, so it is
    // read right after the event.
    const auto tipOf = [&](QWidget* w) {
        QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w, &tip);
        return QToolTip::text().toStdString();
    };
    auto* zoom = window.findChild<QPushButton*>(QStringLiteral("button_29"));
    auto* five = window.findChild<QPushButton*>(QStringLiteral("button_05"));
    auto* position = window.findChild<QRadioButton*>(QStringLiteral("switch1_position2"));
    ASSERT_TRUE(zoom && five && position);
    EXPECT_EQ(tipOf(zoom), "Zoom In: hold:Ctrl+Up");
    EXPECT_EQ(tipOf(five), "Button 05: F6");
    EXPECT_EQ(tipOf(position), "Switch 1 position 2: V");
    // Only the mode changes here, and the same button goes from F6 to no key. The custom set that
    // follows binds slot 5 in that same mode, and its chord of 42 and 16 must be shown as
    // "Shift+Q".
    world = true;
    EXPECT_EQ(tipOf(five), "Button 05: no key");
    levrix::keys::KeySet mine("Mine");
    mine.set(levrix::keys::buttonSlot(5), levrix::keys::KeyStroke::chord(42, 16));
    choice.setCustom(std::make_shared<const levrix::keys::KeySet>(mine));
    EXPECT_EQ(tipOf(five), "Button 05: Shift+Q");
    // The tooltip belongs to the application and not to this window, so it is hidden before the
    // next test.
    QToolTip::hideText();
}

// Where the main window stands on the screen, and where the controller's
// window must go.
struct PlaceRow {
    const char* name;
    enum { AtTheLeftEdge, AtTheRightEdge, WholeWidth } frame;
    enum { Right, Left, Below } where;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
// row would appear as raw bytes.
void PrintTo(const PlaceRow& row, std::ostream* os) {
    *os << row.name;
}

class VirtualControllerPlace : public VirtualControllerTest,
                               public ::testing::WithParamInterface<PlaceRow> {};

TEST_P(VirtualControllerPlace, GoesBesideTheMainWindowNotOverIt) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QRect frame;
    switch (GetParam().frame) {
        case PlaceRow::AtTheLeftEdge:
            frame = QRect(screen.left(), screen.top(), 100, 100);
            break;
        case PlaceRow::AtTheRightEdge:
            // QRect::right() is the last column inside the rectangle. On a screen covering columns
            // 0 to 799 the frame starts at 699 and ends at 798, which leaves no room on its right.
            frame = QRect(screen.right() - 100, screen.top(), 100, 100);
            break;
        case PlaceRow::WholeWidth:
            frame = QRect(screen.left(), screen.top(), screen.width(), 100);
            break;
    }
    window.placeBeside(frame);
    // The rectangle is built from the position and the size the layout asks for, not from the
    // window's current size. Only its top left corner has to be on the screen.
    const QRect at(window.pos(), window.sizeHint().expandedTo(window.minimumSizeHint()));
    EXPECT_TRUE(screen.contains(at.topLeft())) << at.x() << "," << at.y();
    switch (GetParam().where) {
        case PlaceRow::Right:
            // The comparisons are strict because right() and bottom() still belong to the frame:
            // one that starts at 0 and is 100 wide has right() 99, so the controller may start at
            // 100 at the earliest.
            EXPECT_GT(at.left(), frame.right());
            break;
        case PlaceRow::Left:
            EXPECT_LT(at.right(), frame.left());
            break;
        case PlaceRow::Below:
            EXPECT_GT(at.top(), frame.bottom());
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, VirtualControllerPlace,
    ::testing::Values(PlaceRow{"RoomAtTheRight", PlaceRow::AtTheLeftEdge, PlaceRow::Right},
                      PlaceRow{"RoomOnlyAtTheLeft", PlaceRow::AtTheRightEdge, PlaceRow::Left},
                      PlaceRow{"NoRoomAtEitherSide", PlaceRow::WholeWidth, PlaceRow::Below}),
    [](const auto& info) { return std::string(info.param.name); });

// levrix makes the model first (its port goes to the control at once) and
// the window only once its own window has been drawn: a window made later
// shows whatever the model went through meanwhile, and follows it after.
TEST(VirtualControllerOfAModel, AWindowMadeLaterShowsTheModelAsItFindsIt) {
    using Model = notchbox::VirtualControllerModel;
    Model model;
    // Levers are counted from 0 and switches from 1: index 1 is the second entry of kLevers, while
    // setSwitch(2, 3) is the button named "switch2_position3".
    const QString throttle = QStringLiteral("lever_") + QString::fromLatin1(Model::kLevers[1].id);
    model.setLever(1, 200);
    model.setSwitch(2, 3);
    levrix::VirtualEventLoop loop;
    RecordingSite site;
    notchbox::Motrix control(loop, model.device(), site);
    control.InitNew();
    ASSERT_TRUE(control.Opened());
    control.put_LEDSeg1(6);
    // Unplugged after the control has written its digits, so the window must show two things at
    // once: the unplugged state, and the "mx" with the 6 in the last place that came before it.
    model.unplug();
    {
        VirtualController window(model);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto* slider = window.findChild<QSlider*>(throttle);
        auto* value = window.findChild<QLabel*>(throttle + QStringLiteral("_value"));
        auto* position = window.findChild<QRadioButton*>(QStringLiteral("switch2_position3"));
        auto* state = window.findChild<QLabel*>(QStringLiteral("plug_state"));
        ASSERT_TRUE(slider && value && position && state);
        EXPECT_EQ(slider->value(), 200);
        EXPECT_EQ(value->text(), QStringLiteral("200"));
        EXPECT_TRUE(position->isChecked());
        EXPECT_EQ(window.segments(), (std::array<std::uint8_t, 3>{notchbox::kLetterPatternM,
                                                                  notchbox::kLetterPatternX, 6}));
        EXPECT_TRUE(window.speakerOn());
        EXPECT_EQ(state->text(), QStringLiteral("Unplugged"));

        // From here the changes are made on the model and not in the window, and the widgets must
        // follow at once; no events are processed in between.
        model.plug();
        model.setLever(1, 20);
        EXPECT_EQ(state->text(), QStringLiteral("Plugged in"));
        EXPECT_EQ(slider->value(), 20);
    }
    // The model outlives its window: what changes now reaches no widget.
    model.setLever(1, 90);
    // The call above runs after the widgets are destroyed. A callback of the window still
    // registered in the model would reach into freed objects, so the window has to detach itself
    // when it goes.
    EXPECT_EQ(model.lever(1), 90);
}

}  // namespace
}  // namespace levrix::gui
